// Shared helpers of the end-to-end tests: they start the real products,
// find their windows, dismiss message boxes, wait with bounds and look at
// what an engine leaves in the temp directory. Every wait here is bounded;
// a process started through RunningProcess is terminated when the object
// goes, so a failing test never leaves it behind. Paths and window texts
// are UTF-8 strings here, as in the engine, so that names in any script
// pass through the helpers undamaged.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dialogs/DialogIds.h"
#include "tests/win/WinTestSupport.h"

namespace e2e {

using wintest::RunningOnWine;
using wintest::TempPath;
using wintest::Utf8;
using wintest::Wide;

// The folder of the built products (tumblet.exe, vellorun.dll,
// demo-projector.exe, tumblet-pack.exe), with a trailing backslash.
inline std::string ProductDir() {
    const char* out = std::getenv("TUMBLET_OUT");
    std::string dir = out ? out : ".";
    if (dir.empty() || dir.back() != '\\') dir += '\\';
    return dir;
}

inline std::string ProductPath(const std::string& name) { return ProductDir() + name; }

inline bool FileExists(const std::string& path) {
    return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline bool DirExists(const std::string& path) {
    DWORD a = GetFileAttributesW(Wide(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

inline void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc) << text;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Deletes a directory tree; missing parts are fine.
inline void RemoveTree(const std::string& dir) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(Wide(dir + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::string name = Utf8(found.cFileName);
            if (name == "." || name == "..") continue;
            std::string path = dir + "\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(path);
            } else {
                SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(Wide(path).c_str());
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(Wide(dir).c_str());
}

// A fresh, empty scratch folder under the temp directory.
inline std::string ScratchDir(const std::string& name) {
    std::string dir = TempPath() + "e2e-" + name;
    RemoveTree(dir);
    CreateDirectoryW(Wide(dir).c_str(), nullptr);
    return dir + "\\";
}

// Entries of the temp directory whose names begin with prefix (the
// workspaces are "Tbl_Rt", "Tbl_Rt1", ...).
inline std::vector<std::string> TempEntries(const std::string& prefix) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(Wide(TempPath() + prefix + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do names.push_back(Utf8(found.cFileName));
    while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

// How many times slower than a plain machine this one runs the products
// (TUMBLET_TIME_SCALE; an emulated machine sets it). Every bound by which a
// test gives up waiting is stretched by it; what the products themselves
// time is not.
inline double TimeScale() {
    static const double scale = [] {
        const char* text = std::getenv("TUMBLET_TIME_SCALE");
        double value = text ? std::atof(text) : 1.0;
        return value >= 1.0 && value <= 100.0 ? value : 1.0;
    }();
    return scale;
}

inline DWORD Scaled(DWORD timeoutMs) {
    if (timeoutMs == INFINITE) return INFINITE;
    return static_cast<DWORD>(timeoutMs * TimeScale());
}

// Polls until done() holds or timeoutMs (scaled) have passed; true when it
// held.
inline bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs, DWORD stepMs = 20) {
    DWORD start = GetTickCount();
    DWORD limit = Scaled(timeoutMs);
    for (;;) {
        if (done()) return true;
        if (GetTickCount() - start >= limit) return false;
        Sleep(stepMs);
    }
}

// A child process that is terminated (and waited for) when the object goes,
// unless it has already ended.
class RunningProcess {
public:
    RunningProcess() = default;
    RunningProcess(const RunningProcess&) = delete;
    RunningProcess& operator=(const RunningProcess&) = delete;
    RunningProcess(RunningProcess&& other) noexcept : info_(other.info_) { other.info_ = {}; }
    RunningProcess& operator=(RunningProcess&& other) noexcept {
        if (this != &other) {
            Kill();
            info_ = other.info_;
            other.info_ = {};
        }
        return *this;
    }
    ~RunningProcess() { Kill(); }

    // Starts exe with the given arguments (command line: the quoted exe, a
    // blank, args), in dir when it is not empty. False when it cannot start;
    // StartError() then holds the system's error code. Under Wine a process
    // start now and then fails on a busy machine, so a failed start is tried
    // twice more, a moment apart, and each failure is reported on stderr.
    bool Start(const std::string& exe, const std::string& args = "", const std::string& dir = "") {
        Kill();
        const std::wstring line = Wide("\"" + exe + "\"" + (args.empty() ? "" : " " + args));
        const std::wstring wideExe = Wide(exe), wideDir = Wide(dir);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startError_ = 0;
        for (int attempt = 1; attempt <= 3; ++attempt) {
            std::vector<wchar_t> buffer(line.begin(), line.end());
            buffer.push_back(L'\0');
            if (CreateProcessW(wideExe.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               dir.empty() ? nullptr : wideDir.c_str(), &startup, &info_))
                return true;
            info_ = {};
            startError_ = GetLastError();
            std::fprintf(stderr, "CreateProcess %s failed with error %lu (attempt %d)\n", exe.c_str(),
                         static_cast<unsigned long>(startError_), attempt);
            if (attempt < 3) Sleep(500);
        }
        return false;
    }
    DWORD StartError() const { return startError_; }

    bool Started() const { return info_.hProcess != nullptr; }
    DWORD Id() const { return info_.dwProcessId; }
    DWORD ThreadId() const { return info_.dwThreadId; }
    HANDLE Handle() const { return info_.hProcess; }

    // True when the process ended within timeoutMs (scaled).
    bool WaitExit(DWORD timeoutMs) {
        return info_.hProcess && WaitForSingleObject(info_.hProcess, Scaled(timeoutMs)) == WAIT_OBJECT_0;
    }
    bool Running() const { return info_.hProcess && WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT; }

    // The exit code, or STILL_ACTIVE while it runs.
    DWORD ExitCode() const {
        DWORD code = STILL_ACTIVE;
        if (info_.hProcess) GetExitCodeProcess(info_.hProcess, &code);
        return code;
    }

    void Kill() {
        if (info_.hProcess) {
            if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) {
                TerminateProcess(info_.hProcess, 255);
                WaitForSingleObject(info_.hProcess, 5000);
            }
            CloseHandle(info_.hProcess);
        }
        if (info_.hThread) CloseHandle(info_.hThread);
        info_ = {};
    }

private:
    PROCESS_INFORMATION info_{};
    DWORD startError_ = 0;
};

// Runs a program to its end (at most timeoutMs) and returns its exit code;
// -1 when it could not start or did not end in time (it is then killed).
inline long RunToEnd(const std::string& exe, const std::string& args, DWORD timeoutMs = 30000,
                     const std::string& dir = "") {
    RunningProcess p;
    if (!p.Start(exe, args, dir)) return -1;
    if (!p.WaitExit(timeoutMs)) return -1;
    return static_cast<long>(p.ExitCode());
}

// Runs a program to its end with its standard output and error going to one
// text; returns its exit code, or -1 when it could not be started or ended.
inline long RunCapturing(const std::string& exe, const std::string& args, std::string& output,
                         DWORD timeoutMs = 30000) {
    static int serial = 0;
    const std::string outPath = e2e::TempPath() + "e2e-output" + std::to_string(++serial) + ".txt";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileA(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE) return -1;
    std::string line = "\"" + exe + "\" " + args;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = out;
    PROCESS_INFORMATION info{};
    const bool started = CreateProcessA(exe.c_str(), &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &info) != 0;
    CloseHandle(out);
    long code = -1;
    if (started) {
        if (WaitForSingleObject(info.hProcess, e2e::Scaled(timeoutMs)) != WAIT_OBJECT_0)
            TerminateProcess(info.hProcess, 255);
        else {
            DWORD exit = 0;
            if (GetExitCodeProcess(info.hProcess, &exit)) code = static_cast<long>(exit);
        }
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);
    }
    output = e2e::ReadFile(outPath);
    DeleteFileA(outPath.c_str());
    return code;
}

// The digest the packer stores for a password, as tumblet-pack prints it.
inline std::string DigestOf(const std::string& text) {
    static std::map<std::string, std::string> known;
    auto found = known.find(text);
    if (found != known.end()) return found->second;

    std::string digest;
    if (RunCapturing(e2e::ProductPath("tumblet-pack.exe"), "digest \"" + text + "\"", digest) != 0) return "";
    while (!digest.empty() && (digest.back() == '\n' || digest.back() == '\r')) digest.pop_back();
    known[text] = digest;
    return digest;
}

inline std::string ClassOf(HWND window) {
    char name[256] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

inline std::string TextOf(HWND window) {
    wchar_t text[1024] = {};
    GetWindowTextW(window, text, 1024);
    return Utf8(text);
}

// An edit control's text in another process, which GetWindowText does not
// ask the control for; empty when the control does not answer. (It waits
// for the control's thread, so it is no way to look at windows in passing.)
inline std::string FieldText(HWND window) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) return "";
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]), SMTO_ABORTIFHUNG,
                             5000, &copied))
        return "";
    text.resize(std::min<size_t>(copied, length));
    return Utf8(text);
}

