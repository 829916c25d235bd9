// The password digest on Windows gives the values that tumblet-pack stores
// when it runs natively: the same constants, the same truncated bounds.
#include <gtest/gtest.h>

#include <string>

#include "dialogs/Digest.h"

TEST(DigestValues, MatchThePackagingTool) {
    struct Case {
        std::string text;
        uint32_t digest;
    } cases[] = {
        {"", 2078082909u},
        {"secret", 1314586481u},
        {"letmein", 2482669141u},
        {std::string("\x01" "CanCel" "\x0E", 8), CancelDigest},
        {"CanCel", 0xE8BC5169u},
        {"p\xE4sswort 2024", 2535920900u},
        {"The quick brown fox jumps over the lazy dog", 3242710357u},
    };
    for (const Case& c : cases) EXPECT_EQ(DigestPassword(c.text), c.digest) << '"' << c.text << '"';

    unsigned long long fingerprint = 0;
    for (int c = 0; c < 256; ++c) {
        std::string text = "a";
        text += static_cast<char>(c);
        text += "b";
        fingerprint = fingerprint * 1000003u + DigestPassword(text);
    }
    EXPECT_EQ(fingerprint, 11734033173607684368ull);
}
