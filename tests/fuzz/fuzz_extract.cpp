// Fuzzes finding a session and extracting it from arbitrary package bytes.
//
// Input: one byte of switches, then the package.
//   bit 0  scan backwards          bit 3  look for "A" instead of "Session1"
//   bit 1  repair the checksums of every trailer and record whose magics
//          are in place, so that mutations reach the data behind them
//   bit 2  skip every other file   bit 4  abort at the third progress event
// Whatever happens, the extractor must end normally or with
// std::runtime_error, and must write nothing outside its directory and no
// file under a name that no record (or handler) gave.
#include <cstdint>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "package/LumoExeApp.h"
#include "package/PackageFormat.h"
#include "tests/fuzz/FuzzScratch.h"

namespace {

uint32_t Load(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

void Store(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

void RepairChecksums(std::vector<uint8_t>& bytes) {
    for (size_t end = 0; end + 4 <= bytes.size(); ++end) {
        if (Load(bytes, end) != PackageEndMagic) continue;
        const size_t trailerEnd = offsetof(SessionTrailer, EndMagic);
        const size_t recordEnd = offsetof(FileRecord, EndMagic);
        if (end >= trailerEnd && Load(bytes, end - trailerEnd) == PackageMagic) {
            size_t start = end - trailerEnd;
            Store(bytes, start + TrailerChecksumRange, PackageChecksum(&bytes[start], TrailerChecksumRange));
        }
        if (end >= recordEnd && Load(bytes, end - recordEnd) == PackageMagic) {
            size_t start = end - recordEnd;
            Store(bytes, start + RecordChecksumRange, PackageChecksum(&bytes[start], RecordChecksumRange));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t switches = data[0];
    std::vector<uint8_t> bytes(data + 1, data + size);
    if (switches & 2) RepairChecksums(bytes);

    const std::string& root = fuzzscratch::Root();
    const std::string package = root + "/package";
    const std::string out = root + "/out";
    fuzzscratch::Empty(root);
    ::mkdir(out.c_str(), 0755);
    fuzzscratch::WriteFile(package, bytes.data(), bytes.size());

    TLumoExeAppender extractor;
    extractor.ReadOwnExe = false;
    extractor.SourceFile = package;
    extractor.ScanBackwards = (switches & 1) != 0;
    extractor.DestDir = out;
    std::set<std::string> named;
    int files = 0;
    extractor.OnBeforeFile = [&](TLumoExeAppender& sender, std::string& name, std::string& dir, bool& skip) {
        if (name != sender.CurrentFileName || dir != out) std::abort();
        named.insert(name);
        skip = (switches & 4) && (files++ % 2 == 1);
    };
    int events = 0;
    // The session's percentage follows the trailer's TotalSize, which a
    // damaged trailer may set to anything; a file's follows its checked Size.
    auto sessionProgress = [&](TLumoExeAppender&, const std::string&, int32_t, bool& abort) {
        if ((switches & 16) && ++events == 3) abort = true;
    };
    auto fileProgress = [&](TLumoExeAppender&, const std::string&, int32_t percent, bool& abort) {
        if (percent < -1 || percent > 100) std::abort();
        if ((switches & 16) && ++events == 3) abort = true;
        // Bound the work of one input: a small zlib stream can claim 2 GiB.
        if (extractor.FileDone > (4 << 20)) abort = true;
    };
    extractor.OnSessionProgress = sessionProgress;
    extractor.OnFileProgress = fileProgress;
    try {
        extractor.Extract((switches & 8) ? "A" : "Session1");
    } catch (const std::runtime_error&) {
        // Malformed input: every failure is reported this way.
    }

    for (const std::string& name : fuzzscratch::Names(root))
        if (name != "package" && name != "out") std::abort();  // written outside its directory
    for (const std::string& name : fuzzscratch::Names(out))
        if (!named.count(name)) std::abort();  // a file no record named
    return 0;
}