namespace detail {
struct WindowQuery {
    DWORD ProcessId;
    std::string ClassName;
    std::vector<HWND> Found;
};

inline BOOL CALLBACK CollectWindow(HWND window, LPARAM param) {
    auto& q = *reinterpret_cast<WindowQuery*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if ((q.ProcessId == 0 || owner == q.ProcessId) && (q.ClassName.empty() || ClassOf(window) == q.ClassName))
        q.Found.push_back(window);
    return TRUE;
}

inline BOOL CALLBACK CollectStaticText(HWND child, LPARAM param) {
    if (ClassOf(child) == "Static") {
        auto& text = *reinterpret_cast<std::string*>(param);
        std::string piece = TextOf(child);
        if (!piece.empty()) text += (text.empty() ? "" : "\n") + piece;
    }
    return TRUE;
}
}  // namespace detail

// The top-level windows of one process (any process when processId is 0)
// whose class name equals className (all classes when it is empty).
inline std::vector<HWND> TopWindows(DWORD processId, const std::string& className = "") {
    detail::WindowQuery query{processId, className, {}};
    EnumWindows(detail::CollectWindow, reinterpret_cast<LPARAM>(&query));
    return query.Found;
}

// The first top-level window of the process with that class, waiting up to
// timeoutMs for it to appear (visible or not); nullptr when none did.
inline HWND WaitForWindow(DWORD processId, const std::string& className, DWORD timeoutMs) {
    HWND found = nullptr;
    WaitUntil(
        [&] {
            auto windows = TopWindows(processId, className);
            found = windows.empty() ? nullptr : windows.front();
            return found != nullptr;
        },
        timeoutMs);
    return found;
}

