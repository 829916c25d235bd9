// Whether a name has a form in a code page: the test every name of a package
// passes. With UTF-8 as the ANSI code page (an option of Windows 10 and 11)
// every name has one.
#include <gtest/gtest.h>

#include <windows.h>

#include "win32/WideText.h"

namespace {

TEST(CodePageForms, ANameHasAFormWhereItsCharactersDo) {
    struct Case {
        unsigned CodePage;
        const char* Name;
        bool HasForm;
    };
    const Case cases[] = {
        {CP_UTF8, "movie.exe", true},
        {CP_UTF8, "表紙.swf", true},
        {CP_UTF8, "Αθήνα.txt", true},
        {1252, "movie.exe", true},
        {1252, "café.exe", true},
        {1252, "表紙.swf", false},
        {1252, "α.txt", false},  // best fit would make it "a.txt"
        {932, "表紙.swf", true},  // a second byte of 0x5C in Shift-JIS
        {932, "café.exe", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.CodePage) + " " + c.Name);
        EXPECT_EQ(HasCodePageForm(c.CodePage, c.Name), c.HasForm);
    }
}

}  // namespace
