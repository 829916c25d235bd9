// The state file of the stand-in mixer (FileMixer.cpp), shared with the tests
// that read and set it: "volume=<8 hex digits> mutes=<one 0 or 1 each>".
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Names the variable that leads to the state file, and converts the state to one line of text and
// back.
constexpr const char* StandInMixerVariable = "TUMBLET_STANDIN_MIXER_STATE";
// The scan width in ParseStandInMixerState repeats this number as "%2[01]", so the two must change
// together.
constexpr unsigned StandInMixerMutes = 2;

struct StandInMixerState {
    uint32_t Volume = 0;
    bool Mutes[StandInMixerMutes] = {};

    bool operator==(const StandInMixerState& o) const {
        for (unsigned i = 0; i < StandInMixerMutes; ++i)
            if (Mutes[i] != o.Mutes[i]) return false;
        return Volume == o.Volume;
    }
};

inline std::string FormatStandInMixerState(const StandInMixerState& state) {
    char text[64];
    std::snprintf(text, sizeof text, "volume=%08X mutes=", static_cast<unsigned>(state.Volume));
    std::string out = text;
    for (bool mute : state.Mutes) out += mute ? '1' : '0';
    return out;
}

inline bool ParseStandInMixerState(const std::string& text, StandInMixerState& state) {
    unsigned volume = 0;
    char mutes[StandInMixerMutes + 1] = {};
    // "volume=FFFF8000 mutes=10" gives Volume 0xFFFF8000 and Mutes {true, false}.
    if (std::sscanf(text.c_str(), "volume=%8X mutes=%2[01]", &volume, mutes) != 2) return false;
    // A single digit also satisfies the scan, so the length is checked before state is touched.
    if (std::string(mutes).size() != StandInMixerMutes) return false;
    state.Volume = volume;
    for (unsigned i = 0; i < StandInMixerMutes; ++i) state.Mutes[i] = mutes[i] == '1';
    return true;
}
