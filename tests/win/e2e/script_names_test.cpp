// Names in any script: a user's temp folder, or the folder and name of the
// movie's executable, in characters that the ANSI code page lacks (Wine's
// default locale has Western code pages). The movie plays from there and
// leaves nothing behind, and a message names the executable undamaged.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/win/e2e/MovieSupport.h"

namespace {

using e2e::Movie;

const std::string GreekName = "\xCE\x95\xCE\xBB\xCE\xAD\xCE\xBD\xCE\xB7";         // "Ελένη"
const std::string CjkName = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";               // "日本語"
const std::string CjkExeName = "\xE6\x98\xA0\xE7\x94\xBB.exe";                     // "映画.exe"

// The user's temp folder for what the test starts: TMP and TEMP point at
// dir while the object lives.
class TempFolder {
public:
    explicit TempFolder(const std::string& dir) : tmp_("TMP", dir), temp_("TEMP", dir) {}

private:
    e2e::ScopedEnvironment tmp_;
    e2e::ScopedEnvironment temp_;
};

// The names in dir, "." and ".." left out.
std::set<std::string> NamesIn(const std::string& dir) {
    std::set<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(e2e::Wide(dir + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = e2e::Utf8(found.cFileName);
        if (name != "." && name != "..") names.insert(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

bool MakeDir(const std::string& dir) { return CreateDirectoryW(e2e::Wide(dir).c_str(), nullptr) != FALSE; }

struct PlaceCase {
    const char* Name;
    bool TempInScript;  // the temp folder's name is Greek
    bool ExeInScript;   // the executable's folder and name are Japanese
};

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.Name; }

const PlaceCase Places[] = {
    {"GreekTempFolder", true, false},
    {"JapaneseExecutable", false, true},
    {"Both", true, true},
};

class PathsInAnyScript : public testing::TestWithParam<PlaceCase> {};

// A package with a sub-directory file, a file beside the projector and a
// satellite directory: every kind of path the session makes.
TEST_P(PathsInAnyScript, TheMoviePlaysAndLeavesNothing) {
    const PlaceCase& c = GetParam();
    const std::string name = std::string("script-") + c.Name;
    const std::string files = e2e::ScratchDir(name + "-files");
    e2e::WriteFile(files + "clip.txt", "a data file of the movie\r\n");
    e2e::WriteFile(files + "notes.dat", "beside the projector\r\n");
    e2e::WriteFile(files + "tools.vtools.ini", "[TOOL]\r\n");
    e2e::WriteFile(files + "vtool.exe", "stands for a helper program; never started\r\n");
    std::vector<e2e::PackedFile> package = e2e::ProjectorAndLibrary();
    package.push_back({files + "clip.txt", "media"});
    package.push_back({files + "notes.dat", ""});
    package.push_back({files + "tools.vtools.ini", ""});
    package.push_back({files + "vtool.exe", "VTOOL.SATELLITE:VTOOL.EXE"});
    Movie movie(name, e2e::PlainSettings, package);
    ASSERT_TRUE(movie.Packed());

    const std::string scratch = movie.Dir();
    if (c.ExeInScript) {
        const std::string folder = movie.Dir() + CjkName;
        ASSERT_TRUE(MakeDir(folder));
        ASSERT_TRUE(movie.MoveExeTo(folder + "\\" + CjkExeName));
    }
    std::string temp = e2e::TempPath();
    if (c.TempInScript) {
        temp = scratch + GreekName;
        ASSERT_TRUE(MakeDir(temp));
        temp += "\\";
    }
    TempFolder tempFolder(temp);
    ASSERT_EQ(e2e::TempPath(), temp);
    const std::set<std::string> before = NamesIn(temp.substr(0, temp.size() - 1));
    const std::string exeFolder = movie.Dir().substr(0, movie.Dir().size() - 1);
    const std::set<std::string> besideExe = NamesIn(exeFolder);

    ASSERT_TRUE(movie.Start());
    ASSERT_TRUE(movie.WaitPlaying()) << movie.Log();
    // The workspace and the files of the package, in the real temp folder.
    std::vector<std::string> made;
    for (const std::string& entry : NamesIn(temp.substr(0, temp.size() - 1)))
        if (!before.count(entry)) made.push_back(entry);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made.front().compare(0, 6, "Tbl_Rt"), 0) << made.front();
    const std::string ws = temp + made.front() + "\\";
    EXPECT_TRUE(e2e::FileExists(ws + "media\\clip.txt"));
    EXPECT_TRUE(e2e::FileExists(ws + "notes.dat"));
    EXPECT_TRUE(e2e::FileExists(ws + "tools\\VTOOL.EXE"));
    // The projector takes ANSI text: its command line and its current
    // directory must name its file and folder, not hold '?' for the
    // characters that the code page lacks.
    for (const char* key : {"start", "cwd"}) {
        const std::string value = movie.LogValue(key);
        EXPECT_FALSE(value.empty()) << key;
        EXPECT_EQ(value.find('?'), std::string::npos) << key << " " << value;
    }

    PostMessageA(movie.EngineWindow(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(movie.EndsCleanly()) << "exit " << movie.Engine().ExitCode();
    EXPECT_TRUE(movie.Boxes().empty()) << movie.Boxes().front().Text;
    EXPECT_TRUE(movie.LogHas("exit 0")) << movie.Log();
    EXPECT_EQ(NamesIn(temp.substr(0, temp.size() - 1)), before);
    // Beside the executable only what was there before (and the log).
    std::set<std::string> after = NamesIn(exeFolder);
    after.erase("projector.log");
    EXPECT_EQ(after, besideExe);
    EXPECT_TRUE(e2e::ProcessesNamed("demo-projector.exe").empty());
}

INSTANTIATE_TEST_SUITE_P(Places, PathsInAnyScript, testing::ValuesIn(Places),
                         [](const testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.Name); });

// A damaged package in a folder with a Japanese name: the message names the
// executable as it is.
TEST(PathsInAnyScriptMessages, AnErrorNamesTheExecutableUndamaged) {
    Movie movie("script-message", e2e::PlainSettings);
    ASSERT_TRUE(movie.Packed());
    // The session's trailer ends in a damaged byte: no session is found.
    std::string bytes = e2e::ReadFile(movie.Exe());
    ASSERT_FALSE(bytes.empty());
    bytes.back() = static_cast<char>(bytes.back() ^ 0x5A);
    e2e::WriteFile(movie.Exe(), bytes);
    const std::string folder = movie.Dir() + CjkName;
    ASSERT_TRUE(MakeDir(folder));
    const std::string exe = folder + "\\" + CjkExeName;
    ASSERT_TRUE(movie.MoveExeTo(exe));

    ASSERT_TRUE(movie.Start());
    EXPECT_FALSE(movie.EndsCleanly());
    EXPECT_EQ(movie.Engine().ExitCode(), 1u);
    ASSERT_EQ(movie.Boxes().size(), 1u);
    EXPECT_EQ(movie.Boxes().front().Text, "Session not found on extract from " + exe);
    EXPECT_EQ(NamesIn(folder), std::set<std::string>{CjkExeName});
}

}  // namespace
