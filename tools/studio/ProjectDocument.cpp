#include "tools/studio/ProjectDocument.h"

#include <windows.h>

#include "package/FileAccess.h"
#include "win32/WideText.h"

namespace {

// The longest path a program opens without asking for long paths.
constexpr size_t MaxPathChars = MAX_PATH - 1;
// The largest project file read.
constexpr LONGLONG MaxProjectBytes = 64 << 20;

// False, with the system's error, when the file cannot be read whole.
bool ReadWhole(const std::string& path, std::string& bytes) {
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart < MaxProjectBytes;
    if (ok) {
        bytes.resize(static_cast<size_t>(size.QuadPart));
        DWORD read = 0;
        ok = bytes.empty() ||
             (ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr) && read == bytes.size());
    }
    const DWORD error = GetLastError();
    CloseHandle(file);
    SetLastError(error);
    return ok;
}

bool WriteWhole(const std::string& path, const std::string& bytes) {
    const std::wstring target = Wide(path), partial = Wide(path + ".partial");
    HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
              written == bytes.size() && FlushFileBuffers(file);
    DWORD error = GetLastError();
    CloseHandle(file);
    if (ok && MoveFileExW(partial.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    if (ok) error = GetLastError();
    DeleteFileW(partial.c_str());
    SetLastError(error);
    return false;
}

}  // namespace

std::string FolderPart(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string ProjectDocument::Folder() const { return FolderPart(Path); }

std::string ProjectDocument::Resolve(const std::string& path) const { return ResolveProjectPath(Folder(), path); }

std::string ProjectDocument::Relative(const std::string& path) const { return RelativeProjectPath(Folder(), path); }

void ProjectDocument::New() {
    Current = Project();
    Current.Output = "movie.exe";
    Current.Settings = {{"Password", "0"}, {"Interaction", "1"}, {"KeyInteraction", "1"}};
    Path.clear();
    Dirty = false;
    OwnComments = false;
}

bool ProjectDocument::Open(const std::string& path, std::string& error) {
    std::string bytes;
    if (!ReadWhole(path, bytes)) {
        error = "The project " + path + " cannot be opened: " + FileErrorText(static_cast<int>(GetLastError())) + ".";
        return false;
    }
    try {
        Current = ParseProject(bytes);
    } catch (const ProjectError& e) {
        error = "The project " + path + " cannot be read: " + e.what() + ". Correct that line in a text editor.";
        return false;
    }
    Path = path;
    Dirty = false;
    OwnComments = HasOwnComments(bytes);
    return true;
}

std::vector<std::string> ProjectDocument::SaveProblems(const std::string& path) const {
    std::vector<std::string> problems;
    if (Wide(path).size() > MaxPathChars)
        problems.push_back("The path " + path + " is longer than " + std::to_string(MaxPathChars) +
                           " characters, more than most Windows programs can open: choose a shorter folder or name");
    for (const std::string& problem : ProjectWriteProblems(Current)) problems.push_back(problem);
    return problems;
}

bool ProjectDocument::SaveAs(const std::string& path, std::string& error) {
    Project saved = Current;
    const std::string newFolder = FolderPart(path);
    auto move = [&](std::string& p) {
        if (!p.empty()) p = RelativeProjectPath(newFolder, Resolve(p));
    };
    move(saved.Output);
    move(saved.Engine);
    move(saved.Icon);
    for (ProjectFileEntry& f : saved.Files) move(f.Path);
    if (!WriteWhole(path, ProjectText(saved))) {
        error = "The project could not be saved as " + path + ": " +
                FileErrorText(static_cast<int>(GetLastError())) + ". Choose another folder or free some space.";
        return false;
    }
    Current = saved;
    Path = path;
    Dirty = false;
    OwnComments = false;
    return true;
}
