// The value rules of the settings file and the registry preferences, and the
// name operations the settings share with the per-file rules.
#include <gtest/gtest.h>

#include <string>

#include "settings/SettingsText.h"

namespace {

struct IntegerCase {
    const char* Text;
    bool Reads;
    int32_t Value;  // when Reads
};

TEST(SettingInteger, ReadsTheTextsOfTheSettingsTable)
{
    const IntegerCase cases[] = {
        {"0", true, 0},
        {"1", true, 1},
        {"640", true, 640},
        {"00012", true, 12},
        {"+7", true, 7},
        {"-1", true, -1},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999999", false, 0},
        // Hexadecimal after "0x"/"0X" when the text is longer than two characters.
        {"0x280", true, 640},
        {"0X1f", true, 31},
        {"0x", false, 0},
        {"0X", false, 0},
        {"0xg", false, 0},
        {"-0x10", true, -16},
        // Hexadecimal after "$"; all 32 bits may be used.
        {"$280", true, 640},
        {"$ff", true, 255},
        {"$FFFFFFFF", true, -1},
        {"$80000000", true, INT32_MIN},
        {"$0000000000ff", true, 255},
        {"$100000000", false, 0},
        {"-$10", true, -16},
        {"$", false, 0},
        // Empty or malformed.
        {"", false, 0},
        {"-", false, 0},
        {"+", false, 0},
        {"12a", false, 0},
        {"a12", false, 0},
        {" 12", false, 0},
        {"12 ", false, 0},
        {"1.5", false, 0},
        {"--1", false, 0},
        {"+-1", false, 0},
        {"0x-5", false, 0},
        {"$-5", false, 0},
        {"x10", false, 0},
        {"yes", false, 0},
    };
    for (const IntegerCase& c : cases) {
        SCOPED_TRACE(std::string("text \"") + c.Text + "\"");
        int32_t value = 12345;
        EXPECT_EQ(TryParseSettingInteger(c.Text, value), c.Reads);
        EXPECT_EQ(value, c.Reads ? c.Value : 12345) << "a failed read leaves the value alone";
        EXPECT_EQ(ParseSettingInteger(c.Text, -77), c.Reads ? c.Value : -77);
    }
}

TEST(SettingInteger, LongTextsFallBackToTheDefault)
{
    EXPECT_EQ(ParseSettingInteger(std::string(5000, '9'), 480), 480);
    EXPECT_EQ(ParseSettingInteger(std::string(1023, '0') , 480), 0);
    EXPECT_EQ(ParseSettingInteger("$" + std::string(1000, '0') + "1", 480), 1);
}

TEST(SettingNames, ExeBaseNameAndExtension)
{
    struct NameCase {
        const char* Path;
        const char* FileName;
        const char* UpToExe;
        const char* Extension;
    };
    const NameCase cases[] = {
        {"C:\\Movies\\Movie.EXE", "Movie.EXE", "Movie", ".EXE"},
        {"movie.bin", "movie.bin", "", ".bin"},
        {"Z:\\a.b\\Show.exe", "Show.exe", "Show", ".exe"},
        {"C:\\x\\My.Exe.Copy.exe", "My.Exe.Copy.exe", "My", ".exe"},
        {"C:\\x\\screen.scr", "screen.scr", "", ".scr"},
        {"C:\\x\\noext", "noext", "", ""},
        {"C:\\x\\.exe", ".exe", "", ".exe"},
        {"C:name.exe", "name.exe", "name", ".exe"},
        {"C:\\x\\setup.exe2", "setup.exe2", "setup", ".exe2"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.Path);
        const std::string name = FileNamePart(c.Path);
        EXPECT_EQ(name, c.FileName);
        EXPECT_EQ(NameUpToExe(name), c.UpToExe);
        EXPECT_EQ(FileExtension(name), c.Extension);
    }
}

TEST(SettingNames, CaseFoldingTouchesAsciiLettersOnly)
{
    EXPECT_EQ(AsciiLower("SETTINGS.INI"), "settings.ini");
    EXPECT_EQ(AsciiUpper("/c"), "/C");
    const std::string high = "\xC4\xD6\xDC-Ab";
    EXPECT_EQ(AsciiLower(high), "\xC4\xD6\xDC-ab");
    EXPECT_EQ(AsciiUpper(high), "\xC4\xD6\xDC-AB");
}

}  // namespace
