#include "package/LumoExeApp.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "package/ExtractPool.h"
#include "package/FileAccess.h"
#include "package/PackageFormat.h"
#include "package/PackageReader.h"
#include "package/RecordData.h"
#include "base/Text.h"

namespace {

[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

// How many threads may write a session of totalSize bytes; 1: none but the
// caller's. The pool starts them only while large files wait, so a package
// of three large files runs three: on fewer cores the system shares them
// out, and the three end together instead of one alone after the others.
// A machine of one core gains nothing from them.
unsigned ThreadsFor(uint32_t workers, uint32_t totalSize, uint32_t sessionThreshold) {
    if (workers == 1 || totalSize < sessionThreshold) return 1;
    if (workers == 0) return std::thread::hardware_concurrency() > 1 ? ExtractPool::MaxWorkers : 1;
    return std::min<unsigned>(workers, ExtractPool::MaxWorkers);
}

// Inline bytes written after the first job was handed over, before the
// threads start anyway: until then they wait, so that they can take the
// largest files first.
constexpr uint64_t StartAfterInlineBytes = 4u << 20;
// How often the progress events fire while the caller's thread waits.
constexpr std::chrono::milliseconds WaitPeriod{10};

}  // namespace

void TLumoExeAppender::FinishWrites() {
    if (pool_) WaitWhile([this] { return !pool_->Idle(); });
}

void TLumoExeAppender::CountPoolBytes() {
    const uint64_t done = doneBytes_ + (pool_ ? pool_->BytesWritten() : 0);
    SessionDone = static_cast<int32_t>(static_cast<uint32_t>(done));
}

template <typename Busy>
bool TLumoExeAppender::WaitWhile(Busy busy) {
    if (aborted_) return false;
    pool_->Start();
    const int32_t fileDone = FileDone;
    FileDone = 0;  // what the threads wrote is in SessionDone
    while (busy()) {
        pool_->Wait(WaitPeriod);
        CountPoolBytes();
        if (DoFileProgress()) {
            aborted_ = true;
            pool_->Abort();
            return false;
        }
    }
    FileDone = fileDone;
    return true;
}

void TLumoExeAppender::Extract(const std::string& sessionName) {
    if (sessionName.size() > MaxSessionNameLength) Fail("Session name too long");

    const std::string sourcePath = ReadOwnExe ? OwnExecutablePath() : SourceFile;
    InputFile source;
    if (!source.Open(sourcePath)) Fail("Cannot open file " + sourcePath);

    FoundSession found;
    if (!FindSession(source, sessionName, ScanBackwards, found))
        Fail("Session not found on extract from " + sourcePath);
    if (!source.Seek(found.Trailer.DataStart)) Fail("Stream read error");
    TotalSize = static_cast<int32_t>(found.Trailer.TotalSize);
    if (TotalSize == 0) return;

    std::optional<ExtractPool> pool;
    const unsigned threads = ThreadsFor(Workers, found.Trailer.TotalSize, WorkerSessionBytes);
    if (threads > 1) pool.emplace(sourcePath, threads);
    struct PoolScope {
        ExtractPool*& pool;
        ~PoolScope() { pool = nullptr; }
    } scope{pool_};
    pool_ = pool ? &*pool : nullptr;
    aborted_ = false;
    doneBytes_ = 0;

    CopyBuffers buffers;
    // The files this thread wrote whole, by their places in the session.
    std::vector<std::pair<uint32_t, std::string>> written;
    uint64_t inlineSinceQueued = 0;
    uint32_t failedAt = UINT32_MAX;
    std::exception_ptr failure;

    SessionDone = 0;
    uint32_t index = 0;
    try {
        for (; index < found.Trailer.FileCount; ++index) {
            // A thread's failure ends the session at its file.
            if (pool && pool->Failed()) break;
            FileRecord record;
            if (source.Read(&record, RecordSize) != RecordSize) Fail("Stream read error");
            const std::string recordName = FieldText(record.FileName);
            // Sizes are used as signed 32-bit values, and a name must not lead
            // out of the directory the file is meant for.
            if (!IsValidRecord(record) || record.Size >= MaxPackageBytes || record.StoredSize >= MaxPackageBytes ||
                !IsBareFileName(PackageTextAsUtf8(recordName)))
                Fail("File prefix format error on extract from " + sourcePath);

            CurrentFileName = recordName;
            FileSize = static_cast<int32_t>(record.Size);
            CurrentSubDir = FieldText(record.SubDir);
            CurrentStoredSize = record.StoredSize;
            CurrentFileTime = record.FileTime;
            CountPoolBytes();
            if (DoSessionProgress()) return;

            std::string dir = DestDir.empty() ? FieldText(record.TargetDir) : DestDir;
            bool skip = false;
            if (OnBeforeFile) OnBeforeFile(*this, CurrentFileName, dir, skip);
            if (aborted_) return;  // stopped while the handler waited for the threads
            if (!dir.empty() && dir.back() != ':' && dir.back() != '\\' && dir.back() != DirSeparator)
                dir += DirSeparator;

            if (skip) {
                if (!source.Seek(source.Position() + record.StoredSize)) Fail("Stream read error");
            } else {
                RecordData data;
                data.DataStart = source.Position();
                data.Size = record.Size;
                data.StoredSize = record.StoredSize;
                data.FileTime = record.FileTime;
                data.Target = dir + CurrentFileName;
                data.ShownName = data.Target;
                // A name given twice: the later file replaces the earlier one
                // once that is written, as on a single thread.
                if (pool && !WaitWhile([&] { return pool->Writes(data.Target); })) return;
                OutputFile file;
                if (!file.Create(data.Target)) ThrowWriteError("Cannot create file " + data.Target, file.LastError());
                FileDone = 0;
                if (DoFileProgress()) return;  // the empty file is deleted on the way out

                const bool compressed = IsCompressedRecord(record.Size);
                if (pool && compressed && record.Size >= WorkerFileBytes) {
                    // The threads write it; this thread goes on to the next record.
                    if (!source.Seek(data.DataStart + record.StoredSize)) Fail("Stream read error");
                    pool->Add(index, std::move(data), std::move(file));
                    inlineSinceQueued = 0;
                    if (pool->Queued() >= ExtractPool::QueueLimit &&
                        !WaitWhile([&] { return pool->Queued() >= ExtractPool::QueueLimit; }))
                        return;
                } else {
                    bool stop = false;
                    const CopyEnd end = WriteRecordData(source, data, file, buffers, [&](uint32_t bytes) {
                        FileDone += static_cast<int32_t>(bytes);
                        CountPoolBytes();
                        stop = DoFileProgress();
                        return stop;
                    });
                    // Stopped: a file with every chunk in stays, any other goes.
                    if (stop || end == CopyEnd::Stopped) return;
                    // The inflater reads ahead; the next record starts right
                    // after the stored bytes.
                    if (compressed && !source.Seek(data.DataStart + record.StoredSize)) Fail("Stream read error");
                    file.Close();
                    written.emplace_back(index, data.Target);
                    doneBytes_ += record.Size;
                    inlineSinceQueued += record.Size;
                    if (pool && !pool->Started() && pool->Queued() > 0 && inlineSinceQueued >= StartAfterInlineBytes)
                        pool->Start();
                }
            }
            if (skip) doneBytes_ += record.Size;

            CountPoolBytes();
            if (DoSessionProgress()) return;
        }
    } catch (...) {
        failure = std::current_exception();
        failedAt = index;
    }

    if (pool) {
        // Files before a failure are finished: one of them may have failed
        // first. Those after it are not needed.
        if (failure) pool->StopAfter(failedAt);
        pool->Start();
        const bool finished = WaitWhile([&] { return !pool->Idle(); });
        uint32_t poolIndex = 0;
        std::exception_ptr poolFailure;
        if (pool->Failure(poolIndex, poolFailure) && poolIndex < failedAt) {
            failedAt = poolIndex;
            failure = poolFailure;
        }
        if (!failure && !finished) return;  // stopped; the threads' unfinished files are gone
        if (failure) {
            // As on a single thread, no file after the failing one is there.
            std::vector<std::pair<uint32_t, std::string>> done = pool->Completed();
            done.insert(done.end(), written.begin(), written.end());
            for (const auto& [place, path] : done)
                if (place > failedAt) DeleteFileAt(path);
        }
    }
    if (failure) std::rethrow_exception(failure);
}

SessionSurvey TLumoExeAppender::Survey(const std::string& sessionName) {
    SessionSurvey survey;
    try {
        SurveyRecords(sessionName, survey);
    } catch (const std::exception&) {
        // A package that cannot be read is for Extract to report.
    }
    return survey;
}

void TLumoExeAppender::SurveyRecords(const std::string& sessionName, SessionSurvey& survey) {
    if (sessionName.size() > MaxSessionNameLength) return;
    InputFile source;
    if (!source.Open(ReadOwnExe ? OwnExecutablePath() : SourceFile)) return;
    FoundSession found;
    if (!FindSession(source, sessionName, ScanBackwards, found) || !source.Seek(found.Trailer.DataStart)) return;
    // Extract writes nothing for a session whose total is 0.
    if (found.Trailer.TotalSize == 0) return;
    for (uint32_t index = 0; index < found.Trailer.FileCount; ++index) {
        FileRecord record;
        if (source.Read(&record, RecordSize) != RecordSize) return;
        const std::string name = PackageTextAsUtf8(FieldText(record.FileName));
        if (!IsValidRecord(record) || record.Size >= MaxPackageBytes || record.StoredSize >= MaxPackageBytes ||
            !IsBareFileName(name))
            return;
        survey.TotalBytes += record.Size;
        if (survey.ReservedName.empty())
            survey.ReservedName =
                IsReservedDeviceName(name) ? name : ReservedDevicePart(PackageTextAsUtf8(FieldText(record.SubDir)));
        if (!source.Seek(source.Position() + record.StoredSize)) return;
    }
}

bool TLumoExeAppender::DoSessionProgress() {
    if (!OnSessionProgress) return false;
    bool abort = false;
    OnSessionProgress(*this, CurrentFileName, MulDivRound(100, SessionDone, TotalSize), abort);
    return abort;
}

bool TLumoExeAppender::DoFileProgress() {
    if (!OnFileProgress) return false;
    bool abort = false;
    OnFileProgress(*this, CurrentFileName, MulDivRound(100, FileDone, FileSize), abort);
    return abort;
}
