/*
 * Widens paths for the system's wide calls, to test what exists and to swap a path without an ANSI
 * form for its short name.
 */
#include "win32/FileSystem.h"

#include <windows.h>

#include "win32/WideText.h"

namespace {

DWORD AttributesOf(const std::string& path) { return GetFileAttributesW(Wide(path).c_str()); }

}  // namespace

bool FileExists(const std::string& path) {
    const DWORD attributes = AttributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DirExists(const std::string& path) {
    const DWORD attributes = AttributesOf(path);
    // The failure value has all bits set, so without the first test a missing path would pass as a
    // directory.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string PathWithAnsiForm(const std::string& path) {
    if (HasAnsiForm(path)) return path;
    const std::wstring wide = Wide(path);
    const DWORD length = GetShortPathNameW(wide.c_str(), nullptr, 0);
    if (length == 0) return path;
    std::wstring shortName(length, L'\0');
    const DWORD written = GetShortPathNameW(wide.c_str(), &shortName[0], length);
    // The sizing call counts the terminator, this one does not: 5, then 4 for a four-character
    // result.
    if (written == 0 || written >= length) return path;
    shortName.resize(written);
    const std::string utf8 = Utf8(shortName);
    return HasAnsiForm(utf8) ? utf8 : path;
}
