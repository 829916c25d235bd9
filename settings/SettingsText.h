// Text rules of the settings: how a setting's text reads as an integer, and
// the small name operations that the settings and the per-file rules share.
// Platform-free.
#pragma once

#include <cstdint>
#include <string>

// Reads text as a 32-bit integer: decimal digits; or hexadecimal digits after
// "$", or after "0x"/"0X" when the text is longer than two characters; each
// form may carry one leading "+" or "-". Decimal values must lie within the
// signed 32-bit range; hexadecimal ones may use all 32 bits and are taken as
// their two's-complement value. Returns false for an empty or malformed text
// and leaves value alone.
bool TryParseSettingInteger(const std::string& text, int32_t& value);

// The same, giving defaultValue where the text does not read.
int32_t ParseSettingInteger(const std::string& text, int32_t defaultValue);

// The text with ASCII capitals A to Z turned into lower case (other bytes,
// also those above 0x7F, stay as they are).
std::string AsciiLower(std::string text);
std::string AsciiUpper(std::string text);

// The file-name part of a path: everything after its last "\", "/" or ":".
std::string FileNamePart(const std::string& path);

// The name up to (not including) its first ".exe", found without regard to
// case; empty when the name holds no ".exe". "Movie.EXE" gives "Movie",
// "movie.bin" gives "".
std::string NameUpToExe(const std::string& fileName);

// The extension of a file name: from its last dot, the dot included; empty
// when the name has no dot.
std::string FileExtension(const std::string& fileName);
