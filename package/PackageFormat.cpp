#include "package/PackageFormat.h"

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
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
    return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) && base[3] >= '1' &&
           base[3] <= '9';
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
