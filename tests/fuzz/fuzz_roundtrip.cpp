// Fuzzes the writer and the extractor against each other: whatever files a
// session holds, extraction gives back exactly their bytes and times, and
// listing sees exactly their records.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "package/FileAccess.h"
#include "package/LumoExeApp.h"
#include "package/PackageFormat.h"
#include "package/PackageWriter.h"
#include "tests/fuzz/FuzzScratch.h"

namespace {

std::string ReadAll(const std::string& path) {
    std::string bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return "<missing>";
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    std::fclose(f);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string& root = fuzzscratch::Root();
    const std::string package = root + "/package";
    const std::string out = root + "/out";
    fuzzscratch::Empty(root);
    ::mkdir(out.c_str(), 0755);

    const std::string prefix = input.ConsumeRandomLengthString(4096);
    fuzzscratch::WriteFile(package, reinterpret_cast<const uint8_t*>(prefix.data()), prefix.size());

    // Earlier sessions under other names, then the one under test.
    SessionOptions other;
    other.SessionName = "Other";
    other.CompressionLevel = 1;
    std::vector<PackEntry> entries;
    const int sessions = input.ConsumeIntegralInRange(0, 2);
    for (int s = 0; s < sessions; ++s) {
        PackEntry e;
        e.Name = "other" + std::to_string(s);
        e.Data = input.ConsumeRandomLengthString(300);
        AppendSession(package, {e}, other);
    }

    const int count = input.ConsumeIntegralInRange(0, 6);
    for (int i = 0; i < count; ++i) {
        PackEntry e;
        e.Name = "f" + std::to_string(i) + input.ConsumeRandomLengthString(8);
        for (char& c : e.Name)
            if (c == '\0' || c == '/' || c == '\\' || c == ':') c = '_';
        e.SubDir = input.ConsumeRandomLengthString(300);
        e.FileTime = input.ConsumeIntegralInRange<uint64_t>(0, 0x7FFFFFFFFFFFFFFFull);
        const size_t length = input.ConsumeIntegralInRange<size_t>(0, 200000);
        const std::string seed = input.ConsumeRandomLengthString(64);
        // Long files repeat a short seed: compressible, and cheap to describe.
        for (size_t j = 0; !seed.empty() && e.Data.size() < length; ++j) e.Data += seed;
        e.Data.resize(seed.empty() ? 0 : length);
        entries.push_back(e);
    }
    SessionOptions options;
    options.SessionName = input.ConsumeRandomLengthString(70);
    options.CompressionLevel = input.ConsumeIntegralInRange(1, 9);

    SessionLayout layout;
    try {
        layout = AppendSession(package, entries, options);
    } catch (const std::runtime_error&) {
        // Only texts that do not fit (a session name above 63 characters, a
        // sub-directory text above 255) and names of devices may be refused.
        bool refusable = options.SessionName.size() > MaxSessionNameLength;
        for (const PackEntry& e : entries)
            refusable = refusable || e.SubDir.size() > MaxNameLength ||
                        IsReservedDeviceName(PackageTextAsUtf8(e.Name)) ||
                        !ReservedDevicePart(PackageTextAsUtf8(e.SubDir)).empty();
        if (!refusable) std::abort();
        return 0;
    }
    const std::string extra = input.ConsumeRemainingBytesAsString();
    {
        FILE* f = std::fopen(package.c_str(), "ab");
        if (!f) std::abort();
        if (!extra.empty()) std::fwrite(extra.data(), 1, extra.size(), f);
        std::fclose(f);
    }

    std::map<std::string, const PackEntry*> last;  // a later file of the same name wins
    uint64_t total = 0;
    for (const PackEntry& e : entries) {
        last[e.Name] = &e;
        total += e.Data.size();
    }
    TLumoExeAppender extractor;
    extractor.ReadOwnExe = false;
    extractor.SourceFile = package;
    extractor.DestDir = out;
    size_t seen = 0;
    extractor.OnBeforeFile = [&](TLumoExeAppender& sender, std::string& name, std::string&, bool&) {
        if (seen >= entries.size()) std::abort();
        const PackEntry& e = entries[seen];
        if (name != e.Name || sender.CurrentSubDir != e.SubDir || sender.FileSize != static_cast<int32_t>(e.Data.size()) ||
            sender.CurrentStoredSize != layout.StoredSizes[seen] || sender.CurrentFileTime != e.FileTime)
            std::abort();
        ++seen;
    };
    try {
        extractor.Extract(options.SessionName);
    } catch (const std::runtime_error& e) {
        // The session may hide behind the extra bytes: then only the scan's
        // limit (a trailer below offset 1828 after other bytes) may lose it.
        if (layout.TrailerOffset >= 1828 || extra.empty()) {
            std::fprintf(stderr, "unexpected: %s\n", e.what());
            std::abort();
        }
        return 0;
    }
    if (total == 0) {
        if (seen != 0 || !fuzzscratch::Names(out).empty()) std::abort();
        return 0;
    }
    if (seen != entries.size()) std::abort();
    for (const auto& item : last) {
        const std::string path = out + "/" + item.first;
        if (ReadAll(path) != item.second->Data) std::abort();
        uint64_t time = 0;
        // Times the file system can hold come back exactly.
        if (GetLastWriteTime(path, time) && item.second->FileTime >= static_cast<uint64_t>(FileTimeUnixEpoch) &&
            item.second->FileTime < static_cast<uint64_t>(FileTimeUnixEpoch) + 0x0100000000000000ull &&
            time != item.second->FileTime)
            std::abort();
    }
    return 0;
}
