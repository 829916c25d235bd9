// Helpers of the end-to-end tests that start the stand-in projector
// (demo-projector.exe) themselves: with an environment of their choice,
// suspended or not, with a show-window value, and that read its log.
#pragma once

#include <windows.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/win/e2e/E2eSupport.h"
#include "tools/demo-projector/DemoProjector.h"

namespace e2e {

// The current environment with some variables set and some removed.
inline std::vector<char> EnvironmentWith(const std::map<std::string, std::string>& set, const std::vector<std::string>& drop)
{
    std::vector<char> block;
    auto named = [](const std::string& entry, const std::string& name) {
        return entry.size() > name.size() && entry[name.size()] == '=' &&
               CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, entry.c_str(), static_cast<int>(name.size()),
                              name.c_str(), static_cast<int>(name.size())) == CSTR_EQUAL;
    };
    char* strings = GetEnvironmentStringsA();
    for (const char* p = strings; *p != '\0'; p += std::strlen(p) + 1) {
        const std::string entry = p;
        bool skip = false;
        for (const auto& s : set)
            skip = skip || named(entry, s.first);
        for (const auto& d : drop)
            skip = skip || named(entry, d);
        if (!skip)
            block.insert(block.end(), entry.c_str(), entry.c_str() + entry.size() + 1);
    }
    FreeEnvironmentStringsA(strings);
    for (const auto& s : set) {
        const std::string entry = s.first + "=" + s.second;
        block.insert(block.end(), entry.c_str(), entry.c_str() + entry.size() + 1);
    }
    block.push_back('\0');
    return block;
}

// A started projector, ended (and waited for) when the object goes.
struct LaunchedProjector {
    PROCESS_INFORMATION Info = {};

    LaunchedProjector() = default;
    LaunchedProjector(const LaunchedProjector&) = delete;
    LaunchedProjector& operator=(const LaunchedProjector&) = delete;
    ~LaunchedProjector() { Kill(); }

    bool Start(const std::map<std::string, std::string>& set, const std::vector<std::string>& drop,
               bool suspended, WORD show = SW_HIDE)
    {
        const std::string exe = ProductPath("demo-projector.exe");
        std::string line = "\"" + exe + "\"";
        std::vector<char> command(line.begin(), line.end());
        command.push_back('\0');
        std::vector<char> environment = EnvironmentWith(set, drop);
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_FORCEOFFFEEDBACK;
        startup.wShowWindow = show;
        return CreateProcessA(exe.c_str(), command.data(), nullptr, nullptr, TRUE,
                              suspended ? CREATE_SUSPENDED : 0, environment.data(), nullptr, &startup, &Info) != 0;
    }

    bool WaitExit(DWORD ms) { return Info.hProcess && WaitForSingleObject(Info.hProcess, e2e::Scaled(ms)) == WAIT_OBJECT_0; }
    bool Running() { return Info.hProcess && WaitForSingleObject(Info.hProcess, 0) == WAIT_TIMEOUT; }

    DWORD ExitCode()
    {
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(Info.hProcess, &code);
        return code;
    }

    void Kill()
    {
        if (Info.hProcess != nullptr) {
            if (WaitForSingleObject(Info.hProcess, 0) == WAIT_TIMEOUT) {
                TerminateProcess(Info.hProcess, 255);
                WaitForSingleObject(Info.hProcess, 5000);
            }
            CloseHandle(Info.hProcess);
        }
        if (Info.hThread != nullptr)
            CloseHandle(Info.hThread);
        Info = {};
    }
};

struct ThreadWindowSearch {
    HWND Found;
};

inline BOOL CALLBACK MatchProjectorClass(HWND window, LPARAM param)
{
    if (lstrcmpiA(ClassOf(window).c_str(), DemoProjector::WindowClass) != 0)
        return TRUE;
    reinterpret_cast<ThreadWindowSearch*>(param)->Found = window;
    return FALSE;
}

// The projector's window among the windows of its main thread, as the
// engine looks for it: every 22 ms for at most 11 s.
inline HWND FindProjectorWindow(DWORD threadId, DWORD timeoutMs = 11000)
{
    ThreadWindowSearch search = {nullptr};
    WaitUntil(
        [&] {
            EnumThreadWindows(threadId, MatchProjectorClass, reinterpret_cast<LPARAM>(&search));
            return search.Found != nullptr;
        },
        timeoutMs, 22);
    return search.Found;
}

inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    while (start < text.size()) {
        std::string::size_type end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

inline bool HasLine(const std::vector<std::string>& lines, const std::string& line)
{
    for (const std::string& l : lines) {
        if (l == line)
            return true;
    }
    return false;
}

// The projector's log from a given byte on, waiting up to timeoutMs for
// `line` to appear in it. True when it did.
inline bool WaitForLogLine(const std::string& path, std::string::size_type from, const std::string& line, DWORD timeoutMs)
{
    return WaitUntil(
        [&] {
            const std::string text = ReadFile(path);
            return from <= text.size() && HasLine(Lines(text.substr(from)), line);
        },
        timeoutMs);
}

}  // namespace e2e
