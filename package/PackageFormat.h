// The byte format of a package: sessions of file records closed by a
// trailer, appended to a copy of the engine executable. All integers are
// little-endian; all strings are single-byte, length-prefixed (the first byte
// of the field holds the length; bytes after the last character are not
// significant but belong to the range the checksum covers).
//
// Platform-free: shared by the extractor, the packaging tool and the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The targets (x86 and x86-64, Windows and Linux) are little-endian, so the
// packed structs below are the bytes on disk.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "The package layouts assume a little-endian target"
#endif

constexpr uint32_t PackageMagic = 0x6A4A61A3;     // bytes A3 61 4A 6A
constexpr uint32_t PackageEndMagic = 0x8CF9BF0D;  // bytes 0D BF F9 8C

// Files of more than this many bytes are stored as one zlib stream; files of
// this size or less are stored as they are.
constexpr uint32_t RawSizeLimit = 108;

// The extractor copies file data in chunks of this size.
constexpr uint32_t ExtractChunkSize = 65536;

// Offsets and sizes are used as signed 32-bit values when seeking, so a
// package and every file in it stay below 2^31 bytes.
constexpr uint64_t MaxPackageBytes = 0x80000000u;

constexpr size_t MaxNameLength = 255;         // FileName, TargetDir, SubDir
constexpr size_t MaxSessionNameLength = 63;   // SessionName, Description

// The trailer window of the backward scan never starts below this offset: the
// scan stops at the first window that ends at file offset 2048 or earlier.
constexpr int64_t ScanLowestWindowEnd = 2048;

#pragma pack(push, 1)

// A length-prefixed string field of N bytes: a length byte and N-1 bytes.
template <size_t N>
struct PackedString {
    uint8_t Length;
    char Text[N - 1];
};

struct SessionTrailer {
    uint32_t Magic;             // PackageMagic
    uint32_t DataStart;         // file offset of the session's first FileRecord
    uint32_t DataSize;          // bytes from DataStart to this trailer (not read)
    uint32_t FileCount;
    uint32_t Reserved1;         // 0, not read
    uint32_t TotalSize;         // sum of Size over the session's files
    PackedString<64> Description;  // free text (not read)
    PackedString<64> SessionName;  // compared exactly, case-sensitive
    uint8_t Reserved2[60];      // not read
    uint32_t Checksum;          // PackageChecksum of bytes 0 to 211
    uint32_t EndMagic;          // PackageEndMagic
};

struct FileRecord {
    uint32_t Magic;              // PackageMagic
    PackedString<256> FileName;  // the file's name without directory
    PackedString<256> TargetDir; // where the packaging tool found the file
    PackedString<256> SubDir;    // passed on untouched; the engine interprets it
    uint32_t Size;               // the file's size after extraction
    uint32_t StoredSize;         // data bytes that follow the record
    uint64_t FileTime;           // last-write time, a Windows FILETIME
    uint32_t Checksum;           // PackageChecksum of bytes 0 to 787
    uint32_t EndMagic;           // PackageEndMagic
};

#pragma pack(pop)

static_assert(offsetof(SessionTrailer, Magic) == 0, "trailer layout");
static_assert(offsetof(SessionTrailer, DataStart) == 4, "trailer layout");
static_assert(offsetof(SessionTrailer, DataSize) == 8, "trailer layout");
static_assert(offsetof(SessionTrailer, FileCount) == 12, "trailer layout");
static_assert(offsetof(SessionTrailer, Reserved1) == 16, "trailer layout");
static_assert(offsetof(SessionTrailer, TotalSize) == 20, "trailer layout");
static_assert(offsetof(SessionTrailer, Description) == 24, "trailer layout");
static_assert(offsetof(SessionTrailer, SessionName) == 88, "trailer layout");
static_assert(offsetof(SessionTrailer, Reserved2) == 152, "trailer layout");
static_assert(offsetof(SessionTrailer, Checksum) == 212, "trailer layout");
static_assert(offsetof(SessionTrailer, EndMagic) == 216, "trailer layout");
static_assert(sizeof(SessionTrailer) == 220, "trailer size");