// A window of any process whose class is className and whose parent is
// parent (a child window, such as the projector inside the engine window).
inline HWND FindChild(HWND parent, const std::string& className) {
    return FindWindowExA(parent, nullptr, className.c_str(), nullptr);
}

// The standard message box class.
constexpr const char* MessageBoxClass = "#32770";

// Texts of the static controls of a dialog (a message box's text).
inline std::string DialogText(HWND dialog) {
    std::string text;
    EnumChildWindows(dialog, detail::CollectStaticText, reinterpret_cast<LPARAM>(&text));
    return text;
}

// A message box shown by the process: its caption and text.
struct SeenBox {
    HWND Window = nullptr;
    std::string Caption;
    std::string Text;
};

// The extraction's progress window is a dialog of the same class, but no box.
inline std::vector<SeenBox> MessageBoxes(DWORD processId) {
    std::vector<SeenBox> boxes;
    for (HWND w : TopWindows(processId, MessageBoxClass))
        if (IsWindowVisible(w) && !GetDlgItem(w, ProgressBarId)) boxes.push_back({w, TextOf(w), DialogText(w)});
    return boxes;
}

// Closes every visible message box of the process (as its OK or Cancel
// button would) and returns what they said.
inline std::vector<SeenBox> DismissMessageBoxes(DWORD processId) {
    std::vector<SeenBox> boxes = MessageBoxes(processId);
    for (const SeenBox& box : boxes) {
        PostMessageA(box.Window, WM_COMMAND, IDOK, 0);
        PostMessageA(box.Window, WM_COMMAND, IDCANCEL, 0);
    }
    return boxes;
}

// Waits for the process to end within timeoutMs, dismissing any message
// box it shows meanwhile; the boxes seen are appended to seen. True when it
// ended.
inline bool WaitExitDismissing(RunningProcess& p, DWORD timeoutMs, std::vector<SeenBox>* seen = nullptr) {
    DWORD start = GetTickCount();
    DWORD limit = Scaled(timeoutMs);
    while (!(p.Handle() && WaitForSingleObject(p.Handle(), 50) == WAIT_OBJECT_0)) {
        // A box asked to close may still be there at the next look on a slow
        // machine: each box counts once.
        for (const SeenBox& box : DismissMessageBoxes(p.Id())) {
            if (!seen) continue;
            bool known = false;
            for (const SeenBox& b : *seen) known = known || b.Window == box.Window;
            if (!known) seen->push_back(box);
        }
        if (GetTickCount() - start >= limit) return false;
    }
    return true;
}

enum class MouseButton { Left, Right };

