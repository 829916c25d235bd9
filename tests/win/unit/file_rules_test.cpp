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

// Feeds package records one at a time to engine.BeforeFile and compares what it decides and
// records, written out as one line of text, with an expected line. Enter chooses the pass,
// instance number and MIDI flag, and has to come before Record, which makes the call and reads the
// engine's names, lists and sub-directory flag back. That state piles up from record to record
// within a test: the table test clears it before each row, while other tests depend on it being
// kept. Session records also create directories and delete old files under the scratch
// destination, so some tests check the disk as well.
enum class Pass { Settings, Survey, Session };

class FileRules : public testing::Test {
protected:
    // Record dereferences all four lists, so they must exist before the first record. The names
    // and HasSubDirFiles are not reset here, which matters when a test calls this again.
    void SetUp() override {
        engine.ExtractedFiles = std::make_unique<StringList>();
        engine.SatelliteFiles = std::make_unique<StringList>();
        engine.SatelliteIniFiles = std::make_unique<StringList>();
        engine.CreatedDirs = std::make_unique<StringList>();
        extractor.DestDir = dest.Path();
    }

    // A session is the state with both LoadingSettings and ProbePass false. Results of earlier
    // records are left as they are.
    void Enter(Pass pass, int32_t instance = 0, bool midiMuted = false) {
        engine.LoadingSettings = pass == Pass::Settings;
        engine.ProbePass = pass == Pass::Survey;
        engine.InstanceNumber = instance;
        engine.Midi.Value = midiMuted;
    }

    // Runs the rules on one record and describes what they decided and
    // recorded, with the destination directory written as "<D>".
    std::string Record(const std::string& name, const std::string& subDir) {
        // The sub-directory reaches BeforeFile through the extractor, not as an argument.
        extractor.CurrentSubDir = subDir;
        // BeforeFile changes these copies in place: "Movie.EXE" with instance 2 comes back as
        // "movie2.exe". What is printed below is therefore the rules' answer, not the input.
        std::string fileName = name, dir = extractor.DestDir;
        bool skip = false;
        engine.BeforeFile(extractor, fileName, dir, skip);
        std::ostringstream out;
        // The extractor ends the directory with a backslash.
        if (!dir.empty() && dir.back() != '\\' && dir.back() != ':') dir += '\\';
        // The directory has its closing backslash by now, so the destination itself matches the
        // prefix in Rel, which ends in one too.
        out << (skip ? "skip " : "write ") << Rel(dir) << fileName;
        // Empty names are left out, so an expected line also proves that no other name was set.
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

    // The prefix includes its backslash, so a file directly in the destination prints as
    // "<D>movie.exe". A path shorter than the prefix compares unequal and is returned unchanged,
    // as are the relative entries of CreatedDirs.
    std::string Rel(const std::string& path) const {
        const std::string& d = dest.Path();
        return path.compare(0, d.size(), d) == 0 ? "<D>" + path.substr(d.size()) : path;
    }

    // Prints entries in list order, separated by a blank, with a tag behind "|". An empty list
    // prints nothing, not even its label.
    void List(std::ostringstream& out, const char* label, const StringList& list) const {
        if (list.empty()) return;
        out << " " << label << "=[";
        for (size_t i = 0; i < list.size(); ++i) {
            out << (i ? " " : "") << Rel(list[i].Text);
            if (!list[i].Tag.empty()) out << "|" << list[i].Tag;
        }
        out << "]";
    }

    // Declared first and so destroyed last, after the engine and extractor that work in it.
    ScratchDir dest{"rules"};
    TfrmMain engine;
    TLumoExeAppender extractor;
};

// One record of a pass, by default for instance 0 with MIDI not muted, and
// what the rules make of it.
struct RuleCase {
    RuleCase(const char* label, Pass pass, const char* name, const char* subDir, const char* expected)
        : label(label), pass(pass), name(name), subDir(subDir), expected(expected) {}
    // Returns a changed copy, so it can be chained onto a row while the table itself stays const.
    RuleCase ForInstance(int32_t number) const {
        RuleCase c = *this;
        c.instance = number;
        return c;
    }
    RuleCase WithMidiMuted() const {
        RuleCase c = *this;
        c.midiMuted = true;
        return c;
    }

