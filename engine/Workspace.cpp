// The workspace: choosing a private directory per engine instance, the small
// file operations of the session, preparing the satellite directories, and
// deleting everything the session made.
#include "base/Text.h"
#include "engine/Workspace.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "engine/GiveBack.h"
#include "engine/Main.h"
#include "engine/Waits.h"
#include "settings/Prefs.h"
#include "settings/SettingsText.h"
#include "win32/Owners.h"
#include "win32/WideText.h"

namespace {

// Instance numbers tried before the workspace choice gives up.
constexpr int32_t MaxInstanceNumbers = 1000;
// Held open in a workspace while it is being filled (see WorkspaceGuard).
constexpr const char* WorkspaceGuardName = "tumblet.lock";
constexpr const char* SatelliteTagPrefix = "VTOOL.SATELLITE:";

// Shell delete flags: FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI, and
// the same with FOF_ALLOWUNDO (to the Recycle Bin).
constexpr FILEOP_FLAGS ShellDeleteQuiet = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
constexpr FILEOP_FLAGS ShellDeleteToBin = ShellDeleteQuiet | FOF_ALLOWUNDO;
static_assert(ShellDeleteQuiet == 1044 && ShellDeleteToBin == 1108, "shell delete flag words");

constexpr int SatelliteDeleteAttempts = 22;
constexpr DWORD SatelliteDeleteRetryMs = 111;
constexpr int HookLibDeleteAttempts = 6;
constexpr DWORD HookLibDeleteRetryMs = 555;
constexpr DWORD WorkDirRetryMs = 111;
constexpr DWORD WorkDirRetryLimitMs = 2222;

// The retries of a teardown at the end of the Windows session, which must
// be over well within the few seconds that Windows gives a program then.
constexpr int HurriedDeleteAttempts = 3;
constexpr DWORD HurriedRetryMs = 50;
constexpr DWORD HurriedWorkDirLimitMs = 300;

// SHFileOperation's FO_DELETE on one name; returns the operation's result
// (0 on success).
int ShellDelete(const std::string& name, FILEOP_FLAGS flags) {
    std::wstring from = Wide(name);
    from.push_back(L'\0');  // the source list ends with two NULs; c_str() adds the second
    SHFILEOPSTRUCTW op{};
    op.hwnd = nullptr;
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.pTo = nullptr;
    op.fFlags = flags;
    op.lpszProgressTitle = nullptr;
    return SHFileOperationW(&op);
}

void DeleteWithRetries(const std::string& path, bool hurry) {
    const int attempts = hurry ? HurriedDeleteAttempts : SatelliteDeleteAttempts;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (DeleteFileW(Wide(path).c_str())) return;
        // A file that is not there (its copy failed, or an entry of the same
        // name went first) cannot become deletable by waiting; only a file
        // that is still open is worth the retries.
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return;
        SleepPumping(hurry ? HurriedRetryMs : SatelliteDeleteRetryMs);
    }
}

// The first line of a text file as a line reader splits it (CR LF, LF or CR);
// false when the file has no line.
bool FirstLine(const std::string& contents, std::string& line) {
    if (contents.empty()) return false;
    size_t end = contents.find_first_of("\r\n");
    line = contents.substr(0, end);
    return true;
}

}  // namespace

