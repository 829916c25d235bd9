// What a session changed outside the engine's process, recorded in its
// workspace before each change (GiveBackRecord.h), and given back from a
// stale workspace by the next engine.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/GiveBackRecord.h"

// The record of one session. Add and Settle may be called from any thread.
class GiveBackLog {
public:
    explicit GiveBackLog(std::string path) : path_(std::move(path)) {}
    GiveBackLog(const GiveBackLog&) = delete;
    GiveBackLog& operator=(const GiveBackLog&) = delete;

    // Adds the entries and writes the whole record anew; a write that fails
    // (a scanner may hold the fresh file for a moment) is tried again a few
    // times. False, with the entries not added, when it could not be
    // written: the change they describe is then not made.
    bool Add(const std::vector<GiveBackEntry>& entries);
    // Once the mixer's states have been given back, and the audio sessions
    // with the identifiers in givenBack: the record is deleted when nothing
    // is left in it (true), else it is written anew with the sessions still
    // to be given back (false), for the engine that finds it. From then on
    // Add fails.
    bool Settle(const std::vector<std::wstring>& givenBack);

private:
    std::mutex lock_;
    std::string path_;
    std::vector<GiveBackEntry> entries_;
    bool discarded_ = false;
};

// Writes bytes to path so that a write cut short never replaces a whole
// file: the bytes go to a new file beside it, flushed to the disk, which then
// takes the path's place.
bool WriteFileDurably(const std::string& path, const std::string& bytes);

// Gives back what the record in the workspace dir (without its trailing
// backslash) holds, the last change first, and deletes the record. A missing
// record, or one that is not believed, gives back nothing. Returns the
// identifiers of the recorded audio sessions that could not be reached: the
// mute that Windows keeps for them is given back when a movie next plays them
// (see SessionMuter).
std::vector<std::wstring> GiveBackRecorded(const std::string& dir);
