#include "package/ExtractPool.h"

#include <algorithm>
#include <stdexcept>

#include "base/Text.h"

ExtractPool::ExtractPool(std::string sourcePath, unsigned workers)
    : sourcePath_(std::move(sourcePath)), maxWorkers_(std::max(1u, std::min(workers, MaxWorkers))) {}

ExtractPool::~ExtractPool() {
    Abort();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    jobReady_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void ExtractPool::Add(uint32_t index, RecordData data, OutputFile file) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Job job;
        job.Index = index;
        job.Data = std::move(data);
        job.File = std::move(file);
        queue_.push_back(std::move(job));
        if (started_) StartThreadsLocked();
    }
    jobReady_.notify_one();
}

void ExtractPool::Start() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (started_) return;
        started_ = true;
        StartThreadsLocked();
    }
    jobReady_.notify_all();
}

// One more thread while jobs wait that no idle thread will take.
void ExtractPool::StartThreadsLocked() {
    while (threads_.size() < maxWorkers_ && queue_.size() > idleThreads_) {
        ++idleThreads_;  // counted before it runs, so that it is not started twice
        threads_.emplace_back([this] { Work(); });
    }
}

size_t ExtractPool::Queued() {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
}

bool ExtractPool::Idle() {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.empty() && running_.empty();
}

bool ExtractPool::Writes(const std::string& path) {
    const std::string wanted = AsciiLower(path);
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Job& job : queue_)
        if (AsciiLower(job.Data.Target) == wanted) return true;
    for (const std::string& target : running_)
        if (AsciiLower(target) == wanted) return true;
    return false;
}

void ExtractPool::Wait(std::chrono::milliseconds period) {
    std::unique_lock<std::mutex> lock(mutex_);
    jobEnded_.wait_for(lock, period);
}

void ExtractPool::Abort() {
    std::vector<Job> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        aborted_ = true;
        dropped.swap(queue_);
    }
    // The dropped files close, unfinished, and are deleted here.
}

void ExtractPool::StopAfter(uint32_t index) {
    std::vector<Job> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (index < stopAfter_) stopAfter_ = index;
        auto kept = std::stable_partition(queue_.begin(), queue_.end(),
                                          [index](const Job& job) { return job.Index <= index; });
        std::move(kept, queue_.end(), std::back_inserter(dropped));
        queue_.erase(kept, queue_.end());
    }
}

bool ExtractPool::Failure(uint32_t& index, std::exception_ptr& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!failure_) return false;
    index = failedIndex_;
    error = failure_;
    return true;
}

bool ExtractPool::Failed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_ != nullptr;
}

std::vector<std::pair<uint32_t, std::string>> ExtractPool::Completed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return completed_;
}

bool ExtractPool::Stopping(uint32_t index) const {
    return aborted_.load(std::memory_order_relaxed) || index > stopAfter_.load(std::memory_order_relaxed);
}

void ExtractPool::Work() {
    InputFile source;  // opened at the first job
    CopyBuffers buffers;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        jobReady_.wait(lock, [this] { return closing_ || (started_ && !queue_.empty()); });
        if (queue_.empty()) return;  // closing
        // The largest first; of equal ones, the first in the package.
        auto next = std::max_element(queue_.begin(), queue_.end(), [](const Job& a, const Job& b) {
            return a.Data.Size < b.Data.Size || (a.Data.Size == b.Data.Size && a.Index > b.Index);
        });
        Job job = std::move(*next);
        queue_.erase(next);
        --idleThreads_;
        running_.push_back(job.Data.Target);
        lock.unlock();

        Run(job, source, buffers);

        lock.lock();
        running_.erase(std::find(running_.begin(), running_.end(), job.Data.Target));
        ++idleThreads_;
        jobEnded_.notify_all();
    }
}

// Writes one job's file; records its completion or its failure. The file is
// closed here: unfinished, it is deleted. As on the extractor's own thread, a
// stop after the last chunk leaves the file complete.
void ExtractPool::Run(Job& job, InputFile& source, CopyBuffers& buffers) {
    bool complete = false;
    try {
        if (!Stopping(job.Index)) {
            if (!source.IsOpen() && !source.Open(sourcePath_))
                throw std::runtime_error("Cannot open file " + sourcePath_);
            if (!source.Seek(job.Data.DataStart)) throw std::runtime_error("Stream read error");
            const uint32_t index = job.Index;
            complete = WriteRecordData(source, job.Data, job.File, buffers, [this, index](uint32_t bytes) {
                           written_.fetch_add(bytes, std::memory_order_relaxed);
                           return Stopping(index);
                       }) == CopyEnd::Complete;
        }
        job.File.Close();
    } catch (...) {
        job.File.Close();
        std::lock_guard<std::mutex> lock(mutex_);
        if (job.Index < failedIndex_) {
            failedIndex_ = job.Index;
            failure_ = std::current_exception();
        }
        if (job.Index < stopAfter_) stopAfter_ = job.Index;
        return;
    }
    if (complete) {
        std::lock_guard<std::mutex> lock(mutex_);
        completed_.emplace_back(job.Index, job.Data.Target);
    }
}
