// The workspace's small file operations, shared by the per-file rules, the
// session runner and the clean-up.
#pragma once

#include <string>

#include "package/PackageFormat.h"  // SatelliteIniName

// The workspace name under the temp base, and the prefix of the instance tag.
constexpr const char* WorkDirName = "Tbl_Rt";
constexpr const char* InstanceTagPrefix = "_TBL_RT";
// Beside the workspaces: hook libraries that a program still held when their
// session ended, each named after the workspace it came from ("Tbl_Rt3.dll").
constexpr const char* HeldLibrariesDirName = "Tbl_Held";
constexpr const char* WorkspaceMutexName = "HalvaneRunnerMutex";
// How long the workspace choice and the settings pass wait for that mutex.
constexpr unsigned long WorkspaceMutexWaitMs = 5555;

// True when the file can be opened for reading and writing with no sharing.
bool IsFileFree(const std::string& path);
// True when no file under path (a directory name or a pattern) is in use.
bool IsDirFree(const std::string& path);
// True when another engine uses the workspace dir (given without its
// trailing backslash): it holds the guard file, its hook library or a
// projector is loaded from there, or any other file in it is open.
bool IsWorkspaceInUse(const std::string& dir);
// Deletes every hook library in the held-libraries folder under tempBase
// that no program holds any more, and the folder once it is empty.
void SweepHeldLibraries(const std::string& tempBase);
// True while the hook library of the workspace dir (given without its
// trailing backslash) waits in the held-libraries folder: a program may
// still have it loaded under its old path, so the name is not taken again.
bool IsWorkspaceLibraryHeld(const std::string& dir);
// Moves the hook library `library` of the workspace dir (given without its
// trailing backslash) to the held-libraries folder beside it; returns the
// library's path afterwards (unchanged when it could not be moved).
std::string SetAsideHeldLibrary(const std::string& library, const std::string& dir);
// The whole file, opened read-only with all sharing allowed; empty when it
// cannot be opened.
std::string ReadWholeFile(const std::string& path);
// Byte-for-byte equality of the two files' contents as ReadWholeFile gives them.
bool SameFileContents(const std::string& a, const std::string& b);
