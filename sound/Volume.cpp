#include "sound/Volume.h"

#include <algorithm>
#include <vector>

namespace {

// The wave mapper's device identifier, passed to the volume functions in
// place of an open handle.
HWAVEOUT WaveMapperHandle() {
    return reinterpret_cast<HWAVEOUT>(static_cast<UINT_PTR>(WAVE_MAPPER));
}

// The mute mask holds one bit per control.
constexpr uint32_t MaxMuteControls = 32;

// An open mixer device, closed on every way out.
class OpenMixer {
public:
    OpenMixer(MixerApi& api, UINT deviceId) : Api(api) {
        if (Api.MixerOpen(&Handle, deviceId, 0, 0, 0) != MMSYSERR_NOERROR) Handle = nullptr;
    }
    ~OpenMixer() {
        if (Handle) Api.MixerClose(Handle);
    }
    OpenMixer(const OpenMixer&) = delete;
    OpenMixer& operator=(const OpenMixer&) = delete;

    bool IsOpen() const { return Handle != nullptr; }
    HMIXEROBJ Object() const { return reinterpret_cast<HMIXEROBJ>(Handle); }

private:
    MixerApi& Api;
    HMIXER Handle = nullptr;
};

// The functions below are given the open handle, not a device index.
constexpr DWORD ByHandle = MIXER_OBJECTF_HMIXER;

bool IsMutedDestination(DWORD targetType) {
    return targetType == MIXERLINE_TARGETTYPE_UNDEFINED || targetType == MIXERLINE_TARGETTYPE_WAVEOUT ||
           targetType == MIXERLINE_TARGETTYPE_AUX;
}

// Visits the mute controls of every wave-output source line of one device in
// the driver's order, each control once.
class MuteVisitor {
public:
    // A visitor that only reads writes nothing and leaves every control as
    // it is.
    MuteVisitor(MixerApi& api, uint32_t mask, bool readOnly = false) : Api(api), Mask(mask), ReadOnly(readOnly) {}

    void VisitDevice(UINT deviceId) {
        Handled.clear();
        MIXERCAPSA caps{};
        Api.MixerGetDevCaps(deviceId, &caps);  // a failed query leaves no destinations to visit
        OpenMixer mixer(Api, deviceId);
        if (!mixer.IsOpen()) return;
        for (DWORD k = 0; k < caps.cDestinations; ++k) VisitDestination(mixer, k);
    }

    uint32_t Previous = 0;

private:
    void VisitDestination(const OpenMixer& mixer, DWORD k) {
        MIXERLINEA destination{};
        destination.cbStruct = sizeof(destination);
        destination.dwDestination = k;
        if (Api.MixerGetLineInfo(mixer.Object(), &destination, ByHandle | MIXER_GETLINEINFOF_DESTINATION) !=
            MMSYSERR_NOERROR)
            return;
        if (!IsMutedDestination(destination.Target.dwType)) return;
        for (DWORD j = 0; j < destination.cConnections; ++j) VisitSource(mixer, k, j);
    }

    void VisitSource(const OpenMixer& mixer, DWORD k, DWORD j) {
        MIXERLINEA source{};
        source.cbStruct = sizeof(source);
        source.dwDestination = k;
        source.dwSource = j;
        // A source line that cannot be read is skipped, at the save and the
        // restore alike.
        if (Api.MixerGetLineInfo(mixer.Object(), &source, ByHandle | MIXER_GETLINEINFOF_SOURCE) !=
            MMSYSERR_NOERROR)
            return;
        if (source.Target.dwType != MIXERLINE_TARGETTYPE_WAVEOUT || source.cControls == 0) return;

        std::vector<MIXERCONTROLA> controls(source.cControls);
        MIXERLINECONTROLSA request{};
        request.cbStruct = sizeof(request);
        request.dwLineID = source.dwLineID;
        request.cControls = source.cControls;
        request.cbmxctrl = sizeof(MIXERCONTROLA);
        request.pamxctrl = controls.data();
        if (Api.MixerGetLineControls(mixer.Object(), &request, ByHandle | MIXER_GETLINECONTROLSF_ALL) !=
            MMSYSERR_NOERROR)
            return;
        for (const MIXERCONTROLA& control : controls) {
            if (control.dwControlType == MIXERCONTROL_CONTROLTYPE_MUTE) VisitMute(mixer, control.dwControlID);
        }
    }

