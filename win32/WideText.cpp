#include "win32/WideText.h"

#include <windows.h>

namespace {

std::wstring ToWide(UINT codePage, const std::string& text) {
    if (text.empty()) return std::wstring();
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), size, &wide[0], length);
    return wide;
}

// UTF-8 and UTF-7 take neither a default character nor its flag: asked for
// the flag, the conversion fails. Also when UTF-8 is the ANSI code page.
bool TakesDefaultCharFlag(UINT codePage) {
    if (codePage == CP_ACP) codePage = GetACP();
    return codePage != CP_UTF8 && codePage != CP_UTF7;
}

std::string FromWide(UINT codePage, const wchar_t* text, size_t count, BOOL* lossy) {
    if (count == 0) return std::string();
    const int size = static_cast<int>(count);
    if (lossy && !TakesDefaultCharFlag(codePage)) {
        *lossy = FALSE;  // nothing is replaced; a round trip still shows what cannot be encoded
        lossy = nullptr;
    }
    const int length = WideCharToMultiByte(codePage, 0, text, size, nullptr, 0, nullptr, lossy);
    if (length <= 0) return std::string();
    std::string narrow(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(codePage, 0, text, size, &narrow[0], length, nullptr, lossy);
    return narrow;
}

}  // namespace

std::wstring Wide(const std::string& utf8) { return ToWide(CP_UTF8, utf8); }

std::string Utf8(const wchar_t* text, size_t length) { return FromWide(CP_UTF8, text, length, nullptr); }

std::string Utf8(const std::wstring& text) { return Utf8(text.data(), text.size()); }

std::string AnsiToUtf8(const std::string& ansi) { return Utf8(ToWide(CP_ACP, ansi)); }

std::string Utf8ToAnsi(const std::string& utf8) {
    const std::wstring wide = Wide(utf8);
    return FromWide(CP_ACP, wide.data(), wide.size(), nullptr);
}

bool HasCodePageForm(unsigned codePage, const std::string& utf8) {
    const std::wstring wide = Wide(utf8);
    BOOL lossy = FALSE;
    const std::string ansi = FromWide(codePage, wide.data(), wide.size(), &lossy);
    // Best-fit mappings ("α" to "a") report no default character; a round
    // trip shows them.
    return !lossy && ToWide(codePage, ansi) == wide;
}

bool HasAnsiForm(const std::string& utf8) { return HasCodePageForm(CP_ACP, utf8); }
