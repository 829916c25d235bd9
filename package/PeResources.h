// Branding a copy of the engine executable: its main icon and its version
// information, edited in the resource section of the PE file before a
// package is appended. Platform-free, so that the native packaging tool and
// tumblet-pack.exe write the same bytes; also the reading side the tools and
// the tests use (the version numbers and strings, the icon group, the
// signature after a package, the PE checksum).
//
// Everything works on the executable's bytes in memory: an engine is a few
// hundred kilobytes. Failures throw std::runtime_error with a message that
// names the problem.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "package/ResourceNames.h"

// One image of an .ico file: its directory entry as the icon group resource
// holds it, and the image bytes (a DIB or a PNG).
struct IconImage {
    uint8_t Width = 0;   // 0 stands for 256
    uint8_t Height = 0;  // 0 stands for 256
    uint8_t ColorCount = 0;
    uint16_t Planes = 0;
    uint16_t BitCount = 0;
    std::string Bytes;
    bool IsPng = false;
};

// Reads an .ico file. Throws "Not a valid icon file: <reason>" for anything
// else: a wrong header, no images, an image outside the file, an image that
// is neither a bitmap nor a PNG.
std::vector<IconImage> ParseIconFile(const std::string& bytes);

// The keys a version resource's strings may take.
const std::vector<std::string>& VersionStringKeys();

// "1.2.3.4" (one to four numbers of 0 to 65535, more text after a blank
// allowed) as the two 32-bit halves of a fixed version; false otherwise.
bool ParseDottedVersion(const std::string& text, uint32_t& ms, uint32_t& ls);

struct Branding {
    std::vector<IconImage> Icon;  // empty: the icon stays
    // Key and UTF-8 value, in the order given; a later value for a key wins.
    std::vector<std::pair<std::string, std::string>> VersionStrings;
};

// Returns a copy of the executable with the main icon group and the version
// strings replaced. Every other resource keeps its bytes; the resource
// section and the sections after it (only base relocations may follow) are
// laid out again, the image size, the data directories, a COFF symbol table
// and the header checksum are brought up to date. An Authenticode signature
// of the input is dropped (it would no longer match). An executable that
// carries other data after its sections (a package, say) is refused.
std::string BrandExecutable(const std::string& exe, const Branding& branding);

// The standard PE checksum of the whole file (the header's CheckSum field
// taken as zero), as the system's image-help library computes it.
uint32_t PeChecksum(const std::string& file);

// The same, over a file given in pieces (a packaged movie is too big to hold
// at once): 16-bit little-endian words added with end-around carry, then the
// file's length added.
class PeChecksumAccumulator {
public:
    explicit PeChecksumAccumulator(size_t checksumAt) : skipAt_(checksumAt ? checksumAt : SIZE_MAX - 4) {}
    void Add(const void* data, size_t count);
    uint32_t Finish() const;

private:
    size_t skipAt_;
    uint64_t position_ = 0;
    uint64_t sum_ = 0;
};
// Offset of the CheckSum field; 0 when the bytes are not a PE file.
size_t PeChecksumOffset(const std::string& headers);

// What the tools and the tests read back from an executable.
struct PeSummary {
    bool HasVersion = false;
    uint32_t FileVersionMS = 0, FileVersionLS = 0;
    uint32_t ProductVersionMS = 0, ProductVersionLS = 0;
    std::map<std::string, std::string> Strings;  // UTF-8 values of the first string table
    std::vector<IconImage> MainIcon;             // the images of the MAINICON group
    uint32_t SecurityOffset = 0, SecuritySize = 0;  // the signature's certificate table
    uint64_t ImageEnd = 0;  // end of the last section's raw data (and a COFF symbol table)
    uint32_t Checksum = 0;  // the header's CheckSum field
    // Every resource's bytes by "type/name/language" (numbers in decimal).
    std::map<std::string, std::string> Resources;
};

// Reads the headers and the resources of an executable; prefix holds at
// least the bytes up to ImageEnd (more may follow). Throws when the bytes are
// not a PE file.
PeSummary ReadPeSummary(const std::string& prefix);

// Where the executable ends: its last section, or the COFF symbol table
// after it, whose length comes through readU32 (the 32-bit value at a file
// offset). This many bytes are what ReadPeSummary needs. 0 when the headers
// (the first 4 KiB are enough) are not a PE file's.
uint64_t PeImageEnd(const std::string& headers, const std::function<bool(uint64_t offset, uint32_t& value)>& readU32);

// "1.2.3.4" from a fixed version's halves.
std::string DottedVersion(uint32_t ms, uint32_t ls);