bool IsFileFree(const std::string& path) {
    UniqueFile file(CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    return static_cast<bool>(file);
}

bool IsDirFree(const std::string& path) {
    WIN32_FIND_DATAW entry;
    UniqueFind search(FindFirstFileW(Wide(path).c_str(), &entry));
    if (!search) return true;
    const std::string dirPart = DirectoryPart(path);
    bool result = true;
    do {
        if (entry.cFileName[0] == L'.') continue;  // ".", ".." and names that begin with a dot
        // A junction or another reparse point leads elsewhere: what lies
        // behind it is not the workspace's, and is never opened or walked.
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
        const std::string name = Utf8(entry.cFileName);
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            result = IsDirFree(dirPart + name + "\\*.*");
        else
            result = IsFileFree(dirPart + name);
    } while (result && FindNextFileW(search.get(), &entry));
    return result;
}

// The in-use test opens files exclusively for a moment, and an engine that
// opens the same file at that moment fails (its extraction, or the start of
// its projector). So the marks of a live workspace are tried first: the guard
// file, which an engine holds from choosing the workspace until its projector
// runs, then the hook library and the projector, which are loaded while the
// movie plays. A live workspace fails there, and none of its other files is
// opened.
bool IsWorkspaceInUse(const std::string& dir) {
    const std::string guard = dir + "\\" + WorkspaceGuardName;
    if (GetFileAttributesW(Wide(guard).c_str()) != INVALID_FILE_ATTRIBUTES && !IsFileFree(guard)) return true;
    for (const char* pattern : {"\\*.dll", "\\*.exe"}) {
        WIN32_FIND_DATAW entry;
        UniqueFind search(FindFirstFileW(Wide(dir + pattern).c_str(), &entry));
        if (!search) continue;
        bool busy = false;
        do {
            if (!(entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
                busy = !IsFileFree(dir + "\\" + Utf8(entry.cFileName));
        } while (!busy && FindNextFileW(search.get(), &entry));
        if (busy) return true;
    }
    return !IsDirFree(dir);
}

namespace {

// The held-libraries folder beside the workspace dir; empty when it is not a
// plain folder of its own (a junction there would lead the moves and the
// deletions elsewhere).
std::string HeldLibrariesDirBeside(const std::string& dir) {
    const std::string held = DirectoryPart(dir) + HeldLibrariesDirName;
    const DWORD attributes = GetFileAttributesW(Wide(held).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)))
        return std::string();
    return held;
}

std::string HeldLibraryName(const std::string& dir) { return FileNamePart(dir) + ".dll"; }

}  // namespace

void SweepHeldLibraries(const std::string& tempBase) {
    const std::string held = HeldLibrariesDirBeside(tempBase + WorkDirName);
    if (held.empty()) return;
    WIN32_FIND_DATAW entry;
    UniqueFind search(FindFirstFileW(Wide(held + "\\" + WorkDirName + "*.dll").c_str(), &entry));
    if (search) {
        do {
            if (entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
            DeleteFileW(Wide(held + "\\" + Utf8(entry.cFileName)).c_str());  // still loaded somewhere: it stays
        } while (FindNextFileW(search.get(), &entry));
    }
    RemoveDirectoryW(Wide(held).c_str());  // only once it is empty
}

bool IsWorkspaceLibraryHeld(const std::string& dir) {
    const std::string held = HeldLibrariesDirBeside(dir);
    return !held.empty() &&
           GetFileAttributesW(Wide(held + "\\" + HeldLibraryName(dir)).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string SetAsideHeldLibrary(const std::string& library, const std::string& dir) {
    const std::string held = HeldLibrariesDirBeside(dir);
    if (held.empty()) return library;
    CreateDirectoryW(Wide(held).c_str(), nullptr);  // it may be there already
    // A file of the same name is an earlier session's, let go of since:
    // while it was held, this workspace's name was not taken again.
    const std::string target = held + "\\" + HeldLibraryName(dir);
    DeleteFileW(Wide(target).c_str());
    // A loaded library's file cannot be deleted, but it can be renamed
    // within its volume, and the held-libraries folder is beside the
    // workspace.
    if (MoveFileExW(Wide(library).c_str(), Wide(target).c_str(), 0)) return target;
    RemoveDirectoryW(Wide(held).c_str());
    return library;
}

std::string ReadWholeFile(const std::string& path) {
    UniqueFile file(CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return std::string();
    std::string contents;
    LARGE_INTEGER size;
    if (GetFileSizeEx(file.get(), &size) && size.QuadPart > 0) contents.resize(size_t(size.QuadPart));
    size_t total = 0;
    while (total < contents.size()) {
        DWORD chunk = DWORD(std::min<size_t>(contents.size() - total, 1u << 20));
        DWORD got = 0;
        if (!ReadFile(file.get(), &contents[total], chunk, &got, nullptr) || got == 0) break;
        total += got;
    }
    contents.resize(total);
    return contents;
}

bool SameFileContents(const std::string& a, const std::string& b) {
    return ReadWholeFile(a) == ReadWholeFile(b);
}

bool TfrmMain::ChooseWorkspace() {
    TempBase = ReadTempBase(*PrefStore, ExeBaseName);
    InstanceNumber = 0;
    WorkDir = TempBase + WorkDirName;

    const UniqueHandle mutex(CreateMutexA(nullptr, FALSE, WorkspaceMutexName));
    // Without a handle the choice goes on unguarded.
    const MutexLock lock(mutex.get(), WorkspaceMutexWaitMs);
    if (mutex && !lock.Owned()) return false;

    SweepHeldLibraries(TempBase);
    for (;;) {
        // A workspace name whose last library is still held is passed over.
        if (!IsWorkspaceLibraryHeld(WorkDir)) {
            if (CreateDirectoryW(Wide(WorkDir).c_str(), nullptr)) break;
            if (GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error("Can't create dir " + WorkDir);
            // A workspace in which no file is open was left by an engine that
            // ended without cleaning up: what that engine changed and
            // recorded there is given back first, before this engine changes
            // anything; then the workspace is deleted and its name taken
            // again.
            if (!IsWorkspaceInUse(WorkDir)) {
                const std::vector<std::wstring> unreached = GiveBackRecorded(WorkDir);
                LeftMutedSessions.insert(LeftMutedSessions.end(), unreached.begin(), unreached.end());
                if (ShellDelete(WorkDir, ShellDeleteQuiet) == 0) continue;
            }
        }
        if (InstanceNumber + 1 >= MaxInstanceNumbers) throw std::runtime_error("Can't create dir " + WorkDir);
        ++InstanceNumber;
        WorkDir = TempBase + WorkDirName + std::to_string(InstanceNumber);
    }
    WorkDirCreated = true;

    // Still under the mutex: from here until the projector runs the guard
    // file keeps the new workspace from looking free to other engines, and
    // keeps them from opening its files while they are written and started.
    std::string guard = WorkDir + "\\" + WorkspaceGuardName;
    WorkspaceGuard.reset(CreateFileW(Wide(guard).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));

    InstanceTag = InstanceTagPrefix;
    if (InstanceNumber != 0) InstanceTag += std::to_string(InstanceNumber);
    WorkDir += '\\';
    return true;
}

void TfrmMain::ReleaseWorkspaceGuard() {
    WorkspaceGuard.reset();  // the file was opened delete-on-close
}

void TfrmMain::PrepareSatellites() {
    if (!SatelliteIniFiles) return;
    StringList& iniFiles = *SatelliteIniFiles;
    // Entries added below go to the end and are not visited.
    for (size_t i = iniFiles.size(); i-- > 0;) {
        std::string dir = iniFiles[i].Text;
        if (!EndsWithBackslash(dir)) continue;
        std::string line;
        if (!FirstLine(ReadWholeFile(dir + SatelliteIniName), line)) continue;
        if (line.size() <= 2 || line.front() != '[' || line.back() != ']') continue;
        // The name between the brackets names a program in the workspace; a
        // path there would copy and later delete a file elsewhere.
        // The file is text of the package (ANSI code page).
        const std::string toolName = AnsiToUtf8(line.substr(1, line.size() - 2));
        if (toolName.find_first_of(std::string("\\/:\0", 4)) != std::string::npos) continue;
        std::string tool = "V" + toolName + ".EXE";

        // The results of the copies are not checked.
        CopyFileW(Wide(WorkDir + tool).c_str(), Wide(dir + tool).c_str(), FALSE);
        iniFiles.push_back({dir + tool, std::string()});

        if (!SatelliteFiles) continue;
        std::string tag = SatelliteTagPrefix + AsciiUpper(tool);
        for (const StringEntry& file : *SatelliteFiles) {
            if (file.Tag != tag) continue;
            std::string target = dir + FileNamePart(file.Text);
            CopyFileW(Wide(file.Text).c_str(), Wide(target).c_str(), FALSE);
            iniFiles.push_back({target, std::string()});
        }
    }
}

void TfrmMain::DeleteSatellites() {
    // A satellite directory is listed before the files made in it, so the
    // reverse order empties each directory before removing it.
    if (SatelliteIniFiles) {
        const StringList& iniFiles = *SatelliteIniFiles;
        for (size_t i = iniFiles.size(); i-- > 0;) {
            const std::string& entry = iniFiles[i].Text;
            if (EndsWithBackslash(entry))
                RemoveDirectoryW(Wide(entry.substr(0, entry.size() - 1)).c_str());  // a failure is ignored
            else
                DeleteWithRetries(entry, Hurry);
        }
    }
    if (SatelliteFiles) {
        const StringList& files = *SatelliteFiles;
        for (size_t i = files.size(); i-- > 0;) DeleteWithRetries(files[i].Text, Hurry);
    }
}

void TfrmMain::RemoveCreatedDirs() {
    if (!CreatedDirs) return;
    const StringList& dirs = *CreatedDirs;
    for (size_t i = dirs.size(); i-- > 0;) {
        std::string dir = dirs[i].Text;
        dir = WithoutTrailingBackslash(dir);
        // From the deepest level up to the first level below the workspace.
        while (!dir.empty()) {
            RemoveDirectoryW(Wide(WorkDir + dir).c_str());  // a failure is ignored
            size_t slash = dir.rfind('\\');
            dir.resize(slash == std::string::npos ? 0 : slash);
        }
    }
}

void TfrmMain::DeleteHookLibFile() {
    // Only once the session has made HookLibName the library's full path.
    if (WorkDir.empty() || HookLibName.size() <= WorkDir.size() || HookLibName.compare(0, WorkDir.size(), WorkDir) != 0)
        return;
    const int attempts = Hurry ? HurriedDeleteAttempts : HookLibDeleteAttempts;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (DeleteFileW(Wide(HookLibName).c_str())) return;
        // Gone already: an earlier teardown of the same session deleted it.
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return;
        if (attempt == attempts) {
            // A program still has the library loaded. Windows lets it go
            // only when that program next goes through its message loop,
            // which the engine cannot bring about: the file leaves the
            // workspace, so that the workspace itself can go, and the next
            // engine deletes it. Deletion at the next start of the system
            // is asked for as well (it is granted to administrators only).
            const std::string held = SetAsideHeldLibrary(HookLibName, WithoutTrailingBackslash(WorkDir));
            MoveFileExW(Wide(held).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        } else {
            SleepPumping(Hurry ? HurriedRetryMs : HookLibDeleteRetryMs);
        }
        ProcessMessages();
    }
}

// Deletes everything in the workspace but the give-back record.
void TfrmMain::EmptyWorkDirButRecord() {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(Wide(WorkDir + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    std::vector<std::string> names;
    do {
        const std::string name = Utf8(found.cFileName);
        if (name != "." && name != ".." && !SameTextAscii(name, GiveBackRecordName)) names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    for (const std::string& name : names) ShellDelete(WorkDir + name, ShellDeleteQuiet);  // the results are ignored
    WorkDir = WithoutTrailingBackslash(WorkDir);
    WorkDirCreated = false;
}

void TfrmMain::RemoveWorkDir() {
    if (!WorkDirCreated) return;
    ReleaseWorkspaceGuard();
    if (KeepGiveBackRecord) {
        EmptyWorkDirButRecord();
        return;
    }
    ShellDelete(WorkDir + "*.dat", ShellDeleteQuiet);  // the result is ignored
    WorkDir = WithoutTrailingBackslash(WorkDir);
    WorkDirCreated = false;
    if (RemoveDirectoryW(Wide(WorkDir).c_str())) return;

    DWORD start = GetTickCount();
    int result;
    for (;;) {
        result = ShellDelete(WorkDir, ShellDeleteQuiet);
        if (result == 0) return;
        SleepPumping(WorkDirRetryMs);
        DWORD now = GetTickCount();
        DWORD elapsed = now >= start ? now - start : start - now;
        if (elapsed > (Hurry ? HurriedWorkDirLimitMs : WorkDirRetryLimitMs)) break;
    }
    // What is still locked goes to the Recycle Bin as far as it can.
    ShellDelete(WorkDir, ShellDeleteToBin);
}
