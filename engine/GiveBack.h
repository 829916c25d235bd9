// What a session changed outside the engine's process, recorded in its
// workspace before each change (GiveBackRecord.h), and given back from a
// stale workspace by the next engine.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "engine/GiveBackRecord.h"

// The record of one session. Add and Discard may be called from any thread.
class GiveBackLog {
public:
    explicit GiveBackLog(std::string path) : path_(std::move(path)) {}
    GiveBackLog(const GiveBackLog&) = delete;
    GiveBackLog& operator=(const GiveBackLog&) = delete;

    // Adds the entries and writes the whole record anew. False, with the
    // entries not added, when it could not be written: the change they
    // describe is then not made.
    bool Add(const std::vector<GiveBackEntry>& entries);
    // Deletes the record once what it held has been given back; from then
    // on Add fails.
    void Discard();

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
