// Small file-system helpers of the engine's unit tests: a scratch directory
// per test, files written and held open, and existence checks.
#pragma once

#include <windows.h>

#include <string>

namespace filetest {

inline bool FileExists(const std::string& path) {
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

inline bool DirectoryExists(const std::string& path) {
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

inline void WriteFile(const std::string& path, const std::string& contents) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    ::WriteFile(h, contents.data(), DWORD(contents.size()), &written, nullptr);
    CloseHandle(h);
}

// Deletes a directory tree (files first, then the directories).
inline void RemoveTree(const std::string& dir) {
    std::string base = dir;
    if (!base.empty() && base.back() == '\\') base.pop_back();
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((base + "\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::string name = entry.cFileName;
            if (name == "." || name == "..") continue;
            std::string path = base + "\\" + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(path);
            } else {
                SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(path.c_str());
            }
        } while (FindNextFileA(search, &entry));
        FindClose(search);
    }
    RemoveDirectoryA(base.c_str());
}

// A fresh, empty directory under the temp path, removed again at the end;
// Path() ends with a backslash.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& name) {
        char temp[MAX_PATH + 1] = {};
        GetTempPathA(MAX_PATH, temp);
        path_ = std::string(temp) + "tumblet-unit-" + name + "-" + std::to_string(GetCurrentProcessId()) + "\\";
        RemoveTree(path_);
        CreateDirectoryA(path_.c_str(), nullptr);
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
        : h_(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, disposition,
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
