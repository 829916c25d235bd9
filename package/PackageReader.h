// Finding a session by name in a package: the walk from trailer to trailer,
// with the optional byte-wise backward scan for a trailer that is followed
// by other appended bytes. The extractor's first step; platform-free.
#pragma once

#include <cstdint>
#include <string>

#include "package/FileAccess.h"
#include "package/PackageFormat.h"

// Where a session's trailer was found, and the trailer itself.
struct FoundSession {
    int64_t TrailerOffset = 0;
    SessionTrailer Trailer{};
};

// Looks for the session named sessionName (exact, case-sensitive), starting
// with the 220 bytes that end at the end of the file. Returns false when no
// valid trailer with that name is reached. Throws "Stream read error" when
// the file is shorter than one trailer.
//
// The walk only ever moves towards the start of the file: a trailer whose
// DataStart lies after the trailer itself ends the search (not found).
bool FindSession(InputFile& source, const std::string& sessionName, bool scanBackwards, FoundSession& found);

// The valid trailer in the 220 bytes that start at windowStart or, when
// scanning, the highest one below them (as the search above looks); false
// when there is none. For tools that walk every session.
bool FindTrailer(InputFile& source, int64_t windowStart, bool scanBackwards, FoundSession& found);
