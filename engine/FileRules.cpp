// The per-file rules: BeforeFile decides the name and directory of every
// file of the package in each extraction pass (settings, survey, session),
// and the directory helpers it uses.
#include "engine/FileRules.h"

#include <windows.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "engine/Main.h"
#include "engine/Workspace.h"
#include "package/FileAccess.h"
#include "package/LumoExeApp.h"
#include "package/PackageFormat.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsText.h"
#include "win32/WideText.h"

namespace {

// The directory as the extractor completes it before it writes a file.
std::string WithSeparator(const std::string& dir) {
    if (dir.empty() || dir.back() == '\\' || dir.back() == ':') return dir;
    return dir + '\\';
}

bool Contains(const StringList& list, const std::string& text) {
    for (const StringEntry& entry : list)
        if (entry.Text == text) return true;
    return false;
}

// Numbers the name from n upwards until no undeletable file of that name is
// in the way. numberZero: whether number 0 is written into the name. A file
// in the way may be one that the extractor's threads are still writing:
// they finish first, so that it is replaced as on one thread.
std::string FreeNumberedName(TLumoExeAppender& extractor, const std::string& dir, const std::string& fileName,
                             int32_t n, bool numberZero) {
    std::string extension = FileExtension(fileName);
    std::string base = fileName.substr(0, fileName.size() - extension.size());
    for (;; ++n) {
        std::string name = (n == 0 && !numberZero) ? fileName : base + std::to_string(n) + extension;
        std::string path = WithSeparator(dir) + name;
        if (!FileExists(path)) return name;
        extractor.FinishWrites();
        if (DeleteFileW(Wide(path).c_str())) return name;
    }
}

}  // namespace

void TfrmMain::BeforeFile(TLumoExeAppender& sender, std::string& fileName, std::string& dir, bool& skip) {
    // The package stores its names in the ANSI code page; from here on they
    // are parts of paths.
    fileName = AnsiToUtf8(fileName);
    const std::string packedSubDir = AnsiToUtf8(sender.CurrentSubDir);
    const bool namesDirectory = !packedSubDir.empty() && !HasSatelliteTag(packedSubDir);

    // A SubDir or a satellite name that leads out of the destination is a
    // damaged record.
    std::string subDir = packedSubDir;
    const std::string lowered = AsciiLower(fileName);
    if ((namesDirectory && !ResolveSubDir(packedSubDir, subDir)) ||
        (IsSatelliteIni(lowered) && IsParentStep(lowered.substr(0, lowered.size() - SatelliteIniSuffixLength)))) {
        std::string source = sender.ReadOwnExe ? OwnExecutablePath() : sender.SourceFile;
        throw std::runtime_error("File prefix format error on extract from " + source);
    }

    // Survey pass: nothing is written, only whether some file has a directory.
    if (ProbePass) {
        if (!LoadingSettings && namesDirectory) HasSubDirFiles = true;
        skip = true;
        return;
    }

    int32_t n = InstanceNumber;
    fileName = AsciiLower(fileName);
    const std::string extension = FileExtension(fileName);

    // A file in a sub-directory is written there under its lowered name,
    // whatever its kind.
    if (!LoadingSettings && namesDirectory) {
        if (subDir != SameDirSubDir) {
            dir = sender.DestDir + subDir;
            if (!Contains(*CreatedDirs, subDir)) {
                ForceDirs(dir);
                CreatedDirs->push_back({subDir, std::string()});
            }
            if (dir.back() != '\\') dir += '\\';
        }
        ExtractedFiles->push_back({WithSeparator(dir) + fileName, std::string()});
        return;
    }

    // "<name>.vtools.ini" becomes the satellite directory <name> holding
    // "vtools.ini".
    if (IsSatelliteIni(fileName)) {
        if (LoadingSettings) {
            skip = true;
            return;
        }
        dir = sender.DestDir + fileName.substr(0, fileName.size() - SatelliteIniSuffixLength);
        fileName = SatelliteIniName;
        SatelliteIniFiles->push_back({dir + "\\", std::string()});
        SatelliteIniFiles->push_back({dir + "\\" + SatelliteIniName, std::string()});
        CreateDirectoryW(Wide(dir).c_str(), nullptr);  // a failure (it exists) is ignored
        return;
    }

    // The settings pass writes only the settings file; the session pass
    // never writes it.
    const bool isIni = extension == SettingsFileExtension;
    skip = LoadingSettings ? !isIni : isIni;
    if (skip) return;
    if (isIni) {
        // The last one let through is the one read. One it replaces is
        // already written and would stay in the temp directory for good:
        // it goes now.
        if (!IniFileName.empty() && IniFileName != fileName) {
            sender.FinishWrites();
            DeleteFileW(Wide(sender.DestDir + IniFileName).c_str());
        }
        IniFileName = fileName;
        return;
    }

    if (HasSatelliteTag(subDir)) {
        SatelliteFiles->push_back({sender.DestDir + fileName, subDir});
        return;
    }

    if (extension == ".exe") {
        ProjectorExeName = FreeNumberedName(sender, dir, fileName, n, false);
        fileName = ProjectorExeName;
    } else if (extension == ".dll") {
        HookLibName = FreeNumberedName(sender, dir, fileName, n, true);
        fileName = HookLibName;
    } else if (extension == ".mid" || extension == ".rmi") {
        if (Midi.Value)
            skip = true;  // MIDI muted: the file is not even extracted
        else
            MidiFileName = fileName;
    } else {
        ExtractedFiles->push_back({WithSeparator(dir) + fileName, std::string()});
    }
}

size_t LastCharPtr(const std::string& text) {
    if (text.empty()) return std::string::npos;
    size_t last = text.size() - 1;
    // UTF-8 continuation bytes are 10xxxxxx.
    while (last > 0 && (BYTE(text[last]) & 0xC0) == 0x80) --last;
    return last;
}

void ForceDirs(std::string path) {
    size_t last = LastCharPtr(path);
    if (last != std::string::npos && path[last] == '\\') path.erase(last);
    if (path.size() < 3 || DirExists(path)) return;
    // The parent ends at the last backslash or colon (in UTF-8 no byte of a
    // multi-byte character can be taken for either).
    const size_t separator = path.find_last_of("\\:");
    std::string parent = path.substr(0, separator == std::string::npos ? 0 : separator + 1);
    if (parent == path) return;
    ForceDirs(parent);
    CreateDirectoryW(Wide(path).c_str(), nullptr);  // a failure is ignored
}
