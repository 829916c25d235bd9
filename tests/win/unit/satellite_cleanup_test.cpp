// The satellites' clean-up at the end of a session: entries whose file is
// not there (a copy that failed, one file listed under two names) are passed
// over at once; only a file that is still open is worth the retries.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/Main.h"
#include "tests/win/unit/FileTestSupport.h"

namespace {

using filetest::DirectoryExists;
using filetest::FileExists;
using filetest::ScratchDir;
using filetest::WriteFile;

// 22 attempts 111 ms apart: one entry that is retried in vain costs this.
constexpr DWORD OneEntryRetried = 22 * 111;

struct MissingCase {
    const char* Name;
    std::vector<const char*> IniEntries;   // relative to the workspace; a trailing backslash: a directory
    std::vector<const char*> Files;        // relative; written before the clean-up
    std::vector<const char*> SatelliteFiles;
};

const MissingCase MissingCases[] = {
    // The ini names a program the package does not hold: its copy failed.
    {"CopyThatFailed", {"tools\\", "tools\\vtools.ini", "tools\\VNONE.EXE"}, {"tools\\vtools.ini"}, {}},
    // The program is also tagged for its own satellite: both copies are one
    // file, listed under two spellings.
    {"OneFileTwoNames",
     {"tools\\", "tools\\vtools.ini", "tools\\VTOOL.EXE", "tools\\vtool.exe"},
     {"tools\\vtools.ini", "tools\\VTOOL.EXE", "vtool.exe"},
     {"vtool.exe"}},
    // A satellite directory that is gone already, and a package file that was
    // never extracted.
    {"DirectoryGone", {"gone\\", "gone\\vtools.ini", "gone\\VX.EXE"}, {}, {"absent.bin"}},
};

void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.Name; }

class SatelliteCleanup : public testing::TestWithParam<MissingCase> {};

TEST_P(SatelliteCleanup, MissingFilesCostNoRetries) {
    const MissingCase& c = GetParam();
    ScratchDir work{"satellites"};
    TfrmMain engine;
    engine.WorkDir = work.Path();
    engine.SatelliteIniFiles = std::make_unique<StringList>();
    engine.SatelliteFiles = std::make_unique<StringList>();
    CreateDirectoryA((work.Path() + "tools").c_str(), nullptr);
    for (const char* f : c.Files) WriteFile(work.Path() + f, "x");
    for (const char* e : c.IniEntries) engine.SatelliteIniFiles->push_back({work.Path() + e, ""});
    for (const char* f : c.SatelliteFiles) engine.SatelliteFiles->push_back({work.Path() + f, "VTOOL.SATELLITE:VTOOL.EXE"});

    const DWORD start = GetTickCount();
    engine.DeleteSatellites();
    const DWORD elapsed = GetTickCount() - start;

    EXPECT_LT(elapsed, OneEntryRetried / 2);
    for (const char* e : c.IniEntries) {
        const std::string path = work.Path() + e;
        EXPECT_FALSE(FileExists(path) || DirectoryExists(path)) << e;
    }
    for (const char* f : c.SatelliteFiles) EXPECT_FALSE(FileExists(work.Path() + f)) << f;
}

INSTANTIATE_TEST_SUITE_P(Entries, SatelliteCleanup, testing::ValuesIn(MissingCases),
                         [](const testing::TestParamInfo<MissingCase>& info) { return std::string(info.param.Name); });

// A satellite file that another process keeps open is still given its
// retries before the clean-up goes on.
TEST(SatelliteCleanupLocked, OpenFileIsRetried) {
    ScratchDir work{"satellites-locked"};
    TfrmMain engine;
    engine.WorkDir = work.Path();
    engine.SatelliteIniFiles = std::make_unique<StringList>();
    engine.SatelliteFiles = std::make_unique<StringList>();
    const std::string file = work.Path() + "held.cfg";
    filetest::HeldFile held(file, FILE_SHARE_READ);
    ASSERT_TRUE(held.IsOpen());
    engine.SatelliteFiles->push_back({file, "VTOOL.SATELLITE:VTOOL.EXE"});

    const DWORD start = GetTickCount();
    engine.DeleteSatellites();
    EXPECT_GE(GetTickCount() - start, OneEntryRetried - 100);
    EXPECT_TRUE(FileExists(file));
}

}  // namespace
