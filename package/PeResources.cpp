/*
 * Reads and rewrites the resources of a Windows executable held in memory as a string: it can
 * replace the main icon, set version strings and summarise what is stored. ReadHeaders decodes and
 * checks the headers once, and the other helpers take the resulting offsets together with the same
 * bytes. When branding, ReadResources flattens the tree into a list, the icon and version edits
 * change that list, and WriteResources lays it out again. The sections behind it are then moved
 * and the header fields patched. The checksum must come last, since it covers the finished file. A
 * failed check throws std::runtime_error through Fail.
 */
#include "package/PeResources.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "base/Unicode.h"

namespace {

// PeChecksumOffset and PeImageEnd catch this exception type to turn a file that is not PE into 0,
// so an unrelated type thrown here would escape them.
[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

// Resource types of the system.
constexpr uint16_t TypeIcon = 3;
// A group icon is only a directory: its entries name the TypeIcon resources that hold the pixels,
// so the two types have to be changed together.
constexpr uint16_t TypeGroupIcon = 14;
constexpr uint16_t TypeVersion = 16;
constexpr uint16_t VersionResourceId = 1;
// Used when the executable has no main icon or version resource to take a language from. It
// matches the "040904B0" string table that NewVersionInfo makes.
constexpr uint16_t DefaultLanguage = 0x0409;
// Bounds the list that ReadResources builds, because directories may share subdirectories and a
// small file could then name a huge number of resources.
constexpr size_t MaxResources = 65536;

// Data directory slots.
constexpr unsigned DirResource = 2;
// Unlike the other slots, this one holds a file offset and not an RVA, so it must not be looked up
// with SectionOf.
constexpr unsigned DirSecurity = 4;
constexpr unsigned DirBaseReloc = 5;

constexpr size_t SectionHeaderSize = 40;
constexpr uint32_t SectionDiscardable = 0x02000000;
constexpr uint32_t FixedInfoSignature = 0xFEEF04BD;

// Reads little-endian. The bytes pass through uint8_t because a plain char may be signed, and 0x80
// would then extend its sign over the high bits.
uint16_t Get16(const std::string& b, size_t at) {
    if (at + 2 > b.size()) Fail("Not a PE file: it ends inside its headers");
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}
uint32_t Get32(const std::string& b, size_t at) { return Get16(b, at) | static_cast<uint32_t>(Get16(b, at + 2)) << 16; }
// Does not check the range: the caller must already know that both bytes exist, for instance from
// having read the same field.
void Put16(std::string& b, size_t at, uint16_t v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
}
void Put32(std::string& b, size_t at, uint32_t v) {
    Put16(b, at, static_cast<uint16_t>(v));
    Put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}
void Append16(std::string& b, uint16_t v) { b.append({static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}); }
void Append32(std::string& b, uint32_t v) {
    Append16(b, static_cast<uint16_t>(v));
    Append16(b, static_cast<uint16_t>(v >> 16));
}
// Rounds up by integer division, so alignment must not be zero. 0x1234 with 0x200 gives 0x1400,
// and an exact multiple stays as it is.
uint32_t AlignUp(uint32_t value, uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }
void PadTo(std::string& b, size_t alignment) {
    while (b.size() % alignment) b.push_back('\0');
}

// ---- UTF-8 and UTF-16 ----

std::u16string Utf16(const std::string& utf8, const std::string& what) {
    std::u16string out;
    size_t bad = 0;
    // Both failures name the value through what, so that a user who set several strings can tell
    // which one is wrong. A NUL is refused because stored text ends at its first NUL.
    if (!Utf8ToUtf16(utf8, out, bad)) Fail("Not UTF-8 text: " + what);
    if (out.find(u'\0') != std::u16string::npos) Fail("A NUL character cannot be stored: " + what);
    return out;
}

std::string Utf8(const std::u16string& text) { return Utf16ToUtf8(text); }

// ---- PE headers ----

struct Section {
    size_t HeaderAt;  // offset of its section header
    // VirtualAddress counts from the image base and RawPointer from the start of the file.
    // SectionOf and BytesAt translate from the first to the second.
    uint32_t VirtualSize, VirtualAddress, RawSize, RawPointer, Characteristics;
    std::string Name;
};

// Holds offsets and decoded values, not the bytes. BrandExecutable goes on patching through these
// offsets after it has resized the file behind the headers, while Sections keeps the layout as it
// was read.
struct PeHeaders {
    size_t PeAt = 0;        // "PE\0\0"
    size_t OptionalAt = 0;  // the optional header
    bool Pe32Plus = false;
    uint32_t SectionAlignment = 0, FileAlignment = 0, SizeOfHeaders = 0;
    size_t DirectoriesAt = 0;
    uint32_t DirectoryCount = 0;
    std::vector<Section> Sections;
    size_t SectionTableEnd = 0;

    // A directory takes 8 bytes, the address and then the size, so slot 2 lies 16 bytes after
    // DirectoriesAt.
    size_t DirectoryAt(unsigned index) const { return DirectoriesAt + 8 * index; }
    // This offset and the next two hold for PE32 and PE32+ alike; the two layouts only part for
    // good after these fields, which is why Pe32Plus is not consulted here.
    size_t ChecksumAt() const { return OptionalAt + 64; }
    size_t SizeOfImageAt() const { return OptionalAt + 56; }
    size_t SizeOfInitializedDataAt() const { return OptionalAt + 8; }
    size_t SymbolPointerAt() const { return PeAt + 4 + 8; }
    size_t SymbolCountAt() const { return PeAt + 4 + 12; }
};

// Refuses values that later arithmetic could not take. The bytes may be just the front of a file,
// since no section data is touched, but the section table has to be complete.
PeHeaders ReadHeaders(const std::string& b) {
    PeHeaders h;
    if (b.size() < 64 || b[0] != 'M' || b[1] != 'Z') Fail("Not a PE file: no MZ header");
    h.PeAt = Get32(b, 60);
    // 0x00004550 is "PE" and two zero bytes, read little-endian.
    if (h.PeAt > b.size() || Get32(b, h.PeAt) != 0x00004550) Fail("Not a PE file: no PE signature");
    const uint16_t sectionCount = Get16(b, h.PeAt + 6);
    const uint16_t optionalSize = Get16(b, h.PeAt + 20);
    h.OptionalAt = h.PeAt + 24;
    const uint16_t magic = Get16(b, h.OptionalAt);
    if (magic != 0x10B && magic != 0x20B) Fail("Not a PE file: unknown optional header");
    h.Pe32Plus = magic == 0x20B;
    h.SectionAlignment = Get32(b, h.OptionalAt + 32);
    h.FileAlignment = Get32(b, h.OptionalAt + 36);
    h.SizeOfHeaders = Get32(b, h.OptionalAt + 60);
    // The count sits 16 bytes later in PE32+, because four stack and heap sizes before it grow
    // from 4 to 8 bytes each.
    const size_t countAt = h.OptionalAt + (h.Pe32Plus ? 108 : 92);
    h.DirectoryCount = Get32(b, countAt);
    h.DirectoriesAt = countAt + 4;
    // The directories must end inside the optional header; otherwise patching one would overwrite
    // the section table behind it.
    if (h.DirectoryCount > 16 || h.DirectoriesAt + 8 * h.DirectoryCount > h.OptionalAt + optionalSize)
        Fail("Not a PE file: bad data directories");
    // File alignment: a power of two up to 64 KiB; sections in memory are
    // aligned at least as much.
    auto powerOfTwo = [](uint32_t v) { return v != 0 && (v & (v - 1)) == 0; };
    if (!powerOfTwo(h.FileAlignment) || h.FileAlignment > 0x10000 || !powerOfTwo(h.SectionAlignment) ||
        h.SectionAlignment < h.FileAlignment)
        Fail("Not a PE file: bad alignment");
    // The section table starts where the stated size of the optional header ends, which may be
    // later than the end of the last directory.
    size_t at = h.OptionalAt + optionalSize;
    for (uint16_t i = 0; i < sectionCount; ++i, at += SectionHeaderSize) {
        Section s;
        s.HeaderAt = at;
        if (at + SectionHeaderSize > b.size()) Fail("Not a PE file: it ends inside its headers");
        // A name of exactly eight characters has no NUL, hence the limit of 8.
        s.Name = std::string(b.data() + at, strnlen(b.data() + at, 8));
        s.VirtualSize = Get32(b, at + 8);
        s.VirtualAddress = Get32(b, at + 12);
        s.RawSize = Get32(b, at + 16);
        s.RawPointer = Get32(b, at + 20);
        s.Characteristics = Get32(b, at + 36);
        h.Sections.push_back(s);
    }
    // BrandExecutable writes the header of an added section at this offset.
    h.SectionTableEnd = at;
    return h;
}

// A slot beyond the stored count reads as address 0 and size 0, just like an empty one, so callers
// need only one test.
uint32_t Directory(const std::string& b, const PeHeaders& h, unsigned index, uint32_t* size = nullptr) {
    if (index >= h.DirectoryCount) {
        if (size) *size = 0;
        return 0;
    }
    if (size) *size = Get32(b, h.DirectoryAt(index) + 4);
    return Get32(b, h.DirectoryAt(index));
}

// The end of the file data that the headers account for, computed in 64 bits because pointer plus
// size can exceed 32. With headers of 0x400 and sections at 0x400 and 0xA00 that hold 0x600 and
// 0x200 bytes, it is 0xC00.
uint64_t RawEnd(const PeHeaders& h) {
    uint64_t end = h.SizeOfHeaders;
    for (const Section& s : h.Sections)
        if (s.RawSize) end = std::max<uint64_t>(end, uint64_t{s.RawPointer} + s.RawSize);
    return end;
}

// A COFF symbol table after the sections (the linker's, when the program is
// not stripped): its records of 18 bytes, then a string table that starts
// with its own length. Returns its start, or 0 when there is none.
uint64_t SymbolTableAt(const std::string& b, const PeHeaders& h, uint64_t& symbolsEnd) {
    const uint32_t at = Get32(b, h.SymbolPointerAt());
    // A table that would start inside the sections counts as none, and symbolsEnd is then left
    // untouched.
    if (at == 0 || at < RawEnd(h)) return 0;
    // This is the end of the records and the start of the string table, so callers still have to
    // add the length stored there. A table at 4096 with 10 records gives 4276.
    symbolsEnd = uint64_t{at} + 18ull * Get32(b, h.SymbolCountAt());
    return at;
}

// The section that holds an RVA, or -1.
int SectionOf(const PeHeaders& h, uint32_t rva) {
    for (size_t i = 0; i < h.Sections.size(); ++i) {
        const Section& s = h.Sections[i];
        // File alignment can make the raw size the larger one, and zero-filled memory the virtual
        // size; the larger of the two covers both.
        const uint32_t span = std::max(s.VirtualSize, s.RawSize);
        // Comparing the distance from the start, once the lower bound is known to hold, avoids an
        // overflow in VirtualAddress + span.
        if (rva >= s.VirtualAddress && rva - s.VirtualAddress < span) return static_cast<int>(i);
    }
    return -1;
}

// The file bytes at an RVA (count of them), or a failure.
std::string BytesAt(const std::string& b, const PeHeaders& h, uint32_t rva, uint32_t count) {
    const int i = SectionOf(h, rva);
    if (i < 0) Fail("Damaged resources: data outside every section");
    const Section& s = h.Sections[static_cast<size_t>(i)];
    const uint64_t offset = uint64_t{s.RawPointer} + (rva - s.VirtualAddress);
    // An RVA may fall into the part of a section that exists only in memory, so the range is
    // tested against the raw size as well as the real length of the file.
    if (rva - s.VirtualAddress + uint64_t{count} > s.RawSize || offset + count > b.size())
        Fail("Damaged resources: data outside the file");
    return b.substr(static_cast<size_t>(offset), count);
}

// ---- The resource tree ----

struct ResName {
    // Says which of the two fields below counts; the comparisons ignore the other one.
    bool IsId = true;
    uint16_t Id = 0;
    std::u16string Text;

    bool operator==(const ResName& o) const { return IsId == o.IsId && (IsId ? Id == o.Id : Text == o.Text); }
    // Named entries come first, sorted by name; then ids in ascending order.
    bool operator<(const ResName& o) const {
        if (IsId != o.IsId) return !IsId;
        return IsId ? Id < o.Id : Text < o.Text;
    }
};

ResName IdName(uint16_t id) { return ResName{true, id, {}}; }
// Widens char by char, which is right for ASCII only. Other text has to go through Utf16.
ResName TextName(const std::string& ascii) {
    ResName n;
    n.IsId = false;
    n.Text = std::u16string(ascii.begin(), ascii.end());
    return n;
}

// One leaf of the tree together with the path to it. Data is a copy, so it stays valid while the
// file's bytes are rewritten.
struct Resource {
    ResName Type, Name;
    uint16_t Language = 0;
    uint32_t CodePage = 0;
    std::string Data;
};

// Reads the resource tree (type, name, language, data). The tree is small
// and three levels deep; a loop in it is refused by the depth.
std::vector<Resource> ReadResources(const std::string& b, const PeHeaders& h) {
    uint32_t size = 0;
    const uint32_t rva = Directory(b, h, DirResource, &size);
    std::vector<Resource> out;
    // An executable without resources gives an empty list and no failure; BrandExecutable then
    // adds a section for them.
    if (rva == 0 || size == 0) return out;
    const int si = SectionOf(h, rva);
    if (si < 0) Fail("Damaged resources: the resource directory is outside every section");
    const Section& sec = h.Sections[static_cast<size_t>(si)];
    // Directory and name offsets count from the start of the tree, so the tree is copied out and
    // indexed from 0. Data entries hold RVAs instead and go through BytesAt.
    const std::string area = BytesAt(b, h, rva, std::min(size, sec.VirtualAddress + sec.RawSize - rva));

    auto u16 = [&](uint32_t at) -> uint16_t {
        if (at + 2 > area.size()) Fail("Damaged resources: a directory outside the section");
        return Get16(area, at);
    };
    auto u32 = [&](uint32_t at) -> uint32_t { return u16(at) | static_cast<uint32_t>(u16(at + 2)) << 16; };
    // The top bit tells text from an id: 0x80000058 is the string at offset 0x58, while 3 is the
    // id 3. A string is a 16-bit count followed by that many UTF-16 units, without a NUL.
    auto readName = [&](uint32_t value) {
        ResName n;
        if (value & 0x80000000u) {
            const uint32_t at = value & 0x7FFFFFFFu;
            const uint16_t length = u16(at);
            n.IsId = false;
            for (uint16_t k = 0; k < length; ++k) n.Text.push_back(static_cast<char16_t>(u16(at + 2 + 2 * k)));
        } else {
            n.Id = static_cast<uint16_t>(value);
        }
        return n;
    };
    // A directory is a 16-byte header, with the counts of named and id entries at 12 and 14,
    // followed by 8-byte entries. The top bit of a target marks a subdirectory, and comparing it
    // with wantDirectories fixes the depth at three levels.
    auto entries = [&](uint32_t dirAt, bool wantDirectories) {
        std::vector<std::pair<ResName, uint32_t>> list;
        const uint32_t count = uint32_t{u16(dirAt + 12)} + u16(dirAt + 14);
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t at = dirAt + 16 + 8 * k;
            const uint32_t target = u32(at + 4);
            if (((target & 0x80000000u) != 0) != wantDirectories) Fail("Damaged resources: a tree of the wrong shape");
            list.emplace_back(readName(u32(at)), target & 0x7FFFFFFFu);
        }
        return list;
    };
    // Directories may point at one another; a tree that names more data than
    // the file holds is not an executable's.
    uint64_t dataBytes = 0;
    // Leaves room for entries that share their data: a file of 1 MiB may name up to 3 MiB.
    const uint64_t dataLimit = 2 * uint64_t{b.size()} + (1u << 20);
    for (const auto& type : entries(0, true)) {
        for (const auto& name : entries(type.second, true)) {
            for (const auto& lang : entries(name.second, false)) {
                if (out.size() >= MaxResources) Fail("Damaged resources: too many");
                // Added before the data is copied, so that the limit takes effect before the
                // memory is spent.
                dataBytes += u32(lang.second + 4);
                if (dataBytes > dataLimit) Fail("Damaged resources: more data than the file holds");
                Resource r;
                r.Type = type.first;
                r.Name = name.first;
                r.Language = lang.first.Id;
                r.CodePage = u32(lang.second + 8);
                r.Data = BytesAt(b, h, u32(lang.second), u32(lang.second + 4));
                out.push_back(r);
            }
        }
    }
    return out;
}

// Lays the tree out for a section at sectionRva: the directories, the data
// entries, the name strings, then the data, each resource's data on an
// 8-byte boundary.
std::string WriteResources(std::vector<Resource> resources, uint32_t sectionRva) {
    // Lookups expect sorted entries, and the grouping below needs equal types and names to be
    // neighbours. Being stable, the sort keeps duplicates in the order they came in.
    std::stable_sort(resources.begin(), resources.end(), [](const Resource& a, const Resource& b) {
        if (!(a.Type == b.Type)) return a.Type < b.Type;
        if (!(a.Name == b.Name)) return a.Name < b.Name;
        return a.Language < b.Language;
    });
    // The levels: types, names per type, languages per name.
    struct Node {
        ResName Name;
        std::vector<size_t> Children;  // nodes of the next level, or resources
    };
    std::vector<Node> types, names;
    for (size_t i = 0; i < resources.size(); ++i) {
        const Resource& r = resources[i];
        const bool newType = types.empty() || !(types.back().Name == r.Type);
        if (newType) types.push_back(Node{r.Type, {}});
        // A new type starts a new name even when the name equals the last one: icon 1 followed by
        // version 1 needs two nodes.
        if (newType || !(names.back().Name == r.Name)) {
            names.push_back(Node{r.Name, {}});
            types.back().Children.push_back(names.size() - 1);
        }
        names.back().Children.push_back(i);
    }
    // Every offset is worked out before a byte is written, because directories point forward. One
    // resource with only ids in its path puts directories at 0, 24 and 48, its data entry at 72
    // and its data at 88.
    auto dirSize = [](size_t entries) { return static_cast<uint32_t>(16 + 8 * entries); };
    uint32_t at = dirSize(types.size());
    std::vector<uint32_t> nameDirAt(types.size()), langDirAt(names.size());
    for (size_t t = 0; t < types.size(); ++t) nameDirAt[t] = at, at += dirSize(types[t].Children.size());
    for (size_t n = 0; n < names.size(); ++n) langDirAt[n] = at, at += dirSize(names[n].Children.size());
    const uint32_t dataEntriesAt = at;
    at += static_cast<uint32_t>(16 * resources.size());
    // Name strings, each once.
    std::vector<std::u16string> strings;
    std::vector<uint32_t> stringAt;
    // Reserves room for a string the first time it is seen. All names are registered before at is
    // used for the data, so the later calls from nameValue only look up and leave at unchanged.
    auto stringOffset = [&](const std::u16string& s) -> uint32_t {
        for (size_t k = 0; k < strings.size(); ++k)
            if (strings[k] == s) return stringAt[k];
        strings.push_back(s);
        stringAt.push_back(at);
        at += static_cast<uint32_t>(2 + 2 * s.size());
        return stringAt.back();
    };
    for (const Node& n : types)
        if (!n.Name.IsId) stringOffset(n.Name.Text);
    for (const Node& n : names)
        if (!n.Name.IsId) stringOffset(n.Name.Text);
    at = AlignUp(at, 8);
    std::vector<uint32_t> dataAt(resources.size());
    for (size_t i = 0; i < resources.size(); ++i)
        dataAt[i] = at, at = AlignUp(at + static_cast<uint32_t>(resources[i].Data.size()), 8);

    std::string out;
    out.reserve(at);
    auto nameValue = [&](const ResName& n) {
        return n.IsId ? uint32_t{n.Id} : (0x80000000u | stringOffset(n.Text));
    };
    auto writeDirectory = [&](const std::vector<std::pair<ResName, uint32_t>>& list) {
        // The header counts named entries and ids separately and relies on the named ones coming
        // first, which the sort has already seen to.
        uint16_t named = 0, ids = 0;
        for (const auto& e : list) (e.first.IsId ? ids : named)++;
        Append32(out, 0);  // characteristics
        Append32(out, 0);  // time stamp: none, so that the same input gives the same bytes
        Append32(out, 0);  // major and minor version
        Append16(out, named);
        Append16(out, ids);
        for (const auto& e : list) {
            Append32(out, nameValue(e.first));
            Append32(out, e.second);
        }
    };
    std::vector<std::pair<ResName, uint32_t>> list;
    // The top bit marks the target as another directory. The language level leaves it clear,
    // because its targets are data entries.
    for (size_t t = 0; t < types.size(); ++t) list.emplace_back(types[t].Name, 0x80000000u | nameDirAt[t]);
    writeDirectory(list);
    for (const Node& t : types) {
        list.clear();
        for (size_t n : t.Children) list.emplace_back(names[n].Name, 0x80000000u | langDirAt[n]);
        writeDirectory(list);
    }
    for (const Node& n : names) {
        list.clear();
        for (size_t i : n.Children)
            list.emplace_back(IdName(resources[i].Language), dataEntriesAt + static_cast<uint32_t>(16 * i));
        writeDirectory(list);
    }
    for (size_t i = 0; i < resources.size(); ++i) {
        // The one address in the tree that is an RVA. It ties the bytes to sectionRva, so they
        // have to be written anew if the section gets another address.
        Append32(out, sectionRva + dataAt[i]);
        Append32(out, static_cast<uint32_t>(resources[i].Data.size()));
        Append32(out, resources[i].CodePage);
        Append32(out, 0);
    }
    for (const std::u16string& s : strings) {
        Append16(out, static_cast<uint16_t>(s.size()));
        for (char16_t c : s) Append16(out, c);
    }
    for (size_t i = 0; i < resources.size(); ++i) {
        // Fills with zeros up to the planned offset. This only pads as long as the bytes written
        // above match the sizes used in planning, so a change to one must be made in the other.
        out.resize(dataAt[i], '\0');
        out += resources[i].Data;
    }
    out.resize(at, '\0');
    return out;
}

// ---- Icons ----

constexpr char PngSignature[] = "\x89PNG\r\n\x1a\n";

// The first eight bytes of an icon directory entry, the same in an .ico
// file (16-byte entries) and in a group resource (14-byte entries): width,
// height, colour count, a reserved byte, planes and bits per pixel.
IconImage IconEntryHeader(const std::string& entries, size_t at) {
    IconImage image;
    // One byte each for width and height, where 0 stands for 256 pixels; the values are passed on
    // as stored.
    image.Width = static_cast<uint8_t>(entries[at]);
    image.Height = static_cast<uint8_t>(entries[at + 1]);
    image.ColorCount = static_cast<uint8_t>(entries[at + 2]);
    image.Planes = Get16(entries, at + 4);
    image.BitCount = Get16(entries, at + 6);
    return image;
}

// Joins the entries of a group with the icon resources they name. Only images of the given
// language match, and an entry whose image is not found is still listed, with empty Bytes.
std::vector<IconImage> ReadIconGroup(const std::string& group, const std::vector<Resource>& resources,
                                     uint16_t language) {
    std::vector<IconImage> images;
    if (group.size() < 6) return images;
    const uint16_t count = Get16(group, 4);
    // Stops after the last complete entry when the stored count promises more: 34 bytes hold two
    // entries at most.
    for (uint16_t k = 0; k < count && 6u + 14u * (k + 1u) <= group.size(); ++k) {
        const size_t at = 6 + 14 * k;
        IconImage image = IconEntryHeader(group, at);
        // A group entry ends with this 2-byte id where an .ico entry has a 4-byte file offset,
        // hence 14 bytes in place of 16.
        const uint16_t id = Get16(group, at + 12);
        for (const Resource& r : resources)
            if (r.Type == IdName(TypeIcon) && r.Name == IdName(id) && r.Language == language) image.Bytes = r.Data;
        image.IsPng = image.Bytes.compare(0, 8, PngSignature, 8) == 0;
        images.push_back(image);
    }
    return images;
}

// Writes the layout that ReadIconGroup reads. ids must hold one id per image, in the same order.
// Three images give 6 + 3 * 14 = 48 bytes.
std::string IconGroupBytes(const std::vector<IconImage>& images, const std::vector<uint16_t>& ids) {
    std::string group;
    Append16(group, 0);
    Append16(group, 1);
    Append16(group, static_cast<uint16_t>(images.size()));
    for (size_t k = 0; k < images.size(); ++k) {
        const IconImage& image = images[k];
        group.push_back(static_cast<char>(image.Width));
        group.push_back(static_cast<char>(image.Height));
        group.push_back(static_cast<char>(image.ColorCount));
        group.push_back('\0');
        Append16(group, image.Planes);
        Append16(group, image.BitCount);
        Append32(group, static_cast<uint32_t>(image.Bytes.size()));
        Append16(group, ids[k]);
    }
    return group;
}

// Removes the main icon group in all languages and then adds one new group. Removing comes first
// so that the new images can take over the ids set free.
void ReplaceMainIcon(std::vector<Resource>& resources, const std::vector<IconImage>& images) {
    const ResName groupType = IdName(TypeGroupIcon), iconType = IdName(TypeIcon);
    const ResName mainName = TextName(MainIconName);
    uint16_t language = DefaultLanguage;
    std::vector<uint16_t> oldIds, keptIds;
    for (const Resource& r : resources) {
        if (!(r.Type == groupType) || r.Data.size() < 6) continue;
        std::vector<uint16_t>& ids = r.Name == mainName ? oldIds : keptIds;
        // The new icon keeps the language of the old one. If there are several, the last in the
        // list decides.
        if (r.Name == mainName) language = r.Language;
        for (uint16_t k = 0; k < Get16(r.Data, 4) && 6u + 14u * (k + 1u) <= r.Data.size(); ++k)
            ids.push_back(Get16(r.Data, 6 + 14 * k + 12));
    }
    // The old images go, unless another icon group uses them too.
    resources.erase(std::remove_if(resources.begin(), resources.end(),
                                   [&](const Resource& r) {
                                       if (r.Type == groupType && r.Name == mainName) return true;
                                       if (!(r.Type == iconType) || !r.Name.IsId) return false;
                                       // If the main icon uses 1, 2 and 3 and another group uses
                                       // 3, then 1 and 2 go and 3 stays.
                                       return std::count(oldIds.begin(), oldIds.end(), r.Name.Id) &&
                                              !std::count(keptIds.begin(), keptIds.end(), r.Name.Id);
                                   }),
                    resources.end());
    std::vector<uint16_t> ids;
    uint16_t next = 1;
    for (const IconImage& image : images) {
        // Looks at the list as it stands, with the images added so far. While id 3 is still held
        // by another group, three new images get 1, 2 and 4.
        auto taken = [&](uint16_t id) {
            for (const Resource& r : resources)
                if (r.Type == iconType && r.Name == IdName(id)) return true;
            return false;
        };
        while (taken(next)) ++next;
        ids.push_back(next);
        resources.push_back(Resource{iconType, IdName(next), language, 0, image.Bytes});
        ++next;
    }
    resources.push_back(Resource{groupType, mainName, language, 0, IconGroupBytes(images, ids)});
}

// ---- Version information ----

// A node of VS_VERSIONINFO: a key, a value (text or binary) and children.
struct VersionNode {
    std::u16string Key;
    uint16_t Type = 0;   // 1: the value is text
    std::string Value;   // the value's bytes (text: UTF-16 with its NUL)
    // Set only when a node is read. WriteVersionNode works the length out from Value, so an edit
    // need not keep this field up to date.
    uint16_t ValueLength = 0;
    std::vector<VersionNode> Children;
};

// Reads the node at the given offset, which must not reach beyond end, and its children by
// recursion. For the key VS_VERSION_INFO, header and key take 38 bytes, so the value starts at 40;
// with 52 bytes it ends at 92, where the first child begins.
VersionNode ReadVersionNode(const std::string& b, size_t at, size_t end, int depth) {
    // The usual tree needs depths 0 to 3: the root, StringFileInfo, a string table and a string.
    if (depth > 4) Fail("Damaged version information: nested too deeply");
    VersionNode node;
    if (at + 6 > end) Fail("Damaged version information");
    const uint16_t length = Get16(b, at);
    node.ValueLength = Get16(b, at + 2);
    node.Type = Get16(b, at + 4);
    const size_t nodeEnd = at + length;
    if (length < 6 || nodeEnd > end) Fail("Damaged version information");
    size_t p = at + 6;
    for (;; p += 2) {
        if (p + 2 > nodeEnd) Fail("Damaged version information: a key without its end");
        const uint16_t c = Get16(b, p);
        if (c == 0) break;
        node.Key.push_back(static_cast<char16_t>(c));
    }
    p = (p + 2 + 3) & ~size_t{3};
    // The stored length counts characters for text and bytes for binary values.
    size_t valueBytes = node.Type == 1 ? size_t{node.ValueLength} * 2 : node.ValueLength;
    if (p + valueBytes > nodeEnd) valueBytes = p < nodeEnd ? nodeEnd - p : 0;  // some writers count bytes for text
    // Rounding may have moved p past the end of the data, and substr throws for a start beyond the
    // size, hence the min.
    node.Value = b.substr(std::min(p, b.size()), valueBytes);
    p = (p + valueBytes + 3) & ~size_t{3};
    while (p + 6 <= nodeEnd) {
        const uint16_t childLength = Get16(b, p);
        // Zeros at the end are padding. The recursive call would refuse them as a node shorter
        // than its own header.
        if (childLength == 0) break;
        node.Children.push_back(ReadVersionNode(b, p, nodeEnd, depth + 1));
        p = (p + childLength + 3) & ~size_t{3};
    }
    return node;
}

// Reserves the 6-byte header and fills it in at the end, when the length is known. Children start
// on multiples of 4 within their parent, so padding counted from a node's own start agrees with
// the rounding in ReadVersionNode.
std::string WriteVersionNode(const VersionNode& node) {
    std::string out(6, '\0');
    for (char16_t c : node.Key) Append16(out, c);
    Append16(out, 0);
    PadTo(out, 4);
    out += node.Value;
    for (const VersionNode& child : node.Children) {
        PadTo(out, 4);
        out += WriteVersionNode(child);
    }
    // Leaves out the padding that the parent adds after this node; the reader rounds the length up
    // again.
    Put16(out, 0, static_cast<uint16_t>(out.size()));
    const uint16_t valueLength =
        node.Type == 1 ? static_cast<uint16_t>(node.Value.size() / 2) : static_cast<uint16_t>(node.Value.size());
    Put16(out, 2, valueLength);
    Put16(out, 4, node.Type);
    // The length field has 16 bits and the cast above has already cut a larger size, so this check
    // has to stand before the return.
    if (out.size() > 0xFFFF) Fail("The version information is too long");
    return out;
}

std::u16string U16(const char* ascii) { return std::u16string(ascii, ascii + std::strlen(ascii)); }

VersionNode TextNode(const std::u16string& key, const std::u16string& value) {
    VersionNode node;
    node.Key = key;
    node.Type = 1;
    for (char16_t c : value) Append16(node.Value, c);
    // The closing NUL belongs to the value and counts in its length: "1.0" takes 8 bytes and is
    // written with the length 4.
    Append16(node.Value, 0);
    return node;
}

std::u16string NodeText(const VersionNode& node) {
    std::u16string text;
    // Ends at the first NUL, or at the end of the value if the NUL was left out. An odd last byte
    // is ignored.
    for (size_t k = 0; k + 1 < node.Value.size(); k += 2) {
        const char16_t c = static_cast<char16_t>(Get16(node.Value, k));
        if (c == 0) break;
        text.push_back(c);
    }
    return text;
}

// Also lends single branches to EditVersionInfo when an existing tree lacks them. They are picked
// by index there, so the strings must stay the first child.
VersionNode NewVersionInfo() {
    VersionNode root;
    root.Key = U16("VS_VERSION_INFO");
    root.Value.assign(52, '\0');
    Put32(root.Value, 0, FixedInfoSignature);
    Put32(root.Value, 4, 0x00010000);
    Put32(root.Value, 20, 0x3F);       // the flags that may be set
    Put32(root.Value, 32, 0x00040004); // Windows NT, 32-bit
    Put32(root.Value, 36, 1);          // an application
    VersionNode strings;
    strings.Key = U16("StringFileInfo");
    strings.Type = 1;
    VersionNode table;
    // The key is the language and the code page in hexadecimal, and 0x04B0 is the 1200 stored in
    // the translation below. The two have to agree, or a reader looks for a table that does not
    // exist.
    table.Key = U16("040904B0");
    table.Type = 1;
    strings.Children.push_back(table);
    VersionNode vars;
    vars.Key = U16("VarFileInfo");
    vars.Type = 1;
    VersionNode translation;
    translation.Key = U16("Translation");
    Append16(translation.Value, 0x0409);
    Append16(translation.Value, 1200);
    vars.Children.push_back(translation);
    root.Children.push_back(strings);
    root.Children.push_back(vars);
    return root;
}

// Sets the given strings and writes the rest of the tree back as it was read. With a null existing
// it starts from NewVersionInfo. If a key is given twice, the later value wins.
std::string EditVersionInfo(const std::string* existing,
                            const std::vector<std::pair<std::string, std::string>>& values) {
    VersionNode root = existing ? ReadVersionNode(*existing, 0, existing->size(), 0) : NewVersionInfo();
    if (root.Value.size() < 52 || Get32(root.Value, 0) != FixedInfoSignature)
        Fail("Damaged version information: no fixed file information");
    auto strings = std::find_if(root.Children.begin(), root.Children.end(),
                                [](const VersionNode& n) { return n.Key == U16("StringFileInfo"); });
    if (strings == root.Children.end()) {
        root.Children.insert(root.Children.begin(), NewVersionInfo().Children[0]);
        // The insertion invalidates the iterator, so it is taken again.
        strings = root.Children.begin();
    }
    if (strings->Children.empty()) strings->Children.push_back(NewVersionInfo().Children[0].Children[0]);
    // Only the first table is edited; tables for further languages keep their texts.
    VersionNode& table = strings->Children[0];
    for (const auto& kv : values) {
        const std::u16string key = U16(kv.first.c_str());
        const std::u16string value = Utf16(kv.second, kv.first);
        auto it = std::find_if(table.Children.begin(), table.Children.end(),
                               [&](const VersionNode& n) { return n.Key == key; });
        if (it != table.Children.end())
            *it = TextNode(key, value);
        else
            table.Children.push_back(TextNode(key, value));
        uint32_t ms = 0, ls = 0;
        if (kv.first == "FileVersion" || kv.first == "ProductVersion") {
            if (!ParseDottedVersion(kv.second, ms, ls))
                Fail(kv.first + " must start with a version number such as 1.2.3.4: " + kv.second);
            // Each version fills two 32-bit fields, the more significant half first: the file
            // version from 8, the product version from 16.
            const size_t at = kv.first == "FileVersion" ? 8 : 16;
            Put32(root.Value, at, ms);
            Put32(root.Value, at + 4, ls);
        }
    }
    return WriteVersionNode(root);
}

void ReadVersionSummary(const std::string& data, PeSummary& summary) {
    VersionNode root = ReadVersionNode(data, 0, data.size(), 0);
    // Returns with HasVersion unset, so ReadPeSummary goes on to the next version resource. Damage
    // to the nodes themselves throws instead.
    if (root.Value.size() < 52 || Get32(root.Value, 0) != FixedInfoSignature) return;
    summary.HasVersion = true;
    summary.FileVersionMS = Get32(root.Value, 8);
    summary.FileVersionLS = Get32(root.Value, 12);
    summary.ProductVersionMS = Get32(root.Value, 16);
    summary.ProductVersionLS = Get32(root.Value, 20);
    for (const VersionNode& child : root.Children) {
        if (child.Key != U16("StringFileInfo") || child.Children.empty()) continue;
        for (const VersionNode& s : child.Children[0].Children) summary.Strings[Utf8(s.Key)] = Utf8(NodeText(s));
    }
}

}  // namespace

