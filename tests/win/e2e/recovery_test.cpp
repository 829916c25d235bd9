// Recovery after a crash and clean-up around locked files. An engine that is
// killed leaves its workspace behind; the next engine started from the same
// executable must recognise it as stale (no file in it open), take it again
// under the same name and number, and leave nothing at its end. A workspace
// whose files are still in use (an orphaned projector) is not stale: the next
// engine takes the next number and leaves the orphan alone. A file that is
// still locked at the end of a session costs the engine its bounded retries,
// never a message or a hang, and the next engine clears what was left.
#include <gtest/gtest.h>

#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "settings/Prefs.h"
#include "tests/win/e2e/MovieSupport.h"

namespace {

using e2e::FilesUnder;
using e2e::Movie;

// How long an engine may take from the close request to its exit when a file
// of its workspace stays locked: the hook library's six attempts (about
// 2.8 s), the workspace's shell deletions (about 2.2 s), the satellites'
// attempts and the pauses of the teardown, with room for a loaded machine.
constexpr DWORD LockedTeardownLimitMs = 20000;

const char* const PreferenceNames[] = {MouseExitPref, MutePref, MidiMutePref, DisplayRightClickMenuPref,
                                       AnyKeyExitPref};

// Where the system keeps the files it is asked to delete at its next start.
constexpr const char* SessionManagerKey = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr const char* PendingRenamesValue = "PendingFileRenameOperations";

// The raw contents of a registry value; Exists is false when it is missing.
struct RegistryValue {
    bool Exists = false;
    DWORD Type = REG_NONE;
    std::string Data;

    bool operator==(const RegistryValue& o) const { return Exists == o.Exists && Type == o.Type && Data == o.Data; }
};

RegistryValue ReadValue(HKEY root, const std::string& path, const std::string& name) {
    RegistryValue value;
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return value;
    DWORD size = 0;
    if (RegQueryValueExA(key, name.c_str(), nullptr, &value.Type, nullptr, &size) == ERROR_SUCCESS) {
        value.Data.resize(size);
        value.Exists = RegQueryValueExA(key, name.c_str(), nullptr, &value.Type,
                                        reinterpret_cast<BYTE*>(&value.Data[0]), &size) == ERROR_SUCCESS;
        value.Data.resize(size);
    }
    RegCloseKey(key);
    return value;
}

void RestoreValue(HKEY root, const std::string& path, const std::string& name, const RegistryValue& value) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    if (value.Exists)
        RegSetValueExA(key, name.c_str(), 0, value.Type, reinterpret_cast<const BYTE*>(value.Data.data()),
                       static_cast<DWORD>(value.Data.size()));
    else
        RegDeleteValueA(key, name.c_str());
    RegCloseKey(key);
}

// The strings of a REG_MULTI_SZ value, empty strings included (a pending
// deletion is a source name followed by an empty target). Each string ends
// with a NUL and one more NUL ends the list.
std::vector<std::string> MultiStrings(const RegistryValue& value) {
    std::vector<std::string> strings;
    if (!value.Exists || value.Data.empty()) return strings;
    const std::string data = value.Data.substr(0, value.Data.size() - 1);
    for (size_t at = 0; at < data.size();) {
        size_t end = data.find('\0', at);
        if (end == std::string::npos) end = data.size();
        strings.push_back(data.substr(at, end - at));
        at = end + 1;
    }
    return strings;
}

