// The file access of the extractor and the packaging tool: one small seam
// with a Windows side (FileAccess_win.cpp, the engine) and a POSIX side
// (FileAccess_posix.cpp, the native tool and tests); what both share is in
// FileAccess.cpp. Paths are byte strings, UTF-8 on Windows (see
// win32/WideText.h); the POSIX side treats '\' as a directory separator as
// well, so package paths written the Windows way work there too.
//
// Failures are reported by return value; the callers turn them into the
// system's messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A file opened for reading. Other processes may read and write the file
// meanwhile (the engine reads its own running executable).
class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&& other) noexcept;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    bool Open(const std::string& path);
    bool IsOpen() const { return handle_ != InvalidHandle; }
    void Close();

    // The file's size when it was opened.
    int64_t Size() const { return size_; }
    int64_t Position() const { return position_; }
    // Any position at or after 0 may be set, also one past the end.
    bool Seek(int64_t position);
    // Reads up to count bytes; fewer only at the end of the file (or on an
    // error). Returns the number of bytes read.
    size_t Read(void* buffer, size_t count);

private:
    static constexpr intptr_t InvalidHandle = -1;
    intptr_t handle_ = InvalidHandle;
    int64_t size_ = 0;
    int64_t position_ = 0;
};

// A file created for writing: an existing file is truncated, and nobody else
// may open it while it is being written (on Windows; POSIX has no mandatory
// sharing modes). A file that has not been marked complete when it is closed
// is deleted, so an error or an abort never leaves part of a file behind.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool Create(const std::string& path);
    bool IsOpen() const { return handle_ != InvalidHandle; }
    // Writes all count bytes or fails.
    bool Write(const void* data, size_t count);
    // The system's reason for the last failure of Create or Write (see
    // FileErrorText); 0 when there was none, or the system gave none.
    int LastError() const { return error_; }
    // Sets the last-write time (a Windows FILETIME: 100-ns units since
    // 1601-01-01 UTC); creation and last-access times are left alone.
    bool SetLastWriteTime(uint64_t fileTime);
    void MarkComplete() { complete_ = true; }
    // Closes the file, deleting it when it is not complete.
    void Close();

private:
    static constexpr intptr_t InvalidHandle = -1;
    intptr_t handle_ = InvalidHandle;
    std::string path_;
    bool complete_ = false;
    int error_ = 0;
};

// The system's text for an error of the file access (a Windows error code,
// or an errno value on POSIX), without a trailing full stop; empty for 0.
std::string FileErrorText(int error);
// Whether such an error says that the volume is full.
bool IsDiskFullError(int error);

// A name as a package stores it (the ANSI code page of Windows: a
// double-byte code page's second byte may be that of '\\' or '.') as UTF-8
// text, in which every such byte is that character. Every test of a name for
// separators, dots or devices runs on this form. Elsewhere the bytes are
// taken as they are.
std::string PackageTextAsUtf8(const std::string& packageText);

// The program's own executable, as a full path; empty when it cannot be had.
std::string OwnExecutablePath();

// The last-write time of a file as a Windows FILETIME.
bool GetLastWriteTime(const std::string& path, uint64_t& fileTime);

// Replaces target by source (a rename within one directory). On failure,
// error (when given) is the system's reason (see FileErrorText).
bool ReplaceFileWith(const std::string& source, const std::string& target, int* error = nullptr);

// The system's reason why a file that is there cannot be replaced now: it
// is open in a way that forbids writing, as a running program's executable
// is on Windows (see IsFileHeldError), or writing it is denied. 0 when it is
// not there, or it can be written.
int FileHeldError(const std::string& path);
// Whether such an error says that another program holds the file.
bool IsFileHeldError(int error);

// Whether a file is there and marked read-only (Windows: the read-only
// attribute; elsewhere: no write permission for anyone).
bool IsReadOnlyFile(const std::string& path);

bool DeleteFileAt(const std::string& path);

// Unix time (seconds, 100-ns remainder) and Windows FILETIME: the two are
// 11,644,473,600 seconds apart.
constexpr int64_t FileTimeUnixEpoch = 116444736000000000LL;
