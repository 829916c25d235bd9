#include "package/RecordData.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "package/PackageFormat.h"

namespace {

[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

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

void ThrowWriteError(const std::string& message, int error) {
    const std::string reason = FileErrorText(error);
    throw ExtractWriteError(reason.empty() ? message : message + ": " + reason, error);
}

CopyBuffers::CopyBuffers() : Chunk(ExtractChunkSize), Input(ExtractChunkSize) {}

bool IsCompressedRecord(uint32_t size) { return size > RawSizeLimit; }

CopyEnd WriteRecordData(InputFile& source, const RecordData& data, OutputFile& file, CopyBuffers& buffers,
                        const AfterChunk& afterChunk) {
    const bool compressed = IsCompressedRecord(data.Size);
    std::optional<Inflater> inflater;
    if (compressed) inflater.emplace(source, data.StoredSize, buffers.Input);
    uint32_t remaining = data.Size;
    while (remaining > 0) {
        const size_t want = std::min<uint32_t>(remaining, ExtractChunkSize);
        size_t got;
        if (compressed) {
            got = inflater->Read(buffers.Chunk.data(), want);
            // A stream that yields more than Size bytes, or does not end
            // within its stored bytes, is not this file.
            if (got == remaining && !inflater->EndsHere()) Fail("Extract error on " + data.ShownName);
        } else {
            got = source.Read(buffers.Chunk.data(), want);
            if (got < want) Fail("Stream read error");
        }
        if (got > 0 && !file.Write(buffers.Chunk.data(), got))
            ThrowWriteError("Stream write error on " + data.Target, file.LastError());
        if (got < want) Fail("Extract error on " + data.ShownName);
        remaining -= static_cast<uint32_t>(got);
        if (afterChunk(static_cast<uint32_t>(got)) && remaining > 0) return CopyEnd::Stopped;
    }
    // A time the file system cannot store leaves the file's own time; the
    // content is complete either way.
    file.SetLastWriteTime(data.FileTime);
    file.MarkComplete();
    return CopyEnd::Complete;
}