// The names of the values a registry key holds; empty when it is missing.
std::set<std::string> ValueNames(HKEY root, const std::string& path) {
    std::set<std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return names;
    for (DWORD i = 0;; ++i) {
        char name[16384];
        DWORD length = sizeof name;
        if (RegEnumValueA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.insert(std::string(name, length));
    }
    RegCloseKey(key);
    return names;
}

// The workspace named by a projector log's "start" line (see Movie::Workspace).
std::string WorkspaceInLog(const std::string& log) {
    const std::string text = "\n" + log;
    size_t at = text.find("\nstart ");
    if (at == std::string::npos) return "";
    at += 7;
    std::string line = text.substr(at, text.find_first_of("\r\n", at) - at);
    if (line.size() > 1 && line.front() == '"') line = line.substr(1, line.find('"', 1) - 1);
    size_t cut = line.find_last_of('\\');
    return cut == std::string::npos ? "" : line.substr(0, cut);
}

// The instance number of a workspace ("Tbl_Rt" is number 0, "Tbl_Rt7"
// number 7), and the names its projector and hook library get in it.
int NumberOf(const std::string& ws) {
    const std::string digits = ws.substr(ws.find_last_of('\\') + 1 + 6);
    return digits.empty() ? 0 : std::stoi(digits);
}
std::string ProjectorIn(const std::string& ws) {
    const int n = NumberOf(ws);
    return n == 0 ? "demo-projector.exe" : "demo-projector" + std::to_string(n) + ".exe";
}
std::string LibraryIn(const std::string& ws) { return "vellorun" + std::to_string(NumberOf(ws)) + ".dll"; }

// Where a hook library still held at the end of the session of workspace ws
// waits, beside the workspaces, for an engine to delete it.
std::string HeldDirBeside(const std::string& ws) { return ws.substr(0, ws.find_last_of('\\') + 1) + "Tbl_Held"; }
std::string HeldLibraryOf(const std::string& ws) {
    return HeldDirBeside(ws) + "\\" + ws.substr(ws.find_last_of('\\') + 1) + ".dll";
}

// The workspace that follows ws in the engines' numbering.
std::string NextWorkspace(const std::string& ws) {
    return ws.substr(0, ws.find_last_of('\\') + 1) + "Tbl_Rt" + std::to_string(NumberOf(ws) + 1);
}

// The stand-in projectors that run, under any instance's name.
std::vector<DWORD> Projectors() {
    std::vector<DWORD> ids;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return ids;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
        if (CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, entry.szExeFile, 14, "demo-projector", 14) == CSTR_EQUAL)
            ids.push_back(entry.th32ProcessID);
    CloseHandle(snapshot);
    return ids;
}

// Terminates the process with that id and waits for its end; true when it
// has ended.
bool Terminate(DWORD id) {
    HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
    if (!p) return false;
    TerminateProcess(p, 255);
    bool ended = WaitForSingleObject(p, e2e::Scaled(10000)) == WAIT_OBJECT_0;
    CloseHandle(p);
    return ended;
}

bool NoProjectorRuns() { return Projectors().empty(); }

// A movie whose workspace holds more than the projector and the library: a
// data file beside them, one in a sub-directory and a satellite directory
// with its program and a file of its own.
std::vector<e2e::PackedFile> RecoveryPackage(const std::string& dir) {
    e2e::WriteFile(dir + "notes.dat", "beside the projector\r\n");
    e2e::WriteFile(dir + "clip.txt", "a data file of the movie\r\n");
    e2e::WriteFile(dir + "tools.vtools.ini", "[TOOL]\r\n");
    e2e::WriteFile(dir + "vtool.exe", "stands for a helper program; never started\r\n");
    e2e::WriteFile(dir + "vtool.cfg", "the helper's own file\r\n");
    std::vector<e2e::PackedFile> files = e2e::ProjectorAndLibrary();
    files.push_back({dir + "notes.dat", ""});
    files.push_back({dir + "clip.txt", "media\\clips"});
    files.push_back({dir + "tools.vtools.ini", ""});
    files.push_back({dir + "vtool.exe", "VTOOL.SATELLITE:VTOOL.EXE"});
    files.push_back({dir + "vtool.cfg", "VTOOL.SATELLITE:VTOOL.EXE"});
    return files;
}

