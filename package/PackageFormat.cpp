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
