// The system's file dialogs as the packager window asks them. A path of
// more than 259 characters is refused in the dialog itself, with what to
// do: the programs that open a project or a movie cannot all open such a
// path, and Wine's dialog overruns its own buffer on one (a page fault at
// the address that the path's characters make).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// One file; empty when the user cancels. save: a new name may be given,
// and an existing file is replaced only when the user agrees.
std::string AskFile(HWND owner, const wchar_t* filter, const wchar_t* extension, bool save);
// Files that exist, one or several; empty when the user cancels.
std::vector<std::string> AskFiles(HWND owner);