// Wine carries out the shell's undoable deletion by moving the items into the
// desktop trash of the host (freedesktop.org layout: files/<name> and
// info/<name>.trashinfo naming the original path), and it does so whatever
// Windows locks the files hold. On Windows a directory that holds an open
// file cannot be moved, so the workspace stays where it was.
namespace bin {

// The Unix path that Wine gives a Windows path; empty outside Wine.
std::string UnixPath(const std::string& path) {
    using Convert = char*(CDECL*)(const WCHAR*);
    auto convert = reinterpret_cast<Convert>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (!convert) return "";
    std::wstring wide(path.begin(), path.end());
    char* unix = convert(wide.c_str());
    if (!unix) return "";
    std::string result = unix;
    HeapFree(GetProcessHeap(), 0, unix);
    return result;
}

// The host's trash as a Windows path with a trailing backslash; empty when
// there is none to be found (not under Wine).
std::string TrashDir() {
    if (UnixPath("C:\\").empty()) return "";
    // The Unix environment of this process: Wine does not pass HOME on.
    const std::string environment = e2e::ReadFile("Z:\\proc\\self\\environ");
    auto variable = [&](const std::string& name) {
        const std::string text = std::string(1, '\0') + environment;
        size_t at = text.find(std::string(1, '\0') + name + "=");
        if (at == std::string::npos) return std::string();
        at += name.size() + 2;
        return text.substr(at, text.find('\0', at) - at);
    };
    std::string data = variable("XDG_DATA_HOME");
    if (data.empty() && !variable("HOME").empty()) data = variable("HOME") + "/.local/share";
    if (data.empty()) return "";
    std::string dir = "Z:" + data + "/Trash/";
    std::replace(dir.begin(), dir.end(), '/', '\\');
    return dir;
}

std::set<std::string> InfoNames(const std::string& trash) {
    std::set<std::string> names;
    if (trash.empty()) return names;
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((trash + "info\\*.trashinfo").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return names;
    do names.insert(entry.cFileName);
    while (FindNextFileA(search, &entry));
    FindClose(search);
    return names;
}

// Takes out of the trash every entry made since `before` whose original path
// is the workspace ws, and returns the files they held (relative to ws).
std::set<std::string> TakeBack(const std::string& trash, const std::set<std::string>& before, const std::string& ws) {
    std::set<std::string> files;
    const std::string original = "Path=" + UnixPath(ws);
    if (trash.empty() || original == "Path=") return files;
    for (const std::string& info : InfoNames(trash)) {
        if (before.count(info)) continue;
        const std::string text = "\n" + e2e::ReadFile(trash + "info\\" + info);
        if (text.find("\n" + original + "\n") == std::string::npos && text.find("\n" + original + "\r") == std::string::npos)
            continue;
        const std::string item = trash + "files\\" + info.substr(0, info.size() - std::string(".trashinfo").size());
        std::set<std::string> held = FilesUnder(item);
        files.insert(held.begin(), held.end());
        e2e::RemoveTree(item);
        if (!e2e::FileExists(item)) DeleteFileA((trash + "info\\" + info).c_str());
    }
    return files;
}

}  // namespace bin

// Each test starts from the temp directory, the preferences and the pending
// deletions as they are, and must leave them so: no workspace, no settings
// file, no projector, no registry value beyond the five preferences. The
// pending deletions that a test expects are checked by the test and put back
// here.
class Recovery : public testing::Test {
protected:
    void SetUp() override {
        workspacesBefore_ = e2e::Workspaces();
        iniBefore_ = e2e::TempIniFiles();
        pendingBefore_ = ReadValue(HKEY_LOCAL_MACHINE, SessionManagerKey, PendingRenamesValue);
        topValuesBefore_ = ValueNames(HKEY_CURRENT_USER, PrefsKeyPath);
        trash_ = bin::TrashDir();
        trashBefore_ = bin::InfoNames(trash_);
    }
    void TearDown() override {
        // A projector of any instance that a failed test left running.
        for (DWORD id : Projectors()) Terminate(id);
        RestoreValue(HKEY_LOCAL_MACHINE, SessionManagerKey, PendingRenamesValue, pendingBefore_);
        if (!prefsKey_.empty()) RegDeleteKeyA(HKEY_CURRENT_USER, prefsKey_.c_str());
    }

    // A fresh movie packed under name; its preference key starts empty.
    std::unique_ptr<Movie> Pack(const std::string& name) {
        prefsKey_ = std::string(PrefsKeyPath) + "\\" + name;
        RegDeleteKeyA(HKEY_CURRENT_USER, prefsKey_.c_str());
        auto movie = std::make_unique<Movie>(name, e2e::PlainSettings, RecoveryPackage(e2e::ScratchDir(name + "-files")));
        return movie;
    }

