// The platform-free base: the system's MulDiv arithmetic and the path text
// operations that the engine's subsystems share.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/Text.h"

TEST(BaseText, MulDivRoundsLikeTheSystem) {
    struct Case {
        int32_t number, numerator, denominator, expected;
    } cases[] = {
        {480, 800, 640, 600},
        {100, 0, 10, 0},
        {100, 1, 3, 33},
        {100, 2, 3, 67},
        {10, 1, 4, 3},     // 2.5 rounds away from zero
        {-10, 1, 4, -3},
        {10, 1, -4, -3},
        {100, 1, 200, 1},  // 0.5 rounds away from zero
        {100, 1, 201, 0},
        {100, 3398084, 3419647, 99},
        {INT32_MAX, 2, 2, INT32_MAX},  // the 64-bit intermediate does not overflow
        {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
        {100, INT32_MAX, 1, -1},       // the result does not fit
        {INT32_MIN, INT32_MIN, INT32_MIN, -1},
        {640, 480, 0, -1},             // division by zero
        {100, 0, 0, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MulDivRound(c.number, c.numerator, c.denominator), c.expected)
            << c.number << " * " << c.numerator << " / " << c.denominator;
}

TEST(BaseText, PathParts) {
    struct Case {
        const char* Path;
        const char* Directory;  // with its backslash
        const char* Name;
        const char* Trimmed;    // one trailing backslash removed
    } cases[] = {
        {"C:\\movie\\show.exe", "C:\\movie\\", "show.exe", "C:\\movie\\show.exe"},
        {"C:\\movie\\", "C:\\movie\\", "", "C:\\movie"},
        {"C:\\movie\\\\", "C:\\movie\\\\", "", "C:\\movie\\"},
        {"show.exe", "", "show.exe", "show.exe"},
        {"C:show.exe", "", "show.exe", "C:show.exe"},
        // UTF-8: no byte of a multi-byte character is a separator.
        {"C:\\\xE6\x97\xA5\\\xE6\x98\xA0.exe", "C:\\\xE6\x97\xA5\\", "\xE6\x98\xA0.exe", "C:\\\xE6\x97\xA5\\\xE6\x98\xA0.exe"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DirectoryPart(c.Path), c.Directory) << c.Path;
        EXPECT_EQ(FileNamePart(c.Path), c.Name) << c.Path;
        EXPECT_EQ(WithoutTrailingBackslash(c.Path), c.Trimmed) << c.Path;
    }
    EXPECT_TRUE(SameTextAscii("Movie.EXE", "movie.exe"));
    EXPECT_FALSE(SameTextAscii("Movie.exe", "Movie.ex"));
    EXPECT_FALSE(SameTextAscii("\xC4.exe", "\xE4.exe"));  // only ASCII letters fold
}

TEST(BaseText, ByteSizesReadAsPeopleReadThem) {
    struct Case {
        uint64_t bytes;
        const char* size;
        const char* count;
    } cases[] = {
        {0, "0 bytes", "0 bytes"},
        {1, "1 byte", "1 byte"},
        {1023, "1,023 bytes", "1,023 bytes"},
        {1024, "1.0 KB", "1,024 bytes"},
        {1536, "1.5 KB", "1,536 bytes"},
        {12 * 1024 * 1024 + 1, "12.0 MB", "12,582,913 bytes"},
        {6 * 1024 * 1024 - 1, "5.9 MB", "6,291,455 bytes"},   // never more than it is
        {3ull * 1024 * 1024 * 1024 / 2, "1.5 GB", "1,610,612,736 bytes"},
        {5ull << 50, "5.0 PB", "5,629,499,534,213,120 bytes"},
        {UINT64_MAX, "16383.9 PB", "18,446,744,073,709,551,615 bytes"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatByteSize(c.bytes), c.size) << c.bytes;
        EXPECT_EQ(FormatByteCount(c.bytes), c.count) << c.bytes;
    }
}

