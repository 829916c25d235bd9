// Text rules of the settings: how a setting's text reads as an integer, and
// the executable's name as the settings use it. The name and path operations
// they share with the rest of the engine are in base/Text.h, included here.
// Platform-free.
#pragma once

#include <cstdint>
#include <string>

#include "base/Text.h"

// Reads text as a 32-bit integer: decimal digits; or hexadecimal digits after
// "$", or after "0x"/"0X" when the text is longer than two characters; each
// form may carry one leading "+" or "-". Decimal values must lie within the
// signed 32-bit range; hexadecimal ones may use all 32 bits and are taken as
// their two's-complement value. Returns false for an empty or malformed text
// and leaves value alone.
bool TryParseSettingInteger(const std::string& text, int32_t& value);

// The same, giving defaultValue where the text does not read.
int32_t ParseSettingInteger(const std::string& text, int32_t defaultValue);

// The name up to (not including) its first ".exe", found without regard to
// case; empty when the name holds no ".exe". "Movie.EXE" gives "Movie",
// "movie.bin" gives "".
std::string NameUpToExe(const std::string& fileName);


