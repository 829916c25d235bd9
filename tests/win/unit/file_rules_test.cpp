// The per-file rules: package records in, names, directories and lists out,
// for the settings, survey and session passes.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "engine/FileRules.h"
#include "engine/Main.h"
#include "package/LumoExeApp.h"
#include "tests/win/unit/FileTestSupport.h"

namespace {

using filetest::DirectoryExists;
using filetest::FileExists;
using filetest::HeldFile;
using filetest::ScratchDir;

enum class Pass { Settings, Survey, Session };

class FileRules : public testing::Test {
protected:
    void SetUp() override {
        engine.ExtractedFiles = std::make_unique<StringList>();
        engine.SatelliteFiles = std::make_unique<StringList>();
        engine.SatelliteIniFiles = std::make_unique<StringList>();
        engine.CreatedDirs = std::make_unique<StringList>();
        extractor.DestDir = dest.Path();
    }

    void Enter(Pass pass, int32_t instance = 0, bool midiMuted = false) {
        engine.LoadingSettings = pass == Pass::Settings;
        engine.ProbePass = pass == Pass::Survey;
        engine.InstanceNumber = instance;
        engine.Midi.Value = midiMuted;
    }

    // Runs the rules on one record and describes what they decided and
    // recorded, with the destination directory written as "<D>".
    std::string Record(const std::string& name, const std::string& subDir) {
        extractor.CurrentSubDir = subDir;
        std::string fileName = name, dir = extractor.DestDir;
        bool skip = false;
        engine.BeforeFile(extractor, fileName, dir, skip);
        std::ostringstream out;
        // The extractor ends the directory with a backslash.
        if (!dir.empty() && dir.back() != '\\' && dir.back() != ':') dir += '\\';
        out << (skip ? "skip " : "write ") << Rel(dir) << fileName;
        auto member = [&](const char* label, const std::string& value) {
            if (!value.empty()) out << " " << label << "=" << value;
        };
        member("exe", engine.ProjectorExeName);
        member("dll", engine.HookLibName);
        member("mid", engine.MidiFileName);
        member("ini", engine.IniFileName);
        List(out, "extracted", *engine.ExtractedFiles);
        List(out, "satellites", *engine.SatelliteFiles);
        List(out, "satini", *engine.SatelliteIniFiles);
        List(out, "created", *engine.CreatedDirs);
        if (engine.HasSubDirFiles) out << " subdirs";
        return out.str();
    }

    std::string Rel(const std::string& path) const {
        const std::string& d = dest.Path();
        return path.compare(0, d.size(), d) == 0 ? "<D>" + path.substr(d.size()) : path;
    }

    void List(std::ostringstream& out, const char* label, const StringList& list) const {
        if (list.empty()) return;
        out << " " << label << "=[";
        for (size_t i = 0; i < list.size(); ++i) {
            out << (i ? " " : "") << Rel(list[i].Text);
            if (!list[i].Tag.empty()) out << "|" << list[i].Tag;
        }
        out << "]";
    }

