// The encodings of a settings file, and the form in which the package stores
// it. The engine reads its settings through the system's profile functions,
// which take text in the ANSI code page, or UTF-16 when the file begins with
// a byte-order mark; they do not read UTF-8 on Windows. So a UTF-8 file with
// a byte-order mark, as today's editors write it, and a big-endian UTF-16
// file are stored as UTF-16 LE with its mark; every other file byte for byte.
// Platform-free.
#pragma once

#include <string>

enum class SettingsEncoding {
    CodePage,  // no byte-order mark: the player's ANSI code page
    Utf16Le,   // FF FE
    Utf16Be,   // FE FF
    Utf8,      // EF BB BF
};

struct SettingsForm {
    SettingsEncoding Encoding = SettingsEncoding::CodePage;
    // The text without its mark: UTF-8 for the Unicode encodings, the bytes
    // as they are for the code page.
    std::string Text;
};

// The encoding its byte-order mark names.
SettingsEncoding SettingsEncodingOf(const std::string& bytes);

// Reads a settings file's bytes. Throws std::runtime_error naming what is
// wrong for a UTF-8 file that is not UTF-8 and for a UTF-16 file of an odd
// number of bytes.
SettingsForm ReadSettingsForm(const std::string& bytes);

// The bytes the package stores for the form: the code page's text as it is,
// the Unicode forms as UTF-16 LE with its mark.
std::string PackagedSettingsBytes(const SettingsForm& form);

// The bytes as stored to be packed: a code-page file and a UTF-16 LE file
// unchanged, the other Unicode forms converted. Throws as ReadSettingsForm.
std::string PackagedSettingsBytes(const std::string& bytes);

// The text of stored settings for reading their keys, never throwing: a
// Unicode file as UTF-8 (what does not read becomes U+FFFD), a code-page
// file's bytes as they are.
std::string SettingsTextOf(const std::string& bytes);
