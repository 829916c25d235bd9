// Questions to the file system about a path (UTF-8, see win32/WideText.h).
#pragma once

#include <string>

// Whether a file (not a directory) is there.
bool FileExists(const std::string& path);
// Whether a directory is there.
bool DirExists(const std::string& path);
