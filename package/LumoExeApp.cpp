#include "package/LumoExeApp.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#include "package/FileAccess.h"
#include "package/PackageFormat.h"
#include "package/PackageReader.h"
#include "base/Text.h"

namespace {

[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

// A file that could not be written: the message, and the system's reason
// when it gave one.
[[noreturn]] void FailWrite(const std::string& message, int error) {
    const std::string reason = FileErrorText(error);
    throw ExtractWriteError(reason.empty() ? message : message + ": " + reason);
}

// The zlib wrapper's one message for every inflate failure.
[[noreturn]] void InflateError() { Fail("error"); }

// One zlib stream over the stored bytes of one file. Its input is limited to
// the record's StoredSize: the inflater never reads into the next record, so
// a stream that does not end within its stored bytes is caught here.
class Inflater {
public:
    Inflater(InputFile& source, uint32_t storedSize, std::vector<uint8_t>& inputBuffer)
        : source_(source), inputLeft_(storedSize), input_(inputBuffer) {
        std::memset(&stream_, 0, sizeof stream_);
        if (inflateInit(&stream_) != Z_OK) InflateError();
    }
    ~Inflater() { inflateEnd(&stream_); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Inflates up to count bytes into out. Fewer come back when the stream
    // ends or its stored bytes run out; neither is waited for or retried.
    size_t Read(uint8_t* out, size_t count) {
        stream_.next_out = out;
        stream_.avail_out = static_cast<uInt>(count);
        while (stream_.avail_out > 0 && !ended_) {
            if (stream_.avail_in == 0) {
                if (inputLeft_ == 0) break;
                size_t want = std::min<size_t>(input_.size(), inputLeft_);
                size_t got = source_.Read(input_.data(), want);
                if (got == 0) Fail("Stream read error");  // the source file itself ends
                inputLeft_ -= static_cast<uint32_t>(got);
                stream_.next_in = input_.data();
                stream_.avail_in = static_cast<uInt>(got);
            }
            int rc = inflate(&stream_, Z_NO_FLUSH);
            if (rc == Z_STREAM_END)
                ended_ = true;
            else if (rc != Z_OK)
                InflateError();
        }
        return count - stream_.avail_out;
    }

    // True when the stream ends here: no byte beyond the ones read so far,
    // and its check value verified.
    bool EndsHere() {
        uint8_t extra;
        return Read(&extra, 1) == 0 && ended_;
    }

private:
    InputFile& source_;
    uint32_t inputLeft_;
    std::vector<uint8_t>& input_;
    z_stream stream_;
    bool ended_ = false;
};

}  // namespace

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

    std::vector<uint8_t> chunk(ExtractChunkSize);
    std::vector<uint8_t> inflateInput(ExtractChunkSize);

    SessionDone = 0;
    for (uint32_t index = 0; index < found.Trailer.FileCount; ++index) {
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
        if (DoSessionProgress()) return;

        std::string dir = DestDir.empty() ? FieldText(record.TargetDir) : DestDir;
        bool skip = false;
        if (OnBeforeFile) OnBeforeFile(*this, CurrentFileName, dir, skip);
        if (!dir.empty() && dir.back() != ':' && dir.back() != '\\' && dir.back() != DirSeparator) dir += DirSeparator;

        if (skip) {
            if (!source.Seek(source.Position() + record.StoredSize)) Fail("Stream read error");
        } else {
            const std::string target = dir + CurrentFileName;
            OutputFile file;
            if (!file.Create(target)) FailWrite("Cannot create file " + target, file.LastError());
            FileDone = 0;
            if (DoFileProgress()) return;  // the empty file is deleted on the way out

            const bool compressed = record.Size > RawSizeLimit;
            const int64_t dataStart = source.Position();
            {
                std::optional<Inflater> inflater;
                if (compressed) inflater.emplace(source, record.StoredSize, inflateInput);
                uint32_t remaining = record.Size;
                while (remaining > 0) {
                    const size_t want = std::min<uint32_t>(remaining, ExtractChunkSize);
                    size_t got;
                    if (compressed) {
                        got = inflater->Read(chunk.data(), want);
                        // A stream that yields more than Size bytes, or does
                        // not end within its stored bytes, is not this file.
                        if (got == remaining && !inflater->EndsHere())
                            Fail("Extract error on " + dir + CurrentFileName);
                    } else {
                        got = source.Read(chunk.data(), want);
                        if (got < want) Fail("Stream read error");
                    }
                    if (got > 0 && !file.Write(chunk.data(), got))
                        FailWrite("Stream write error on " + target, file.LastError());
                    if (got < want) Fail("Extract error on " + dir + CurrentFileName);
                    remaining -= static_cast<uint32_t>(got);
                    FileDone += static_cast<int32_t>(got);
                    if (DoFileProgress()) {
                        if (remaining == 0) {
                            // Every chunk is in: the file stays.
                            file.SetLastWriteTime(record.FileTime);
                            file.MarkComplete();
                        }
                        return;
                    }
                }
            }
            // The inflater reads ahead; the next record starts right after
            // the stored bytes.
            if (compressed && !source.Seek(dataStart + record.StoredSize)) Fail("Stream read error");
            // A time the file system cannot store leaves the file's own
            // time; the content is complete either way.
            file.SetLastWriteTime(record.FileTime);
            file.MarkComplete();
            file.Close();
        }

        SessionDone = static_cast<int32_t>(static_cast<uint32_t>(SessionDone) + static_cast<uint32_t>(FileSize));
        if (DoSessionProgress()) return;
    }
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
