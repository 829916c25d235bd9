/*
 * Cuts, compares and formats byte strings and scales integers, keeping no state between calls. The
 * cutting functions search for a separator, dot or blank and turn a failed search into the whole
 * input or an empty string. Case folding goes through the per-character functions of AsciiText.h,
 * so no locale can change a result.
 */
#include "base/Text.h"

#include <cstdint>

#include "base/AsciiText.h"

std::string AsciiLower(std::string text) {
    for (char& c : text) c = AsciiLowerChar(c);
    return text;
}

std::string AsciiUpper(std::string text) {
    for (char& c : text) c = AsciiUpperChar(c);
    return text;
}

// The sizes are compared first, so SameAsciiPrefix never reads past the shorter text.
bool SameTextAscii(const std::string& a, const std::string& b) {
    return a.size() == b.size() && SameAsciiPrefix(a.data(), b.data(), a.size());
}

std::string FileNamePart(const std::string& path) {
    const size_t cut = path.find_last_of("\\/:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Only a backslash cuts here: "C:a.txt" has an empty directory part, though FileNamePart gives
// "a.txt".
std::string DirectoryPart(const std::string& path) {
    const size_t cut = path.find_last_of('\\');
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string FileExtension(const std::string& fileName) {
    const size_t dot = fileName.rfind('.');
    return dot == std::string::npos ? std::string() : fileName.substr(dot);
}

bool EndsWithBackslash(const std::string& path) { return !path.empty() && path.back() == '\\'; }

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string TrimBlanks(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::string WithoutTrailingBackslash(std::string path) {
    if (EndsWithBackslash(path)) path.pop_back();
    return path;
}

int32_t MulDivRound(int32_t number, int32_t numerator, int32_t denominator) {
    if (denominator == 0) return -1;
    // In 64 bits the product of two 32-bit values fits, and so does the negated divisor when
    // denominator is INT32_MIN.
    int64_t product = static_cast<int64_t>(number) * numerator;
    int64_t divisor = denominator;
    if (divisor < 0) {
        divisor = -divisor;
        product = -product;
    }
    // Round half away from zero: move the product by half the divisor toward
    // its own sign, then let the division truncate.
    const int64_t half = divisor / 2;
    const int64_t result = (product >= 0 ? product + half : product - half) / divisor;
    if (result > INT32_MAX || result < -INT32_MAX) return -1;
    return static_cast<int32_t>(result);
}

std::string FormatByteCount(uint64_t bytes) {
    std::string digits = std::to_string(bytes);
    // Works from the right, so an inserted comma never shifts a position still to come: 12582912
    // becomes 12582,912, then 12,582,912.
    for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits + (bytes == 1 ? " byte" : " bytes");
}

std::string FormatByteSize(uint64_t bytes) {
    static const char* const Units[] = {"KB", "MB", "GB", "TB", "PB"};
    if (bytes < 1024) return FormatByteCount(bytes);
    // Tenths of the unit, rounded down, so that a size never reads larger
    // than it is.
    int unit = 0;
    uint64_t scale = 1024;
    while (unit + 1 < 5 && bytes / scale >= 1024) {
        scale *= 1024;
        ++unit;
    }
    // Dividing before multiplying by 10 keeps large counts from overflowing. 12800 bytes give
    // 12800 / 1 * 10 / 1024 = 125, shown as "12.5 KB".
    const uint64_t tenths = bytes / (scale / 1024) * 10 / 1024;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + Units[unit];
}
