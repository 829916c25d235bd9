#include "package/PackageReader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace {

// The scan reads the file backwards in blocks. The first block is small, so
// that a trailer just below the starting window costs little; each further
// block doubles, up to the largest.
constexpr size_t FirstScanBlock = 4096;
constexpr size_t LargestScanBlock = 1 << 20;

constexpr size_t EndMagicOffset = offsetof(SessionTrailer, EndMagic);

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

// The bytes of the scan's blocks, allocated on the first scan and kept for
// the rest of the search.
class ScanBuffer {
public:
    uint8_t* Get() {
        if (!bytes_) bytes_.reset(new uint8_t[LargestScanBlock + TrailerSize]);
        return bytes_.get();
    }

private:
    std::unique_ptr<uint8_t[]> bytes_;
};

bool IsTrailerWindow(const uint8_t* window) {
    return LoadU32(window) == PackageMagic &&
           LoadU32(window + offsetof(SessionTrailer, Checksum)) == PackageChecksum(window, TrailerChecksumRange);
}

// Whether EndMagic starts at one of the places at-1 .. at+62 (the bytes
// at .. at+63 are read). The 64 bytes are taken as 32 pairs at even
// distances from at: an EndMagic at an even distance shows its first pair
// (0D BF), one at an odd distance its middle pair (BF F9). The compiler's
// vector types test eight pairs at a time (SIMD where the target has it,
// plain code elsewhere).
constexpr size_t EndMagicProbe = 64;
typedef uint16_t Pairs8 __attribute__((vector_size(16)));

bool MayHoldEndMagic(const uint8_t* at) {
    const Pairs8 firstPair = Pairs8{} + static_cast<uint16_t>(PackageEndMagic & 0xFFFF);
    const Pairs8 middlePair = Pairs8{} + static_cast<uint16_t>((PackageEndMagic >> 8) & 0xFFFF);
    Pairs8 found = {};
    for (size_t i = 0; i < EndMagicProbe; i += sizeof(Pairs8)) {
        Pairs8 pairs;
        std::memcpy(&pairs, at + i, sizeof pairs);
        found |= reinterpret_cast<Pairs8>((pairs == firstPair) | (pairs == middlePair));
    }
    uint64_t halves[2];
    std::memcpy(halves, &found, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

// Scans the windows that start at top, top-1, ... down to lowest for the
// highest valid trailer. Only windows whose two magics match are checksummed.
int64_t ScanDown(InputFile& source, int64_t top, int64_t lowest, SessionTrailer& trailer, ScanBuffer& buffer) {
    uint8_t* const base = buffer.Get();
    size_t windows = FirstScanBlock;
    int64_t hi = top;
    while (hi >= lowest) {
        int64_t lo = std::max(lowest, hi - static_cast<int64_t>(windows) + 1);
        size_t span = static_cast<size_t>(hi - lo) + TrailerSize;
        if (!source.Seek(lo) || source.Read(base, span) != span) StreamReadError();

        // Only windows whose EndMagic is in place are examined further; most
        // runs of 64 places are ruled out at once.
        int64_t best = -1;
        const size_t lastEnd = span - 4;  // the highest place of EndMagic
        size_t at = EndMagicOffset;
        auto examine = [&](size_t from, size_t to) {
            for (size_t place = from; place < to; ++place) {
                const uint8_t* window = base + place - EndMagicOffset;
                if (LoadU32(base + place) == PackageEndMagic && IsTrailerWindow(window))
                    best = std::max(best, lo + static_cast<int64_t>(place - EndMagicOffset));
            }
        };
        for (; at + EndMagicProbe <= span; at += EndMagicProbe)
            if (MayHoldEndMagic(base + at)) examine(std::max(at - 1, EndMagicOffset), std::min(at + EndMagicProbe - 1, lastEnd + 1));
        examine(at == EndMagicOffset ? at : at - 1, lastEnd + 1);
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
int64_t FindValidTrailer(InputFile& source, int64_t start, bool scan, SessionTrailer& trailer, ScanBuffer& buffer) {
    if (ReadTrailerAt(source, start, trailer)) return start;
    if (!scan) return -1;
    // The scan stops after the first window that ends at offset 2048 or
    // earlier; a starting window that already does is the only one tested.
    const int64_t lowest = ScanLowestWindowEnd - static_cast<int64_t>(TrailerSize);
    if (start <= lowest) return -1;
    return ScanDown(source, start - 1, lowest, trailer, buffer);
}

}  // namespace

bool FindSession(InputFile& source, const std::string& sessionName, bool scanBackwards, FoundSession& found) {
    int64_t windowStart = source.Size() - static_cast<int64_t>(TrailerSize);
    if (windowStart < 0) StreamReadError();
    ScanBuffer buffer;
    for (;;) {
        int64_t at = FindValidTrailer(source, windowStart, scanBackwards, found.Trailer, buffer);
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

bool FindTrailer(InputFile& source, int64_t windowStart, bool scanBackwards, FoundSession& found) {
    if (windowStart < 0) return false;
    ScanBuffer buffer;
    const int64_t at = FindValidTrailer(source, windowStart, scanBackwards, found.Trailer, buffer);
    if (at < 0) return false;
    found.TrailerOffset = at;
    return true;
}
