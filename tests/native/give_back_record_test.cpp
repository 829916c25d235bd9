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