    void ExpectNothingLeft(const Movie& movie) {
        EXPECT_EQ(e2e::Workspaces(), workspacesBefore_);
        EXPECT_FALSE(e2e::DirExists(e2e::TempPath() + "Tbl_Held"));
        EXPECT_EQ(e2e::TempIniFiles(), iniBefore_);
        EXPECT_TRUE(e2e::WaitUntil(NoProjectorRuns, 5000));
        EXPECT_TRUE(movie.Boxes().empty()) << movie.Boxes().front().Text;
        for (const std::string& name : ValueNames(HKEY_CURRENT_USER, prefsKey_)) {
            EXPECT_NE(std::find(std::begin(PreferenceNames), std::end(PreferenceNames), name), std::end(PreferenceNames))
                << "registry value " << name;
        }
        EXPECT_EQ(ValueNames(HKEY_CURRENT_USER, PrefsKeyPath), topValuesBefore_);
        EXPECT_TRUE(NewPendingRenames().empty()) << NewPendingRenames().front();
    }

    // What a teardown left of the workspace ws: its files where they are, or,
    // once it has gone to the Recycle Bin, the files that went there (these
    // are taken out of the bin again).
    std::set<std::string> LeftOf(const std::string& ws) {
        if (e2e::DirExists(ws)) return FilesUnder(ws);
        return bin::TakeBack(trash_, trashBefore_, ws);
    }

    const RegistryValue& PendingBefore() const { return pendingBefore_; }
    std::vector<std::string> NewPendingRenames() const {
        std::vector<std::string> before = MultiStrings(pendingBefore_);
        std::vector<std::string> now = MultiStrings(ReadValue(HKEY_LOCAL_MACHINE, SessionManagerKey, PendingRenamesValue));
        if (now.size() >= before.size() && std::equal(before.begin(), before.end(), now.begin()))
            return std::vector<std::string>(now.begin() + before.size(), now.end());
        return now;
    }

    // Kills the engine and then every projector, as a crash of the whole
    // movie would end them.
    static void Crash(Movie& movie) {
        movie.Engine().Kill();
        for (DWORD id : Projectors()) Terminate(id);
    }

    // Plays the movie once more to its end; returns its workspace.
    static std::string PlayToEnd(Movie& movie) {
        if (!movie.Start() || !movie.WaitPlaying()) {
            ADD_FAILURE() << "the movie did not play: " << movie.Log();
            return "";
        }
        std::string ws = movie.Workspace();
        PostMessageA(movie.EngineWindow(), WM_CLOSE, 0, 0);
        EXPECT_TRUE(movie.EndsCleanly()) << "exit " << movie.Engine().ExitCode();
        return ws;
    }

private:
    std::set<std::string> workspacesBefore_;
    std::set<std::string> iniBefore_;
    RegistryValue pendingBefore_;
    std::set<std::string> topValuesBefore_;
    std::string trash_;
    std::set<std::string> trashBefore_;
    std::string prefsKey_;
};

TEST_F(Recovery, CrashedMovieLeavesAWorkspaceThatTheNextEngineTakesAgain) {
    auto movie = Pack("recover-crash");
    ASSERT_TRUE(movie->Packed());
    ASSERT_TRUE(movie->Start());
    ASSERT_TRUE(movie->WaitPlaying()) << movie->Log();
    const std::string ws = movie->Workspace();
    ASSERT_FALSE(ws.empty());
    Crash(*movie);

    // The crash leaves everything the session had extracted.
    const std::set<std::string> left = FilesUnder(ws);
    EXPECT_EQ(left.count(ProjectorIn(ws)), 1u) << ws;
    EXPECT_EQ(left.count(LibraryIn(ws)), 1u) << ws;
    EXPECT_EQ(left.count("media\\clips\\clip.txt"), 1u) << ws;
    EXPECT_EQ(left.count("tools\\VTOOL.EXE"), 1u) << ws;

    // No file of it is open any more: the next engine takes it again, under
    // the same name and number, and cleans it at its end.
    EXPECT_EQ(PlayToEnd(*movie), ws);
    EXPECT_TRUE(movie->LogHas("start \"" + ws + "\\" + ProjectorIn(ws) + "\"")) << movie->Log();
    EXPECT_FALSE(e2e::DirExists(ws));
    ExpectNothingLeft(*movie);
}

// An engine killed while its projector lives on leaves a workspace whose
// projector and hook library are in use: not stale. The next engine takes
// the next number and does not disturb the orphan; once the orphan has gone,
// the engine after that takes the first workspace again.
TEST_F(Recovery, OrphanedProjectorKeepsItsWorkspace) {
    auto movie = Pack("recover-orphan");
    ASSERT_TRUE(movie->Packed());
    const std::string orphanLog = movie->Dir() + "orphan.log";
    ASSERT_TRUE(movie->Start({{DemoProjector::LogVariable, orphanLog}}));
    ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::ReadFile(orphanLog).find("\nshown") != std::string::npos; }, 20000))
        << e2e::ReadFile(orphanLog);
    Sleep(500);
    const std::string ws = WorkspaceInLog(e2e::ReadFile(orphanLog));
    ASSERT_FALSE(ws.empty());
    const std::vector<DWORD> orphans = Projectors();
    ASSERT_EQ(orphans.size(), 1u);

    movie->Engine().Kill();
    Sleep(500);
    ASSERT_TRUE(Projectors() == orphans) << "the projector ended with its engine";
    const std::string orphanLogBefore = e2e::ReadFile(orphanLog);
    const std::set<std::string> orphanFiles = FilesUnder(ws);
    EXPECT_EQ(orphanFiles.count(ProjectorIn(ws)), 1u);
    EXPECT_EQ(orphanFiles.count(LibraryIn(ws)), 1u);

    const std::string second = PlayToEnd(*movie);
    EXPECT_EQ(second, NextWorkspace(ws));
    EXPECT_TRUE(movie->LogHas("start \"" + second + "\\" + ProjectorIn(second) + "\"")) << movie->Log();
    EXPECT_FALSE(e2e::DirExists(second));

    // The orphan plays on in its workspace, untouched.
    EXPECT_TRUE(Projectors() == orphans);
    EXPECT_EQ(FilesUnder(ws), orphanFiles);
    const std::string orphanLogAfter = e2e::ReadFile(orphanLog);
    EXPECT_EQ(orphanLogAfter.find("\nclose", orphanLogBefore.size() - 1), std::string::npos) << orphanLogAfter;

    for (DWORD id : orphans) EXPECT_TRUE(Terminate(id));
    EXPECT_EQ(PlayToEnd(*movie), ws);
    ExpectNothingLeft(*movie);
}

