// A packaged movie for the end-to-end tests: a copy of the engine packed
// with the stand-in projector, the hook library, a settings file and any
// further files, started and watched from outside. The projector writes
// what happens to it into a log (see DemoProjector.h), which tells where
// the engine put its workspace and what reached the movie.
#pragma once

#include <windows.h>
#include <tlhelp32.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dialogs/DialogIds.h"
#include "engine/ExitCodes.h"
#include "hooklib/ControlBlock.h"
#include "tests/win/e2e/E2eSupport.h"
#include "tools/demo-projector/DemoProjector.h"

namespace e2e {

constexpr const char* EngineWindowClass = "ZuZuTumbletWindow";

// Settings every test movie starts from: no password, and neither the mouse
// nor the keyboard ends the movie on its own.
constexpr const char* PlainSettings = "[Settings]\r\nPassword=0\r\nInteraction=1\r\nKeyInteraction=1\r\n";

inline std::vector<PackedFile> ProjectorAndLibrary() {
    return {{ProductPath("demo-projector.exe"), ""}, {ProductPath("vellorun.dll"), ""}};
}

// The workspaces under the temp directory ("Tbl_Rt", "Tbl_Rt1", ...).
inline std::set<std::string> Workspaces() {
    std::vector<std::string> names = TempEntries("Tbl_Rt");
    return std::set<std::string>(names.begin(), names.end());
}

// Every file under dir, as paths relative to it.
inline std::set<std::string> FilesUnder(const std::string& dir, const std::string& prefix = "") {
    std::set<std::string> files;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((dir + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return files;
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            std::set<std::string> inner = FilesUnder(dir + "\\" + name, prefix + name + "\\");
            files.insert(inner.begin(), inner.end());
        } else {
            files.insert(prefix + name);
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return files;
}

// The settings files left in the temp directory.
inline std::set<std::string> TempIniFiles() {
    std::vector<std::string> names = TempEntries("*.ini");
    std::set<std::string> found;
    for (const std::string& n : names)
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".ini") == 0) found.insert(n);
    return found;
}

// Processes running an image of that name.
inline std::vector<DWORD> ProcessesNamed(const std::string& image) {
    std::vector<DWORD> ids;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return ids;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
        if (lstrcmpiA(entry.szExeFile, image.c_str()) == 0) ids.push_back(entry.th32ProcessID);
    CloseHandle(snapshot);
    return ids;
}

// Processes running a projector that an engine extracted: "demo-projector.exe"
// for the first instance, "demo-projector<n>.exe" for the others.
inline std::vector<DWORD> ProjectorProcesses() {
    std::vector<DWORD> ids;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return ids;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    const std::string prefix = "demo-projector";
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        std::string name = entry.szExeFile;
        for (char& c : name) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        if (name.size() < prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - 4, 4, ".exe") != 0)
            continue;
        const std::string number = name.substr(prefix.size(), name.size() - prefix.size() - 4);
        if (number.find_first_not_of("0123456789") == std::string::npos) ids.push_back(entry.th32ProcessID);
    }
    CloseHandle(snapshot);
    return ids;
}

// A visible dialog of the process that holds a control with that id and
// class (message boxes are dialogs too, so the control tells them apart).
inline HWND FindDialog(DWORD processId, int controlId, const char* controlClass) {
    for (HWND w : TopWindows(processId, MessageBoxClass)) {
        HWND control = GetDlgItem(w, controlId);
        if (IsWindowVisible(w) && control && lstrcmpiA(ClassOf(control).c_str(), controlClass) == 0) return w;
    }
    return nullptr;
}

// One of the engine's dialogs, once it is ready for the user. The template
// is visible as soon as it is created, with the template's caption, before
// the engine has set its own caption and its boxes. While the new dialog
// takes the activation from the movie's window, another thread's, the engine
// waits on that thread and answers sent messages meanwhile; once it has set
// the caption, a message sent to the dialog is answered only when the
// engine's loop pumps again, that is when the dialog is ready.
inline HWND WaitForDialog(DWORD processId, int controlId, const char* controlClass, const char* templateCaption,
                          DWORD timeoutMs = 15000) {
    HWND found = nullptr;
    WaitUntil(
        [&] {
            found = FindDialog(processId, controlId, controlClass);
            return found != nullptr && TextOf(found) != templateCaption;
        },
        timeoutMs);
    DWORD_PTR result = 0;
    if (found) SendMessageTimeoutA(found, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &result);
    return found;
}

