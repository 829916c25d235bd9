// The record of what a session changed outside the engine's own process and
// must give back: written into the workspace before each change, read by
// the engine that finds the workspace stale (its engine was ended from
// outside, crashed or lost its power), which gives the recorded states back
// before it deletes the workspace.
//
// Layout, little-endian: the magic "TBGB", a version (1), the number of
// entries, the entries (kind, value, text length, text bytes, each number a
// 32-bit word), and a CRC-32 of all the bytes before it. A record that is cut
// short, longer than its entries, or whose checksum does not match is not
// believed: what a power loss left half-written is never acted on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class GiveBackKind : uint32_t {
    WaveVolume = 1,    // the wave mapper's volume before the session
    WaveMutes = 2,     // the mixer's wave-out mute controls, as a mask
    SessionMute = 3,   // an audio session muted by the session; Text: its identifier (UTF-8)
};

struct GiveBackEntry {
    GiveBackKind Kind = GiveBackKind::WaveVolume;
    uint32_t Value = 0;
    std::string Text;

    bool operator==(const GiveBackEntry& o) const { return Kind == o.Kind && Value == o.Value && Text == o.Text; }
};

// The name of the record in the workspace.
constexpr const char* GiveBackRecordName = "tumblet.giveback";

std::string EncodeGiveBackRecord(const std::vector<GiveBackEntry>& entries);
// False, with entries left empty, unless bytes are one whole record.
bool DecodeGiveBackRecord(const std::string& bytes, std::vector<GiveBackEntry>& entries);
