/*
 * Converts between UTF-8 and UTF-16 one code point at a time, in plain integer arithmetic. The two
 * directions treat bad input differently: decoding UTF-8 stops at the first malformed sequence and
 * reports where it starts, while encoding to UTF-8 substitutes a replacement character and carries
 * on.
 */
#include "base/Unicode.h"

#include <cstdint>

namespace {

constexpr uint32_t ReplacementCharacter = 0xFFFD;

bool IsHighSurrogate(uint32_t c) { return c >= 0xD800 && c < 0xDC00; }
bool IsLowSurrogate(uint32_t c) { return c >= 0xDC00 && c < 0xE000; }

// Expects a code point that is no surrogate and at most 0x10FFFF; nothing is checked here. The
// lead byte takes the top bits and the later bytes six bits each: 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | cp >> 6));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | cp >> 12));
        out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | cp >> 18));
        out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

bool Utf8ToUtf16(const std::string& utf8, std::u16string& out, size_t& badOffset) {
    // Smallest code point that needs 0 to 3 extra bytes. It exposes overlong forms: C0 80 decodes
    // to 0, below the 0x80 that one extra byte requires.
    static const uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
    out.clear();
    for (size_t i = 0; i < utf8.size();) {
        badOffset = i;
        const uint8_t c = static_cast<uint8_t>(utf8[i]);
        uint32_t cp;
        size_t extra;
        if (c < 0x80) {
            cp = c;
            extra = 0;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else {
            return false;
        }
        // Must come before the loop below, which reads extra bytes past i without a bounds check
        // of its own.
        if (utf8.size() - i <= extra) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const uint8_t d = static_cast<uint8_t>(utf8[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = cp << 6 | (d & 0x3F);
        }
        if (cp < smallest[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        // Example: 0x1F600 less 0x10000 is 0xF600, which splits into D83D and DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += extra + 1;
    }
    return true;
}

std::string Utf16ToUtf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = text[i];
        // A high surrogate without a low one after it uses up only itself, so the next unit is
        // still read in its own right.
        if (IsHighSurrogate(cp) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]))
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
        else if (IsHighSurrogate(cp) || IsLowSurrogate(cp))
            cp = ReplacementCharacter;
        AppendUtf8(out, cp);
    }
    return out;
}