// Adds the bytes as little-endian 16-bit words. position_ carries on between calls, so a file may
// come in pieces of any length, odd ones too, provided they come in order.
void PeChecksumAccumulator::Add(const void* data, size_t count) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    for (size_t k = 0; k < count; ++k, ++position_) {
        // The CheckSum field counts as zero.
        const uint8_t b = position_ >= skipAt_ && position_ < skipAt_ + 4 ? 0 : bytes[k];
        if (position_ & 1) {
            sum_ += uint32_t{b} << 8;
            // Folds the carry back in after each full word, which keeps the sum small: 0x1FFFE
            // becomes 0xFFFF.
            sum_ = (sum_ & 0xFFFF) + (sum_ >> 16);
        } else {
            sum_ += b;
        }
    }
}

// The first fold can carry once more, so there are two. The PE checksum then adds the file length,
// which position_ equals only when the whole file has been added.
uint32_t PeChecksumAccumulator::Finish() const {
    uint64_t sum = sum_;
    sum = (sum & 0xFFFF) + (sum >> 16);
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint32_t>(sum + position_);
}

// Returns the images in file order. One bad image refuses the whole file, so a partly usable icon
// never reaches the resources.
std::vector<IconImage> ParseIconFile(const std::string& b) {
    auto bad = [](const std::string& why) { Fail("Not a valid icon file: " + why); };
    if (b.size() < 6) bad("too short");
    if (Get16(b, 0) != 0 || Get16(b, 2) != 1) bad("no icon header");
    const uint16_t count = Get16(b, 4);
    if (count == 0) bad("no images");
    if (6u + 16u * count > b.size()) bad("the directory ends early");
    std::vector<IconImage> images;
    for (uint16_t k = 0; k < count; ++k) {
        const size_t at = 6 + 16 * k;
        IconImage image = IconEntryHeader(b, at);
        const uint32_t size = Get32(b, at + 8), offset = Get32(b, at + 12);
        const std::string which = "image " + std::to_string(k + 1);
        // Image data must start behind the directory, at 38 or later for two images. The size is
        // compared with what is left after the offset, so no sum can overflow, and the minimum of
        // 16 covers the bitmap fields read below.
        if (size < 16 || offset < 6u + 16u * count || offset > b.size() || size > b.size() - offset)
            bad(which + " lies outside the file");
        image.Bytes = b.substr(offset, size);
        image.IsPng = image.Bytes.compare(0, 8, PngSignature, 8) == 0;
        if (image.IsPng) {
            // The type of a PNG's first chunk stands at byte 12, after the signature and the chunk
            // length. The 24 bytes take in the width and height that follow it.
            if (image.Bytes.size() < 24 || image.Bytes.compare(12, 4, "IHDR") != 0) bad(which + " is a damaged PNG");
            if (image.BitCount == 0) image.BitCount = 32;
            if (image.Planes == 0) image.Planes = 1;
        } else {
            // A BITMAPINFOHEADER (or a later version of it) of a DIB with
            // its mask: the height counts both.
            const uint32_t headerSize = Get32(image.Bytes, 0);
            const uint16_t planes = Get16(image.Bytes, 12), bits = Get16(image.Bytes, 14);
            if ((headerSize != 40 && headerSize != 108 && headerSize != 124) || headerSize > image.Bytes.size() ||
                planes != 1 || (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32))
                bad(which + " is neither a bitmap nor a PNG");
            // The directory may leave these at 0. They are filled in because IconGroupBytes copies
            // them into the group entry, and Windows chooses an image by them.
            if (image.BitCount == 0) image.BitCount = bits;
            if (image.Planes == 0) image.Planes = 1;
        }
        images.push_back(image);
    }
    return images;
}

