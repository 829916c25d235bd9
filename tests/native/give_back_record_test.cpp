// The record of what a session must give back. What a power loss can leave
// of it (any prefix of the file, a damaged byte) must never be believed; a
// whole record reads back as written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/GiveBackRecord.h"

namespace {

const std::vector<GiveBackEntry> Sample = {
    {GiveBackKind::WaveVolume, 0xC000C000u, ""},
    {GiveBackKind::WaveMutes, 0x5u, ""},
    {GiveBackKind::SessionMute, 0, "{0.0.0.00000000}.{e5f1}|\\Device\\HarddiskVolume3\\Temp\\Tbl_Rt\\movie.exe%b{0}"},
    {GiveBackKind::SessionMute, 0, "東京の夜"},
};

TEST(GiveBackRecord, AWholeRecordReadsBackAsWritten) {
    for (const auto& entries : {std::vector<GiveBackEntry>{}, Sample}) {
        std::vector<GiveBackEntry> read = {{GiveBackKind::WaveMutes, 1, "left over"}};
        ASSERT_TRUE(DecodeGiveBackRecord(EncodeGiveBackRecord(entries), read));
        EXPECT_EQ(read, entries);
    }
}

TEST(GiveBackRecord, ARecordCutShortAtAnyByteIsNotBelieved) {
    const std::string whole = EncodeGiveBackRecord(Sample);
    for (size_t length = 0; length < whole.size(); ++length) {
        std::vector<GiveBackEntry> read = Sample;
        EXPECT_FALSE(DecodeGiveBackRecord(whole.substr(0, length), read)) << "cut at " << length;
        EXPECT_TRUE(read.empty());
    }
}

TEST(GiveBackRecord, DamageAnywhereIsNotBelieved) {
    const std::string whole = EncodeGiveBackRecord(Sample);
    for (size_t at = 0; at < whole.size(); ++at) {
        for (unsigned char flip : {0x01, 0x80}) {
            std::string damaged = whole;
            damaged[at] = static_cast<char>(damaged[at] ^ flip);
            std::vector<GiveBackEntry> read;
            EXPECT_FALSE(DecodeGiveBackRecord(damaged, read)) << "byte " << at << " ^ " << int(flip);
        }
    }
    // Bytes after a whole record: a record of some other length.
    std::vector<GiveBackEntry> read;
    EXPECT_FALSE(DecodeGiveBackRecord(whole + '\0', read));
    EXPECT_FALSE(DecodeGiveBackRecord(whole + whole, read));
}

}  // namespace

// A record as engines have always written it, down to its check value (the
// standard CRC-32): a record that a killed engine of an earlier version left
// is still read by this one.
TEST(GiveBackRecord, TheLayoutAndCheckValueStayAsEarlierEnginesWroteThem) {
    const std::vector<GiveBackEntry> entries = {{GiveBackKind::WaveMutes, 0x5u, ""},
                                                {GiveBackKind::SessionMute, 0, "ab"}};
    const std::string written(
        "TBGB\x01\0\0\0\x02\0\0\0"     // magic, version, two entries
        "\x02\0\0\0\x05\0\0\0\0\0\0\0"  // the wave mutes: kind, value, no text
        "\x03\0\0\0\0\0\0\0\x02\0\0\0"  // a session's mute: kind, value, two bytes of text
        "ab\xC4\x63\x43\x67",           // the text, the CRC-32 of all before it
        42);
    EXPECT_EQ(EncodeGiveBackRecord(entries), written);
    std::vector<GiveBackEntry> read;
    ASSERT_TRUE(DecodeGiveBackRecord(written, read));
    EXPECT_EQ(read, entries);
}