    // The texts are not copied; the rows pass string literals, which live as long as the program.
    const char* label;
    Pass pass;
    const char* name;
    const char* subDir;
    const char* expected;
    int32_t instance = 0;
    bool midiMuted = false;
};

// Expected lines follow the print order of Record. The projector gets a number only from instance
// 1 up (movie.exe, movie2.exe), the hook library also for 0 (vellorun0.dll), and files in a
// sub-directory keep their plain names. "Intro.vtools.ini" splits into directory "intro" and file
// "vtools.ini", but ".vtools.ini" has nothing in front and counts as an ordinary ini. Satellite
// tags count only in upper case; "vtool.sat" is a directory.
const RuleCase RuleCases[] = {
    // Settings pass: only ".ini" files are written, satellites never.
    RuleCase("settings ini", Pass::Settings, "Movie.INI", "", "write <D>movie.ini ini=movie.ini"),
    RuleCase("settings ini in subdir", Pass::Settings, "a.ini", "data", "write <D>a.ini ini=a.ini"),
    RuleCase("settings exe", Pass::Settings, "Movie.EXE", "", "skip <D>movie.exe"),
    RuleCase("settings satellite", Pass::Settings, "Intro.vtools.ini", "", "skip <D>intro.vtools.ini"),
    RuleCase("settings bare vtools", Pass::Settings, ".vtools.ini", "", "write <D>.vtools.ini ini=.vtools.ini"),
    // Survey pass: everything skipped, sub-directories noted.
    RuleCase("survey root", Pass::Survey, "A.txt", "", "skip <D>A.txt"),
    RuleCase("survey subdir", Pass::Survey, "A.txt", "data", "skip <D>A.txt subdirs"),
    RuleCase("survey dot", Pass::Survey, "A.txt", ".", "skip <D>A.txt subdirs"),
    RuleCase("survey satellite tag", Pass::Survey, "A.txt", "VTOOL.SATELLITE:VX.EXE", "skip <D>A.txt"),
    RuleCase("survey lower tag", Pass::Survey, "A.txt", "vtool.x", "skip <D>A.txt subdirs"),
    // Session pass.
    RuleCase("projector 0", Pass::Session, "Movie.EXE", "", "write <D>movie.exe exe=movie.exe"),
    RuleCase("projector 2", Pass::Session, "Movie.EXE", "", "write <D>movie2.exe exe=movie2.exe").ForInstance(2),
    RuleCase("hook library 0", Pass::Session, "VelloRun.DLL", "", "write <D>vellorun0.dll dll=vellorun0.dll"),
    RuleCase("hook library 2", Pass::Session, "vellorun.dll", "", "write <D>vellorun2.dll dll=vellorun2.dll")
        .ForInstance(2),
    RuleCase("midi", Pass::Session, "Song.MID", "", "write <D>song.mid mid=song.mid"),
    RuleCase("rmi", Pass::Session, "Song.rmi", "", "write <D>song.rmi mid=song.rmi"),
    RuleCase("midi muted", Pass::Session, "Song.MID", "", "skip <D>song.mid").WithMidiMuted(),
    RuleCase("session ini", Pass::Session, "Movie.ini", "", "skip <D>movie.ini"),
    RuleCase("ordinary", Pass::Session, "Readme.TXT", "", "write <D>readme.txt extracted=[<D>readme.txt]"),
    RuleCase("satellite dir", Pass::Session, "Intro.VTools.ini", "",
             "write <D>intro\\vtools.ini satini=[<D>intro\\ <D>intro\\vtools.ini]"),
    RuleCase("nested subdir exe", Pass::Session, "Tool.EXE", "data\\more",
             "write <D>data\\more\\tool.exe extracted=[<D>data\\more\\tool.exe] created=[data\\more]"),
    RuleCase("subdir dll", Pass::Session, "X.dll", "lib\\",
             "write <D>lib\\x.dll extracted=[<D>lib\\x.dll] created=[lib\\]").ForInstance(3),
    RuleCase("dot subdir", Pass::Session, "Tool.DLL", ".", "write <D>tool.dll extracted=[<D>tool.dll]"),
    RuleCase("satellite file", Pass::Session, "Helper.DAT", "VTOOL.SATELLITE:VINTRO.EXE",
             "write <D>helper.dat satellites=[<D>helper.dat|VTOOL.SATELLITE:VINTRO.EXE]"),
    RuleCase("satellite exe", Pass::Session, "VIntro.exe", "VTOOL.SATELLITE:VINTRO.EXE",
             "write <D>vintro.exe satellites=[<D>vintro.exe|VTOOL.SATELLITE:VINTRO.EXE]"),
    RuleCase("lower tag is a directory", Pass::Session, "h.dat", "vtool.sat",
             "write <D>vtool.sat\\h.dat extracted=[<D>vtool.sat\\h.dat] created=[vtool.sat]"),
    // Sub-directory texts with steps that stay inside the destination are
    // resolved to the directory they name.
    RuleCase("rooted subdir", Pass::Session, "h.dat", "\\media",
             "write <D>media\\h.dat extracted=[<D>media\\h.dat] created=[media]"),
    RuleCase("slash-rooted subdir", Pass::Session, "h.dat", "/media/clips",
             "write <D>media\\clips\\h.dat extracted=[<D>media\\clips\\h.dat] created=[media\\clips]"),
    RuleCase("forward slashes", Pass::Session, "h.dat", "media/sounds",
             "write <D>media\\sounds\\h.dat extracted=[<D>media\\sounds\\h.dat] created=[media\\sounds]"),
    RuleCase("step back inside", Pass::Session, "h.dat", "a\\..\\b",
             "write <D>b\\h.dat extracted=[<D>b\\h.dat] created=[b]"),
    RuleCase("dot steps", Pass::Session, "h.dat", ".\\a\\.\\b",
             "write <D>a\\b\\h.dat extracted=[<D>a\\b\\h.dat] created=[a\\b]"),
    RuleCase("blank-ended step back", Pass::Session, "h.dat", "a\\.. \\b",
             "write <D>b\\h.dat extracted=[<D>b\\h.dat] created=[b]"),
    RuleCase("back to the destination", Pass::Session, "h.dat", "a/..", "write <D>h.dat extracted=[<D>h.dat]"),
    RuleCase("root alone", Pass::Session, "h.dat", "\\", "write <D>h.dat extracted=[<D>h.dat]"),
    RuleCase("survey rooted", Pass::Survey, "A.txt", "\\media", "skip <D>A.txt subdirs"),
};

TEST_F(FileRules, OneRecordPerPass) {
    for (const RuleCase& c : RuleCases) {
        // The framework runs SetUp once per test, not per row, so it is called again for empty
        // lists. The names and the flag need clearing by hand; otherwise "exe=movie.exe" from one
        // row would show up in the rows after it.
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
    // Works because Record only applies the rules and writes no file, so the directory is empty.
    // Its parent "data" stays.
    RemoveDirectoryA((dest.Path() + "data\\more").c_str());
    EXPECT_EQ(Record("b.txt", "data\\more"),
              "write <D>data\\more\\b.txt extracted=[<D>data\\more\\a.txt <D>data\\more\\b.txt] created=[data\\more]");
    EXPECT_FALSE(DirectoryExists(dest.Path() + "data\\more")) << "a known SubDir is not created again";

    // One record is enough to create all three levels.
    Record("c.txt", "x\\y\\z");
    EXPECT_TRUE(DirectoryExists(dest.Path() + "x\\y\\z"));
    Record("Intro.vtools.ini", "");
    EXPECT_TRUE(DirectoryExists(dest.Path() + "intro"));
}

TEST_F(FileRules, SurveyFlagStaysSet) {
    Enter(Pass::Survey);
    Record("a.txt", "data");
    // A record in the root comes second on purpose: it must not clear what the first one set.
    Record("b.txt", "");
    EXPECT_TRUE(engine.HasSubDirFiles);
}

TEST_F(FileRules, NumberGoesUpPastUndeletableFiles) {
    Enter(Pass::Session, 0);
    HeldFile lockedExe(dest.Path() + "movie.exe");
    HeldFile lockedDll(dest.Path() + "vellorun0.dll");
    HeldFile lockedDll1(dest.Path() + "vellorun1.dll");
    filetest::WriteFile(dest.Path() + "movie1.exe", "stale");
    // Without the held files every number would be free and the test would prove nothing.
    ASSERT_TRUE(lockedExe.IsOpen() && lockedDll.IsOpen() && lockedDll1.IsOpen());

    // movie.exe is held and cannot be deleted, so number 0 is passed over; the stale movie1.exe
    // can be, so 1 is taken.
    EXPECT_EQ(Record("Movie.exe", ""), "write <D>movie1.exe exe=movie1.exe");
    EXPECT_FALSE(FileExists(dest.Path() + "movie1.exe")) << "a deletable file of the chosen name is deleted";
    // vellorun0.dll and vellorun1.dll are both held, which leaves 2. The projector keeps the name
    // it was given, so the two numbers may differ.
    EXPECT_EQ(Record("vellorun.dll", ""), "write <D>vellorun2.dll exe=movie1.exe dll=vellorun2.dll");
}

TEST_F(FileRules, SubDirLeavingTheDestinationIsRejected) {
    // Zeroed and one longer than the size passed on, so the text is terminated even when the path
    // is cut off.
    char exe[MAX_PATH + 1] = {};
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    // A drive is refused with or without a backslash, and so is any step above the destination:
    // "a\..\..\b" goes one down, back to the start, then one above it. Blanks after the dots do
    // not hide a step. The lower-case tag is no satellite tag, so its colon makes it a bad path.
    const char* rejected[] = {"C:\\x", "c:rel", "..", "..\\x", "\\..\\x", "a\\..\\..\\b", "a/../..",
                              "a\\.. \\.. ", "\\\\server\\..\\..\\x", "vtool.satellite:vx.exe"};
    // The settings and survey passes would skip a.txt anyway, yet they must reject the record too.
    for (Pass pass : {Pass::Settings, Pass::Survey, Pass::Session}) {
        for (const char* subDir : rejected) {
            Enter(pass);
            try {
                Record("a.txt", subDir);
                // Unlike FAIL, this does not leave the test, so the remaining texts are still
                // tried.
                ADD_FAILURE() << subDir << " was accepted";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()), std::string("File prefix format error on extract from ") + exe)
                    << subDir;
            }
        }
    }
    EXPECT_FALSE(DirectoryExists(dest.Path() + "a")) << "nothing was created for a rejected record";

