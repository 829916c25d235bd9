// The Windows side of the file seam: the engine and tumblet-pack.exe.
#include "package/FileAccess.h"

#include <windows.h>

#include "win32/Owners.h"
#include "win32/WideText.h"

#include <vector>

namespace {

HANDLE ToHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
intptr_t FromHandle(HANDLE handle) { return reinterpret_cast<intptr_t>(handle); }

static_assert(static_cast<intptr_t>(-1) == -1, "INVALID_HANDLE_VALUE is the handle -1");

}  // namespace

bool InputFile::Open(const std::string& path) {
    Close();
    // Other readers and writers are allowed: the engine reads its own
    // executable while it runs.
    UniqueFile file(CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.get(), &size)) return false;
    handle_ = FromHandle(file.release());
    size_ = size.QuadPart;
    position_ = 0;
    return true;
}

void InputFile::Close() {
    if (handle_ != InvalidHandle) CloseHandle(ToHandle(handle_));
    handle_ = InvalidHandle;
    size_ = 0;
    position_ = 0;
}

bool InputFile::Seek(int64_t position) {
    if (handle_ == InvalidHandle || position < 0) return false;
    LARGE_INTEGER distance;
    distance.QuadPart = position;
    // SetFilePointerEx accepts positions beyond the end of the file.
    if (!SetFilePointerEx(ToHandle(handle_), distance, nullptr, FILE_BEGIN)) return false;
    position_ = position;
    return true;
}

size_t InputFile::Read(void* buffer, size_t count) {
    if (handle_ == InvalidHandle) return 0;
    char* out = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < count) {
        DWORD want = static_cast<DWORD>(count - done > 0x40000000u ? 0x40000000u : count - done);
        DWORD got = 0;
        // ReadFile reports the end of the file as success with 0 bytes read.
        if (!ReadFile(ToHandle(handle_), out + done, want, &got, nullptr) || got == 0) break;
        done += got;
    }
    position_ += static_cast<int64_t>(done);
    return done;
}

bool OutputFile::Create(const std::string& path) {
    Close();
    // Share mode 0: nobody else may open the file while it is written.
    // CREATE_ALWAYS truncates an existing file.
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error_ = static_cast<int>(GetLastError());
        return false;
    }
    handle_ = FromHandle(file);
    path_ = path;
    complete_ = false;
    error_ = 0;
    return true;
}

bool OutputFile::Write(const void* data, size_t count) {
    if (handle_ == InvalidHandle) return false;
    const char* in = static_cast<const char*>(data);
    while (count > 0) {
        DWORD want = static_cast<DWORD>(count > 0x40000000u ? 0x40000000u : count);
        DWORD written = 0;
        if (!WriteFile(ToHandle(handle_), in, want, &written, nullptr)) {
            error_ = static_cast<int>(GetLastError());
            return false;
        }
        if (written == 0) {
            error_ = 0;
            return false;
        }
        in += written;
        count -= written;
    }
    return true;
}

bool OutputFile::SetLastWriteTime(uint64_t fileTime) {
    if (handle_ == InvalidHandle) return false;
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(fileTime);
    time.dwHighDateTime = static_cast<DWORD>(fileTime >> 32);
    // Null pointers leave the creation and last-access times alone.
    return SetFileTime(ToHandle(handle_), nullptr, nullptr, &time) != FALSE;
}

void OutputFile::Close() {
    if (handle_ == InvalidHandle) return;
    CloseHandle(ToHandle(handle_));
    handle_ = InvalidHandle;
    if (!complete_) DeleteFileW(Wide(path_).c_str());
    path_.clear();
    complete_ = false;
}

std::string PackageTextAsUtf8(const std::string& packageText) { return AnsiToUtf8(packageText); }

bool IsDiskFullError(int error) { return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL; }

std::string FileErrorText(int error) {
    if (error == 0) return std::string();
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&buffer), 0,
                                        nullptr);
    std::string text = buffer ? Utf8(buffer, length) : std::string();
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (static_cast<unsigned char>(text.back()) <= ' ' || text.back() == '.')) text.pop_back();
    if (text.empty()) text = "system error " + std::to_string(error);
    return text;
}

std::string OwnExecutablePath() {
    // The one place where the engine asks for its own path. The wide form
    // holds names in any script and paths beyond 260 characters.
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (;;) {
        // GetModuleFileNameW returns the length without the terminator, or
        // the buffer size when the path was cut short.
        DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return std::string();
        if (n < buffer.size()) return Utf8(buffer.data(), n);
        if (buffer.size() >= 65536) return std::string();
        buffer.resize(buffer.size() * 2);
    }
}

bool GetLastWriteTime(const std::string& path, uint64_t& fileTime) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data)) return false;
    fileTime = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
               data.ftLastWriteTime.dwLowDateTime;
    return true;
}

bool ReplaceFileWith(const std::string& source, const std::string& target, int* error) {
    if (MoveFileExW(Wide(source).c_str(), Wide(target).c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    if (error) *error = static_cast<int>(GetLastError());
    return false;
}

int FileHeldError(const std::string& path) {
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return 0;
    }
    // Access denied too: the new movie could not take the file's place
    // either; only the system's text says why then.
    const int error = static_cast<int>(GetLastError());
    return IsFileHeldError(error) || error == ERROR_ACCESS_DENIED ? error : 0;
}

bool IsFileHeldError(int error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_USER_MAPPED_FILE;
}

bool DeleteFileAt(const std::string& path) { return DeleteFileW(Wide(path).c_str()) != FALSE; }

bool IsReadOnlyFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           (attributes & FILE_ATTRIBUTE_READONLY);
}
