// UTF-8 and UTF-16, converted without the system: the packer runs on every
// platform and must give the same bytes on each. Platform-free.
#pragma once

#include <cstddef>
#include <string>

// The UTF-16 form of a UTF-8 text. Returns false, with badOffset at the
// first byte that does not read (a stray or missing continuation byte, an
// overlong form, a surrogate, a value past U+10FFFF), for text that is not
// UTF-8; out is then incomplete.
bool Utf8ToUtf16(const std::string& utf8, std::u16string& out, size_t& badOffset);

// The UTF-8 form of a UTF-16 text; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const std::u16string& text);
