// Names under a double-byte ANSI code page (Japanese, 932): in Shift-JIS the
// second byte of many common characters (表 95 5C, ソ 83 5C, 許 8B 96 ...) is
// the byte of a backslash, so a name tested byte by byte would seem to hold
// a separator. The Windows packer packs such names, and the engine plays
// and removes them, in the package's root and in sub-directories.
//
// These tests run only in a program started under the Japanese locale
// (LC_ALL=ja_JP.UTF-8, which Wine takes its code page from; the Linux locale
// must be installed). The test list starts them so.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/win/e2e/MovieSupport.h"

namespace {

using e2e::Movie;

constexpr UINT JapaneseCodePage = 932;

const std::string Cover = "\xE8\xA1\xA8\xE7\xB4\x99.swf";             // "表紙.swf": 表 is 95 5C
const std::string Paper = "\xE7\xB4\x99.swf";                         // "紙.swf": no 5C byte
const std::string Soft = "\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88.dat";  // "ソフト.dat": ソ is 83 5C
const std::string Permit = "\xE8\xA8\xB1\xE5\x8F\xAF.txt";            // "許可.txt": 許 is 8B 96, 可 89 C2
const std::string DataDir = "\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF";   // "データ"
const std::string ShowDir = "\xE8\xA1\xA8\xE7\xA4\xBA";               // "表示": 表 is 95 5C

TEST(DoubleByteCodePage, NamesWhoseSecondByteIsABackslashArePackedPlayedAndRemoved) {
    ASSERT_EQ(GetACP(), JapaneseCodePage) << "start the program with LC_ALL=ja_JP.UTF-8 (the locale installed)";
    const std::string files = e2e::ScratchDir("cp932-files");
    const std::vector<std::pair<std::string, std::string>> contents = {
        {Cover, "the cover"}, {Paper, "the paper"}, {Soft, "beside the projector"}, {Permit, "in the shown folder"}};
    for (const auto& f : contents) e2e::WriteFile(files + f.first, f.second);
    e2e::WriteFile(files + "in-data-" + Soft, "in the data folder");
    std::vector<e2e::PackedFile> package = e2e::ProjectorAndLibrary();
    package.push_back({files + Cover, ""});
    package.push_back({files + Paper, ""});
    package.push_back({files + Soft, ""});
    package.push_back({files + Permit, ShowDir});
    package.push_back({files + "in-data-" + Soft, DataDir});
    Movie movie("cp932", e2e::PlainSettings, package);
    ASSERT_TRUE(movie.Packed()) << "the Windows packer refused the names";
    EXPECT_EQ(e2e::RunToEnd(e2e::ProductPath("tumblet-pack.exe"), "verify --quiet \"" + movie.Exe() + "\"", 60000), 0);

    const std::set<std::string> before = e2e::Workspaces();
    ASSERT_TRUE(movie.Start());
    ASSERT_TRUE(movie.WaitPlaying()) << movie.Log();
    std::vector<std::string> made;
    for (const std::string& w : e2e::Workspaces())
        if (!before.count(w)) made.push_back(w);
    ASSERT_EQ(made.size(), 1u);
    const std::string ws = e2e::TempPath() + made.front() + "\\";
    EXPECT_EQ(e2e::ReadFile(ws + Cover), "the cover");
    EXPECT_EQ(e2e::ReadFile(ws + Paper), "the paper");
    EXPECT_EQ(e2e::ReadFile(ws + Soft), "beside the projector");
    EXPECT_EQ(e2e::ReadFile(ws + ShowDir + "\\" + Permit), "in the shown folder");
    EXPECT_EQ(e2e::ReadFile(ws + DataDir + "\\in-data-" + Soft), "in the data folder");

    PostMessageA(movie.EngineWindow(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(movie.EndsCleanly()) << "exit " << movie.Engine().ExitCode();
    EXPECT_TRUE(movie.Boxes().empty()) << movie.Boxes().front().Text;
    EXPECT_EQ(e2e::Workspaces(), before);
    EXPECT_TRUE(e2e::ProcessesNamed("demo-projector.exe").empty());
}

}  // namespace
