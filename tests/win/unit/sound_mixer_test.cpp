// Wave volume and mixer muting against a fake multimedia API: a mixer of
// several devices, destinations and sources whose mute controls keep their
// values, so that a mute and the restore after it can be observed. (Wine's
// own mixers cannot show this: their wave-out source Mute stores nothing.)
#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "sound/Volume.h"

namespace {

// Builds a machine of mixer devices from plain structs and runs the wave volume and mute functions
// against it. A device holds destinations, a destination holds source lines, and a line lists its
// controls by id and type, while the values sit once per device in a map keyed by control id.
// FakeMixer answers the multimedia calls from that tree: open a device, query its lines, fetch a
// line's controls by line id, then read or write values by control id. The tests compare its logs
// of reads and writes, and the values left behind, with expected lists.
struct FakeControl {
    DWORD Id;
    DWORD Type;
    bool Readable = true;
};

struct FakeLine {
    DWORD TargetType;
    std::vector<FakeControl> Controls;
    bool Readable = true;
};

struct FakeDestination {
    DWORD TargetType;
    std::vector<FakeLine> Sources;
    // When false the destination query fails, but a source query beneath it still succeeds, so a
    // caller that carries on after the failure can reach the sources.
    bool Readable = true;
};

struct FakeDevice {
    std::vector<FakeDestination> Destinations;
    bool Opens = true;
    std::map<DWORD, DWORD> Values;  // control id -> value; one control may sit on several lines
};

constexpr DWORD Mute = MIXERCONTROL_CONTROLTYPE_MUTE;
constexpr DWORD Volume = MIXERCONTROL_CONTROLTYPE_VOLUME;
// An open handle is this base plus the device index, for example 0x5002 for device 2; the base
// keeps the handle of device 0 from being null.
constexpr UINT_PTR HandleBase = 0x5000;
constexpr DWORD ObjectTypeMask = 0xF0000000;  // the MIXER_OBJECTF_* kinds of object

using ControlRef = std::pair<UINT, DWORD>;  // device, control id

class FakeMixer final : public MixerApi {
public:
    std::vector<FakeDevice> Devices;
    int OpenDevices = 0;
    int Calls = 0;
    std::vector<ControlRef> Reads, Writes;

    // Wave mapper.
    bool CapsSucceed = true;
    bool HasVolumeControl = true;
    bool VolumeReadable = true;
    // The low word is the left channel and the high word the right; the halves differ, so a
    // swapped or truncated volume does not compare equal.
    DWORD MapperVolume = 0x80004000;
    std::vector<DWORD> VolumeWrites;

    // Cannot be const: the map's operator[] inserts 0 for an id that has no value yet, so an unset
    // control reads as not muted.
    DWORD Value(UINT device, DWORD id) { return Devices.at(device).Values[id]; }

    MMRESULT WaveOutGetDevCaps(UINT_PTR deviceId, WAVEOUTCAPSA* caps) override {
        ++Calls;
        if (deviceId != WAVE_MAPPER || !CapsSucceed) return MMSYSERR_BADDEVICEID;
        *caps = WAVEOUTCAPSA{};
        caps->dwSupport = HasVolumeControl ? WAVECAPS_VOLUME | WAVECAPS_LRVOLUME : 0;
        return MMSYSERR_NOERROR;
    }
    MMRESULT WaveOutGetVolume(HWAVEOUT waveOut, DWORD* volume) override {
        ++Calls;
        if (!IsMapper(waveOut) || !VolumeReadable) return MMSYSERR_NOTSUPPORTED;
        *volume = MapperVolume;
        return MMSYSERR_NOERROR;
    }
    MMRESULT WaveOutSetVolume(HWAVEOUT waveOut, DWORD volume) override {
        ++Calls;
        // Takes no notice of VolumeReadable, so a write after a failed read succeeds and shows up
        // in VolumeWrites.
        if (!IsMapper(waveOut)) return MMSYSERR_INVALHANDLE;
        VolumeWrites.push_back(volume);
        MapperVolume = volume;
        return MMSYSERR_NOERROR;
    }