inline HWND WaitForPrompt(DWORD processId) { return WaitForDialog(processId, PasswordEditId, "Edit", "Enter password"); }
inline HWND WaitForSetup(DWORD processId) { return WaitForDialog(processId, SetupMouseBoxId, "Button", "Setup"); }

class Movie {
public:
    // Packs the movie as <scratch folder>\<name>.exe, with the engine of
    // that name among the built products.
    Movie(const std::string& name, const std::string& settings,
          const std::vector<PackedFile>& files = ProjectorAndLibrary(), const std::string& engine = "tumblet.exe")
        : dir_(ScratchDir(name)), exe_(dir_ + name + ".exe"), log_(dir_ + "projector.log") {
        packed_ = PackMovie(exe_, settings, files, engine);
    }
    // One more engine of a movie that another object has packed: the same
    // executable, started again, whose projector writes its own log
    // (logName, in that movie's folder).
    Movie(const Movie& packed, const std::string& logName)
        : dir_(packed.dir_), exe_(packed.exe_), log_(packed.dir_ + logName), packed_(packed.packed_) {}
    ~Movie() { Stop(); }
    Movie(const Movie&) = delete;
    Movie& operator=(const Movie&) = delete;

    bool Packed() const { return packed_; }
    const std::string& Exe() const { return exe_; }
    const std::string& Dir() const { return dir_; }
    std::string ExeName() const { return exe_.substr(exe_.find_last_of('\\') + 1); }

    // Starts the engine; the projector it starts inherits the log's name and
    // any further variable given here.
    bool Start(const std::vector<std::pair<std::string, std::string>>& environment = {}) {
        DeleteFileA(log_.c_str());
        ScopedEnvironment logVariable(DemoProjector::LogVariable, log_);
        std::vector<std::unique_ptr<ScopedEnvironment>> more;
        for (const auto& v : environment) more.push_back(std::make_unique<ScopedEnvironment>(v.first, v.second));
        startTick_ = GetTickCount();
        return engine_.Start(exe_, "", dir_);
    }

    // Moves the packed executable to another path (whose folder must exist);
    // the engine starts from there, in that folder. The projector's log
    // stays where it was.
    bool MoveExeTo(const std::string& exe) {
        if (!MoveFileW(Wide(exe_).c_str(), Wide(exe).c_str())) return false;
        exe_ = exe;
        dir_ = exe.substr(0, exe.find_last_of('\\') + 1);
        return true;
    }

    RunningProcess& Engine() { return engine_; }
    DWORD StartTick() const { return startTick_; }

    std::string Log() const { return ReadFile(log_); }
    bool LogHas(const std::string& line) const {
        std::string log = "\n" + Log();
        return log.find("\n" + line) != std::string::npos;
    }
    // The rest of the first log line that begins with key and a blank.
    std::string LogValue(const std::string& key) const {
        std::string log = "\n" + Log();
        size_t at = log.find("\n" + key + " ");
        if (at == std::string::npos) return "";
        at += key.size() + 2;
        size_t end = log.find_first_of("\r\n", at);
        return log.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }
    size_t LogCount(const std::string& line) const {
        std::string log = "\n" + Log();
        size_t n = 0;
        for (size_t at = log.find("\n" + line); at != std::string::npos; at = log.find("\n" + line, at + 1)) ++n;
        return n;
    }

    // Types the keys on the keyboard (capital letters and digits: their
    // virtual-key codes are their characters) and waits until every one has
    // reached the projector window; false when one did not within timeoutMs.
    bool TypedKeysReachTheMovie(const std::string& keys, DWORD timeoutMs = 8000) const {
        const std::string::size_type mark = Log().size();
        for (char key : keys) PressKey(static_cast<WORD>(key));
        return WaitUntil(
            [&] {
                const std::string since = "\n" + Log().substr(mark);
                for (char key : keys)
                    if (since.find("\nkey " + std::to_string(key) + "\n") == std::string::npos) return false;
                return true;
            },
            timeoutMs);
    }

