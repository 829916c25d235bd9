// Writing one record's data: copied as it is stored (108 bytes or fewer) or
// inflated from its zlib stream, chunk by chunk, into a file that is
// already created. The extractor runs it on its own thread and on the
// threads of its pool (ExtractPool.h). Platform-free.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "package/FileAccess.h"

// A file of the session could not be created or written where it was meant
// to go (the message names it and gives the system's reason); the package
// itself may be intact.
class ExtractWriteError : public std::runtime_error {
public:
    explicit ExtractWriteError(const std::string& message, int systemError = 0)
        : std::runtime_error(message), systemError_(systemError) {}
    // The file access's error (FileAccess.h); 0 when the system gave none.
    int SystemError() const { return systemError_; }

private:
    int systemError_;
};

// Throws ExtractWriteError: the message, and the system's reason for error
// when it gives one.
[[noreturn]] void ThrowWriteError(const std::string& message, int error);

// Where a record's data lies and where it goes.
struct RecordData {
    int64_t DataStart = 0;    // the first stored byte, right after the record
    uint32_t Size = 0;        // the file's size
    uint32_t StoredSize = 0;  // the stored bytes
    uint64_t FileTime = 0;    // the last-write time to give the file
    std::string Target;       // the path written, for messages
    std::string ShownName;    // the directory and name that "Extract error on " names
};

// The two buffers of one writing thread; the input buffer is the inflater's.
struct CopyBuffers {
    CopyBuffers();
    std::vector<uint8_t> Chunk;
    std::vector<uint8_t> Input;
};

// Called after each chunk with the bytes it added; true stops the copy.
using AfterChunk = std::function<bool(uint32_t bytes)>;

enum class CopyEnd {
    Complete,  // every chunk is in: the file is marked complete, its time set
    Stopped,   // afterChunk asked to stop before the last chunk
};

// Writes the data from source, which must stand at data.DataStart. A stop
// after the last chunk still completes the file. Throws the extractor's
// messages ("Extract error on ...", "Stream read error", "error") and
// ExtractWriteError. The file is not closed: closing deletes it unless it
// was marked complete. The source stands anywhere afterwards.
CopyEnd WriteRecordData(InputFile& source, const RecordData& data, OutputFile& file, CopyBuffers& buffers,
                        const AfterChunk& afterChunk);

// Whether the record's data is a zlib stream (more than 108 bytes).
bool IsCompressedRecord(uint32_t size);
