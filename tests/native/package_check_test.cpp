// The check of a package as the engine will read it: each case refused,
// warned about or sound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/pack/PackageCheck.h"

namespace {

// Machine values as a PE header stores them; in the plans below a Machine of 0 marks a file that
// is not a program, such as level1.txt or movie.ini.
constexpr uint16_t I386 = 0x014C;
constexpr uint16_t Amd64 = 0x8664;
using Level = CheckFinding::Level;

// A package the engine plays as its author meant.
PackagePlan SoundPlan() {
    // The cases change this plan by position, so the order of Files matters: index 0 is the
    // projector, 1 the hook library, 2 the data file. Its settings carry Password, and Interaction
    // beside RightClickMenu, because the lack of either would bring a warning of its own and spoil
    // the count of one finding per case.
    PackagePlan plan;
    plan.SessionName = "Session1";
    plan.EngineMachine = I386;
    plan.Files = {{"movie.exe", "", I386}, {"vellorun.dll", "", I386}, {"level1.txt", "media\\sounds", 0},
                  {"movie.ini", "", 0}};
    plan.HasSettings = true;
    plan.SettingsText = "[Settings]\r\nPassword=0\r\nRightClickMenu=1\r\nInteraction=1\r\n";
    return plan;
}

TEST(PackageCheck, EachCaseIsRefusedWarnedOrSound) {
    struct Case {
        const char* Name;
        // A plain function pointer is enough, since the lambdas in the table capture nothing; one
        // that captured would not convert to it.
        void (*Change)(PackagePlan&);
        // Compared only when Text is set; in the rows with a null Text the value is a filler.
        Level Expected;
        const char* Text;  // part of the one finding; null: none
    };
    const Case cases[] = {
        {"sound", [](PackagePlan&) {}, Level::Warning, nullptr},
        {"rooted and slashed sub-directories stay inside",
         [](PackagePlan& p) { p.Files[2].SubDir = "\\media\\..\\sounds"; }, Level::Warning, nullptr},
        {"a sub-directory above the folder", [](PackagePlan& p) { p.Files[2].SubDir = "..\\up"; }, Level::Error,
         "the sub-directory text \"..\\up\" of level1.txt leads out of the movie's folder"},
        {"a drive", [](PackagePlan& p) { p.Files[2].SubDir = "C:\\media"; }, Level::Error, "leads out"},
        {"a device name", [](PackagePlan& p) { p.Files[2].SubDir = "media\\aux"; }, Level::Error,
         "\"aux\" is a name that Windows reserves for a device"},
        {"a satellite above the folder", [](PackagePlan& p) { p.Files[2].Name = "...vtools.ini"; }, Level::Error,
         "the satellite ...vtools.ini leads out"},
        {"no projector", [](PackagePlan& p) { p.Files[0].SubDir = "bin"; }, Level::Warning, "no projector"},
        {"no hook library", [](PackagePlan& p) { p.Files.erase(p.Files.begin() + 1); }, Level::Warning,
         "no hook library"},
        {"two files of one name, each lost to the other",
         [](PackagePlan& p) {
             // The two names differ only in case, which is one file to Windows. The fourth field
             // gives the source path, and the finding then names both sources; the cases that
             // leave it out get the wording "two files go to" instead.
             p.Files.push_back({"Readme.txt", "", 0, "a/Readme.txt"});
             p.Files.push_back({"readme.TXT", "", 0, "b/readme.TXT"});
         },
         Level::Error, "a/Readme.txt and b/readme.TXT both go to readme.txt in the movie's folder"},
        {"two files of one name in one sub-directory, spelt two ways",
         [](PackagePlan& p) { p.Files.push_back({"LEVEL1.TXT", "media/x/../Sounds", 0}); }, Level::Error,
         "two files go to media\\Sounds\\level1.txt in the movie's folder: the movie would play without the first"},
        {"two satellites of one name",
         [](PackagePlan& p) {
             // A satellite's name holds its folder before the first dot of the suffix:
             // tools.vtools.ini goes to tools\vtools.ini. By the same split "...vtools.ini" above
             // yields the folder "..", which is why it leads out.
             p.Files.push_back({"tools.vtools.ini", "", 0});
             p.Files.push_back({"Tools.vtools.ini", "", 0});
         },
         Level::Error, "two files go to tools\\vtools.ini"},
        {"one name in two sub-directories",
         [](PackagePlan& p) { p.Files.push_back({"level1.txt", "media\\music", 0}); }, Level::Warning, nullptr},
        {"two programs",
         [](PackagePlan& p) {
             // The machine matches the engine's, so that the second program brings its own warning
             // and not one about the machine as well.
             p.Files.push_back({"setup.exe", "", I386});
         },
         Level::Warning, "the engine starts only the last, setup.exe"},
        {"a library for another machine", [](PackagePlan& p) { p.Files[1].Machine = Amd64; }, Level::Warning,
         "vellorun.dll is built for 64-bit x64, the engine for 32-bit x86"},
        {"a session the engine does not play", [](PackagePlan& p) { p.SessionName = "Other"; }, Level::Warning,
         "the engine plays only the session \"Session1\""},
        {"an engine that carries a package", [](PackagePlan& p) { p.EngineHoldsPackage = true; }, Level::Warning,
         "the engine already carries a package"},
        {"no Password key", [](PackagePlan& p) { p.SettingsText = "[Settings]\r\nFullScreen=1\r\n"; }, Level::Warning,
         "no Password key"},
        {"the menu without mouse interaction",
         [](PackagePlan& p) { p.SettingsText = "[Settings]\r\nPassword=0\r\nRightClickMenu=1\r\n"; }, Level::Warning,
         "RightClickMenu=1 without Interaction=1"},
        {"data at the root while the projector runs in the executable's folder",
         [](PackagePlan& p) {
             // Emptying this SubDir leaves no file in a sub-directory, and the settings have no
             // CurrentDir key, so both halves of the condition in the message hold. With big.dat
             // there are two such files, hence "level1.txt and 1 more".
             p.Files[2].SubDir = "";
             p.Files.push_back({"big.dat", "", 0});
         },
         Level::Warning,
         "level1.txt and 1 more lie at the movie's root while the projector runs in the executable's own folder "
         "(CurrentDir=0 and no file in a sub-directory)"},
        {"data at the root with the projector in the workspace",
         [](PackagePlan& p) {
             // The same move to the root as in the case before, but CurrentDir=1 lifts the
             // warning. The line can simply be appended because the sound text ends inside
             // [Settings].
             p.Files[2].SubDir = "";
             p.SettingsText += "CurrentDir=1\r\n";
         },
         Level::Warning, nullptr},
        {"music, satellites and a second settings file at the root are the engine's",
         [](PackagePlan& p) {
             // Replacing the whole entry also takes away level1.txt, which would otherwise be
             // reported as data at the root. The upper-case extension shows that music is
             // recognised in either case.
             p.Files[2] = {"theme.MID", "", 0};
             p.Files.push_back({"tools.vtools.ini", "", 0});
             p.Files.push_back({"helper.txt", "VTOOL.tools", 0});
         },
         Level::Warning, nullptr},
        {"a misspelt key",
         [](PackagePlan& p) { p.SettingsText += "FulScreen=1\r\n"; }, Level::Warning,
         "the settings file's key FulScreen in [Settings] is not one the engine reads: the movie plays as if it were "
         "not there (did you mean FullScreen?)"},
        {"a key the engine has nothing like",
         [](PackagePlan& p) { p.SettingsText += "Volume=80\r\n"; }, Level::Warning,
         "key Volume in [Settings] is not one the engine reads: the movie plays as if it were not there (remove it "
         "or correct it)"},
        {"a misspelt command",
         [](PackagePlan& p) { p.SettingsText += "[EngineCommands]\r\nBeforeShw=tools.dll\r\n"; }, Level::Warning,
         "key BeforeShw in [EngineCommands] is not one the engine reads"},
        {"keys in another case, comments and other sections are read as Windows reads them",
         [](PackagePlan& p) {
             // Four spellings that must stay quiet: a known key in lower case, a comment, a key of
             // a foreign section, and a key in a second [settings], which Windows does not reach
             // because it reads the first section of a name.
             p.SettingsText += "fullscreen=1\r\n;FulScreen=1\r\n[Intro]\r\nFulScreen=1\r\n[settings]\r\nFulScreen=1\r\n";
         },
         Level::Warning, nullptr},
        {"a window to drag without mouse interaction",
         [](PackagePlan& p) { p.SettingsText = "[Settings]\r\nPassword=0\r\nDraggable=1\r\n"; }, Level::Warning,
         "Draggable=1 without Interaction=1: the click that would drag the window ends the movie"},
        {"settings stored as UTF-8 by an older packer",
         [](PackagePlan& p) { p.SettingsText = "\xEF\xBB\xBF" + p.SettingsText; }, Level::Warning,
         "the settings file is stored as UTF-8"},
        {"settings stored as UTF-16, read for their keys",
         [](PackagePlan& p) {
             // The length is given because the text is full of NUL bytes: 2 for the byte order
             // mark, 20 for [Settings], 2 for the line end and 24 for Password="0" make 48. The
             // digit is written \x30 since a 0 right after \0 would be read as part of that octal
             // escape.
             p.SettingsText = std::string(
                 "\xFF\xFE[\0S\0e\0t\0t\0i\0n\0g\0s\0]\0\n\0"
                 "P\0a\0s\0s\0w\0o\0r\0d\0=\0\"\0\x30\0\"\0",
                 48);
         },
         Level::Warning, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new plan for every row, so that one change cannot reach the next case.
        PackagePlan plan = SoundPlan();
        c.Change(plan);
        const std::vector<CheckFinding> findings = CheckPackage(plan);
        if (!c.Text) {
            EXPECT_TRUE(findings.empty()) << findings.front().Text;
            continue;
        }
        // An assertion that ends the test, because the lines after it index the first finding.
        ASSERT_EQ(findings.size(), 1u) << findings.front().Text;
        EXPECT_EQ(findings[0].Severity, c.Expected);
        EXPECT_NE(findings[0].Text.find(c.Text), std::string::npos) << findings[0].Text;
    }
    // The whole list is compared, so an empty package must yield this one error without the
    // warnings about a missing projector or hook library.
    PackagePlan empty = SoundPlan();
    empty.Files.clear();
    EXPECT_EQ(CheckPackage(empty), (std::vector<CheckFinding>{{Level::Error, "the package holds no files"}}));
}

TEST(PackageCheck, SubDirectoriesAndMachines) {
    EXPECT_EQ(NormalizedSubDir("media/sounds/"), "media\\sounds\\");
    // The least that passes for a program: "MZ" at 0, the offset 0x80 of the PE header at 0x3C,
    // and there the signature followed by the machine, low byte first, so 64 86 reads as 0x8664.
    std::string header(512, '\0');
    header[0] = 'M';
    header[1] = 'Z';
    header[0x3C] = static_cast<char>(0x80);
    header.replace(0x80, 6, std::string("PE\0\0\x64\x86", 6));
    EXPECT_EQ(PeMachineOf(header), Amd64);
    // 0x84 bytes end right after the four signature bytes, so both bytes of the machine are
    // missing.
    EXPECT_EQ(PeMachineOf(header.substr(0, 0x84)), 0) << "cut short";
    // The offset field reads FFFFFFFF here, in a text of 102 bytes; it has to be checked against
    // the length before it is followed.
    EXPECT_EQ(PeMachineOf("MZ" + std::string(100, '\xFF')), 0) << "a header pointing past the end";
    EXPECT_EQ(PeMachineOf("not a program"), 0);
}

}  // namespace
