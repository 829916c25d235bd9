// The project file: what it reads, what it writes, and the paths in it.
#include <gtest/gtest.h>

#include "tools/pack/ProjectFile.h"

namespace {

Project FullProject() {
    Project p;
    p.Output = "out/My Movie.exe";
    p.Engine = "../engines/tumblet.exe";
    p.Session = "Session1";
    p.Icon = "art/movie.ico";
    p.SettingsName = "movie.ini";
    p.VersionStrings = {{"ProductName", "My Movie"}, {"FileVersion", "2.1.0.7"}};
    p.Files = {{"projector", "", "movie-projector.exe"},
               {"hook library", "", "vellorun.dll"},
               {"data", "media\\clips", "clips/intro.flv"},
               {"midi", "", "music/theme.mid"},
               {"satellite", "VTOOL.SATELLITE:VTOOL.EXE", "tools/vtool.exe"}};
    p.Settings = {{"Password", "1"}, {"AlignmentX", "-525029548"}, {"Vello Screen Name", "\xE6\x9D\xB1\xE4\xBA\xAC"}};
    p.EngineCommands = {{"BeforeShow", "setup.exe /quiet"}};
    return p;
}

TEST(ProjectFile, WhatIsWrittenReadsBackTheSame) {
    Project empty;
    empty.Output = "a.exe";
    for (const Project& p : {FullProject(), empty}) {
        const std::string text = ProjectText(p);
        const Project read = ParseProject(text);
        EXPECT_TRUE(read == p) << text;
        EXPECT_EQ(ProjectText(read), text);
    }
    // Written by hand: a byte-order mark, comments, blanks, any letter case
    // of names, bare line feeds; no Session means Session1.
    const Project hand = ParseProject(
        "\xEF\xBB\xBF# mine\n[project]\nformat = 1\n  OUTPUT = m.exe \n\n[FILES]\nProjector = p.exe\n"
        "data = media | a b.dat\n[settings]\n; none yet\n");
    EXPECT_EQ(hand.Output, "m.exe");
    EXPECT_EQ(hand.Session, "Session1");
    ASSERT_EQ(hand.Files.size(), 2u);
    EXPECT_TRUE(hand.Files[0] == (ProjectFileEntry{"projector", "", "p.exe"}));
    EXPECT_TRUE(hand.Files[1] == (ProjectFileEntry{"data", "media", "a b.dat"}));
}

TEST(ProjectFile, ATextThatDoesNotReadIsRefusedWithItsLine) {
    const struct {
        const char* Text;
        const char* Message;
    } cases[] = {
        {"[Project]\nOutput=a.exe\n", "the project has no Format"},
        {"[Project]\nFormat=1\n", "the project has no Output"},
        {"[Project]\nFormat=2\nOutput=a.exe\n", "line 2: Format 2 is not one this packer reads"},
        {"[Project]\nFormat=1\nOutput=a.exe\nOuptut=b.exe\n", "line 4: unknown key \"Ouptut\" in [Project]"},
        {"[Project]\nFormat=1\nOutput=a.exe\n[Sounds]\n", "line 4: unknown section [Sounds]"},
        {"[Project]\nFormat=1\nOutput=a.exe\n[Files\n", "line 4: a section name without its closing ']'"},
        {"Format=1\n", "line 1: a key before the first section"},
        {"[Project]\nFormat=1\nOutput=a.exe\n[Files]\nmovie.exe\n", "line 5: neither a section, a KEY=VALUE line"},
        {"[Project]\nFormat=1\nOutput=a.exe\n[Files]\nmusic=a.mid\n", "line 5: unknown role \"music\""},
        {"[Project]\nFormat=1\nOutput=a.exe\n[Files]\ndata=media|\n", "line 5: a file without a path"},
        {"[Project]\nFormat=1\nOutput=a.exe\n[Files]\ndata=a|b|c\n", "line 5: a path may not hold '|'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        try {
            ParseProject(c.Text);
            ADD_FAILURE() << "read";
        } catch (const ProjectError& e) {
            EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
        }
    }
}

TEST(ProjectFile, TheSettingsFileAndItsName) {
    Project p = FullProject();
    EXPECT_EQ(ProjectSettingsName(p), "movie.ini");
    p.SettingsName.clear();
    EXPECT_EQ(ProjectSettingsName(p), "My Movie.ini");
    EXPECT_EQ(ProjectSettingsText(p),
              "\xEF\xBB\xBF[Settings]\r\nPassword=1\r\nAlignmentX=-525029548\r\n"
              "Vello Screen Name=\xE6\x9D\xB1\xE4\xBA\xAC\r\n"
              "[EngineCommands]\r\nBeforeShow=setup.exe /quiet\r\n");
    p.Settings = {{"Password", "0"}};
    p.EngineCommands.clear();
    EXPECT_EQ(ProjectSettingsText(p), "[Settings]\r\nPassword=0\r\n");
}

TEST(ProjectFile, PathsAreKeptRelativeToTheProjectFolder) {
#ifdef _WIN32
    const char sep = '\\';
#else
    const char sep = '/';
#endif
    auto local = [sep](std::string path) {
        for (char& c : path)
            if (c == '/') c = sep;
        return path;
    };
    EXPECT_EQ(ResolveProjectPath("/home/ann/movie", "clips/intro.flv"), local("/home/ann/movie/clips/intro.flv"));
    EXPECT_EQ(ResolveProjectPath("/home/ann/movie", "/opt/tumblet/tumblet.exe"), local("/opt/tumblet/tumblet.exe"));
    EXPECT_EQ(ResolveProjectPath("C:\\Movies", "D:/engines/tumblet.exe"), local("D:/engines/tumblet.exe"));
    EXPECT_EQ(ResolveProjectPath("", "a.exe"), "a.exe");

    EXPECT_EQ(RelativeProjectPath("/home/ann/movie", "/home/ann/movie/clips/intro.flv"), "clips/intro.flv");
    EXPECT_EQ(RelativeProjectPath("/home/ann/movie/", "/home/ann/movie/a.exe"), "a.exe");
    EXPECT_EQ(RelativeProjectPath("C:\\Movies\\Mine", "C:\\Movies\\Mine\\media\\a.flv"), "media/a.flv");
    EXPECT_EQ(RelativeProjectPath("/home/ann/movie", "clips/a.flv"), "clips/a.flv");
    // Beside the project's folder: reached upwards, so that the folders can
    // move together and the project opens on another machine.
    EXPECT_EQ(RelativeProjectPath("/home/ann/movie", "/home/ann/movies/a.exe"), "../movies/a.exe");
    EXPECT_EQ(RelativeProjectPath("Z:\\home\\ann\\movie\\project", "Z:\\home\\ann\\shared\\vellorun.dll"),
              "../../shared/vellorun.dll");
    EXPECT_EQ(RelativeProjectPath("z:/home/ann/movie", "Z:\\home\\ann\\movie\\a.exe"), "a.exe");
    EXPECT_EQ(RelativeProjectPath("//server/share/movies/mine", "//server/share/movies/art/a.ico"), "../art/a.ico");
    // Nothing but the root in common, or another drive or share: as it is.
    EXPECT_EQ(RelativeProjectPath("/home/ann/movie", "/opt/tumblet/tumblet.exe"), "/opt/tumblet/tumblet.exe");
    EXPECT_EQ(RelativeProjectPath("C:\\Movies\\Mine", "D:\\Movies\\a.exe"), "D:\\Movies\\a.exe");
    EXPECT_EQ(RelativeProjectPath("//server/share/movies", "//other/share/movies/a.exe"), "//other/share/movies/a.exe");
    // What the upward path resolves to is the file itself.
    EXPECT_EQ(ResolveProjectPath("/home/ann/movie", RelativeProjectPath("/home/ann/movie", "/home/ann/x/a.exe")),
              local("/home/ann/movie/../x/a.exe"));
}

// What the window would write and its own reader refuse or change is found
// before anything is written, each with what to change.
TEST(ProjectFile, WhatCannotBeWrittenSoThatItReadsBackIsNamedBeforeWriting) {
    Project good;
    good.Output = "movie.exe";
    good.Files = {{"projector", "", "movie-projector.exe"}, {"data", "media", "clips/a.flv"}};
    good.Settings = {{"Password", "0"}};
    good.VersionStrings = {{"ProductName", "My Movie"}};
    EXPECT_TRUE(ProjectWriteProblems(good).empty());

    struct Case {
        const char* Name;
        void (*Spoil)(Project&);
        const char* Says;  // a part of the first problem
    };
    const Case cases[] = {
        {"an empty output", [](Project& p) { p.Output = ""; }, "name the movie to write"},
        {"a '|' in a sub-directory", [](Project& p) { p.Files[1].SubDir = "media|old"; }, "holds '|'"},
        {"a version key beginning with '['", [](Project& p) { p.VersionStrings[0].first = "[Name"; }, "begins with '['"},
        {"a version key beginning with ';'", [](Project& p) { p.VersionStrings[0].first = ";Name"; }, "rename it"},
        {"a version key beginning with '#'", [](Project& p) { p.VersionStrings[0].first = "#Name"; }, "rename it"},
        {"blanks around a value", [](Project& p) { p.VersionStrings[0].second = " My Movie "; }, "remove them"},
        {"blanks around a sub-directory", [](Project& p) { p.Files[1].SubDir = "media "; }, "remove them"},
        {"a line break in a setting", [](Project& p) { p.Settings[0].second = "0\r\n1"; }, "one line"},
        {"a key holding '='", [](Project& p) { p.Settings[0].first = "Pass=word"; }, "holds '='"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Project p = good;
        c.Spoil(p);
        const std::vector<std::string> problems = ProjectWriteProblems(p);
        ASSERT_FALSE(problems.empty());
        EXPECT_NE(problems[0].find(c.Says), std::string::npos) << problems[0];
        // Each is a real fault: written as it is, the project does not read back.
        bool readsBack = false;
        try {
            readsBack = ParseProject(ProjectText(p)) == p;
        } catch (const ProjectError&) {
        }
        EXPECT_FALSE(readsBack);
    }
}

TEST(ProjectFile, CommentsOfAHandWrittenProjectAreSeen) {
    Project written;
    written.Output = "movie.exe";
    EXPECT_FALSE(HasOwnComments(ProjectText(written)));
    EXPECT_TRUE(HasOwnComments("[Project]\r\nFormat=1\r\n; the demo's output\r\nOutput=a.exe\r\n"));
    EXPECT_TRUE(HasOwnComments("\xEF\xBB\xBF# made by hand\n[Project]\nFormat=1\nOutput=a.exe\n"));
    EXPECT_FALSE(HasOwnComments("[Settings]\r\nTitle=a;b#c\r\n"));
}

}  // namespace
