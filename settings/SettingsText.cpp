/*
 * Reads setting texts as 32-bit integers and cuts an executable's name at its extension. A number
 * is taken apart from the left: sign, then base prefix, then digits, which are gathered as an
 * unsigned 64-bit magnitude and only at the end given their sign. The caller's value is written
 * only after the whole text has been accepted.
 */
#include "settings/SettingsText.h"

#include "base/Text.h"

namespace {

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Accumulates digits of the given base into magnitude; false when a
// character is not a digit, there are none, or the magnitude passes limit.
bool ReadMagnitude(const std::string& text, size_t pos, unsigned base, uint64_t limit, uint64_t& magnitude)
{
    if (pos >= text.size()) return false;
    magnitude = 0;
    for (; pos < text.size(); ++pos) {
        const int digit = base == 16 ? HexDigitValue(text[pos])
                                     : (text[pos] >= '0' && text[pos] <= '9' ? text[pos] - '0' : -1);
        if (digit < 0) return false;
        magnitude = magnitude * base + static_cast<unsigned>(digit);
        // Checking after each digit keeps the magnitude within 32 bits before the next
        // multiplication, so the 64-bit sum cannot wrap however long the text is.
        if (magnitude > limit) return false;
    }
    return true;
}

}  // namespace

bool TryParseSettingInteger(const std::string& text, int32_t& value)
{
    size_t pos = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        pos = 1;
    }

    unsigned base = 10;
    if (pos < text.size() && text[pos] == '$') {
        base = 16;
        pos += 1;
    } else if (text.size() > pos + 2 && text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
        base = 16;
        pos += 2;
    }

    uint64_t magnitude = 0;
    if (base == 16) {
        if (!ReadMagnitude(text, pos, 16, 0xFFFFFFFFull, magnitude)) return false;
        uint32_t bits = static_cast<uint32_t>(magnitude);
        // Unsigned negation gives the two's-complement pattern: "-$1" becomes 0xFFFFFFFF, which
        // reads as -1.
        if (negative) bits = 0u - bits;
        value = static_cast<int32_t>(bits);
        return true;
    }

    // The negative side reaches one further, so "-2147483648" reads while "2147483648" does not.
    const uint64_t limit = negative ? 0x80000000ull : 0x7FFFFFFFull;
    if (!ReadMagnitude(text, pos, 10, limit, magnitude)) return false;
    value = negative ? static_cast<int32_t>(0u - static_cast<uint32_t>(magnitude)) : static_cast<int32_t>(magnitude);
    return true;
}

int32_t ParseSettingInteger(const std::string& text, int32_t defaultValue)
{
    int32_t value = defaultValue;
    return TryParseSettingInteger(text, value) ? value : defaultValue;
}

std::string NameUpToExe(const std::string& fileName)
{
    // The search runs on a lowered copy, but the cut is made in the original, which keeps its
    // case.
    const size_t at = AsciiLower(fileName).find(".exe");
    return at == std::string::npos ? std::string() : fileName.substr(0, at);
}
