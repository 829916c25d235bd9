// The POSIX side of the file seam: the native packaging tool, tests,
// benchmark and fuzz targets.
#include "package/FileAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Package paths are Windows paths; here '\' separates directories as well.
std::string NativePath(const std::string& path) {
    std::string result = path;
    for (char& c : result)
        if (c == '\\') c = '/';
    return result;
}

int Fd(intptr_t handle) { return static_cast<int>(handle); }

// FILETIME (100 ns since 1601) to Unix time, rounding toward minus infinity
// so that times before 1970 keep a non-negative nanosecond part.
timespec ToTimespec(uint64_t fileTime) {
    // Unsigned difference reinterpreted: FILETIMEs above 2^63 are not valid
    // Windows times either and land far in the past.
    int64_t ticks = static_cast<int64_t>(fileTime - static_cast<uint64_t>(FileTimeUnixEpoch));
    int64_t seconds = ticks / 10000000;
    int64_t rest = ticks % 10000000;
    if (rest < 0) {
        rest += 10000000;
        --seconds;
    }
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(seconds);
    ts.tv_nsec = static_cast<long>(rest * 100);
    return ts;
}

}  // namespace

bool InputFile::Open(const std::string& path) {
    Close();
    int fd = ::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    handle_ = fd;
    size_ = st.st_size;
    position_ = 0;
    return true;
}

void InputFile::Close() {
    if (handle_ != InvalidHandle) ::close(Fd(handle_));
    handle_ = InvalidHandle;
    size_ = 0;
    position_ = 0;
}

// Reads go to the position with pread, so a seek costs no system call.
bool InputFile::Seek(int64_t position) {
    if (handle_ == InvalidHandle || position < 0) return false;
    position_ = position;
    return true;
}

size_t InputFile::Read(void* buffer, size_t count) {
    if (handle_ == InvalidHandle) return 0;
    char* out = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < count) {
        ssize_t n = ::pread(Fd(handle_), out + done, count - done, static_cast<off_t>(position_ + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    position_ += static_cast<int64_t>(done);
    return done;
}

bool OutputFile::Create(const std::string& path) {
    Close();
    std::string native = NativePath(path);
    int fd = ::open(native.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        error_ = errno;
        return false;
    }
    handle_ = fd;
    path_ = native;
    complete_ = false;
    error_ = 0;
    return true;
}

bool OutputFile::Write(const void* data, size_t count) {
    if (handle_ == InvalidHandle) return false;
    const char* in = static_cast<const char*>(data);
    while (count > 0) {
        ssize_t n = ::write(Fd(handle_), in, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error_ = n < 0 ? errno : 0;
            return false;
        }
        in += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

bool OutputFile::SetLastWriteTime(uint64_t fileTime) {
    if (handle_ == InvalidHandle) return false;
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // last access: left alone
    times[1] = ToTimespec(fileTime);
    return ::futimens(Fd(handle_), times) == 0;
}

void OutputFile::Close() {
    if (handle_ == InvalidHandle) return;
    ::close(Fd(handle_));
    handle_ = InvalidHandle;
    if (!complete_) ::unlink(path_.c_str());
    path_.clear();
    complete_ = false;
}

std::string OwnExecutablePath() {
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return std::string();
        if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(n));
        buffer.resize(buffer.size() * 2);
    }
}

bool GetLastWriteTime(const std::string& path, uint64_t& fileTime) {
    struct stat st {};
    if (::stat(NativePath(path).c_str(), &st) != 0) return false;
    int64_t ticks = static_cast<int64_t>(st.st_mtim.tv_sec) * 10000000 + st.st_mtim.tv_nsec / 100;
    fileTime = static_cast<uint64_t>(ticks + FileTimeUnixEpoch);
    return true;
}

bool ReplaceFileWith(const std::string& source, const std::string& target, int* error) {
    if (std::rename(NativePath(source).c_str(), NativePath(target).c_str()) == 0) return true;
    if (error) *error = errno;
    return false;
}

// A running program's file is replaced by a rename here: nothing holds it.
int FileHeldError(const std::string&) { return 0; }

bool IsFileHeldError(int error) { return error == ETXTBSY || error == EBUSY; }

std::string PackageTextAsUtf8(const std::string& packageText) { return packageText; }

bool DeleteFileAt(const std::string& path) { return ::unlink(NativePath(path).c_str()) == 0; }

bool IsReadOnlyFile(const std::string& path) {
    struct stat st {};
    return ::stat(NativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool IsDiskFullError(int error) { return error == ENOSPC; }

std::string FileErrorText(int error) {
    if (error == 0) return std::string();
    std::string text = std::strerror(error);
    while (!text.empty() && (static_cast<unsigned char>(text.back()) <= ' ' || text.back() == '.')) text.pop_back();
    return text;
}
