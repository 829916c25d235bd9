// Questions to the file system about a path (UTF-8, see win32/WideText.h).
#pragma once

#include <string>

// Whether a file (not a directory) is there.
bool FileExists(const std::string& path);
// Whether a directory is there.
bool DirExists(const std::string& path);

// The path as programs that take ANSI text can be given it: the path itself
// when it has a form in the ANSI code page; else its short name, which the
// system makes of ASCII characters where the volume keeps short names, when
// that has one; else the path itself, which then reaches such programs as
// near as the code page comes.
std::string PathWithAnsiForm(const std::string& path);
