#include "package/PackageFormat.h"

#include <cstring>

uint32_t PackageChecksum(const void* data, size_t length) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    uint32_t h = 0;
    for (size_t i = 0; i < length; ++i) h = h * 3u + bytes[i];
    return h;
}

bool IsValidTrailer(const SessionTrailer& trailer) {
    return trailer.EndMagic == PackageEndMagic && trailer.Magic == PackageMagic &&
           trailer.Checksum == PackageChecksum(&trailer, TrailerChecksumRange);
}

bool IsValidRecord(const FileRecord& record) {
    return record.EndMagic == PackageEndMagic && record.Magic == PackageMagic &&
           record.Checksum == PackageChecksum(&record, RecordChecksumRange);
}

void SealTrailer(SessionTrailer& trailer) {
    trailer.Checksum = PackageChecksum(&trailer, TrailerChecksumRange);
}

void SealRecord(FileRecord& record) {
    record.Checksum = PackageChecksum(&record, RecordChecksumRange);
}

bool IsBareFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    // A NUL byte would end the name early: the file written would not be
    // the one the record names.
    return name.find_first_of(std::string("\\/:\0", 4)) == std::string::npos;
}

bool IsReservedDeviceName(const std::string& name) {
    // The part before the first dot, without the spaces that end it.
    std::string base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (char& c : base)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // CONIN$ and CONOUT$ open the console.
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" || base == "CONOUT$")
        return true;
    if (base.size() < 4 || (base.compare(0, 3, "COM") != 0 && base.compare(0, 3, "LPT") != 0)) return false;
    // The ports take a digit from 1 to 9, or a superscript one, two or
    // three (U+00B9, U+00B2, U+00B3, in UTF-8), which Windows reads as digits.
    const std::string number = base.substr(3);
    return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\xC2\xB9" ||
           number == "\xC2\xB2" || number == "\xC2\xB3";
}

std::string ReservedDevicePart(const std::string& path) {
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find_first_of("\\/", start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        if (IsReservedDeviceName(part)) return part;
        start = end + 1;
    }
    return std::string();
}

bool HasSatelliteTag(const std::string& subDir) {
    return subDir.compare(0, std::strlen(SatelliteTag), SatelliteTag) == 0;
}

bool IsParentStep(const std::string& step) {
    return step.find("..") != std::string::npos && step.find_first_not_of(". ") == std::string::npos;
}

namespace {

// A step that stays where it is: "." (and ". ", which Windows reads as ".").
bool IsSameStep(const std::string& step) {
    return step.find_first_not_of(". ") == std::string::npos && !IsParentStep(step);
}

}  // namespace

bool ResolveSubDir(const std::string& subDir, std::string& inside) {
    if (subDir.find(':') != std::string::npos) return false;
    // A '/' separates steps as a '\\' does, and the directory is spelled
    // with '\\' (a text packed on another system would otherwise name a
    // directory that cannot be made).
    bool plain = subDir.front() != '\\' && subDir.find('/') == std::string::npos;
    std::string resolved;
    size_t start = 0;
    while (start <= subDir.size()) {
        size_t end = subDir.find_first_of("\\/", start);
        if (end == std::string::npos) end = subDir.size();
        const std::string step = subDir.substr(start, end - start);
        start = end + 1;
        if (IsParentStep(step)) {
            plain = false;
            if (resolved.empty()) return false;
            const size_t cut = resolved.find_last_of('\\');
            resolved.erase(cut == std::string::npos ? 0 : cut);
        } else if (step.empty() || IsSameStep(step)) {
            if (!step.empty()) plain = false;
        } else {
            resolved += (resolved.empty() ? "" : "\\") + step;
        }
    }
    if (plain || subDir == SameDirSubDir) {
        inside = subDir;
    } else {
        inside = resolved.empty() ? std::string(SameDirSubDir) : resolved;
    }
    return true;
}

bool IsSatelliteIni(const std::string& loweredName) {
    return loweredName.size() > SatelliteIniSuffixLength &&
           loweredName.compare(loweredName.size() - SatelliteIniSuffixLength, SatelliteIniSuffixLength,
                               SatelliteIniSuffix) == 0;
}