    UINT MixerGetNumDevs() override {
        ++Calls;
        return static_cast<UINT>(Devices.size());
    }
    MMRESULT MixerGetDevCaps(UINT_PTR deviceId, MIXERCAPSA* caps) override {
        ++Calls;
        if (deviceId >= Devices.size()) return MMSYSERR_BADDEVICEID;
        *caps = MIXERCAPSA{};
        caps->cDestinations = static_cast<DWORD>(Devices[deviceId].Destinations.size());
        return MMSYSERR_NOERROR;
    }
    MMRESULT MixerOpen(HMIXER* mixer, UINT deviceId, DWORD_PTR callback, DWORD_PTR, DWORD flags) override {
        ++Calls;
        if (deviceId >= Devices.size() || callback != 0 || flags != 0) return MMSYSERR_INVALPARAM;
        // Returns before the handle is stored or the count raised, so there is nothing for the
        // caller to close.
        if (!Devices[deviceId].Opens) return MMSYSERR_ALLOCATED;
        *mixer = reinterpret_cast<HMIXER>(HandleBase + deviceId);
        ++OpenDevices;
        return MMSYSERR_NOERROR;
    }
    MMRESULT MixerClose(HMIXER mixer) override {
        ++Calls;
        if (!DeviceOf(reinterpret_cast<HMIXEROBJ>(mixer), MIXER_OBJECTF_HMIXER)) return MMSYSERR_INVALHANDLE;
        --OpenDevices;
        return MMSYSERR_NOERROR;
    }
    MMRESULT MixerGetLineInfo(HMIXEROBJ mixer, MIXERLINEA* line, DWORD flags) override {
        ++Calls;
        FakeDevice* device = DeviceOf(mixer, flags);
        if (!device || line->cbStruct != sizeof(MIXERLINEA)) return MMSYSERR_INVALHANDLE;
        const UINT d = DeviceIndex(mixer);
        if (line->dwDestination >= device->Destinations.size()) return MIXERR_INVALLINE;
        const FakeDestination& destination = device->Destinations[line->dwDestination];
        switch (flags & MIXER_GETLINEINFOF_QUERYMASK) {
            case MIXER_GETLINEINFOF_DESTINATION:
                if (!destination.Readable) return MIXERR_INVALLINE;
                line->Target.dwType = destination.TargetType;
                line->cConnections = static_cast<DWORD>(destination.Sources.size());
                line->cControls = 0;
                // 0xFF in the source byte stands for the destination line itself; asking for
                // controls under this id makes at() throw, as no destination here has 256 sources.
                line->dwLineID = LineId(d, line->dwDestination, 0xFF);
                return MMSYSERR_NOERROR;
            case MIXER_GETLINEINFOF_SOURCE: {
                if (line->dwSource >= destination.Sources.size()) return MIXERR_INVALLINE;
                const FakeLine& source = destination.Sources[line->dwSource];
                if (!source.Readable) return MIXERR_INVALLINE;
                line->Target.dwType = source.TargetType;
                line->cConnections = 0;
                line->cControls = static_cast<DWORD>(source.Controls.size());
                line->dwLineID = LineId(d, line->dwDestination, line->dwSource);
                return MMSYSERR_NOERROR;
            }
            default: return MMSYSERR_INVALFLAG;
        }
    }
    MMRESULT MixerGetLineControls(HMIXEROBJ mixer, MIXERLINECONTROLSA* request, DWORD flags) override {
        ++Calls;
        FakeDevice* device = DeviceOf(mixer, flags);
        if (!device || (flags & MIXER_GETLINECONTROLSF_QUERYMASK) != MIXER_GETLINECONTROLSF_ALL)
            return MMSYSERR_INVALPARAM;
        // Undoes LineId: 0x0201 would be source 1 of destination 2. The device byte is not looked
        // at, since the handle already names the device.
        const FakeLine& source = device->Destinations.at((request->dwLineID >> 8) & 0xFF)
                                     .Sources.at(request->dwLineID & 0xFF);
        // The caller must pass the count it got from MixerGetLineInfo and an array with room for
        // that many entries.
        if (request->cControls != source.Controls.size() || request->cbmxctrl != sizeof(MIXERCONTROLA))
            return MMSYSERR_INVALPARAM;
        for (size_t i = 0; i < source.Controls.size(); ++i) {
            request->pamxctrl[i] = MIXERCONTROLA{};
            request->pamxctrl[i].dwControlID = source.Controls[i].Id;
            request->pamxctrl[i].dwControlType = source.Controls[i].Type;
        }
        return MMSYSERR_NOERROR;
    }
    MMRESULT MixerGetControlDetails(HMIXEROBJ mixer, MIXERCONTROLDETAILS* details, DWORD flags) override {
        ++Calls;
        FakeDevice* device = CheckDetails(mixer, details, flags, MIXER_GETCONTROLDETAILSF_VALUE);
        if (!device) return MMSYSERR_INVALPARAM;
        // Readability is kept per line entry but the value per id, so the lines of the whole
        // device are searched and one unreadable entry is enough to fail. This comes before the
        // logging, so a refused read stays out of Reads.
        for (const FakeDestination& destination : device->Destinations)
            for (const FakeLine& source : destination.Sources)
                for (const FakeControl& control : source.Controls)
                    if (control.Id == details->dwControlID && !control.Readable) return MIXERR_INVALCONTROL;
        Reads.emplace_back(DeviceIndex(mixer), details->dwControlID);
        static_cast<MIXERCONTROLDETAILS_BOOLEAN*>(details->paDetails)->fValue =
            static_cast<LONG>(device->Values[details->dwControlID]);
        return MMSYSERR_NOERROR;
    }
    MMRESULT MixerSetControlDetails(HMIXEROBJ mixer, MIXERCONTROLDETAILS* details, DWORD flags) override {
        ++Calls;
        FakeDevice* device = CheckDetails(mixer, details, flags, MIXER_SETCONTROLDETAILSF_VALUE);
        if (!device) return MMSYSERR_INVALPARAM;
        // Readable is not consulted, so a write to a control whose value could not be read goes
        // through and is caught by the comparison of Writes.
        Writes.emplace_back(DeviceIndex(mixer), details->dwControlID);
        device->Values[details->dwControlID] =
            static_cast<DWORD>(static_cast<MIXERCONTROLDETAILS_BOOLEAN*>(details->paDetails)->fValue);
        return MMSYSERR_NOERROR;
    }

private:
    static bool IsMapper(HWAVEOUT waveOut) {
        // WAVE_MAPPER is a 32-bit -1; cutting the handle to UINT makes it match whether it was
        // sign- or zero-extended to 64 bits.
        return static_cast<UINT>(reinterpret_cast<UINT_PTR>(waveOut)) == WAVE_MAPPER;
    }
    // One byte each for destination and source, with the device above them: device 2, destination
    // 0, source 1 gives 0x20001. An index above 255 would spill into the next field.
    static DWORD LineId(UINT d, DWORD k, DWORD j) { return (d << 16) | (k << 8) | j; }
    static UINT DeviceIndex(HMIXEROBJ mixer) {
        return static_cast<UINT>(reinterpret_cast<UINT_PTR>(mixer) - HandleBase);
    }
    // The functions must be told that they are given an open handle.
    FakeDevice* DeviceOf(HMIXEROBJ mixer, DWORD flags) {
        if ((flags & ObjectTypeMask) != MIXER_OBJECTF_HMIXER || OpenDevices <= 0) return nullptr;
        const UINT_PTR raw = reinterpret_cast<UINT_PTR>(mixer);
        if (raw < HandleBase || raw >= HandleBase + Devices.size()) return nullptr;
        return &Devices[raw - HandleBase];
    }
    FakeDevice* CheckDetails(HMIXEROBJ mixer, MIXERCONTROLDETAILS* details, DWORD flags, DWORD query) {
        if ((flags & MIXER_GETCONTROLDETAILSF_QUERYMASK) != query) return nullptr;
        // A mute is read and written as one boolean for the whole line: one channel, no multiple
        // items, and a detail buffer of exactly one element.
        if (details->cbStruct != sizeof(MIXERCONTROLDETAILS) || details->cChannels != 1 ||
            details->cMultipleItems != 0 || details->cbDetails != sizeof(MIXERCONTROLDETAILS_BOOLEAN))
            return nullptr;
        return DeviceOf(mixer, flags);
    }
};

// A machine with an output mixer (master destination with wave, synthesiser
// and a second wave source sharing a control; a recording destination; an
// auxiliary destination), a mixer that cannot be opened and a second output
// mixer that reuses a control identifier of the first.
FakeMixer MachineWithThreeMixers() {
    FakeMixer m;
    FakeDevice out;
    // Control 2 sits on two sources of the first destination and has to be handled once. Control 3
    // is on a synthesiser source and control 5 under a recording destination, so both are passed
    // over, while the auxiliary destination's control 6 counts.
    out.Destinations = {
        {MIXERLINE_TARGETTYPE_UNDEFINED,
         {{MIXERLINE_TARGETTYPE_WAVEOUT, {{1, Volume}, {2, Mute}}},
          {MIXERLINE_TARGETTYPE_MIDIOUT, {{3, Mute}}},
          {MIXERLINE_TARGETTYPE_WAVEOUT, {{4, Mute}, {2, Mute}}}}},
        {MIXERLINE_TARGETTYPE_WAVEIN, {{MIXERLINE_TARGETTYPE_WAVEOUT, {{5, Mute}}}}},
        {MIXERLINE_TARGETTYPE_AUX, {{MIXERLINE_TARGETTYPE_WAVEOUT, {{6, Mute}}}}},
    };
    FakeDevice locked;
    // Its line would qualify by type, so control 7 stays untouched because the open fails and for
    // no other reason.
    locked.Opens = false;
    locked.Destinations = {{MIXERLINE_TARGETTYPE_WAVEOUT, {{MIXERLINE_TARGETTYPE_WAVEOUT, {{7, Mute}}}}}};
    FakeDevice second;
    // The same id as on the first device, yet a different control: identity is the pair of device
    // and id.
    second.Destinations = {{MIXERLINE_TARGETTYPE_WAVEOUT, {{MIXERLINE_TARGETTYPE_WAVEOUT, {{2, Mute}}}}}};
    m.Devices = {out, locked, second};
    return m;
}

// The position in this list is the bit position in the saved mask: devices in order, then
// destinations, then sources. Control 2 of device 0 is bit 0 and control 2 of device 2 is bit 3.
const std::vector<ControlRef> MutedInOrder = {{0, 2}, {0, 4}, {0, 6}, {2, 2}};
const std::vector<ControlRef> LeftAlone = {{0, 1}, {0, 3}, {0, 5}, {1, 7}};

TEST(WaveMutes, MutesEveryWaveOutputSourceAndRestoresEachToItsOwnState) {
    struct Case {
        const char* Name;
        std::vector<DWORD> Before;  // the states of MutedInOrder before the session
    };
    const Case cases[] = {
        {"all unmuted", {0, 0, 0, 0}},
        {"all muted", {1, 1, 1, 1}},
        {"mixed", {1, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FakeMixer m = MachineWithThreeMixers();
        uint32_t expectedSaved = 0;
        for (size_t i = 0; i < MutedInOrder.size(); ++i) {
            m.Devices[MutedInOrder[i].first].Values[MutedInOrder[i].second] = c.Before[i];
            // For the mixed case 1, 0, 0, 1 this sets bits 0 and 3, which is 0x9.
            if (c.Before[i]) expectedSaved |= 1u << i;
        }
        for (const ControlRef& other : LeftAlone) m.Devices[other.first].Values[other.second] = 0;

        // What the session records before it mutes: read alone, nothing written.
        EXPECT_EQ(ReadWaveMutes(m), expectedSaved);
        EXPECT_TRUE(m.Writes.empty());
        EXPECT_EQ(m.OpenDevices, 0);
        const SavedWaveVolume volume = ReadWaveVolume(m);
        EXPECT_TRUE(volume.Valid);
        EXPECT_EQ(volume.Volume, m.MapperVolume);
        EXPECT_TRUE(m.VolumeWrites.empty());

        const uint32_t saved = SetWaveMutes(0xFFFFFFFFu, m);
        EXPECT_EQ(saved, expectedSaved);
        for (const ControlRef& r : MutedInOrder) EXPECT_EQ(m.Value(r.first, r.second), 1u) << r.second;
        // A write is expected for a control that was already muted too, and a single one for the
        // shared control 2 although two lines list it.
        EXPECT_EQ(m.Writes, MutedInOrder);
        EXPECT_EQ(m.OpenDevices, 0);

        m.Writes.clear();
        EXPECT_EQ(SetWaveMutes(saved, m), 0xFu);  // all of them muted while the movie played
        EXPECT_EQ(m.Writes, MutedInOrder);
        for (size_t i = 0; i < MutedInOrder.size(); ++i)
            EXPECT_EQ(m.Value(MutedInOrder[i].first, MutedInOrder[i].second), c.Before[i]) << i;
        for (const ControlRef& other : LeftAlone) EXPECT_EQ(m.Value(other.first, other.second), 0u);
        EXPECT_EQ(m.OpenDevices, 0);
    }
}

TEST(WaveMutes, CaptureLinesOtherSourcesAndVolumeControlsAreNeverRead) {
    FakeMixer m = MachineWithThreeMixers();
    SetWaveMutes(0xFFFFFFFFu, m);
    // The list has one entry per control, so this also shows that the shared control 2 is not read
    // a second time, when it would already be muted.
    EXPECT_EQ(m.Reads, MutedInOrder);
}

TEST(WaveMutes, OnlyTheFirst32ControlsAreChangedAndRestored) {
    FakeMixer m;
    FakeDevice device;
    FakeDestination master{MIXERLINE_TARGETTYPE_UNDEFINED, {}};
    // The mask has 32 bits, so these 34 controls, ids 100 to 133, overrun it by two.
    for (DWORD id = 100; id < 134; ++id) master.Sources.push_back({MIXERLINE_TARGETTYPE_WAVEOUT, {{id, Mute}}});
    device.Destinations = {master};
    // Ids divisible by 3 start muted, which includes 132, the 33rd control, and leaves out 133.
    for (DWORD id = 100; id < 134; ++id) device.Values[id] = id % 3 == 0;
    m.Devices = {device};
    const std::map<DWORD, DWORD> before = m.Devices[0].Values;

    const uint32_t saved = SetWaveMutes(0xFFFFFFFFu, m);
    ASSERT_EQ(m.Writes.size(), 32u);
    EXPECT_EQ(m.Writes.back(), ControlRef(0, 131));
    for (DWORD id = 100; id < 132; ++id) EXPECT_EQ(m.Value(0, id), 1u) << id;
    // The 33rd was muted by the user, the 34th not: both stay as they were.
    EXPECT_EQ(m.Value(0, 132), 1u);
    EXPECT_EQ(m.Value(0, 133), 0u);

    SetWaveMutes(saved, m);
    EXPECT_EQ(m.Devices[0].Values, before);
}

TEST(WaveMutes, UnreadableLinesAndValuesAreSkippedAtSaveAndRestoreAlike) {
    FakeMixer m;
    FakeDevice device;
    FakeLine unreadableLine{MIXERLINE_TARGETTYPE_WAVEOUT, {{10, Mute}}};
    unreadableLine.Readable = false;
    FakeDestination unreadableDestination{MIXERLINE_TARGETTYPE_WAVEOUT, {{MIXERLINE_TARGETTYPE_WAVEOUT, {{11, Mute}}}}};
    unreadableDestination.Readable = false;
    // The unreadable destination comes first and the unreadable line in the middle, so a walk that
    // stopped at a failure instead of passing over it would miss controls 20 or 22.
    device.Destinations = {
        unreadableDestination,
        {MIXERLINE_TARGETTYPE_WAVEOUT,
         {{MIXERLINE_TARGETTYPE_WAVEOUT, {{20, Mute}}},
          unreadableLine,
          {MIXERLINE_TARGETTYPE_WAVEOUT, {{21, Mute, false}, {22, Mute}}}}},
    };
    device.Values = {{10, 1}, {11, 0}, {20, 0}, {21, 0}, {22, 1}};
    m.Devices = {device};

    const uint32_t saved = SetWaveMutes(0xFFFFFFFFu, m);
    // Control 21 takes no bit, so 22 gets bit 1; had 21 taken one, the result would be 0x4. The
    // restore has to count the same way, otherwise the bit of 22 would go to another control.
    EXPECT_EQ(saved, 0x2u);  // bit 0: control 20, bit 1: control 22
    EXPECT_EQ(m.Writes, (std::vector<ControlRef>{{0, 20}, {0, 22}}));
    SetWaveMutes(saved, m);
    EXPECT_EQ(m.Devices[0].Values, (std::map<DWORD, DWORD>{{10, 1}, {11, 0}, {20, 0}, {21, 0}, {22, 1}}));
}

TEST(WaveMutes, NoMixerDeviceChangesNothing) {
    FakeMixer m;
    EXPECT_EQ(SetWaveMutes(0xFFFFFFFFu, m), 0u);
    EXPECT_EQ(m.Calls, 1);  // the device count only
}

TEST(WaveVolume, SetsTheMapperVolumeOnlyWhenItCanBeRead) {
    // The one part of the mixer that fails, if any.
    enum class Fault { None, Caps, NoVolumeControl, VolumeUnreadable };
    struct Case {
        const char* Name;
        Fault Fails;
        uint32_t ExpectedResult;
        bool Written;
    };
    // The result is the volume from before the change, and 0 where it could not be obtained;
    // without a reading nothing is written.
    const Case cases[] = {
        {"readable", Fault::None, 0x80004000u, true},
        {"capabilities fail", Fault::Caps, 0, false},
        {"no volume control", Fault::NoVolumeControl, 0, false},
        {"volume unreadable", Fault::VolumeUnreadable, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FakeMixer m;
        // One fault at a time, so each of the three has to hold the write back by itself.
        m.CapsSucceed = c.Fails != Fault::Caps;
        m.HasVolumeControl = c.Fails != Fault::NoVolumeControl;
        m.VolumeReadable = c.Fails != Fault::VolumeUnreadable;
        EXPECT_EQ(SetWaveVolume(0, m), c.ExpectedResult);
        EXPECT_EQ(m.VolumeWrites, c.Written ? std::vector<DWORD>{0} : std::vector<DWORD>{});
    }
}

TEST(WaveVolume, ARestoreWritesBackOnlyAVolumeThatWasRead) {
    {
        SCOPED_TRACE("read at save time");
        FakeMixer m;
        const SavedWaveVolume saved = SaveAndSetWaveVolume(0, m);
        EXPECT_TRUE(saved.Valid);
        EXPECT_EQ(saved.Volume, 0x80004000u);
        RestoreWaveVolume(saved, m);
        EXPECT_EQ(m.VolumeWrites, (std::vector<DWORD>{0, 0x80004000u}));
    }
    {
        SCOPED_TRACE("a real volume of 0 is put back too");
        FakeMixer m;
        m.MapperVolume = 0;
        const SavedWaveVolume saved = SaveAndSetWaveVolume(0, m);
        // The save already left 0 in the mapper, so without this change in between the last check
        // would pass even if the restore wrote nothing.
        m.MapperVolume = 0xFFFFFFFFu;
        RestoreWaveVolume(saved, m);
        EXPECT_EQ(m.MapperVolume, 0u);
    }
    {
        SCOPED_TRACE("unreadable at save time, readable at restore time");
        FakeMixer m;
        m.VolumeReadable = false;
        const SavedWaveVolume saved = SaveAndSetWaveVolume(0, m);
        // Valid carries the failure, because a volume of 0 is real too and cannot stand for one
        // that was not read.
        EXPECT_FALSE(saved.Valid);
        m.VolumeReadable = true;
        RestoreWaveVolume(saved, m);
        EXPECT_TRUE(m.VolumeWrites.empty());
        EXPECT_EQ(m.MapperVolume, 0x80004000u);
    }
}

}  // namespace
