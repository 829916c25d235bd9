// The password digest: its trimming rules, its fixed values and the
// robustness of the per-byte bounds against floating-point differences.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "dialogs/Digest.h"

namespace {
const std::string Sentinel("\x01" "CanCel" "\x0E", 8);
}

TEST(DigestPassword, TrimsControlBytesAndBlanksAtBothEndsOnly) {
    const uint32_t plain = DigestPassword("open sesame");
    struct Case {
        std::string text;
        bool same;
    } cases[] = {
        {"  open sesame", true},
        {"open sesame\t\r\n", true},
        {std::string("\0\x01\x1F open sesame \x20\x10", 18), true},
        {"open  sesame", false},  // inner blanks count
        {"opensesame", false},
        {"open sesame\x21", false},  // 0x21 is not trimmed
        {"Open sesame", false},
        {"open sesame\xA0", false},
    };
    for (const Case& c : cases) EXPECT_EQ(DigestPassword(c.text) == plain, c.same) << '"' << c.text << '"';
}

TEST(DigestPassword, EmptyAndAllBlankTextsShareOneDigest) {
    const uint32_t empty = DigestPassword("");
    EXPECT_EQ(DigestPassword("   "), empty);
    EXPECT_EQ(DigestPassword(std::string("\0\t \x20", 4)), empty);
    EXPECT_NE(DigestPassword("a"), empty);
}

TEST(DigestPassword, CancelSentinelAndBareCancelLettersHaveTheCancelDigest) {
    EXPECT_EQ(DigestPassword(Sentinel), CancelDigest);
    EXPECT_EQ(DigestPassword("CanCel"), CancelDigest);
    EXPECT_EQ(DigestPassword("  CanCel \r\n"), CancelDigest);
    EXPECT_NE(DigestPassword("cancel"), CancelDigest);
}

TEST(DigestPassword, BytesAboveSevenFTakeTheirUnsignedValue) {
    // Every high byte gives its own digest, and none of them equals the
    // digest of a low byte (a sign-extended char would index out of range
    // or alias another byte).
    std::set<uint32_t> seen;
    for (int c = 0x21; c <= 0xFF; ++c) {
        uint32_t d = DigestPassword(std::string(1, static_cast<char>(c)));
        EXPECT_TRUE(seen.insert(d).second) << "byte " << c;
    }
}

// These values are stored in packages: they must never change, and the
// engine (Windows) computes the same ones.
TEST(DigestPassword, FixedValues) {
    struct Case {
        std::string text;
        uint32_t digest;
    } cases[] = {
        {"", 2078082909u},
        {"secret", 1314586481u},
        {"CanCel", 0xE8BC5169u},
        {"p\xE4sswort 2024", 2535920900u},
        {"The quick brown fox jumps over the lazy dog", 3242710357u},
        {"\xFF", 2260891609u},
    };
    for (const Case& c : cases) EXPECT_EQ(DigestPassword(c.text), c.digest) << '"' << c.text << '"';
}

// One fingerprint over the per-byte bounds of all 256 byte values: a
// floating-point library that truncated any bound differently would change it.
TEST(DigestPassword, EveryByteValueDigestsAlike) {
    unsigned long long fingerprint = 0;
    for (int c = 0; c < 256; ++c) {
        std::string text = "a";
        text += static_cast<char>(c);
        text += "b";
        fingerprint = fingerprint * 1000003u + DigestPassword(text);
    }
    EXPECT_EQ(fingerprint, 11734033173607684368ull);
}

// The texts the packers take as a new password: the same bytes on every
// machine (printable ASCII), and something to type.
TEST(DigestPassword, PortablePasswordsArePrintableAsciiAndNotBlank) {
    for (const char* text : {"secret", "open sesame", " a ", "~!@#$%^&*()_+{}|:<>?", "x"})
        EXPECT_TRUE(IsPortablePassword(text)) << '"' << text << '"';
    for (const char* text : {"", " ", "    ", "M\xC3\xBCller", "M\xFCller", "tab\there", "line\r\n", "\x7F"})
        EXPECT_FALSE(IsPortablePassword(text)) << '"' << text << '"';
}
