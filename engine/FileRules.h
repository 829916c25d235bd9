// The small directory helpers of the per-file rules. The per-file rules
// themselves (BeforeFile) are a member of TfrmMain (engine/Main.h).
#pragma once

#include <windows.h>

#include <string>

#include "win32/FileSystem.h"

// Creates a directory and every missing parent; failures are ignored.
void ForceDirs(std::string path);
// The position of the last character of a path (UTF-8), its first byte when
// it is a multi-byte character; std::string::npos for an empty text.
size_t LastCharPtr(const std::string& text);