    void VisitMute(const OpenMixer& mixer, DWORD controlId) {
        if (std::find(Handled.begin(), Handled.end(), controlId) != Handled.end()) return;
        Handled.push_back(controlId);
        // Past the 32nd control the mask has no bit to record the user's
        // setting in, so such controls are left as they are.
        if (Visited == MaxMuteControls) return;

        // Zeroed first: some drivers report success without writing the value.
        MIXERCONTROLDETAILS_BOOLEAN value{};
        MIXERCONTROLDETAILS details{};
        details.cbStruct = sizeof(details);
        details.dwControlID = controlId;
        details.cChannels = 1;  // one uniform value for all channels
        details.cMultipleItems = 0;
        details.cbDetails = sizeof(value);
        details.paDetails = &value;
        // A value that cannot be read is neither counted nor changed, at the
        // save and the restore alike.
        if (Api.MixerGetControlDetails(mixer.Object(), &details, ByHandle | MIXER_GETCONTROLDETAILSF_VALUE) !=
            MMSYSERR_NOERROR)
            return;
        if (value.fValue != 0) Previous |= uint32_t(1) << Visited;
        ++Visited;
        if (ReadOnly) return;
        value.fValue = Mask & 1;
        Mask >>= 1;
        // The result of the write is not consulted.
        Api.MixerSetControlDetails(mixer.Object(), &details, ByHandle | MIXER_SETCONTROLDETAILSF_VALUE);
    }

    MixerApi& Api;
    uint32_t Mask;
    bool ReadOnly;
    uint32_t Visited = 0;
    std::vector<DWORD> Handled;  // control identifiers met on the current device
};

// Reads the wave mapper's volume; false when it has no volume control or the
// volume cannot be read.
bool ReadVolume(MixerApi& api, uint32_t& current) {
    WAVEOUTCAPSA caps{};
    if (api.WaveOutGetDevCaps(WAVE_MAPPER, &caps) != MMSYSERR_NOERROR) return false;
    if ((caps.dwSupport & WAVECAPS_VOLUME) == 0) return false;
    DWORD value = 0;
    if (api.WaveOutGetVolume(WaveMapperHandle(), &value) != MMSYSERR_NOERROR) return false;
    current = value;
    return true;
}

// Reads the wave mapper's volume and, when it could be read, sets the new one.
bool ExchangeWaveVolume(uint32_t volume, MixerApi& api, uint32_t& previous) {
    uint32_t current = 0;
    if (!ReadVolume(api, current)) return false;
    api.WaveOutSetVolume(WaveMapperHandle(), volume);
    previous = current;
    return true;
}

}  // namespace

uint32_t SetWaveVolume(uint32_t volume, MixerApi& api) {
    uint32_t previous = 0;
    ExchangeWaveVolume(volume, api, previous);
    return previous;
}

uint32_t SetWaveMutes(uint32_t mask, MixerApi& api) {
    MuteVisitor visitor(api, mask);
    const UINT devices = api.MixerGetNumDevs();
    for (UINT d = 0; d < devices; ++d) visitor.VisitDevice(d);
    return visitor.Previous;
}

uint32_t ReadWaveMutes(MixerApi& api) {
    MuteVisitor visitor(api, 0, true);
    const UINT devices = api.MixerGetNumDevs();
    for (UINT d = 0; d < devices; ++d) visitor.VisitDevice(d);
    return visitor.Previous;
}

SavedWaveVolume ReadWaveVolume(MixerApi& api) {
    SavedWaveVolume saved;
    saved.Valid = ReadVolume(api, saved.Volume);
    return saved;
}

SavedWaveVolume SaveAndSetWaveVolume(uint32_t volume, MixerApi& api) {
    SavedWaveVolume saved;
    saved.Valid = ExchangeWaveVolume(volume, api, saved.Volume);
    return saved;
}

void RestoreWaveVolume(const SavedWaveVolume& saved, MixerApi& api) {
    if (saved.Valid) SetWaveVolume(saved.Volume, api);
}
