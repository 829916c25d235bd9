// ASCII case folding: only the capitals A to Z and the small letters a to z
// change; every other byte, also those above 0x7F, stays as it is. Header
// only and free of the C runtime, so that the hook library can use it too.
// Platform-free.
#pragma once

constexpr char AsciiLowerChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char AsciiUpperChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether the first length characters of text and of pattern are equal
// without regard to ASCII case.
constexpr bool SameAsciiPrefix(const char* text, const char* pattern, unsigned long length) {
    for (unsigned long i = 0; i < length; ++i)
        if (AsciiLowerChar(text[i]) != AsciiLowerChar(pattern[i])) return false;
    return true;
}
