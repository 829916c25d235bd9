// A stand-in for the system's mixer, linked into a test build of the engine
// in place of the real one: one mixer device whose wave-out volume and two
// wave-out source mutes are kept in a text file named by the variable
// TUMBLET_STANDIN_MIXER_STATE. Like the mixer up to Windows XP it acts on the
// whole machine: every process that reads the file sees the same state, also
// after the engine that changed it has been ended. (Wine keeps no state for
// a source line's mute, so the real mixer cannot show this.)
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "sound/Volume.h"
#include "tests/win/standin/FileMixerState.h"

namespace {

// Serves the mixer interface from a text file. Calls that need the volume or a mute load the file
// afresh, and the two setters change one value and write the whole state back, so the object
// itself holds no data. A caller goes from the device to its destination line, then to a source
// line, then to that line's mute control. The ids met on the way are built from the source index,
// which at the end picks the entry in Mutes.
constexpr UINT_PTR DeviceHandle = 0x4D31;
// Far from the source line ids, so a request for this line's controls is refused: 0xFFFF0000 -
// 0x1000 is not below StandInMixerMutes.
constexpr DWORD DestinationLine = 0xFFFF0000;
// Source 0 gets line id 0x1000 and source 1 gets 0x1001; MixerGetLineControls subtracts the base
// to get the index back.
constexpr DWORD SourceLineBase = 0x1000;

std::string StatePath() {
    char path[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableA(StandInMixerVariable, path, MAX_PATH);
    // The call returns 0 for an unset variable and the needed size when the buffer is too small.
    // Both end as an empty path, which Load and Store take to mean that there is no file.
    return length > 0 && length < MAX_PATH ? std::string(path, length) : std::string();
}

// Returns false for a missing path, an unreadable file or text that does not parse; state then
// keeps the values it came with.
bool Load(StandInMixerState& state) {
    const std::string path = StatePath();
    if (path.empty()) return false;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    char text[256] = {};
    const size_t read = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    return ParseStandInMixerState(std::string(text, read), state);
}

// Opening with "wb" empties the file first, so nothing of an earlier text is left behind the new
// one.
void Store(const StandInMixerState& state) {
    const std::string path = StatePath();
    if (path.empty()) return;
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        const std::string text = FormatStandInMixerState(state);
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
}

class FileMixer final : public MixerApi {
public:
    bool ActsMachineWide() override { return true; }

    MMRESULT WaveOutGetDevCaps(UINT_PTR deviceId, WAVEOUTCAPSA* caps) override {
        if (deviceId != WAVE_MAPPER) return MMSYSERR_BADDEVICEID;
        *caps = WAVEOUTCAPSA{};
        // Both flags are set, so a caller may treat the volume as separate left and right values.
        caps->dwSupport = WAVECAPS_VOLUME | WAVECAPS_LRVOLUME;
        return MMSYSERR_NOERROR;
    }
    MMRESULT WaveOutGetVolume(HWAVEOUT, DWORD* volume) override {
        StandInMixerState state;
        if (!Load(state)) return MMSYSERR_NODRIVER;
        *volume = state.Volume;
        return MMSYSERR_NOERROR;
    }
    MMRESULT WaveOutSetVolume(HWAVEOUT, DWORD volume) override {
        StandInMixerState state;
        // The whole state is loaded first because Store writes all of it; without this a volume
        // change would reset the mutes.
        if (!Load(state)) return MMSYSERR_NODRIVER;
        state.Volume = volume;
        Store(state);
        return MMSYSERR_NOERROR;
    }
    UINT MixerGetNumDevs() override {
        StandInMixerState state;
        // Without a readable state file the machine appears to have no mixer at all.
        return Load(state) ? 1 : 0;
    }
    MMRESULT MixerGetDevCaps(UINT_PTR deviceId, MIXERCAPSA* caps) override {
        if (deviceId != 0) return MMSYSERR_BADDEVICEID;
        *caps = MIXERCAPSA{};
        caps->cDestinations = 1;
        return MMSYSERR_NOERROR;
    }
    MMRESULT MixerOpen(HMIXER* mixer, UINT deviceId, DWORD_PTR, DWORD_PTR, DWORD) override {
        if (deviceId != 0) return MMSYSERR_BADDEVICEID;
        *mixer = reinterpret_cast<HMIXER>(DeviceHandle);
        return MMSYSERR_NOERROR;
    }
    MMRESULT MixerClose(HMIXER) override { return MMSYSERR_NOERROR; }
    MMRESULT MixerGetLineInfo(HMIXEROBJ, MIXERLINEA* line, DWORD flags) override {
        if (line->dwDestination != 0) return MIXERR_INVALLINE;
        line->Target.dwType = MIXERLINE_TARGETTYPE_WAVEOUT;
        // The query kind is masked out because the flags may also carry the handle type. Anything
        // but a destination query is answered as a source query by dwSource.
        if ((flags & MIXER_GETLINEINFOF_QUERYMASK) == MIXER_GETLINEINFOF_DESTINATION) {
            line->dwLineID = DestinationLine;
            line->cConnections = StandInMixerMutes;
            line->cControls = 0;
            return MMSYSERR_NOERROR;
        }
        if (line->dwSource >= StandInMixerMutes) return MIXERR_INVALLINE;
        line->dwLineID = SourceLineBase + line->dwSource;
        line->cControls = 1;
        return MMSYSERR_NOERROR;
    }
    MMRESULT MixerGetLineControls(HMIXEROBJ, MIXERLINECONTROLSA* controls, DWORD) override {
        // The subtraction is unsigned, so one comparison checks both bounds: 0x1001 gives 1, while
        // 0x0FFF wraps to 0xFFFFFFFF and is refused.
        const DWORD source = controls->dwLineID - SourceLineBase;
        if (source >= StandInMixerMutes || controls->cControls != 1) return MIXERR_INVALLINE;
        MIXERCONTROLA& control = controls->pamxctrl[0];
        control = MIXERCONTROLA{};
        control.cbStruct = sizeof control;
        // The control id is the source index itself, which the two control detail methods use to
        // index Mutes.
        control.dwControlID = source;
        control.dwControlType = MIXERCONTROL_CONTROLTYPE_MUTE;
        return MMSYSERR_NOERROR;
    }
    MMRESULT MixerGetControlDetails(HMIXEROBJ, MIXERCONTROLDETAILS* details, DWORD) override {
        StandInMixerState state;
        // The range check must come before the array access, since the id is supplied by the
        // caller.
        if (!Load(state) || details->dwControlID >= StandInMixerMutes) return MIXERR_INVALCONTROL;
        static_cast<MIXERCONTROLDETAILS_BOOLEAN*>(details->paDetails)->fValue = state.Mutes[details->dwControlID];
        return MMSYSERR_NOERROR;
    }
    MMRESULT MixerSetControlDetails(HMIXEROBJ, MIXERCONTROLDETAILS* details, DWORD) override {
        StandInMixerState state;
        if (!Load(state) || details->dwControlID >= StandInMixerMutes) return MIXERR_INVALCONTROL;
        state.Mutes[details->dwControlID] =
            static_cast<const MIXERCONTROLDETAILS_BOOLEAN*>(details->paDetails)->fValue != 0;
        Store(state);
        return MMSYSERR_NOERROR;
    }
};

}  // namespace

MixerApi& SystemMixerApi() {
    // Created on the first call and kept until the process ends; callers get a reference and must
    // not delete it.
    static FileMixer mixer;
    return mixer;
}