// The keys that BrandExecutable accepts, compared with exact case. All calls return the same
// vector, so iterators from separate calls may be used together.
const std::vector<std::string>& VersionStringKeys() {
    static const std::vector<std::string> keys = {"ProductName",      "FileDescription", "CompanyName",
                                                  "LegalCopyright",   "ProductVersion",  "FileVersion",
                                                  "OriginalFilename", "InternalName",    "Comments"};
    return keys;
}

// Accepts one to four numbers up to 65535, ended by the end of the text or a space. "1.2" gives ms
// 0x00010002 and ls 0; "1.", "1.2b" and "1.2.3.4.5" are refused. On failure ms and ls are left
// untouched.
bool ParseDottedVersion(const std::string& text, uint32_t& ms, uint32_t& ls) {
    uint32_t parts[4] = {0, 0, 0, 0};
    size_t count = 0, i = 0;
    for (;;) {
        if (count == 4 || i >= text.size() || text[i] < '0' || text[i] > '9') return false;
        uint32_t value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            value = value * 10 + static_cast<uint32_t>(text[i++] - '0');
            // Tested after each digit, so a long row of digits cannot overflow value.
            if (value > 0xFFFF) return false;
        }
        parts[count++] = value;
        if (i < text.size() && text[i] == '.') {
            ++i;
            continue;
        }
        if (i < text.size() && text[i] != ' ') return false;
        break;
    }
    ms = parts[0] << 16 | parts[1];
    ls = parts[2] << 16 | parts[3];
    return true;
}