    // The engine's workspace, from the projector's path in the log (without
    // a trailing backslash); empty before the projector started.
    std::string Workspace() const {
        std::string start = LogValue("start");
        if (start.size() > 1 && start.front() == '"') start = start.substr(1, start.find('"', 1) - 1);
        size_t cut = start.find_last_of('\\');
        return cut == std::string::npos ? "" : start.substr(0, cut);
    }
    // The instance tag that names the shared objects of that workspace.
    std::string InstanceTag() const {
        std::string ws = Workspace();
        std::string name = ws.substr(ws.find_last_of('\\') + 1);  // "Tbl_Rt" or "Tbl_RtN"
        return name.size() < 6 ? "" : "_TBL_RT" + name.substr(6);
    }

    // One byte of the engine's control block; -1 when it is not mapped.
    int ControlBlockByte(size_t offset) const {
        std::string tag = InstanceTag();
        if (tag.empty()) return -1;
        HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, (MappingNamePrefix + tag).c_str());
        if (!mapping) return -1;
        int value = -1;
        if (auto* view = static_cast<const uint8_t*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, ControlBlockViewSize))) {
            value = view[offset];
            UnmapViewOfFile(view);
        }
        CloseHandle(mapping);
        return value;
    }
    bool Ready() const { return ControlBlockByte(offsetof(ControlBlock, ReadySeen)) == 1; }

    HWND EngineWindow() const {
        auto windows = TopWindows(engine_.Id(), EngineWindowClass);
        return windows.empty() ? nullptr : windows.front();
    }
    HWND ProjectorWindow() const {
        HWND engine = EngineWindow();
        return engine ? FindWindowExA(engine, nullptr, DemoProjector::WindowClass, nullptr) : nullptr;
    }

    // Waits until the movie is shown: the engine has had ReadyMessage and
    // its wait loop has acted on it. False when that did not happen in time.
    bool WaitPlaying(DWORD timeoutMs = 20000) {
        bool ready = WaitUntil([&] { return (Ready() && ProjectorWindow()) || !engine_.Running(); }, timeoutMs, 20);
        if (!engine_.Running()) {
            std::fprintf(stderr, "%s: the engine ended with exit code %#lx before the movie played\n",
                         ExeName().c_str(), static_cast<unsigned long>(engine_.ExitCode()));
            return false;
        }
        if (!ready) {
            std::fprintf(stderr, "%s: not playing after %lu ms (ready %d, projector window %s)\n", ExeName().c_str(),
                         static_cast<unsigned long>(Scaled(timeoutMs)), ControlBlockByte(offsetof(ControlBlock, ReadySeen)),
                         ProjectorWindow() ? "captured" : "not captured");
            return false;
        }
        // One wait round (44 ms) and the show step's pause (111 ms), after
        // which the engine filters close requests; a slow machine takes
        // longer over them.
        Sleep(Scaled(400));
        return true;
    }

    // Waits for the engine to end, dismissing message boxes; true when it
    // ended with status 0.
    bool EndsCleanly(DWORD timeoutMs = 30000) { return EndsWith(EngineExit::Played, timeoutMs); }
    // Waits for the engine's end, closing its boxes; true when it ends in
    // time with that exit code.
    bool EndsWith(EngineExit exit, DWORD timeoutMs = 30000) {
        if (!WaitExitDismissing(engine_, timeoutMs, &boxes_)) return false;
        return engine_.ExitCode() == static_cast<DWORD>(ExitCodeOf(exit));
    }
    const std::vector<SeenBox>& Boxes() const { return boxes_; }

    void Stop() {
        engine_.Kill();
        // A projector this engine left behind would hold the workspace.
        for (DWORD id : ProjectorProcesses()) {
            if (HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id)) {
                TerminateProcess(p, 255);
                WaitForSingleObject(p, 5000);
                CloseHandle(p);
            }
        }
    }

private:
    std::string dir_;
    std::string exe_;
    std::string log_;
    bool packed_ = false;
    RunningProcess engine_;
    DWORD startTick_ = 0;
    std::vector<SeenBox> boxes_;
};

}  // namespace e2e
