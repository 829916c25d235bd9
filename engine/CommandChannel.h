// The command channel and engine identity: title commands sent to the engine
// window as WM_SETTEXT, and the identity test of the close broadcast between
// engines. RunBeforeShow, the "BeforeShow" command, is a member of TfrmMain
// (engine/Main.h).
#pragma once

#include <windows.h>

#include <cstdint>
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
