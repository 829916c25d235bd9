// tumblet-pack.exe and names that Windows reserves for devices: a file named
// after one cannot even be opened on Windows, so the packer says what is
// wrong with the name (and what to change) before it touches the file.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "tests/win/e2e/E2eSupport.h"

namespace {

TEST(PackNames, ADeviceNameIsToldBeforeTheFileIsOpened) {
    const std::string dir = e2e::ScratchDir("pack-names");
    e2e::WriteFile(dir + "notes.txt", "notes");
    // Not made: a program opening this path on Windows would reach the
    // device, not a file, which is why only the name can be told.
    const std::string device = dir + "aux.txt";
    struct Case {
        const char* label;
        std::string files;
        std::string message;
    } cases[] = {
        {"a file named after a device", "\"" + device + "\"",
         "\"aux.txt\" is a name that Windows reserves for a device; rename " + device},
        {"a device in the sub-directory text", "\"" + dir + "notes.txt\" --subdir media/aux",
         "\"aux\" is a name that Windows reserves for a device; change the sub-directory text \"media\\aux\" of " +
             dir + "notes.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string output;
        const long code = e2e::RunCapturing(e2e::ProductPath("tumblet-pack.exe"),
                                            "pack --output \"" + dir + "movie.exe\" " + c.files, output);
        EXPECT_EQ(code, 1) << output;
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
        EXPECT_EQ(output.find("Cannot open file"), std::string::npos) << output;
        EXPECT_FALSE(e2e::FileExists(dir + "movie.exe"));
    }
}

}  // namespace
