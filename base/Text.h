// Small text operations on names and paths, the Windows way: "\" separates
// the parts of a path ("/" and ":" end a name too where it says so). Paths
// are byte strings (UTF-8 on Windows; no byte of a multi-byte character can
// be taken for a separator). Platform-free.
#pragma once

#include <cstdint>
#include <string>

// The text with ASCII capitals turned into small letters, or the other way.
std::string AsciiLower(std::string text);
std::string AsciiUpper(std::string text);
// Equal without regard to ASCII case.
bool SameTextAscii(const std::string& a, const std::string& b);

// The file-name part of a path: everything after its last "\", "/" or ":".
std::string FileNamePart(const std::string& path);
// The directory part: everything up to and including the last "\"; empty
// when there is none.
std::string DirectoryPart(const std::string& path);
// The extension of a file name: from its last dot, the dot included; empty
// when the name has no dot.
std::string FileExtension(const std::string& fileName);

bool EndsWithBackslash(const std::string& path);
// Whether text ends with tail, byte for byte.
bool EndsWith(const std::string& text, const std::string& tail);
// The text without the blanks, tabs and carriage returns at either end.
std::string TrimBlanks(const std::string& text);

// A byte count as people read it, in units of 1,024: "900 bytes", "12.5 KB",
// "6.0 MB", "1.2 GB".
std::string FormatByteSize(uint64_t bytes);
// A byte count in full, with thousands separated by commas: "12,582,912 bytes".
std::string FormatByteCount(uint64_t bytes);
// The path without one trailing "\".
std::string WithoutTrailingBackslash(std::string path);

// number * numerator / denominator with a 64-bit intermediate, rounded to the
// nearest integer (halves away from zero); -1 when denominator is 0 or the
// result does not fit in 32 bits. The arithmetic of the system's MulDiv,
// available on every platform.
int32_t MulDivRound(int32_t number, int32_t numerator, int32_t denominator);
