// Small file-system helpers of the engine's unit tests: a scratch directory
// per test, files written, read and held open, existence checks and
// directory listings. Paths are UTF-8 strings handed to the system's wide
// functions, as in the engine and the end-to-end tests.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "tests/win/WinTestSupport.h"

namespace filetest {

using wintest::RunningOnWine;
using wintest::TempPath;
using wintest::Utf8;
using wintest::Wide;

// A file, not a directory, of that name is there.
inline bool FileExists(const std::string& path) {
    const DWORD a = GetFileAttributesW(Wide(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

inline bool DirectoryExists(const std::string& path) {
    const DWORD a = GetFileAttributesW(Wide(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Creates or replaces the file with these bytes; true when all were written.
inline bool WriteFile(const std::string& path, const std::string& contents) {
    HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL wrote = ::WriteFile(h, contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr);
    CloseHandle(h);
    return wrote && written == contents.size();
}

// The whole file, read while others may still read or write it; empty when
// it cannot be opened.
inline std::string ReadFile(const std::string& path) {
    HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::string();
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    CloseHandle(h);
    return bytes;
}

namespace detail {
inline std::vector<std::string> List(const std::string& dir, bool filesOnly) {
    std::string base = dir;
    if (!base.empty() && base.back() == '\\') base.pop_back();
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(Wide(base + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = Utf8(found.cFileName);
        if (name == "." || name == "..") continue;
        if (filesOnly && (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}
}  // namespace detail

// The names of the files and directories in dir (with or without a trailing
// backslash).
inline std::vector<std::string> EntriesIn(const std::string& dir) { return detail::List(dir, false); }

// The names of the files in dir, leaving out its directories.
inline std::vector<std::string> FilesIn(const std::string& dir) { return detail::List(dir, true); }

// Deletes a directory tree (files first, then the directories).
inline void RemoveTree(const std::string& dir) {
    std::string base = dir;
    if (!base.empty() && base.back() == '\\') base.pop_back();
    for (const std::string& name : EntriesIn(base)) {
        const std::string path = base + "\\" + name;
        if (DirectoryExists(path)) {
            RemoveTree(path);
        } else {
            SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(Wide(path).c_str());
        }
    }
    RemoveDirectoryW(Wide(base).c_str());
}

// A fresh, empty directory under the temp path, removed again at the end;
// Path() ends with a backslash.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& name)
        : path_(TempPath() + "tumblet-unit-" + name + "-" + std::to_string(GetCurrentProcessId()) + "\\") {
        RemoveTree(path_);
        CreateDirectoryW(Wide(path_).c_str(), nullptr);
    }
    ~ScratchDir() { RemoveTree(path_); }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& Path() const { return path_; }
    std::string NoSlash() const { return path_.substr(0, path_.size() - 1); }

private:
    std::string path_;
};

// A file held open with the given sharing until the object goes away.
class HeldFile {
public:
    HeldFile(const std::string& path, DWORD share = 0, DWORD disposition = OPEN_ALWAYS)
        : h_(CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~HeldFile() { Close(); }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    HeldFile(HeldFile&& other) noexcept : h_(other.h_) { other.h_ = INVALID_HANDLE_VALUE; }
    bool IsOpen() const { return h_ != INVALID_HANDLE_VALUE; }
    void Close() {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE h_;
};

}  // namespace filetest
