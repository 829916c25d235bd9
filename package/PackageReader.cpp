#include "package/PackageReader.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

// The scan reads the file backwards in blocks. The first block is small, so
// that a trailer just below the starting window costs little; each further
// block doubles, up to the largest.
constexpr size_t FirstScanBlock = 4096;
constexpr size_t LargestScanBlock = 1 << 20;

constexpr size_t EndMagicOffset = offsetof(SessionTrailer, EndMagic);
constexpr uint8_t EndMagicFirstByte = static_cast<uint8_t>(PackageEndMagic & 0xFF);

[[noreturn]] void StreamReadError() { throw std::runtime_error("Stream read error"); }

bool ReadTrailerAt(InputFile& source, int64_t start, SessionTrailer& trailer) {
    if (!source.Seek(start) || source.Read(&trailer, TrailerSize) != TrailerSize) StreamReadError();
    return IsValidTrailer(trailer);
}

uint32_t LoadU32(const uint8_t* p) {
    uint32_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// Scans the windows that start at top, top-1, ... down to lowest for the
// highest valid trailer. Only windows whose two magics match are checksummed.
int64_t ScanDown(InputFile& source, int64_t top, int64_t lowest, SessionTrailer& trailer) {
    std::vector<uint8_t> block;
    size_t windows = FirstScanBlock;
    int64_t hi = top;
    while (hi >= lowest) {
        int64_t lo = std::max(lowest, hi - static_cast<int64_t>(windows) + 1);
        size_t span = static_cast<size_t>(hi - lo) + TrailerSize;
        block.resize(span);
        if (!source.Seek(lo) || source.Read(block.data(), span) != span) StreamReadError();

        // Candidates are the places of EndMagic's first byte; memchr finds
        // them far faster than a test at every position.
        int64_t best = -1;
        const uint8_t* base = block.data();
        const uint8_t* from = base + EndMagicOffset;
        const uint8_t* end = base + span - (TrailerSize - EndMagicOffset) + 1;
        while (from < end) {
            const uint8_t* hit = static_cast<const uint8_t*>(std::memchr(from, EndMagicFirstByte, end - from));
            if (!hit) break;
            const uint8_t* window = hit - EndMagicOffset;
            if (LoadU32(hit) == PackageEndMagic && LoadU32(window) == PackageMagic &&
                LoadU32(window + offsetof(SessionTrailer, Checksum)) == PackageChecksum(window, TrailerChecksumRange)) {
                best = lo + (window - base);  // later hits are higher windows
            }
            from = hit + 1;
        }
        if (best >= 0) {
            std::memcpy(&trailer, base + (best - lo), TrailerSize);
            return best;
        }
        hi = lo - 1;
        windows = std::min(windows * 2, LargestScanBlock);
    }
    return -1;
}

// The valid trailer in the window that starts at start or, when scanning,
// in the highest window below it; -1 when there is none.
int64_t FindValidTrailer(InputFile& source, int64_t start, bool scan, SessionTrailer& trailer) {
    if (ReadTrailerAt(source, start, trailer)) return start;
    if (!scan) return -1;
    // The scan stops after the first window that ends at offset 2048 or
    // earlier; a starting window that already does is the only one tested.
    const int64_t lowest = ScanLowestWindowEnd - static_cast<int64_t>(TrailerSize);
    if (start <= lowest) return -1;
    return ScanDown(source, start - 1, lowest, trailer);
}

}  // namespace

bool FindSession(InputFile& source, const std::string& sessionName, bool scanBackwards, FoundSession& found) {
    int64_t windowStart = source.Size() - static_cast<int64_t>(TrailerSize);
    if (windowStart < 0) StreamReadError();
    for (;;) {
        int64_t at = FindValidTrailer(source, windowStart, scanBackwards, found.Trailer);
        if (at < 0) return false;
        if (FieldText(found.Trailer.SessionName) == sessionName) {
            found.TrailerOffset = at;
            return true;
        }
        // The previous session's trailer ends where this session's data
        // starts. Data that starts after its own trailer is not a session;
        // following it would never end.
        int64_t previousEnd = found.Trailer.DataStart;
        if (previousEnd > at) return false;
        windowStart = previousEnd - static_cast<int64_t>(TrailerSize);
        if (windowStart < 0) return false;
    }
}