std::string DottedVersion(uint32_t ms, uint32_t ls) {
    return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." + std::to_string(ls >> 16) + "." +
           std::to_string(ls & 0xFFFF);
}

size_t PeChecksumOffset(const std::string& headers) {
    try {
        return ReadHeaders(headers).ChecksumAt();
    } catch (const std::runtime_error&) {
        return 0;  // not a PE file: there is no checksum to skip
    }
}

uint32_t PeChecksum(const std::string& file) {
    PeChecksumAccumulator sum(PeChecksumOffset(file));
    sum.Add(file.data(), file.size());
    return sum.Finish();
}

// Needs only the headers in memory. readU32 fetches the one number beyond them, the length of the
// string table; when it returns false, the end of the sections is the answer.
uint64_t PeImageEnd(const std::string& headers, const std::function<bool(uint64_t, uint32_t&)>& readU32) {
    try {
        const PeHeaders h = ReadHeaders(headers);
        uint64_t symbolsEnd = 0;
        if (!SymbolTableAt(headers, h, symbolsEnd)) return RawEnd(h);
        uint32_t stringsSize = 0;
        if (!readU32(symbolsEnd, stringsSize)) return RawEnd(h);
        return symbolsEnd + stringsSize;
    } catch (const std::runtime_error&) {
        return 0;  // not a PE file
    }
}