// A file of the workspace that another process keeps open when the session
// ends: through the whole teardown, or only for its first part.
struct LockCase {
    const char* Name;
    const char* File;     // relative to the workspace; none: the hook library, mapped as a module
                          // (its code never runs); a file is opened without delete sharing
    DWORD ReleaseAfterMs; // 0: held until the engine has ended
    DWORD AtLeastMs;      // the retries the engine must have spent from the close request on
};

void PrintTo(const LockCase& c, std::ostream* os) { *os << c.Name; }

// The workspace's last resort waits 2,222 ms; a satellite file 22 attempts
// 111 ms apart; the hook library five pauses of 555 ms between six attempts
// (then it leaves the workspace, which goes at once).
const LockCase LockCases[] = {
    {"DataFileBesideTheProjector", "notes.dat", 0, 2222},
    {"FileInASubDirectory", "media\\clips\\clip.txt", 0, 2222},
    {"SatelliteFile", "tools\\vtool.cfg", 0, 22 * 111 + 2222},
    {"HookLibraryLoadedElsewhere", nullptr, 0, 5 * 555},
    {"HookLibraryReleasedDuringTheRetries", nullptr, 1500, 1500},
};

// A lock on one file, released when the object goes.
class FileLock {
public:
    FileLock(const std::string& path, bool asImage) {
        if (asImage)
            module_ = LoadLibraryExA(path.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
        else
            file_ = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    ~FileLock() { Release(); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool Held() const { return module_ != nullptr || file_ != INVALID_HANDLE_VALUE; }
    void Release() {
        if (module_) FreeLibrary(module_);
        if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
        module_ = nullptr;
        file_ = INVALID_HANDLE_VALUE;
    }

private:
    HMODULE module_ = nullptr;
    HANDLE file_ = INVALID_HANDLE_VALUE;
};

class LockedAtTeardown : public Recovery, public testing::WithParamInterface<LockCase> {};

TEST_P(LockedAtTeardown, EngineEndsInBoundedTimeAndTheNextOneCleansUp) {
    const LockCase& c = GetParam();
    auto movie = Pack(std::string("recover-lock-") + c.Name);
    ASSERT_TRUE(movie->Packed());
    ASSERT_TRUE(movie->Start());
    ASSERT_TRUE(movie->WaitPlaying()) << movie->Log();
    const std::string ws = movie->Workspace();
    const std::string file = c.File ? c.File : LibraryIn(ws);
    const std::string locked = ws + "\\" + file;
    FileLock lock(locked, !c.File);
    ASSERT_TRUE(lock.Held()) << locked << " error " << GetLastError();

    const DWORD closed = GetTickCount();
    PostMessageA(movie->EngineWindow(), WM_CLOSE, 0, 0);
    if (c.ReleaseAfterMs) {
        Sleep(c.ReleaseAfterMs);
        lock.Release();
    }
    EXPECT_TRUE(movie->EndsCleanly(LockedTeardownLimitMs + 5000)) << "exit " << movie->Engine().ExitCode();
    const DWORD took = GetTickCount() - closed;
    EXPECT_GE(took, c.AtLeastMs);
    EXPECT_LT(took, LockedTeardownLimitMs);
    EXPECT_TRUE(movie->Boxes().empty()) << movie->Boxes().front().Text;
    EXPECT_TRUE(e2e::WaitUntil(NoProjectorRuns, 5000));
    lock.Release();

    // Every other file has gone; a data file still locked at the end stays,
    // in the workspace or in the Recycle Bin. A hook library still loaded
    // elsewhere has left the workspace, which has gone.
    const bool libraryHeld = !c.File && !c.ReleaseAfterMs;
    const std::set<std::string> left = LeftOf(ws);
    if (c.ReleaseAfterMs || libraryHeld)
        EXPECT_TRUE(left.empty()) << *left.begin();
    else
        EXPECT_EQ(left, std::set<std::string>{file});
    EXPECT_EQ(e2e::FileExists(HeldLibraryOf(ws)), libraryHeld);

    // A hook library still locked at the end is marked for deletion at the
    // next start of the system, where it waits.
    const std::vector<std::string> pending = NewPendingRenames();
    if (libraryHeld) {
        ASSERT_EQ(pending.size(), 2u);
        EXPECT_EQ(lstrcmpiA(pending[0].c_str(), ("\\??\\" + HeldLibraryOf(ws)).c_str()), 0) << pending[0];
        EXPECT_EQ(pending[1], "");
        RestoreValue(HKEY_LOCAL_MACHINE, SessionManagerKey, PendingRenamesValue, PendingBefore());
    } else {
        EXPECT_TRUE(pending.empty()) << pending.front();
    }

    EXPECT_EQ(PlayToEnd(*movie), ws);
    ExpectNothingLeft(*movie);
}

// A hook library that a program still has loaded when the session ends
// waits beside the workspaces. While it is there, its workspace's name is
// passed over: the program may have it loaded under that path, and a library
// loaded again from the same path would be that stale one. The first engine
// after the program has let go deletes it and takes the name again.
TEST_F(Recovery, HeldHookLibraryKeepsItsWorkspaceNameUntilLetGo) {
    auto movie = Pack("recover-held");
    ASSERT_TRUE(movie->Packed());
    ASSERT_TRUE(movie->Start());
    ASSERT_TRUE(movie->WaitPlaying()) << movie->Log();
    const std::string ws = movie->Workspace();
    FileLock lock(ws + "\\" + LibraryIn(ws), true);
    ASSERT_TRUE(lock.Held()) << GetLastError();
    PostMessageA(movie->EngineWindow(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(movie->EndsCleanly(LockedTeardownLimitMs + 5000)) << "exit " << movie->Engine().ExitCode();
    EXPECT_FALSE(e2e::DirExists(ws));
    EXPECT_TRUE(e2e::FileExists(HeldLibraryOf(ws)));

    EXPECT_EQ(PlayToEnd(*movie), NextWorkspace(ws));
    EXPECT_TRUE(e2e::FileExists(HeldLibraryOf(ws))) << "still held";

    lock.Release();
    EXPECT_EQ(PlayToEnd(*movie), ws);
    RestoreValue(HKEY_LOCAL_MACHINE, SessionManagerKey, PendingRenamesValue, PendingBefore());
    ExpectNothingLeft(*movie);
}

INSTANTIATE_TEST_SUITE_P(Files, LockedAtTeardown, testing::ValuesIn(LockCases),
                         [](const testing::TestParamInfo<LockCase>& info) { return std::string(info.param.Name); });

}  // namespace