static_assert(offsetof(FileRecord, Magic) == 0, "record layout");
static_assert(offsetof(FileRecord, FileName) == 4, "record layout");
static_assert(offsetof(FileRecord, TargetDir) == 260, "record layout");
static_assert(offsetof(FileRecord, SubDir) == 516, "record layout");
static_assert(offsetof(FileRecord, Size) == 772, "record layout");
static_assert(offsetof(FileRecord, StoredSize) == 776, "record layout");
static_assert(offsetof(FileRecord, FileTime) == 780, "record layout");
static_assert(offsetof(FileRecord, Checksum) == 788, "record layout");
static_assert(offsetof(FileRecord, EndMagic) == 792, "record layout");
static_assert(sizeof(FileRecord) == 796, "record size");

constexpr size_t TrailerSize = sizeof(SessionTrailer);
constexpr size_t RecordSize = sizeof(FileRecord);
constexpr size_t TrailerChecksumRange = offsetof(SessionTrailer, Checksum);
constexpr size_t RecordChecksumRange = offsetof(FileRecord, Checksum);

// h := h * 3 + b over the bytes, modulo 2^32.
uint32_t PackageChecksum(const void* data, size_t length);

// Magics and checksum of a trailer or a record in its on-disk bytes.
bool IsValidTrailer(const SessionTrailer& trailer);
bool IsValidRecord(const FileRecord& record);

// Reads a length-prefixed field; a length byte beyond the field is cut to it.
template <size_t N>
std::string FieldText(const PackedString<N>& field) {
    size_t length = field.Length < N - 1 ? field.Length : N - 1;
    return std::string(field.Text, length);
}

// Stores text in a length-prefixed field, zero-filling the rest. Returns
// false (and leaves the field empty) when the text does not fit.
template <size_t N>
bool SetFieldText(PackedString<N>& field, const std::string& text) {
    field = PackedString<N>{};
    if (text.size() > N - 1) return false;
    field.Length = static_cast<uint8_t>(text.size());
    text.copy(field.Text, text.size());
    return true;
}

// Sets the checksum of a filled-in trailer or record.
void SealTrailer(SessionTrailer& trailer);
void SealRecord(FileRecord& record);

// A record's FileName must be a bare name: not empty, not "." or "..", and
// without '\', '/' or ':' (a drive or stream colon). Anything else would put
// the file outside the directory it is meant for. Nor may it hold a NUL byte,
// which would end the name early and write a file under another name.
bool IsBareFileName(const std::string& name);

// Sub-directory texts and satellites as the engine reads them.
// A file "<name>.vtools.ini" makes the satellite directory <name>; a SubDir
// that begins with "VTOOL." names a satellite, not a directory; the SubDir
// "." is the destination itself.
constexpr const char* SatelliteIniSuffix = ".vtools.ini";
constexpr size_t SatelliteIniSuffixLength = 11;
// The name such a file takes in its satellite directory.
constexpr const char* SatelliteIniName = "vtools.ini";
constexpr const char* SatelliteTag = "VTOOL.";
constexpr const char* SameDirSubDir = ".";

bool HasSatelliteTag(const std::string& subDir);
// Windows drops trailing dots and blanks of a name, so ".. " is ".." too: a
// step up to the parent directory.
bool IsParentStep(const std::string& step);
// A SubDir names a directory below the destination, which it is appended
// to. '\' and '/' both separate its steps. A leading separator, '/' and
// "." or ".." steps that stay inside the destination ("\media",
// "media/sounds", "a\..\b") are resolved to the directory they name,
// spelled with '\'; a text that would leave the destination (a ".." step
// above it, a colon for a drive or a stream) is refused: false. A text
// without such steps is kept as it stands. A text that resolves to the
// destination itself becomes ".". subDir must not be empty.
bool ResolveSubDir(const std::string& subDir, std::string& inside);
// Whether a lowered file name is "<name>.vtools.ini" with a name before the
// suffix.
bool IsSatelliteIni(const std::string& loweredName);

// Whether Windows takes the name for a device: CON, PRN, AUX, NUL, COM1 to
// COM9 or LPT1 to LPT9, in any case, alone or with any extension, also with
// spaces or dots before the extension or at the end ("con.txt", "Lpt1",
// "con .txt", "aux."). A file of that name would be written into the device.
bool IsReservedDeviceName(const std::string& name);
// The first part of a path (split at '\\' and '/') that is a reserved device
// name; empty when there is none.
std::string ReservedDevicePart(const std::string& path);