PeSummary ReadPeSummary(const std::string& b) {
    const PeHeaders h = ReadHeaders(b);
    PeSummary summary;
    summary.ImageEnd = RawEnd(h);
    uint64_t symbolsEnd = 0;
    // The stored length of the string table includes its own four bytes, so nothing more is added.
    if (SymbolTableAt(b, h, symbolsEnd) && symbolsEnd + 4 <= b.size())
        summary.ImageEnd = symbolsEnd + Get32(b, static_cast<size_t>(symbolsEnd));
    summary.Checksum = Get32(b, h.ChecksumAt());
    summary.SecurityOffset = Directory(b, h, DirSecurity, &summary.SecuritySize);
    const std::vector<Resource> resources = ReadResources(b, h);
    auto text = [](const ResName& n) { return n.IsId ? std::to_string(n.Id) : Utf8(n.Text); };
    for (const Resource& r : resources) {
        // The key joins type, name and language; a version resource with id 1 in the default
        // language is "16/1/1033".
        summary.Resources[text(r.Type) + "/" + text(r.Name) + "/" + std::to_string(r.Language)] = r.Data;
        if (r.Type == IdName(TypeVersion) && !summary.HasVersion) ReadVersionSummary(r.Data, summary);
        if (r.Type == IdName(TypeGroupIcon) && r.Name == TextName(MainIconName) && summary.MainIcon.empty())
            summary.MainIcon = ReadIconGroup(r.Data, resources, r.Language);
    }
    return summary;
}

