// The extractor's pool: a few threads that inflate and write large files of
// a session side by side while the extractor's own thread goes on through
// the records. Everything that decides what happens to a file (the record's
// checks, the per-file rules, the file's creation) stays with the
// extractor's thread, in package order; a job is only the writing of data
// into a file that is already created. Platform-free (standard threads).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "package/FileAccess.h"
#include "package/RecordData.h"

class ExtractPool {
public:
    // At most this many threads, whatever the machine has: past a few the
    // disk, not the inflater, sets the pace, and a 32-bit process keeps its
    // address space for the movie.
    static constexpr unsigned MaxWorkers = 8;
    // Jobs waiting for a thread, at most; each holds its created file open.
    static constexpr size_t QueueLimit = 64;

    // sourcePath: the package, which each thread opens for itself.
    ExtractPool(std::string sourcePath, unsigned workers);
    // Stops what still runs (an unfinished file is deleted) and joins.
    ~ExtractPool();
    ExtractPool(const ExtractPool&) = delete;
    ExtractPool& operator=(const ExtractPool&) = delete;

    // Hands over the writing of the record at index (its place in the
    // session) into file. Jobs are taken once Start has been called, the
    // largest first, so that one large file does not end last on its own.
    void Add(uint32_t index, RecordData data, OutputFile file);
    void Start();
    bool Started() const { return started_; }

    size_t Queued();
    // Nothing queued and nothing being written.
    bool Idle();
    // Whether a job not yet ended writes to path (compared as Windows does
    // for the names it creates: ASCII letters without case).
    bool Writes(const std::string& path);
    // Waits until a job ends or the time has passed.
    void Wait(std::chrono::milliseconds period);

    // The bytes written by every job so far.
    uint64_t BytesWritten() const { return written_.load(std::memory_order_relaxed); }

    // Every job stops at its next chunk; queued ones are dropped. Their
    // files are deleted.
    void Abort();
    // The session fails at index: jobs of higher places are not needed.
    void StopAfter(uint32_t index);
    // The failure of the lowest place so far, if any.
    bool Failure(uint32_t& index, std::exception_ptr& error);
    bool Failed();
    // The paths of the jobs that ended complete, with their places.
    std::vector<std::pair<uint32_t, std::string>> Completed();

private:
    struct Job {
        uint32_t Index = 0;
        RecordData Data;
        OutputFile File;
    };

    void Work();
    void Run(Job& job, InputFile& source, CopyBuffers& buffers);
    bool Stopping(uint32_t index) const;
    void StartThreadsLocked();

    const std::string sourcePath_;
    const unsigned maxWorkers_;
    std::mutex mutex_;
    std::condition_variable jobReady_;  // for the threads
    std::condition_variable jobEnded_;  // for the extractor's thread
    std::vector<Job> queue_;
    std::vector<std::string> running_;  // the targets being written
    std::vector<std::pair<uint32_t, std::string>> completed_;
    std::vector<std::thread> threads_;
    unsigned idleThreads_ = 0;
    bool started_ = false;
    bool closing_ = false;
    std::atomic<bool> aborted_{false};
    std::atomic<uint32_t> stopAfter_{UINT32_MAX};
    std::atomic<uint64_t> written_{0};
    uint32_t failedIndex_ = UINT32_MAX;
    std::exception_ptr failure_;
};
