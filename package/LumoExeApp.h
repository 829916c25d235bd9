// The package extractor: finds a session by name in a package appended to an
// executable and writes the session's files. Platform-free; file access goes
// through the seam in FileAccess.h.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "package/RecordData.h"  // ExtractWriteError

class ExtractPool;

// What a session will write, read from its records alone (see Survey).
struct SessionSurvey {
    uint64_t TotalBytes = 0;   // the sum of the files' sizes
    // The first file or sub-directory name that Windows reserves for a
    // device ("con.txt", "LPT1"), as UTF-8; empty when there is none.
    std::string ReservedName;
};

class TLumoExeAppender {
public:
    // Called before each file is written; may rename it, redirect it or skip it.
    using BeforeFileEvent =
        std::function<void(TLumoExeAppender& sender, std::string& fileName, std::string& dir, bool& skip)>;
    // Percent of the session or of the current file; setting abort stops the extraction.
    using ProgressEvent =
        std::function<void(TLumoExeAppender& sender, const std::string& fileName, int32_t percent, bool& abort)>;

    TLumoExeAppender() = default;
    virtual ~TLumoExeAppender() = default;
    TLumoExeAppender(const TLumoExeAppender&) = delete;
    TLumoExeAppender& operator=(const TLumoExeAppender&) = delete;

    BeforeFileEvent OnBeforeFile;
    ProgressEvent OnSessionProgress;
    ProgressEvent OnFileProgress;

    bool ReadOwnExe = true;
    bool ScanBackwards = true;
    std::string SourceFile;
    std::string DestDir;
    // Joins a directory and a file name in the paths it opens and names in
    // its messages: the engine's backslash, or the separator of the machine
    // a tool runs on.
    char DirSeparator = '\\';

    // Threads that inflate and write files side by side: 0 lets the
    // extractor choose (up to 8, one for each large file waiting; none on a
    // machine of one core), 1 writes every file on the caller's thread. Whatever the number, the
    // records, the events and the files' creation stay on the caller's
    // thread in package order, and errors come in package order too.
    uint32_t Workers = 0;
    // Files smaller than this are written on the caller's thread, and a
    // session smaller than WorkerSessionBytes starts no thread at all: one
    // thread writes such a session in a few milliseconds.
    uint32_t WorkerFileBytes = 1u << 20;
    uint32_t WorkerSessionBytes = 8u << 20;

    int32_t TotalSize = 0;
    int32_t SessionDone = 0;
    int32_t FileSize = 0;
    int32_t FileDone = 0;
    std::string CurrentFileName;
    std::string CurrentSubDir;
    // StoredSize and FileTime of the current record (for listings).
    uint32_t CurrentStoredSize = 0;
    uint64_t CurrentFileTime = 0;

    // Finds the session and writes its files. Throws std::runtime_error with
    // the extractor's message texts (ExtractWriteError where a file could not
    // be written).
    void Extract(const std::string& sessionName);

    // Reads the session's records without writing anything: their total
    // size and the first reserved device name. Never throws: it stops at the
    // first record that cannot be read or is damaged, whose error Extract
    // reports in its own words.
    SessionSurvey Survey(const std::string& sessionName);

    // Waits, with the progress events firing, until every file handed to
    // the threads so far is written. For an OnBeforeFile handler that
    // deletes or reuses a file that this extraction has written.
    void FinishWrites();

protected:
    virtual bool DoSessionProgress();
    void SurveyRecords(const std::string& sessionName, SessionSurvey& survey);
    virtual bool DoFileProgress();

private:
    // The pool's part of the progress: SessionDone is the files that are
    // done plus what the threads have written of theirs.
    void CountPoolBytes();
    // Waits while busy() holds, firing the file progress event every few
    // milliseconds; false when it asked to stop (the pool stops too).
    template <typename Busy>
    bool WaitWhile(Busy busy);

    ExtractPool* pool_ = nullptr;  // during Extract, when threads may write
    uint64_t doneBytes_ = 0;       // the files done on this thread, and skipped ones
    bool aborted_ = false;
};
