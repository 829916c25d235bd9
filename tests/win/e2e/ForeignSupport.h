// Helpers for running programs that have nothing to do with the engine beside
// a playing movie: bystander.exe (tests/win/bystander) and console programs
// fed through pipes, and a look at the modules another process has loaded.
#pragma once

#include <windows.h>
#include <tlhelp32.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/win/e2e/E2eSupport.h"

namespace e2e {

inline std::string BystanderPath() { return ProductPath("bystander.exe"); }

// What a console program wrote and how it ended.
struct ConsoleRun {
    bool Ended = false;      // it ended within the time given
    DWORD ExitCode = 0;
    std::string Output;      // its standard output
};

// Runs a console program without a console window (command line: the quoted
// exe, a blank, args), writes `input` to its standard input and closes it,
// and collects its standard output until it ends; terminated after
// timeoutMs.
inline ConsoleRun RunConsole(const std::string& exe, const std::string& args, const std::string& input,
                             DWORD timeoutMs = 20000) {
    ConsoleRun run;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr;
    if (!CreatePipe(&inRead, &inWrite, &inherit, 0)) return run;
    if (!CreatePipe(&outRead, &outWrite, &inherit, 0)) {
        CloseHandle(inRead);
        CloseHandle(inWrite);
        return run;
    }
    // Only the child's ends are inherited.
    SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);

    std::string line = "\"" + exe + "\"" + (args.empty() ? "" : " " + args);
    std::vector<char> buffer(line.begin(), line.end());
    buffer.push_back('\0');
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inRead;
    startup.hStdOutput = outWrite;
    startup.hStdError = outWrite;
    PROCESS_INFORMATION info = {};
    const bool started = CreateProcessA(exe.c_str(), buffer.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                        nullptr, &startup, &info) != 0;
    CloseHandle(inRead);
    CloseHandle(outWrite);
    if (started) {
        DWORD written = 0;
        if (!input.empty()) ::WriteFile(inWrite, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
    }
    CloseHandle(inWrite);
    if (!started) {
        CloseHandle(outRead);
        return run;
    }

    const DWORD start = GetTickCount();
    for (;;) {
        DWORD available = 0;
        while (PeekNamedPipe(outRead, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
            char chunk[4096];
            DWORD got = 0;
            if (!::ReadFile(outRead, chunk, sizeof chunk < available ? sizeof chunk : available, &got, nullptr) || got == 0)
                break;
            run.Output.append(chunk, got);
        }
        const bool ended = WaitForSingleObject(info.hProcess, 0) == WAIT_OBJECT_0;
        // The last output may still be in the pipe when the process ends.
        if (ended && (!PeekNamedPipe(outRead, nullptr, 0, nullptr, &available, nullptr) || available == 0)) {
            run.Ended = true;
            GetExitCodeProcess(info.hProcess, &run.ExitCode);
            break;
        }
        if (GetTickCount() - start >= e2e::Scaled(timeoutMs)) {
            TerminateProcess(info.hProcess, 255);
            WaitForSingleObject(info.hProcess, 5000);
            break;
        }
        Sleep(10);
    }
    CloseHandle(outRead);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    return run;
}

// The full paths of the modules loaded in a process (empty when they cannot
// be read, for example because the process has ended).
inline std::vector<std::string> ModulesOf(DWORD processId) {
    std::vector<std::string> names;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, processId);
    if (snapshot == INVALID_HANDLE_VALUE) return names;
    MODULEENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Module32First(snapshot, &entry); more; more = Module32Next(snapshot, &entry))
        names.push_back(entry.szExePath);
    CloseHandle(snapshot);
    return names;
}

// Every running process (id and image name).
inline std::map<DWORD, std::string> RunningProcesses() {
    std::map<DWORD, std::string> found;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return found;
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
        found[entry.th32ProcessID] = entry.szExeFile;
    CloseHandle(snapshot);
    return found;
}

// The figures bystander.exe writes in its measure mode: calls per second of
// each kind of operation, and whether the hook library was loaded in it.
struct BystanderFigures {
    std::map<std::string, double> CallsPerSecond;  // a lost kind is missing
    int LibraryLoaded = -1;
};

inline BystanderFigures ParseBystanderFigures(const std::string& output) {
    BystanderFigures figures;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string kind;
        double calls = 0, microseconds = 0;
        if (!(fields >> kind)) continue;
        if (kind == "library") {
            fields >> figures.LibraryLoaded;
        } else if (fields >> calls >> microseconds && microseconds > 0) {
            figures.CallsPerSecond[kind] = calls * 1e6 / microseconds;
        }
    }
    return figures;
}

}  // namespace e2e
