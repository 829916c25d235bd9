// A package kept in the repository, read byte by byte at the offsets of the
// format and then extracted: the layout must never drift, whatever the
// structs in the code say.
#include <gtest/gtest.h>

#include "package/LumoExeApp.h"
#include "tests/native/PackageTestSupport.h"

using namespace packagetest;

namespace {

uint64_t LittleEndian(const std::string& bytes, size_t at, size_t width) {
    uint64_t value = 0;
    for (size_t i = width; i-- > 0;) value = (value << 8) | static_cast<uint8_t>(bytes.at(at + i));
    return value;
}

std::string Counted(const std::string& bytes, size_t at) {
    return bytes.substr(at + 1, static_cast<uint8_t>(bytes.at(at)));
}

class GoldenPackageTest : public ScratchTest {};

}  // namespace

TEST_F(GoldenPackageTest, LayoutAtTheFormatsOffsets) {
    const std::string bytes = ReadFileBytes(std::string(TUMBLET_SOURCE_DIR) + "/tests/fixtures/package/golden.pkg");
    ASSERT_EQ(bytes.size(), 2461u);
    const size_t t = bytes.size() - 220;
    EXPECT_EQ(bytes.substr(t, 4), "\xA3\x61\x4A\x6A");
    EXPECT_EQ(LittleEndian(bytes, t + 4, 4), 61u);      // DataStart
    EXPECT_EQ(LittleEndian(bytes, t + 8, 4), 2180u);    // DataSize
    EXPECT_EQ(LittleEndian(bytes, t + 12, 4), 2u);      // FileCount
    EXPECT_EQ(LittleEndian(bytes, t + 20, 4), 3040u);   // TotalSize
    EXPECT_EQ(Counted(bytes, t + 24), "golden fixture");
    EXPECT_EQ(Counted(bytes, t + 88), "Session1");
    EXPECT_EQ(LittleEndian(bytes, t + 212, 4), PackageChecksum(bytes.data() + t, 212));
    EXPECT_EQ(bytes.substr(t + 216, 4), "\x0D\xBF\xF9\x8C");
    EXPECT_EQ(61u + 2180u, t);

    struct Record {
        size_t at;
        const char* name;
        const char* subDir;
        uint32_t size;
        uint64_t fileTime;
    } records[] = {{61, "readme.txt", "", 40, 132539328000000000ull},
                   {61 + 796 + 40, "stage.swf", "data", 3000, 132539328123456789ull}};
    for (const Record& r : records) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(bytes.substr(r.at, 4), "\xA3\x61\x4A\x6A");
        EXPECT_EQ(Counted(bytes, r.at + 4), r.name);
        EXPECT_EQ(Counted(bytes, r.at + 260), "C:\\golden\\");
        EXPECT_EQ(Counted(bytes, r.at + 516), r.subDir);
        EXPECT_EQ(LittleEndian(bytes, r.at + 772, 4), r.size);
        EXPECT_EQ(LittleEndian(bytes, r.at + 780, 8), r.fileTime);
        EXPECT_EQ(LittleEndian(bytes, r.at + 788, 4), PackageChecksum(bytes.data() + r.at, 788));
        EXPECT_EQ(bytes.substr(r.at + 792, 4), "\x0D\xBF\xF9\x8C");
    }
    // The second file's stored bytes run up to the trailer.
    EXPECT_EQ(LittleEndian(bytes, records[1].at + 776, 4), t - records[1].at - 796);
}

TEST_F(GoldenPackageTest, Extracts) {
    TLumoExeAppender extractor;
    extractor.ReadOwnExe = false;
    extractor.SourceFile = std::string(TUMBLET_SOURCE_DIR) + "/tests/fixtures/package/golden.pkg";
    extractor.DestDir = dir_;
    extractor.Extract("Session1");
    EXPECT_EQ(ReadFileBytes(Path("readme.txt")), "Forty bytes of text, stored as they are.");
    EXPECT_EQ(ReadFileBytes(Path("stage.swf")), CompressibleBytes(3000, 42));
}