// The middle of a window, in screen coordinates.
inline POINT CentreOf(HWND window) {
    RECT r;
    GetWindowRect(window, &r);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// Moves the cursor to a point of the screen and presses and releases the
// button there, the way the user's mouse clicks.
inline void ClickAt(POINT at, MouseButton button = MouseButton::Left) {
    SetCursorPos(at.x, at.y);
    INPUT input[2] = {};
    input[0].type = INPUT_MOUSE;
    input[0].mi.dwFlags = button == MouseButton::Left ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_RIGHTDOWN;
    input[1] = input[0];
    input[1].mi.dwFlags = button == MouseButton::Left ? MOUSEEVENTF_LEFTUP : MOUSEEVENTF_RIGHTUP;
    SendInput(2, input, sizeof(INPUT));
}

// Sends one key press and release to whatever has the keyboard focus, the
// way a user's key reaches the system.
inline void PressKey(WORD virtualKey) {
    INPUT input[2] = {};
    input[0].type = INPUT_KEYBOARD;
    input[0].ki.wVk = virtualKey;
    input[1] = input[0];
    input[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, input, sizeof(INPUT));
}

// Sets an environment variable of this process (inherited by what it
// starts) and puts the old state back when the object goes.
class ScopedEnvironment {
public:
    ScopedEnvironment(const std::string& name, const std::string& value) : name_(name) {
        std::vector<wchar_t> old(32768);
        DWORD n = GetEnvironmentVariableW(Wide(name).c_str(), old.data(), static_cast<DWORD>(old.size()));
        had_ = n > 0 && n < old.size();
        if (had_) old_ = Utf8(std::wstring(old.data(), n));
        SetEnvironmentVariableW(Wide(name).c_str(), Wide(value).c_str());
    }
    ~ScopedEnvironment() {
        SetEnvironmentVariableW(Wide(name_).c_str(), had_ ? Wide(old_).c_str() : nullptr);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
    std::string old_;
    bool had_ = false;
};

// Wine's settings for the programs of one file name (a load order, the
// Windows version reported to them), under the key Wine reads for that
// name when such a program starts; a WINEDLLOVERRIDES variable set by a
// Windows process does not reach the processes it starts. The key goes
// with the object; Windows itself never reads it.
class WineProgramSettings {
public:
    explicit WineProgramSettings(const std::string& exeName) : key_("Software\\Wine\\AppDefaults\\" + exeName) {}
    ~WineProgramSettings() { RegDeleteTreeA(HKEY_CURRENT_USER, key_.c_str()); }
    WineProgramSettings(const WineProgramSettings&) = delete;
    WineProgramSettings& operator=(const WineProgramSettings&) = delete;

    // A library's load order ("native", "native,builtin", ...).
    bool LoadOrder(const std::string& library, const std::string& order) {
        return Set(key_ + "\\DllOverrides", library, order);
    }
    // The Windows version the program is told ("win7", "vista", ...).
    bool Version(const std::string& version) { return Set(key_, "Version", version); }

private:
    static bool Set(const std::string& path, const std::string& name, const std::string& value) {
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
            ERROR_SUCCESS)
            return false;
        const bool set = RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                        static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
        RegCloseKey(key);
        return set;
    }

    std::string key_;
};

// One file of a package: its path and, optionally, its sub-directory text.
struct PackedFile {
    std::string Path;
    std::string SubDir;
};

// Packs a copy of the engine (a built product's name) into exePath with
// tumblet-pack.exe: the settings text (written next to it as <name>.ini,
// where name is exePath's file name up to its extension; empty text: no
// settings file) and the files. True when the packer succeeded.
inline bool PackMovie(const std::string& exePath, const std::string& iniText, const std::vector<PackedFile>& files,
                      const std::string& engine = "tumblet.exe") {
    std::string args = "pack --engine \"" + ProductPath(engine) + "\" --output \"" + exePath + "\"";
    if (!iniText.empty()) {
        size_t dot = exePath.find_last_of('.');
        std::string ini = (dot == std::string::npos ? exePath : exePath.substr(0, dot)) + ".ini";
        WriteFile(ini, iniText);
        args += " --ini \"" + ini + "\"";
    }
    // A minute, and a second more for every 2 MB to compress.
    uint64_t bytes = 0;
    for (const PackedFile& f : files) {
        args += " \"" + f.Path + "\"";
        if (!f.SubDir.empty()) args += " --subdir \"" + f.SubDir + "\"";
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (GetFileAttributesExA(f.Path.c_str(), GetFileExInfoStandard, &data))
            bytes += (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    }
    return RunToEnd(ProductPath("tumblet-pack.exe"), args, static_cast<DWORD>(60000 + bytes / 2000)) == 0;
}

// The window rectangle and styles of a window.
struct WindowShape {
    RECT Rect{};
    RECT Client{};
    LONG_PTR Style = 0;
    LONG_PTR ExStyle = 0;
};

inline WindowShape ShapeOf(HWND window) {
    WindowShape s;
    GetWindowRect(window, &s.Rect);
    GetClientRect(window, &s.Client);
    s.Style = GetWindowLongPtrA(window, GWL_STYLE);
    s.ExStyle = GetWindowLongPtrA(window, GWL_EXSTYLE);
    return s;
}

}  // namespace e2e
