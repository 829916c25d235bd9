// The package format's arithmetic: checksum, bare names, percentages and
// the length-prefixed fields.
#include <gtest/gtest.h>

#include <climits>

#include "package/PackageFormat.h"
#include "package/PackageWriter.h"

TEST(PackageChecksum, FollowsTheTimesThreeRule) {
    EXPECT_EQ(PackageChecksum("abc", 3), 1266u);
    EXPECT_EQ(PackageChecksum("", 0), 0u);
    // Wraps modulo 2^32: 0xFF * (3^20 + ... + 1) overflows 32 bits.
    std::string bytes(21, '\xFF');
    uint32_t h = 0;
    for (unsigned char b : bytes) h = static_cast<uint32_t>((static_cast<uint64_t>(h) * 3 + b) & 0xFFFFFFFFu);
    EXPECT_EQ(PackageChecksum(bytes.data(), bytes.size()), h);
}

TEST(PackageFormat, SealedTrailerAndRecordAreValidAndEveryCoveredByteCounts) {
    SessionTrailer trailer = MakeTrailer(140800, 3161202, 3, 3419647, "Session1", "desc");
    ASSERT_TRUE(IsValidTrailer(trailer));
    for (size_t i = 0; i < TrailerSize; ++i) {
        SessionTrailer damaged = trailer;
        reinterpret_cast<uint8_t*>(&damaged)[i] ^= 0x01;
        EXPECT_FALSE(IsValidTrailer(damaged)) << "trailer byte " << i;
    }
    FileRecord record = MakeRecord("a.bin", "C:\\src\\", "", 109, 20, 0x01D0000000000000ull);
    ASSERT_TRUE(IsValidRecord(record));
    for (size_t i = 0; i < RecordSize; ++i) {
        FileRecord damaged = record;
        reinterpret_cast<uint8_t*>(&damaged)[i] ^= 0x80;
        EXPECT_FALSE(IsValidRecord(damaged)) << "record byte " << i;
    }
}

TEST(PackageFormat, FieldsKeepTheirLengthAndIgnoreTheBytesAfterIt) {
    PackedString<64> field{};
    EXPECT_TRUE(SetFieldText(field, std::string(63, 'n')));
    EXPECT_EQ(FieldText(field), std::string(63, 'n'));
    EXPECT_FALSE(SetFieldText(field, std::string(64, 'n')));
    EXPECT_EQ(FieldText(field), "");

    SetFieldText(field, "ab");
    field.Text[2] = 'X';  // after the last character: not significant
    EXPECT_EQ(FieldText(field), "ab");
    field.Length = 200;  // a length beyond the field is cut to it
    EXPECT_EQ(FieldText(field).size(), 63u);
}

TEST(PackageFormat, BareFileNames) {
    struct Case {
        std::string name;
        bool bare;
    } cases[] = {
        {"movie.exe", true}, {"a", true},      {"...", true},    {".hidden", true}, {"x y.ini", true},
        {"", false},         {".", false},     {"..", false},    {"a\\b", false},   {"a/b", false},
        {"\\x", false},      {"/etc", false},  {"C:x", false},   {"x:", false},     {"f.txt:stream", false},
        {std::string("evil.exe\0.txt", 13), false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsBareFileName(c.name), c.bare) << '"' << c.name << '"';
}

// Windows writes a file of such a name into the device, in any folder.
TEST(PackageFormat, ReservedDeviceNames) {
    const char* const reserved[] = {"CON", "con", "Con.txt", "con .txt", "con.", "con  ", "aux", "AUX.tar.gz", "NUL.dat",
                                    "prn", "com1", "COM9.swf", "lpt1", "Lpt9.", "nul .",
                                    // the superscripts one, two and three, in UTF-8; the console's names
                                    "com\xC2\xB9", "COM\xC2\xB2.swf", "lpt\xC2\xB3.txt", "conin$", "CONOUT$.log"};
    const char* const plain[] = {"console", "conn", "com0", "com10", "lpt", "lptx", "com", ".con", "a.con", "xcon",
                                 "nulls.dat", "auxiliary", "con-1.txt", "",
                                 // superscript four, a superscript after a digit, a bare byte
                                 "com\xE2\x81\xB4", "com1\xC2\xB9", "com\xB9", "conin", "conout$x"};
    for (const char* name : reserved) EXPECT_TRUE(IsReservedDeviceName(name)) << '"' << name << '"';
    for (const char* name : plain) EXPECT_FALSE(IsReservedDeviceName(name)) << '"' << name << '"';
    EXPECT_EQ(ReservedDevicePart("media\\con\\clips"), "con");
    EXPECT_EQ(ReservedDevicePart("media/LPT3.d"), "LPT3.d");
    EXPECT_EQ(ReservedDevicePart("media\\clips"), "");
    EXPECT_EQ(ReservedDevicePart("media\\CONIN$\\x"), "CONIN$");
}
