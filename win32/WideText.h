// The engine's strings and the system's wide-character interface. Inside the
// engine every text is a UTF-8 string: the paths of this machine (the
// executable, the temp folder, the workspace, every file in it), so that
// names in any script survive, and the settings' texts. The system is called
// through its wide-character functions with the converted text. What the
// package stores (file names, sub-directory texts) is in the ANSI code page
// and is converted where it is read; what goes to a peer in single bytes (the
// arguments of a BeforeShow library, the control block's directory) is
// converted back. Windows only.
#pragma once

#include <string>

// UTF-8 to UTF-16 and back. Invalid input is converted as the system does
// it (replacement characters); nothing is dropped silently.
std::wstring Wide(const std::string& utf8);
std::string Utf8(const wchar_t* text, size_t length);
std::string Utf8(const std::wstring& text);

// The ANSI code page to UTF-8, and UTF-8 to the ANSI code page (characters
// that it lacks become the system's default character).
std::string AnsiToUtf8(const std::string& ansi);
std::string Utf8ToAnsi(const std::string& utf8);
// Whether the UTF-8 text has an exact form in the ANSI code page.
bool HasAnsiForm(const std::string& utf8);
// The same for a given code page. Windows 10 and 11 can run with UTF-8 as
// the ANSI code page, where every text has a form.
bool HasCodePageForm(unsigned codePage, const std::string& utf8);