// Works on a copy, so a failure leaves the input as it was. What follows the sections is taken off
// first and the checks on the layout come next, because the rewrite further down relies on both.
std::string BrandExecutable(const std::string& input, const Branding& branding) {
    std::string exe = input;
    PeHeaders h = ReadHeaders(exe);
    for (const auto& kv : branding.VersionStrings)
        if (std::find(VersionStringKeys().begin(), VersionStringKeys().end(), kv.first) == VersionStringKeys().end())
            Fail("Unknown version information key: " + kv.first);

    // Makes sure that the resource and security slots exist before they are patched. The
    // relocation slot may be absent; it is then read as 0 and not written.
    if (h.DirectoryCount <= DirSecurity) Fail("Damaged engine: its headers have no room for resources");
    // Sections in ascending order of address, none over another: an RVA
    // then names one place, before and after the resources move.
    for (size_t i = 1; i < h.Sections.size(); ++i) {
        const Section& p = h.Sections[i - 1];
        if (uint64_t{p.VirtualAddress} + std::max(p.VirtualSize, p.RawSize) > h.Sections[i].VirtualAddress)
            Fail("Damaged engine: its sections overlap");
    }

    // What follows the sections: a signature (dropped), a COFF symbol table
    // (moved along), nothing else.
    uint32_t securitySize = 0;
    const uint32_t securityAt = Directory(exe, h, DirSecurity, &securitySize);
    // Only a signature that reaches the end of the file is cut off. Changing the file makes it
    // invalid in any case, and its slot is cleared so that no reader looks for it.
    if (securityAt && securitySize && securityAt >= RawEnd(h) && securityAt < exe.size() &&
        uint64_t{securityAt} + securitySize >= exe.size()) {
        exe.resize(securityAt);
        Put32(exe, h.DirectoryAt(DirSecurity), 0);
        Put32(exe, h.DirectoryAt(DirSecurity) + 4, 0);
    }
    std::string symbols;
    uint64_t symbolsEnd = 0;
    const uint64_t symbolAt = SymbolTableAt(exe, h, symbolsEnd);
    if (symbolAt) {
        if (symbolsEnd + 4 > exe.size()) Fail("Damaged engine: its symbol table ends early");
        symbolsEnd += Get32(exe, static_cast<size_t>(symbolsEnd));
        if (symbolsEnd > exe.size() || symbolAt < RawEnd(h)) Fail("Damaged engine: its symbol table ends early");
        if (symbolsEnd != exe.size())
            Fail("The engine carries other data after its sections (a package?); brand a plain engine");
        symbols = exe.substr(static_cast<size_t>(symbolAt));
        exe.resize(static_cast<size_t>(symbolAt));
    }
    // After this check and the next one the file ends exactly where its last section data does,
    // which the copying and cutting below depend on.
    if (exe.size() > RawEnd(h))
        Fail("The engine carries other data after its sections (a package?); brand a plain engine");
    if (exe.size() < RawEnd(h)) Fail("Damaged engine: its sections end beyond the file");

    // The resource section, and the sections after it, which must be
    // movable: discardable sections (base relocations, debugging
    // information), which the program never addresses; the base relocations
    // are found through their directory, which moves with them.
    uint32_t resourceSize = 0;
    const uint32_t resourceRva = Directory(exe, h, DirResource, &resourceSize);
    std::vector<Resource> resources = ReadResources(exe, h);
    size_t first = h.Sections.size();
    if (resourceRva) {
        const int si = SectionOf(h, resourceRva);
        // The section is written anew from its first byte, so bytes in front of the tree would be
        // lost.
        if (si < 0 || h.Sections[static_cast<size_t>(si)].VirtualAddress != resourceRva)
            Fail("The engine's resources do not start a section of their own");
        first = static_cast<size_t>(si);
    }
    for (size_t i = first + 1; i < h.Sections.size(); ++i) {
        const Section& s = h.Sections[i];
        if (!(s.Characteristics & SectionDiscardable))
            Fail("The engine's resources are followed by a section that cannot be moved: " + s.Name);
        if (s.RawSize && s.RawPointer < h.Sections[i - 1].RawPointer) Fail("Unexpected section order in the engine");
    }
    // The file is cut where the resources begin and written again from
    // there: every section before them in the table must also lie before
    // them in the file.
    if (first < h.Sections.size()) {
        const uint32_t cut = h.Sections[first].RawPointer;
        for (size_t i = 0; i < first; ++i) {
            const Section& s = h.Sections[i];
            if (s.RawSize && uint64_t{s.RawPointer} + s.RawSize > cut)
                Fail("Unexpected section order in the engine: " + s.Name + " lies after its resources in the file");
        }
    }
    for (unsigned d = 0; d < h.DirectoryCount && first < h.Sections.size(); ++d) {
        // The resource and relocation slots get new values below, and the security slot holds no
        // RVA. A directory of another kind in the moved part would keep its old address and point
        // at the wrong bytes.
        if (d == DirResource || d == DirBaseReloc || d == DirSecurity) continue;
        const uint32_t rva = Directory(exe, h, d);
        if (rva && SectionOf(h, rva) >= static_cast<int>(first))
            Fail("The engine's resource section holds other data");
    }
    const uint32_t relocRva = Directory(exe, h, DirBaseReloc);
    const int relocSection = relocRva ? SectionOf(h, relocRva) : -1;
    if (relocSection == static_cast<int>(first)) Fail("The engine's resource section holds other data");

    if (!branding.Icon.empty()) ReplaceMainIcon(resources, branding.Icon);
    if (!branding.VersionStrings.empty()) {
        bool found = false;
        // Every version resource gets the same strings, whatever its language. A new one is made
        // only when there is none.
        for (Resource& r : resources) {
            if (!(r.Type == IdName(TypeVersion))) continue;
            r.Data = EditVersionInfo(&r.Data, branding.VersionStrings);
            found = true;
        }
        if (!found)
            resources.push_back(Resource{IdName(TypeVersion), IdName(VersionResourceId), DefaultLanguage, 0,
                                         EditVersionInfo(nullptr, branding.VersionStrings)});
    }

    // A new section is added when the engine had no resources at all.
    std::vector<Section> tail(h.Sections.begin() + static_cast<std::ptrdiff_t>(first), h.Sections.end());
    std::vector<std::string> tailBytes;
    // Copied now, because exe is cut at the first of these sections before they are written back.
    // Entry 0 belongs to the resources and is replaced.
    for (const Section& s : tail) tailBytes.push_back(exe.substr(s.RawPointer, s.RawSize));
    if (first == h.Sections.size()) {
        // The header has to fit into the gap before SizeOfHeaders, since larger headers would
        // shift the file data of each section.
        if (h.SectionTableEnd + SectionHeaderSize > h.SizeOfHeaders) Fail("No room for a resource section in the engine");
        // The sizes start at zero, so the loop below counts the whole section as growth of the
        // initialised data.
        Section s{};
        s.HeaderAt = h.SectionTableEnd;
        s.Name = ".rsrc";
        const Section& last = h.Sections.back();
        // A section with size 0 still takes one unit of address space, so that no two sections
        // start at the same address.
        s.VirtualAddress = AlignUp(last.VirtualAddress + std::max(last.VirtualSize, 1u), h.SectionAlignment);
        s.RawPointer = static_cast<uint32_t>(RawEnd(h));
        std::memcpy(&exe[s.HeaderAt], ".rsrc\0\0\0", 8);
        Put32(exe, s.HeaderAt + 36, 0x40000040);  // initialised data, readable
        Put16(exe, h.PeAt + 6, static_cast<uint16_t>(h.Sections.size() + 1));
        tail.push_back(s);
        tailBytes.emplace_back();
    }
    tailBytes[0] = WriteResources(resources, tail[0].VirtualAddress);

    exe.resize(tail[0].RawPointer);
    uint32_t va = tail[0].VirtualAddress;
    // Signed, because the new resources may be smaller than the old ones.
    int64_t initializedDelta = 0;
    for (size_t k = 0; k < tail.size(); ++k) {
        Section& s = tail[k];
        const uint32_t size = static_cast<uint32_t>(tailBytes[k].size());
        // Sections after the resources keep their exact bytes; only the
        // resources' raw size is taken from what was written.
        const uint32_t rawSize = AlignUp(k == 0 ? size : std::max(size, s.RawSize), h.FileAlignment);
        const uint32_t virtualSize = k == 0 ? size : s.VirtualSize;
        // Must run while s still holds the old address. The distance into the section is kept: a
        // directory at 0x5010 in a section that moves from 0x5000 to 0x7000 ends up at 0x7010.
        if (k > 0 && first + k == static_cast<size_t>(relocSection))
            Put32(exe, h.DirectoryAt(DirBaseReloc), relocRva - s.VirtualAddress + va);
        // s.RawSize is still the old size here. Resources that grow from 0x400 to 0xA00 bytes add
        // 0x600.
        initializedDelta += int64_t{rawSize} - s.RawSize;
        s.VirtualAddress = va;
        s.RawPointer = static_cast<uint32_t>(exe.size());
        s.RawSize = rawSize;
        s.VirtualSize = virtualSize;
        exe += tailBytes[k];
        exe.resize(s.RawPointer + rawSize, '\0');
        Put32(exe, s.HeaderAt + 8, s.VirtualSize);
        Put32(exe, s.HeaderAt + 12, s.VirtualAddress);
        Put32(exe, s.HeaderAt + 16, s.RawSize);
        Put32(exe, s.HeaderAt + 20, s.RawPointer);
        // The next free address; after the last section it is the size of the whole image, stored
        // in the headers below.
        va = AlignUp(va + std::max(virtualSize, 1u), h.SectionAlignment);
    }
    Put32(exe, h.DirectoryAt(DirResource), tail[0].VirtualAddress);
    // The directory gets the true size of the tree, without the padding that the section's raw
    // size includes.
    Put32(exe, h.DirectoryAt(DirResource) + 4, static_cast<uint32_t>(tailBytes[0].size()));
    Put32(exe, h.SizeOfImageAt(), va);
    const uint32_t initialized = Get32(exe, h.SizeOfInitializedDataAt());
    Put32(exe, h.SizeOfInitializedDataAt(), static_cast<uint32_t>(int64_t{initialized} + initializedDelta));
    if (!symbols.empty()) {
        // The saved table goes back behind the sections unchanged; only its pointer moves, and the
        // count of records stays.
        Put32(exe, h.SymbolPointerAt(), static_cast<uint32_t>(exe.size()));
        exe += symbols;
    }
    Put32(exe, h.ChecksumAt(), 0);
    Put32(exe, h.ChecksumAt(), PeChecksum(exe));
    return exe;
}