    ScratchDir dest{"rules"};
    TfrmMain engine;
    TLumoExeAppender extractor;
};

struct RuleCase {
    const char* label;
    Pass pass;
    int32_t instance;
    bool midiMuted;
    const char* name;
    const char* subDir;
    const char* expected;
};

const RuleCase RuleCases[] = {
    // Settings pass: only ".ini" files are written, satellites never.
    {"settings ini", Pass::Settings, 0, false, "Movie.INI", "", "write <D>movie.ini ini=movie.ini"},
    {"settings ini in subdir", Pass::Settings, 0, false, "a.ini", "data", "write <D>a.ini ini=a.ini"},
    {"settings exe", Pass::Settings, 0, false, "Movie.EXE", "", "skip <D>movie.exe"},
    {"settings satellite", Pass::Settings, 0, false, "Intro.vtools.ini", "", "skip <D>intro.vtools.ini"},
    {"settings bare vtools", Pass::Settings, 0, false, ".vtools.ini", "", "write <D>.vtools.ini ini=.vtools.ini"},
    // Survey pass: everything skipped, sub-directories noted.
    {"survey root", Pass::Survey, 0, false, "A.txt", "", "skip <D>A.txt"},
    {"survey subdir", Pass::Survey, 0, false, "A.txt", "data", "skip <D>A.txt subdirs"},
    {"survey dot", Pass::Survey, 0, false, "A.txt", ".", "skip <D>A.txt subdirs"},
    {"survey satellite tag", Pass::Survey, 0, false, "A.txt", "VTOOL.SATELLITE:VX.EXE", "skip <D>A.txt"},
    {"survey lower tag", Pass::Survey, 0, false, "A.txt", "vtool.x", "skip <D>A.txt subdirs"},
    // Session pass.
    {"projector 0", Pass::Session, 0, false, "Movie.EXE", "", "write <D>movie.exe exe=movie.exe"},
    {"projector 2", Pass::Session, 2, false, "Movie.EXE", "", "write <D>movie2.exe exe=movie2.exe"},
    {"hook library 0", Pass::Session, 0, false, "VelloRun.DLL", "", "write <D>vellorun0.dll dll=vellorun0.dll"},
    {"hook library 2", Pass::Session, 2, false, "vellorun.dll", "", "write <D>vellorun2.dll dll=vellorun2.dll"},
    {"midi", Pass::Session, 0, false, "Song.MID", "", "write <D>song.mid mid=song.mid"},
    {"rmi", Pass::Session, 0, false, "Song.rmi", "", "write <D>song.rmi mid=song.rmi"},
    {"midi muted", Pass::Session, 0, true, "Song.MID", "", "skip <D>song.mid"},
    {"session ini", Pass::Session, 0, false, "Movie.ini", "", "skip <D>movie.ini"},
    {"ordinary", Pass::Session, 0, false, "Readme.TXT", "", "write <D>readme.txt extracted=[<D>readme.txt]"},
    {"satellite dir", Pass::Session, 0, false, "Intro.VTools.ini", "",
     "write <D>intro\\vtools.ini satini=[<D>intro\\ <D>intro\\vtools.ini]"},
    {"nested subdir exe", Pass::Session, 0, false, "Tool.EXE", "data\\more",
     "write <D>data\\more\\tool.exe extracted=[<D>data\\more\\tool.exe] created=[data\\more]"},
    {"subdir dll", Pass::Session, 3, false, "X.dll", "lib\\",
     "write <D>lib\\x.dll extracted=[<D>lib\\x.dll] created=[lib\\]"},
    {"dot subdir", Pass::Session, 0, false, "Tool.DLL", ".", "write <D>tool.dll extracted=[<D>tool.dll]"},
    {"satellite file", Pass::Session, 0, false, "Helper.DAT", "VTOOL.SATELLITE:VINTRO.EXE",
     "write <D>helper.dat satellites=[<D>helper.dat|VTOOL.SATELLITE:VINTRO.EXE]"},
    {"satellite exe", Pass::Session, 0, false, "VIntro.exe", "VTOOL.SATELLITE:VINTRO.EXE",
     "write <D>vintro.exe satellites=[<D>vintro.exe|VTOOL.SATELLITE:VINTRO.EXE]"},
    {"lower tag is a directory", Pass::Session, 0, false, "h.dat", "vtool.sat",
     "write <D>vtool.sat\\h.dat extracted=[<D>vtool.sat\\h.dat] created=[vtool.sat]"},
    // Sub-directory texts with steps that stay inside the destination are
    // resolved to the directory they name.
    {"rooted subdir", Pass::Session, 0, false, "h.dat", "\\media",
     "write <D>media\\h.dat extracted=[<D>media\\h.dat] created=[media]"},
    {"slash-rooted subdir", Pass::Session, 0, false, "h.dat", "/media/clips",
     "write <D>media\\clips\\h.dat extracted=[<D>media\\clips\\h.dat] created=[media\\clips]"},
    {"step back inside", Pass::Session, 0, false, "h.dat", "a\\..\\b",
     "write <D>b\\h.dat extracted=[<D>b\\h.dat] created=[b]"},
    {"dot steps", Pass::Session, 0, false, "h.dat", ".\\a\\.\\b",
     "write <D>a\\b\\h.dat extracted=[<D>a\\b\\h.dat] created=[a\\b]"},
    {"blank-ended step back", Pass::Session, 0, false, "h.dat", "a\\.. \\b",
     "write <D>b\\h.dat extracted=[<D>b\\h.dat] created=[b]"},
    {"back to the destination", Pass::Session, 0, false, "h.dat", "a/..", "write <D>h.dat extracted=[<D>h.dat]"},
    {"root alone", Pass::Session, 0, false, "h.dat", "\\", "write <D>h.dat extracted=[<D>h.dat]"},
    {"survey rooted", Pass::Survey, 0, false, "A.txt", "\\media", "skip <D>A.txt subdirs"},
};

TEST_F(FileRules, OneRecordPerPass) {
    for (const RuleCase& c : RuleCases) {
        SetUp();
        engine.ProjectorExeName.clear();
        engine.HookLibName.clear();
        engine.MidiFileName.clear();
        engine.IniFileName.clear();
        engine.HasSubDirFiles = false;
        Enter(c.pass, c.instance, c.midiMuted);
        EXPECT_EQ(Record(c.name, c.subDir), c.expected) << c.label;
    }
}

TEST_F(FileRules, SubDirectoriesAreCreatedOnce) {
    Enter(Pass::Session);
    Record("a.txt", "data\\more");
    RemoveDirectoryA((dest.Path() + "data\\more").c_str());
    EXPECT_EQ(Record("b.txt", "data\\more"),
              "write <D>data\\more\\b.txt extracted=[<D>data\\more\\a.txt <D>data\\more\\b.txt] created=[data\\more]");
    EXPECT_FALSE(DirectoryExists(dest.Path() + "data\\more")) << "a known SubDir is not created again";

    Record("c.txt", "x\\y\\z");
    EXPECT_TRUE(DirectoryExists(dest.Path() + "x\\y\\z"));
    Record("Intro.vtools.ini", "");
    EXPECT_TRUE(DirectoryExists(dest.Path() + "intro"));
}

TEST_F(FileRules, SurveyFlagStaysSet) {
    Enter(Pass::Survey);
    Record("a.txt", "data");
    Record("b.txt", "");
    EXPECT_TRUE(engine.HasSubDirFiles);
}

TEST_F(FileRules, NumberGoesUpPastUndeletableFiles) {
    Enter(Pass::Session, 0);
    HeldFile lockedExe(dest.Path() + "movie.exe");
    HeldFile lockedDll(dest.Path() + "vellorun0.dll");
    HeldFile lockedDll1(dest.Path() + "vellorun1.dll");
    filetest::WriteFile(dest.Path() + "movie1.exe", "stale");
    ASSERT_TRUE(lockedExe.IsOpen() && lockedDll.IsOpen() && lockedDll1.IsOpen());

    EXPECT_EQ(Record("Movie.exe", ""), "write <D>movie1.exe exe=movie1.exe");
    EXPECT_FALSE(FileExists(dest.Path() + "movie1.exe")) << "a deletable file of the chosen name is deleted";
    EXPECT_EQ(Record("vellorun.dll", ""), "write <D>vellorun2.dll exe=movie1.exe dll=vellorun2.dll");
}

TEST_F(FileRules, SubDirLeavingTheDestinationIsRejected) {
    char exe[MAX_PATH + 1] = {};
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    const char* rejected[] = {"C:\\x", "c:rel", "..", "..\\x", "\\..\\x", "a\\..\\..\\b", "a/../..",
                              "a\\.. \\.. ", "\\\\server\\..\\..\\x", "vtool.satellite:vx.exe"};
    for (Pass pass : {Pass::Settings, Pass::Survey, Pass::Session}) {
        for (const char* subDir : rejected) {
            Enter(pass);
            try {
                Record("a.txt", subDir);
                ADD_FAILURE() << subDir << " was accepted";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()), std::string("File prefix format error on extract from ") + exe)
                    << subDir;
            }
        }
    }
    EXPECT_FALSE(DirectoryExists(dest.Path() + "a")) << "nothing was created for a rejected record";

    extractor.ReadOwnExe = false;
    extractor.SourceFile = "Z:\\packages\\movie.bin";
    Enter(Pass::Session);
    try {
        Record("a.txt", "..\\up");
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "File prefix format error on extract from Z:\\packages\\movie.bin");
    }

    // Names that merely contain dots, and satellite tags, are not paths.
    Enter(Pass::Session);
    EXPECT_NO_THROW(Record("a.txt", "a..b"));
    EXPECT_NO_THROW(Record("b.txt", "..c"));
    EXPECT_NO_THROW(Record("c.txt", "VTOOL.SATELLITE:..\\X.EXE"));
}

TEST(DirectoryHelpers, LastCharPtrAndForceDirs) {
    EXPECT_EQ(LastCharPtr(""), std::string::npos);
    EXPECT_EQ(LastCharPtr("a"), 0u);
    EXPECT_EQ(LastCharPtr("abc\\"), 3u);

    ScratchDir root("forcedirs");
    ForceDirs(root.Path() + "one\\two\\three\\");
    EXPECT_TRUE(DirExists(root.Path() + "one\\two\\three"));
    EXPECT_TRUE(DirExists(root.NoSlash()));
    filetest::WriteFile(root.Path() + "file", "x");
    EXPECT_FALSE(DirExists(root.Path() + "file"));
    EXPECT_FALSE(DirExists(root.Path() + "missing"));
    ForceDirs("ab");  // too short to be a directory: nothing happens
}

}  // namespace
