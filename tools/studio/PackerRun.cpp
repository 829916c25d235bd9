#include "tools/studio/PackerRun.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "package/FileAccess.h"
#include "tools/pack/Progress.h"
#include "win32/WideText.h"

namespace {

// How long a stopped packer is given to end before its partial file goes.
constexpr DWORD StopWaitMs = 10000;
constexpr const char* PartialSuffix = ".partial";

// A file's identity on its volume (its index mixed with the volume's serial
// number); 0 when there is no such file.
ULONGLONG FileIdentity(const std::string& path) {
    HANDLE file = CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(file, &info);
    CloseHandle(file);
    if (!known) return 0;
    const ULONGLONG index = (ULONGLONG{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    return (index ^ (ULONGLONG{info.dwVolumeSerialNumber} << 40)) | 1;
}

}  // namespace

bool PackerRun::OutputWritten() const {
    const ULONGLONG now = FileIdentity(output_);
    return now != 0 && now != before_;
}

PackerRun::~PackerRun() {
    if (end_ == End::Running && process_) Stop();
    if (pipe_) CloseHandle(pipe_);
    if (process_) CloseHandle(process_);
}

bool PackerRun::Start(const std::wstring& packer, const std::string& project, const std::string& output,
                      std::string& error) {
    output_ = output;
    before_ = FileIdentity(output);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&pipe_, &writeEnd, &inherit, 0)) {
        error = "No pipe for tumblet-pack.exe: " + FileErrorText(static_cast<int>(GetLastError()));
        return false;
    }
    SetHandleInformation(pipe_, HANDLE_FLAG_INHERIT, 0);
    std::wstring command = L"\"" + packer + L"\" pack --project \"" + Wide(project) + L"\" --progress-lines";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdError = writeEnd;
    startup.hStdOutput = writeEnd;
    PROCESS_INFORMATION started{};
    const BOOL ok = CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                                   &startup, &started);
    const DWORD startError = GetLastError();
    CloseHandle(writeEnd);
    if (!ok) {
        error = Utf8(packer) + " could not be started: " + FileErrorText(static_cast<int>(startError)) +
                ". Keep tumblet-pack.exe beside tumblet-studio.exe.";
        return false;
    }
    CloseHandle(started.hThread);
    process_ = started.hProcess;
    return true;
}

void PackerRun::Take(const std::string& bytes, const std::function<void(int)>& percent) {
    pending_ += bytes;
    for (size_t end; (end = pending_.find('\n')) != std::string::npos;) {
        std::string line = pending_.substr(0, end + 1);
        pending_.erase(0, end + 1);
        if (line.rfind(ProgressLinePrefix, 0) == 0) {
            if (percent) percent(std::clamp(std::atoi(line.c_str() + std::strlen(ProgressLinePrefix)), 0, 100));
        } else if (line != "\n") {
            message_ += line;
        }
    }
}

PackerRun::End PackerRun::Poll(const std::function<void(int)>& percent) {
    if (end_ != End::Running || !process_) return end_;
    const bool ended = WaitForSingleObject(process_, 0) == WAIT_OBJECT_0;
    DWORD waiting = 0;
    while (PeekNamedPipe(pipe_, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0) {
        char chunk[4096];
        DWORD read = 0;
        if (!ReadFile(pipe_, chunk, sizeof chunk, &read, nullptr) || read == 0) break;
        Take(std::string(chunk, read), percent);
    }
    if (!ended) return end_;
    Take("\n", percent);
    DWORD code = 1;
    GetExitCodeProcess(process_, &code);
    if (code != 0) {
        Finish(End::Failed);
    } else if (!OutputWritten()) {
        message_ += "tumblet-pack.exe ended without an error, but " + output_ + " was not written.";
        Finish(End::Failed);
    } else {
        Finish(End::Packed);
    }
    return end_;
}

void PackerRun::Stop() {
    if (end_ != End::Running || !process_) return;
    // The packer writes beside the output and puts it in place at its end:
    // one that has got that far has packed, and keeps its movie.
    if (Poll(nullptr) != End::Running) return;
    TerminateProcess(process_, 1);
    WaitForSingleObject(process_, StopWaitMs);
    const std::wstring partial = Wide(output_ + PartialSuffix);
    // Ended between putting the movie in place and its exit: packed.
    if (GetFileAttributesW(partial.c_str()) == INVALID_FILE_ATTRIBUTES && OutputWritten()) return Finish(End::Packed);
    DeleteFileW(partial.c_str());
    Finish(End::Stopped);
}

void PackerRun::Finish(End how) { end_ = how; }
