// Writing packages: appends one session (its file records with their data,
// then the trailer) to the end of a file. The packaging tool is built on it,
// and tests use it to make packages in-process. Platform-free.
//
//     std::vector<PackEntry> files(1);
//     files[0].Name = "movie.ini";
//     files[0].Data = "[Settings]\r\nPassword=0\r\n";
//     AppendSession("movie.exe", files);   // a session "Session1"
//
// Files of more than 108 bytes are stored as one zlib stream (by default at
// the highest level), smaller ones as they are.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "package/PackageFormat.h"

struct PackEntry {
    std::string Name;        // the record's FileName: a bare name, at most 255 characters
    std::string SourcePath;  // the file whose bytes are stored; when empty, Data is stored
    std::string Data;        // the bytes stored when SourcePath is empty
    std::string TargetDir;   // at most 255 characters; the packaging tool stores the
                             // absolute directory of the source, ending with '\'
    std::string SubDir;      // at most 255 characters, usually empty
    uint64_t FileTime = 0;   // last-write time, a Windows FILETIME
};

struct SessionOptions {
    std::string SessionName = "Session1";  // at most 63 characters
    std::string Description;               // at most 63 characters
    int CompressionLevel = 9;              // zlib level of the compressed files
    // Called as the files are read, with the number of bytes just read.
    std::function<void(uint64_t bytes)> OnBytesRead;
};

// What was written, for callers that check the layout.
struct SessionLayout {
    uint32_t DataStart = 0;      // offset of the first record
    uint32_t DataSize = 0;       // records and data, up to the trailer
    uint32_t TotalSize = 0;      // sum of the files' sizes
    uint32_t TrailerOffset = 0;  // DataStart + DataSize
    std::vector<uint32_t> StoredSizes;
};

// Appends a session to the file at packagePath (created when missing). The
// data of the first record starts at the file's current end. Throws
// std::runtime_error with a message naming the problem: a missing file, a name
// or text too long, a file or package of 2 GiB or more. On a failure the file
// may end with part of a session: to keep a package whole, append to a copy
// and put it in place afterwards (as tumblet-pack does).
SessionLayout AppendSession(const std::string& packagePath, const std::vector<PackEntry>& entries,
                            const SessionOptions& options = SessionOptions());

// The trailer and the record of a session as the writer fills them, sealed
// with their checksums; for tests that build or damage packages by hand.
SessionTrailer MakeTrailer(uint32_t dataStart, uint32_t dataSize, uint32_t fileCount, uint32_t totalSize,
                           const std::string& sessionName, const std::string& description = std::string());
FileRecord MakeRecord(const std::string& fileName, const std::string& targetDir, const std::string& subDir,
                      uint32_t size, uint32_t storedSize, uint64_t fileTime);
