// The system's mixer: the wave-out and mixer functions of the multimedia
// library. Kept apart from the visiting logic so that a program can bring a
// mixer of its own in this one's place.
#include "sound/Volume.h"

#include <versionhelpers.h>

#include "sound/Winmm.h"

namespace {

// A function of the system's library that could not be had answers as a
// mixer with no device would.
template <typename Result, typename Proc, typename... Args>
Result CallOr(Result missing, Proc proc, Args... args) {
    return proc != nullptr ? proc(args...) : missing;
}

class WinMixerApi final : public MixerApi {
public:
    // Since Vista the mixer functions act on the calling process's own audio
    // session: they reach neither the projector nor any other program.
    bool ActsMachineWide() override { return !IsWindowsVistaOrGreater(); }
    MMRESULT WaveOutGetDevCaps(UINT_PTR deviceId, WAVEOUTCAPSA* caps) override {
        return CallOr<MMRESULT>(MMSYSERR_NODRIVER, Winmm().waveOutGetDevCapsA, deviceId, caps,
                                static_cast<UINT>(sizeof(*caps)));
    }
    MMRESULT WaveOutGetVolume(HWAVEOUT waveOut, DWORD* volume) override {
        return CallOr<MMRESULT>(MMSYSERR_NODRIVER, Winmm().waveOutGetVolume, waveOut, volume);
    }
    MMRESULT WaveOutSetVolume(HWAVEOUT waveOut, DWORD volume) override {
        return CallOr<MMRESULT>(MMSYSERR_NODRIVER, Winmm().waveOutSetVolume, waveOut, volume);
    }
    UINT MixerGetNumDevs() override { return CallOr<UINT>(0, Winmm().mixerGetNumDevs); }
    MMRESULT MixerGetDevCaps(UINT_PTR deviceId, MIXERCAPSA* caps) override {
        return CallOr<MMRESULT>(MMSYSERR_NODRIVER, Winmm().mixerGetDevCapsA, deviceId, caps,
                                static_cast<UINT>(sizeof(*caps)));
    }
    MMRESULT MixerOpen(HMIXER* mixer, UINT deviceId, DWORD_PTR callback, DWORD_PTR instance,
                       DWORD flags) override {
        return CallOr<MMRESULT>(MMSYSERR_NODRIVER, Winmm().mixerOpen, mixer, deviceId, callback, instance, flags);
    }
    MMRESULT MixerClose(HMIXER mixer) override {
        return CallOr<MMRESULT>(MMSYSERR_NODRIVER, Winmm().mixerClose, mixer);
    }
    MMRESULT MixerGetLineInfo(HMIXEROBJ mixer, MIXERLINEA* line, DWORD flags) override {
        return CallOr<MMRESULT>(MMSYSERR_NODRIVER, Winmm().mixerGetLineInfoA, mixer, line, flags);
    }
    MMRESULT MixerGetLineControls(HMIXEROBJ mixer, MIXERLINECONTROLSA* controls, DWORD flags) override {
        return CallOr<MMRESULT>(MMSYSERR_NODRIVER, Winmm().mixerGetLineControlsA, mixer, controls, flags);
    }
    MMRESULT MixerGetControlDetails(HMIXEROBJ mixer, MIXERCONTROLDETAILS* details, DWORD flags) override {
        return CallOr<MMRESULT>(MMSYSERR_NODRIVER, Winmm().mixerGetControlDetailsA, mixer, details, flags);
    }
    MMRESULT MixerSetControlDetails(HMIXEROBJ mixer, MIXERCONTROLDETAILS* details, DWORD flags) override {
        return CallOr<MMRESULT>(MMSYSERR_NODRIVER, Winmm().mixerSetControlDetails, mixer, details, flags);
    }
};

}  // namespace

MixerApi& SystemMixerApi() {
    static WinMixerApi api;
    return api;
}