    // With ReadOwnExe off, the message names SourceFile in place of the running executable.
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
    // Dots are a step only when they make up the whole part between separators.
    EXPECT_NO_THROW(Record("a.txt", "a..b"));
    EXPECT_NO_THROW(Record("b.txt", "..c"));
    // An upper-case tag is not resolved as a path, so the "..\" inside it does no harm.
    EXPECT_NO_THROW(Record("c.txt", "VTOOL.SATELLITE:..\\X.EXE"));
}

TEST(DirectoryHelpers, LastCharPtrAndForceDirs) {
    // The result is the index of the last character, so an empty text has none. A closing
    // backslash counts: "abc\" gives 3.
    EXPECT_EQ(LastCharPtr(""), std::string::npos);
    EXPECT_EQ(LastCharPtr("a"), 0u);
    EXPECT_EQ(LastCharPtr("abc\\"), 3u);

    ScratchDir root("forcedirs");
    // Missing parents are created along the way, and the closing backslash is accepted.
    ForceDirs(root.Path() + "one\\two\\three\\");
    EXPECT_TRUE(DirExists(root.Path() + "one\\two\\three"));
    EXPECT_TRUE(DirExists(root.NoSlash()));
    filetest::WriteFile(root.Path() + "file", "x");
    // The name exists but belongs to a plain file, which does not count as a directory.
    EXPECT_FALSE(DirExists(root.Path() + "file"));
    EXPECT_FALSE(DirExists(root.Path() + "missing"));
    ForceDirs("ab");  // too short to be a directory: nothing happens
}

}  // namespace
