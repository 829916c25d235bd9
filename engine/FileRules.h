// The command channel and engine identity: title commands sent to the engine
// window as WM_SETTEXT, the identity test of the close broadcast between
// engines, and the small directory helpers of the per-file rules.
// The per-file rules themselves (BeforeFile) and RunBeforeShow are members
// of TfrmMain (engine/Main.h).
#pragma once

#include <windows.h>

#include <string>

#include "engine/TitleCommand.h"

// The WM_SETTEXT handler of the engine window. Returns true when the text
// was a title command: the title stays as it is and result holds 1 (the
// immediate form has already released its sender with ReplyMessage(0)).
// Returns false, with result 0, for an ordinary title, which the caller then
// hands to default processing.
bool HandleTitleCommand(WPARAM wParam, const char* text, LRESULT& result);

// The text of a global atom (only the low 16 bits of value count); empty when
// the atom does not exist.
std::string AtomText(uintptr_t atom);

// True when the environment variable named by the atom's text holds value as
// a decimal integer (leading blanks and a sign allowed, nothing after the
// digits): the broadcasting engine is the one whose session started us.
bool IsAncestorEngine(intptr_t value, uintptr_t atom);

// Creates a directory and every missing parent; failures are ignored.
void ForceDirs(std::string path);
// The position of the last character of a path (UTF-8), its first byte when
// it is a multi-byte character; std::string::npos for an empty text.
size_t LastCharPtr(const std::string& text);
bool DirExists(const std::string& path);
