// LoadSettings with real packages: the settings file is pulled out of the
// package into the temp directory, read through the private-profile service
// and deleted; the registry preferences decide the options left to the user.
// Also the registry preference store on its own.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/Main.h"
#include "package/LumoExeApp.h"
#include "package/PackageWriter.h"
#include "settings/Prefs.h"
#include "settings/SettingsKeys.h"
#include "tests/win/unit/FileTestSupport.h"

namespace {

using filetest::FileExists;
using filetest::FilesIn;
using filetest::ScratchDir;
using filetest::TempPath;

// The section the tests use under the preference key, standing for an
// executable named "TumbletSettingsTest.exe".
const std::string TestSection = "TumbletSettingsTest";

// The registry under the preference key, cleaned before and after a test.
void DeleteSection(const std::string& section)
{
    // RegDeleteKeyA takes a name relative to an open key, so the parent is opened first. A missing
    // parent or section is not reported, which lets set-up and tear-down both call this whatever
    // state the last test left.
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, PrefsKeyPath, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
    RegDeleteKeyA(key, section.c_str());
    RegCloseKey(key);
}

// Stores a REG_SZ value, creating the section when it is not there yet. An empty section writes
// straight into the preference key itself. ASSERT_EQ leaves only this helper when it fails: the
// calling test is marked as failed but runs on.
void SetRegistryString(const std::string& section, const std::string& name, const std::string& value)
{
    HKEY key = nullptr;
    const std::string path = std::string(PrefsKeyPath) + (section.empty() ? "" : "\\" + section);
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size of a REG_SZ value counts its terminating null, hence the + 1: "0" is stored as two
    // bytes.
    RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
}

// The counterpart of SetRegistryString for a value of the wrong type: the preference store takes
// strings only, so a test plants a REG_DWORD to make it raise.
void SetRegistryDword(const std::string& section, const std::string& name, DWORD value)
{
    HKEY key = nullptr;
    const std::string path = std::string(PrefsKeyPath) + (section.empty() ? "" : "\\" + section);
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
}

// Reads through the registry API and not through Prefs, so that the store's writes are checked
// independently of its own reading. The two markers tell a section that does not exist from a
// value missing in it. Without the key the function returns early and *type keeps what the caller
// had in it.
std::string RegistryString(const std::string& section, const std::string& name, DWORD* type = nullptr)
{
    HKEY key = nullptr;
    const std::string path = std::string(PrefsKeyPath) + "\\" + section;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "<no key>";
    char data[256] = {};
    // One byte less than the zeroed buffer, so that the text ends in a null even if the stored
    // value has none. A value longer than 255 bytes makes the query fail and reads as "<no
    // value>".
    DWORD size = sizeof data - 1;
    DWORD kind = 0;
    const LONG status = RegQueryValueExA(key, name.c_str(), nullptr, &kind, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    if (type) *type = kind;
    return status == ERROR_SUCCESS ? std::string(data) : "<no value>";
}

// Writes a package: some bytes standing for the executable, then one
// session "Session1" with the given files. Each package gets a file time of
// its own: the private-profile service may keep a file it has read by its
// name and time.
std::string WritePackage(const std::string& path, std::vector<PackEntry> files)
{
    // Static, so the time keeps rising over every package of the run, not just within one: the
    // first entry gets 132000000010000000, the next 132000000020000000. All tests of a process
    // reuse one package path, and a repeated time could bring back settings cached from an earlier
    // case.
    static uint64_t fileTime = 132000000000000000ull;
    // Throws because gtest's ASSERT macros can only be used in functions that return void. The
    // entries are then stamped in the by-value copy, so the caller's list stays unchanged.
    if (!filetest::WriteFile(path, std::string(4096, 'M'))) throw std::runtime_error("cannot write " + path);
    for (PackEntry& file : files) {
        fileTime += 10000000ull;
        file.FileTime = fileTime;
        file.TargetDir = "C:\\Packaging\\";
    }
    AppendSession(path, files);
    return path;
}

// Leaves the file time and target directory unset; WritePackage fills them in for every entry.
PackEntry Entry(const std::string& name, const std::string& data)
{
    PackEntry entry;
    entry.Name = name;
    entry.Data = data;
    return entry;
}

// An engine object as Initialize has it before LoadSettings, reading the
// package from a file instead of its own executable.
class SettingsTest : public ::testing::Test {
protected:
    // Old values are cleared before the temp directory preference is written, as deleting the
    // section removes that one too. The preference sends the extracted settings file to the
    // scratch directory, where the tests can check that nothing is left. ExeBaseName selects the
    // registry section, and with ReadOwnExe off the extractor reads SourceFile, which Load sets.
    void SetUp() override
    {
        DeleteSection(TestSection);
        SetRegistryString(TestSection, TempDirectoryPref, Temp.Path());
        engine.PrefStore = std::make_unique<Prefs>();
        engine.ExeBaseName = TestSection;
        engine.Extractor = std::make_unique<TLumoExeAppender>();
        engine.Extractor->ReadOwnExe = false;
    }
    void TearDown() override
    {
        DeleteSection(TestSection);
        DeleteFileA(PackagePath().c_str());
    }

    // The process id keeps test programs running side by side from overwriting each other's
    // package.
    std::string PackagePath() const { return TempPath() + "tumblet-settings-package-" + std::to_string(GetCurrentProcessId()) + ".bin"; }

    // Lets any exception from LoadSettings through to the test, so the error tests can wrap this
    // call in their own try block.
    void Load(const std::vector<PackEntry>& files)
    {
        engine.Extractor->SourceFile = WritePackage(PackagePath(), files);
        engine.LoadSettings(engine);
    }
    void LoadIni(const std::string& ini) { Load({Entry("projector.exe", "MZ projector"), Entry("Movie.INI", ini)}); }

    // Declared before the engine and so destroyed after it: the directory is there for the
    // engine's whole life.
    ScratchDir Temp{"settings-temp"};
    TfrmMain engine;
};

// The record that a fresh engine object and the key table give each option.
struct Option {
    // The order matters, as the tests fill this by position: {true, false, false} is an option
    // left to the user, not enabled and off. For Sound and Midi a Value of true means muted, not
    // playing.
    bool UserChoice, Enabled, Value;
};
// The trace adds the option's name to a failure, which would otherwise point only at the shared
// lines below. EXPECT lets all three fields be reported at once.
void ExpectOption(const OptionFlag& flag, Option expected, const char* name)
{
    SCOPED_TRACE(name);
    EXPECT_EQ(flag.UserChoice, expected.UserChoice);
    EXPECT_EQ(flag.Enabled, expected.Enabled);
    EXPECT_EQ(flag.Value, expected.Value);
}

// With the section present but empty, every key falls back to its default. That is not the same as
// a package without a settings file, where the engine's fields are not touched: here the password
// prompt comes out on and the size 640 by 480.
TEST_F(SettingsTest, AnEmptySettingsSectionGivesEveryDefaultOfTheKeyTable)
{
    LoadIni("[Settings]\r\n");

    EXPECT_EQ(engine.BeforeShow, "");
    // The screen name has no fixed default; it falls back to the name of the executable.
    EXPECT_EQ(engine.ScreenName, TestSection);
    EXPECT_TRUE(engine.PasswordEnabled);
    EXPECT_EQ(engine.PasswordDigest, 0u);
    EXPECT_EQ(engine.PWEditLabel, "Please enter password:");
    EXPECT_EQ(engine.PWrong, "Wrong password!");
    EXPECT_FALSE(engine.HideCursor);
    EXPECT_EQ(engine.CurrentDir, 0);
    ExpectOption(engine.DisableW95Key, {false, false, true}, "DisableW95Key");
    ExpectOption(engine.DisableClickForeground, {false, false, false}, "DisableClickForeground");
    ExpectOption(engine.DisableScreenSaver, {false, false, true}, "DisableScreenSaver");
    ExpectOption(engine.FullScreen, {false, false, false}, "FullScreen");
    ExpectOption(engine.CustomSize, {false, false, false}, "CustomSize");
    ExpectOption(engine.MaintainRatio, {false, false, true}, "MaintainRatio");
    ExpectOption(engine.AllowResize, {false, false, true}, "AllowResize");
    ExpectOption(engine.ExitOnESC, {false, false, true}, "ExitOnESC");
    ExpectOption(engine.AlwaysOnTop, {false, false, false}, "AlwaysOnTop");
    ExpectOption(engine.NoTitle, {false, false, false}, "NoTitle");
    ExpectOption(engine.NoBorder, {false, false, false}, "NoBorder");
    ExpectOption(engine.Draggable, {false, false, false}, "Draggable");
    ExpectOption(engine.SetupMenu, {false, false, false}, "SetupMenu");
    ExpectOption(engine.CloseMenu, {false, false, true}, "CloseMenu");
    ExpectOption(engine.MinimizeMenu, {false, false, false}, "MinimizeMenu");
    EXPECT_EQ(engine.Left, 0);
    EXPECT_EQ(engine.Top, 0);
    EXPECT_EQ(engine.Width, 640);
    EXPECT_EQ(engine.Height, 480);
    EXPECT_EQ(engine.AlignmentV, 2);
    EXPECT_EQ(engine.AlignmentH, 2);
    EXPECT_EQ(engine.MidiLoopTimes, 0);
    // The tri-states default to the user's preferences, and no preference
    // is stored: mouse interaction off (MouseExit defaults to true), keys on.
    ExpectOption(engine.Midi, {true, true, false}, "Midi");
    // Unlike Midi and Sound, the loop is not left to the user by default, so UserChoice is false
    // here.
    ExpectOption(engine.MidiLoop, {false, false, false}, "MidiLoop");
    ExpectOption(engine.Sound, {true, true, false}, "Sound");
    ExpectOption(engine.Interaction, {true, true, false}, "Interaction");
    // The choice is the user's, but the box is not enabled because mouse interaction is off:
    // Enabled of this option follows the value of Interaction.
    ExpectOption(engine.RightClickMenu, {true, false, false}, "RightClickMenu");
    ExpectOption(engine.KeyInteraction, {true, true, true}, "KeyInteraction");
    EXPECT_FALSE(engine.LoadingSettings);
}

// One case of settings-file text and stored preferences in, settings out.
struct SettingsCase {
    // Name labels failures, and Ini becomes the whole content of movie.ini. Each preference is a
    // name and a text, stored as a string even where it stands for a number, and Check receives
    // the engine after loading.
    const char* Name;
    std::string Ini;
    std::vector<std::pair<std::string, std::string>> Preferences;
    std::function<void(const TfrmMain&)> Check;
};

// Runs each row through a complete load: registry, package and engine are set up anew, so rows do
// not depend on their order and a new one can go anywhere.
TEST_F(SettingsTest, SettingsFileAndPreferencesTable)
{
    const std::string longText(5000, 'W');
    const SettingsCase cases[] = {
        {"sound 1 plays, midi 1 mutes", "[Settings]\r\nSound=1\r\nMidi=1\r\n", {},
         [](const TfrmMain& e) {
             // The two keys run in opposite directions. Sound=1 means play, so the mute flag is
             // false, while Midi=1 means mute, so its flag is true.
             ExpectOption(e.Sound, {false, true, false}, "Sound");
             ExpectOption(e.Midi, {false, true, true}, "Midi");
         }},
        {"sound 0 mutes, midi 0 plays", "[Settings]\r\nSound=0\r\nMidi=0\r\n", {{MutePref, "0"}, {MidiMutePref, "1"}},
         [](const TfrmMain& e) {
             // The stored preferences say the opposite (Mute 0, MidiMute 1), so these results can
             // only come from the file.
             ExpectOption(e.Sound, {false, true, true}, "Sound");
             ExpectOption(e.Midi, {false, true, false}, "Midi");
         }},
        {"interaction 2 without preference", "[Settings]\r\nInteraction=2\r\nKeyInteraction=2\r\n", {},
         [](const TfrmMain& e) {
             // A 2 in the file leaves the option to the user, just as a missing key does, and the
             // preference's default then decides. MouseExit defaults to true, which gives
             // Interaction false; AnyKeyExit defaults to false, which gives KeyInteraction true.
             ExpectOption(e.Interaction, {true, true, false}, "Interaction");
             ExpectOption(e.RightClickMenu, {true, false, false}, "RightClickMenu");
             ExpectOption(e.KeyInteraction, {true, true, true}, "KeyInteraction");
         }},
        {"every preference stored", "[Settings]\r\n",
         {{MouseExitPref, "0"}, {MutePref, "1"}, {MidiMutePref, "0x1"}, {DisplayRightClickMenuPref, "7"},
          {AnyKeyExitPref, "$1"}},
         [](const TfrmMain& e) {
             // MouseExit and AnyKeyExit are inverted on the way in: "0" switches mouse interaction
             // on, "$1" switches key interaction off. The other three are taken as they are, and
             // any number but zero counts as true, so "7" shows the right-click menu. With
             // interaction on, that option is enabled as well.
             ExpectOption(e.Interaction, {true, true, true}, "Interaction");
             ExpectOption(e.Sound, {true, true, true}, "Sound");
             ExpectOption(e.Midi, {true, true, true}, "Midi");
             ExpectOption(e.RightClickMenu, {true, true, true}, "RightClickMenu");
             ExpectOption(e.KeyInteraction, {true, true, false}, "KeyInteraction");
         }},
        {"malformed preferences take their defaults", "[Settings]\r\n",
         {{MouseExitPref, "no"}, {MutePref, ""}, {AnyKeyExitPref, "0x"}},
         [](const TfrmMain& e) {
             // "no", an empty text and a bare "0x" are not integers, so each preference takes its
             // default as if it were not stored: MouseExit true, Mute false, AnyKeyExit false.
             EXPECT_FALSE(e.Interaction.Value);
             EXPECT_FALSE(e.Sound.Value);
             EXPECT_TRUE(e.KeyInteraction.Value);
         }},
        {"fixed options ignore the preferences",
         "[Settings]\r\nInteraction=1\r\nRightClickMenu=0\r\nKeyInteraction=0\r\nSound=1\r\nMidi=1\r\n",
         {{MouseExitPref, "1"}, {DisplayRightClickMenuPref, "1"}, {AnyKeyExitPref, "0"}, {MutePref, "1"},
          {MidiMutePref, "0"}},
         [](const TfrmMain& e) {
             // Each stored preference would give the opposite result. MouseExit "1", for instance,
             // would turn interaction off, yet Interaction=1 in the file wins and UserChoice stays
             // false.
             ExpectOption(e.Interaction, {false, true, true}, "Interaction");
             ExpectOption(e.RightClickMenu, {false, true, false}, "RightClickMenu");
             ExpectOption(e.KeyInteraction, {false, true, false}, "KeyInteraction");
             EXPECT_FALSE(e.Sound.Value);
             EXPECT_TRUE(e.Midi.Value);
         }},
        {"right-click box follows mouse interaction", "[Settings]\r\nInteraction=0\r\nRightClickMenu=1\r\n", {},
         [](const TfrmMain& e) {
             // The file's value is kept although the option is disabled: Interaction=0 clears
             // Enabled, not Value.
             ExpectOption(e.RightClickMenu, {false, false, true}, "RightClickMenu");
         }},
        {"midi loop", "[Settings]\r\nMidiLoop=1\r\nMidiLoopTimes=3\r\n", {},
         [](const TfrmMain& e) {
             ExpectOption(e.MidiLoop, {false, false, true}, "MidiLoop");
             EXPECT_EQ(e.MidiLoopTimes, 3);
         }},
        {"midi loop left open has no preference", "[Settings]\r\nMidiLoop=2\r\n", {},
         [](const TfrmMain& e) { ExpectOption(e.MidiLoop, {true, false, false}, "MidiLoop"); }},
        {"options outside 0 and 1 stay off",
         "[Settings]\r\nFullScreen=5\r\nMaintainRatio=7\r\nCloseMenu=-1\r\nNoTitle=1\r\nAllowResize=0\r\n", {},
         [](const TfrmMain& e) {
             // A number other than 0 or 1 counts as off and is not replaced by the default.
             // MaintainRatio and CloseMenu show it: both default to on, yet 7 and -1 turn them
             // off.
             EXPECT_FALSE(e.FullScreen.Value);
             EXPECT_FALSE(e.MaintainRatio.Value);
             EXPECT_FALSE(e.CloseMenu.Value);
             EXPECT_TRUE(e.NoTitle.Value);
             EXPECT_FALSE(e.AllowResize.Value);
         }},
        {"hexadecimal and signed integers",
         "[Settings]\r\nWidth=0x280\r\nHeight=$1E0\r\nLeft=-20\r\nTop=+15\r\nAlignmentX=$DEADBEEF\r\n", {},
         [](const TfrmMain& e) {
             // Both "0x" and "$" introduce hexadecimal: 0x280 is 2*256 + 8*16 = 640 and $1E0 is
             // 256 + 14*16 = 480.
             EXPECT_EQ(e.Width, 640);
             EXPECT_EQ(e.Height, 480);
             EXPECT_EQ(e.Left, -20);
             EXPECT_EQ(e.Top, 15);
             // The digest is read from the key AlignmentX and kept as an unsigned 32-bit number,
             // so a value with the top bit set comes through whole.
             EXPECT_EQ(e.PasswordDigest, 0xDEADBEEFu);
         }},
        {"absurd values",
         "[Settings]\r\nWidth=99999999999999\r\nHeight=-5\r\nTop=abc\r\nLeft=" + longText +
             "\r\nAlignmentV=2147483647\r\nPassword=one\r\nHideCursor=\r\nVello Screen Name=" + longText + "\r\n",
         {},
         [&](const TfrmMain& e) {
             // Text that is no integer, or one too large for 32 bits, gives the key's default: 640
             // for Width, 0 for Top and Left. Numbers that do fit are taken without a range check,
             // so -5 and 2147483647 stay.
             EXPECT_EQ(e.Width, 640);
             EXPECT_EQ(e.Height, -5);
             EXPECT_EQ(e.Top, 0);
             EXPECT_EQ(e.Left, 0);
             EXPECT_EQ(e.AlignmentV, 2147483647);
             // "one" is malformed, not out of range, so the default (on) applies, whereas
             // Password=2 in a later case turns the prompt off.
             EXPECT_TRUE(e.PasswordEnabled);
             EXPECT_FALSE(e.HideCursor);
             // A text is cut after 1023 characters; the rest of the 5000 is dropped without an
             // error.
             EXPECT_EQ(e.ScreenName, longText.substr(0, 1023));
         }},
        {"password and texts",
         "[Settings]\r\nPassword=1\r\nAlignmentX=12345\r\nPWEditLabel=Code:\r\nPWrong=No.\r\nHideCursor=3\r\n"
         "CurrentDir=2\r\nVello Screen Name=  Night Show  \r\n[EngineCommands]\r\nBeforeShow=helper.exe one two\r\n",
         {},
         [](const TfrmMain& e) {
             EXPECT_TRUE(e.PasswordEnabled);
             EXPECT_EQ(e.PasswordDigest, 12345u);
             EXPECT_EQ(e.PWEditLabel, "Code:");
             EXPECT_EQ(e.PWrong, "No.");
             // HideCursor is not bound to 0 and 1 like the window options: 3 counts as true.
             EXPECT_TRUE(e.HideCursor);
             EXPECT_EQ(e.CurrentDir, 2);
             // The blanks around the name are stripped, while the one inside stays.
             EXPECT_EQ(e.ScreenName, "Night Show");
             // This text comes from the section EngineCommands, not from Settings.
             EXPECT_EQ(e.BeforeShow, "helper.exe one two");
         }},
        // The file is in the ANSI code page (Western under Wine's default
        // locale); the engine keeps its texts in UTF-8.
        {"texts in the ANSI code page",
         "[Settings]\r\nVello Screen Name=J\xFCrgen \xC4\r\nPWrong=\xA1" "Falsch!\r\n[EngineCommands]\r\n"
         "BeforeShow=m\xE9" "dia.exe \xE9t\xE9\r\n",
         {},
         [](const TfrmMain& e) {
             // Each accented byte becomes two in UTF-8, such as FC to C3 BC. Some literals are
             // split after an escape because a hex escape takes every hex digit that follows: the
             // F of "Falsch" or the d of "dia" would otherwise be read as part of it.
             EXPECT_EQ(e.ScreenName, "J\xC3\xBCrgen \xC3\x84");
             EXPECT_EQ(e.PWrong, "\xC2\xA1" "Falsch!");
             EXPECT_EQ(e.BeforeShow, "m\xC3\xA9" "dia.exe \xC3\xA9t\xC3\xA9");
         }},
        {"password 0 and 2 need no prompt", "[Settings]\r\nPassword=2\r\n", {},
         [](const TfrmMain& e) { EXPECT_FALSE(e.PasswordEnabled); }},
        {"keys outside the Settings section do not count", "[Other]\r\nWidth=100\r\nPassword=0\r\n", {},
         [](const TfrmMain& e) {
             // Width=100 and Password=0 stand under [Other], so both keys count as missing and
             // give 640 and a prompt.
             EXPECT_EQ(e.Width, 640);
             EXPECT_TRUE(e.PasswordEnabled);
         }},
    };

    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Removes the preferences of the previous case, and with them the temp directory set in
        // SetUp, which therefore has to be written again before loading.
        DeleteSection(TestSection);
        SetRegistryString(TestSection, TempDirectoryPref, Temp.Path());
        for (const auto& p : c.Preferences) SetRegistryString(TestSection, p.first, p.second);
        // A new engine for each case, prepared as SetUp does it, so that no option can carry over
        // from the case before.
        TfrmMain fresh;
        fresh.PrefStore = std::make_unique<Prefs>();
        fresh.ExeBaseName = TestSection;
        fresh.Extractor = std::make_unique<TLumoExeAppender>();
        fresh.Extractor->ReadOwnExe = false;
        fresh.Extractor->SourceFile =
            WritePackage(PackagePath(), {Entry("projector.exe", "MZ"), Entry("movie.ini", c.Ini)});
        fresh.LoadSettings(fresh);
        c.Check(fresh);
        EXPECT_TRUE(FilesIn(Temp.Path()).empty()) << "the settings file stays in the temp directory";
    }
}

// The satellite's "tools.vtools.ini" comes after Movie.INI in the package and still is not taken
// for the settings file, even though the last settings file is the one that counts.
TEST_F(SettingsTest, TheSettingsFileIsTheOnlyFileWrittenAndItIsDeleted)
{
    Load({Entry("Projector.EXE", "MZ"), Entry("vellorun.dll", "MZ"), Entry("Tune.MID", "MThd"),
          Entry("Movie.INI", "[Settings]\r\nWidth=300\r\n"), Entry("tools.vtools.ini", "[x]\r\n")});
    // The name is kept in lower case, whatever its spelling in the package.
    EXPECT_EQ(engine.IniFileName, "movie.ini");
    EXPECT_EQ(engine.Width, 300);
    EXPECT_TRUE(FilesIn(Temp.Path()).empty());
}

// Only the last one is read, and none of them stays in the temp directory.
TEST_F(SettingsTest, OnlyTheLastOfSeveralSettingsFilesIsReadAndAllAreDeleted)
{
    // The middle file has no Settings section, and the outer two differ in Width, so 200 shows
    // which one was read.
    Load({Entry("first.ini", "[Settings]\r\nWidth=100\r\n"), Entry("Notes.INI", "[Notes]\r\nA=1\r\n"),
          Entry("second.ini", "[Settings]\r\nWidth=200\r\n")});
    EXPECT_EQ(engine.IniFileName, "second.ini");
    EXPECT_EQ(engine.Width, 200);
    EXPECT_TRUE(FilesIn(Temp.Path()).empty());
}

TEST_F(SettingsTest, APackageWithoutSettingsFileLeavesEverythingAsItWas)
{
    // A stored preference is not consulted: no option is left to the user.
    SetRegistryString(TestSection, MouseExitPref, "0");
    // Chosen to differ from the defaults of 640 and 480, so that a load which applied the key
    // table would show.
    engine.Width = 1024;
    engine.Height = 768;
    Load({Entry("projector.exe", "MZ"), Entry("readme.txt", "hello")});
    EXPECT_EQ(engine.IniFileName, "");
    EXPECT_EQ(engine.Width, 1024);
    EXPECT_EQ(engine.Height, 768);
    EXPECT_FALSE(engine.PasswordEnabled);
    EXPECT_EQ(engine.ScreenName, "");
    // The stored MouseExit "0" would have switched this on if it had been consulted.
    ExpectOption(engine.Interaction, {false, false, false}, "Interaction");
    ExpectOption(engine.RightClickMenu, {false, false, false}, "RightClickMenu");
    ExpectOption(engine.CloseMenu, {false, false, false}, "CloseMenu");
    EXPECT_TRUE(FilesIn(Temp.Path()).empty());
}

TEST_F(SettingsTest, TheTempDirectoryPreferenceGetsItsBackslash)
{
    std::string withoutSlash = Temp.Path();
    // Path() ends in a backslash, so the preference is stored without one and the engine has to
    // add it for both TempBase and the extractor's DestDir.
    withoutSlash.pop_back();
    SetRegistryString(TestSection, TempDirectoryPref, withoutSlash);
    LoadIni("[Settings]\r\n");
    EXPECT_EQ(engine.TempBase, Temp.Path());
    EXPECT_EQ(engine.Extractor->DestDir, Temp.Path());
}

TEST_F(SettingsTest, WithoutTempDirectoryPreferenceTheSystemTempPathServes)
{
    // SetUp stored a temp directory preference; it has to go for the system path to be used.
    DeleteSection(TestSection);
    LoadIni("[Settings]\r\n");
    EXPECT_EQ(engine.TempBase, TempPath());
    EXPECT_FALSE(FileExists(TempPath() + "movie.ini"));
}

// With no preference and no usable system temp path (here one too long for
// its buffer) the engine stops with a message instead of using the root of
// the current drive.
TEST_F(SettingsTest, WithoutAnyTempPathLoadingStopsWithAMessage)
{
    DeleteSection(TestSection);
    // PackagePath() lies in the temp directory, so the package is written before the environment
    // variables below are changed.
    engine.Extractor->SourceFile =
        WritePackage(PackagePath(), {Entry("projector.exe", "MZ projector"), Entry("Movie.INI", "[Settings]\r\n")});
    // 303 characters, more than the 260 of MAX_PATH. Both TMP and TEMP get it, because the system
    // turns to TEMP when TMP is not set.
    const std::string tooLong = "C:\\" + std::string(300, 't');
    char saved[2][32768];
    const char* names[] = {"TMP", "TEMP"};
    DWORD lengths[2];
    for (int i = 0; i < 2; ++i) {
        // A length of 0 marks a variable that was not set; the restore below then passes a null
        // pointer, which removes it again.
        lengths[i] = GetEnvironmentVariableA(names[i], saved[i], sizeof saved[i]);
        SetEnvironmentVariableA(names[i], tooLong.c_str());
    }
    std::string message;
    try {
        engine.LoadSettings(engine);
    } catch (const std::runtime_error& e) {
        message = e.what();
    }
    // Restored before the expectations, since later tests in the same process need a working temp
    // path.
    for (int i = 0; i < 2; ++i) SetEnvironmentVariableA(names[i], lengths[i] ? saved[i] : nullptr);
    EXPECT_EQ(message, NoTempDirectoryMessage);
    EXPECT_TRUE(engine.TempBase.empty()) << engine.TempBase;
    EXPECT_FALSE(FileExists("\\movie.ini"));
}

TEST_F(SettingsTest, AnEmptyExeBaseNameUsesTheMakersKeyAndScreenName)
{
    // With no base name the section is empty, and preferences are read from the preference key
    // itself instead of a subkey.
    engine.ExeBaseName = "";
    SetRegistryString("", MouseExitPref, "0");
    SetRegistryString("", TempDirectoryPref, Temp.Path());
    LoadIni("[Settings]\r\n");
    // TearDown deletes only the test's section, so the two values written directly under the
    // preference key are removed by hand. The key itself stays, as it may hold other sections.
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, PrefsKeyPath, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        RegDeleteValueA(key, MouseExitPref);
        RegDeleteValueA(key, TempDirectoryPref);
        RegCloseKey(key);
    }
    EXPECT_EQ(engine.ScreenName, "");
    EXPECT_EQ(engine.TempBase, Temp.Path());
    EXPECT_TRUE(engine.Interaction.Value);
    EXPECT_TRUE(FilesIn(Temp.Path()).empty());
}

TEST_F(SettingsTest, APreferenceThatIsNoStringFailsAfterTheFileIsDeleted)
{
    // Even a DWORD of 0, which would be a valid number, is refused: the type is checked, not the
    // content.
    SetRegistryDword(TestSection, MouseExitPref, 0);
    try {
        LoadIni("[Settings]\r\nWidth=320\r\nSound=1\r\n");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Invalid data type for 'MouseExit'");
    }
    // The file was read and deleted before the preferences were applied.
    EXPECT_EQ(engine.Width, 320);
    // The flag is cleared on the way out of a failed load too, as the next two tests also check
    // for errors in the extraction.
    EXPECT_FALSE(engine.LoadingSettings);
    EXPECT_TRUE(FilesIn(Temp.Path()).empty());
}

TEST_F(SettingsTest, APackageErrorPassesOnAndThePreferencesAreStillRead)
{
    // Only the package is missing; the options stay as they were, and the
    // right-click box follows mouse interaction as always.
    engine.Interaction.Value = true;
    engine.Extractor->SourceFile = PackagePath();
    // The file exists and can be read but holds no session, so the extractor fails in its search
    // for one and not in opening the file.
    ASSERT_TRUE(filetest::WriteFile(PackagePath(), std::string(5000, 'x')));
    try {
        engine.LoadSettings(engine);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Session not found on extract from " + PackagePath());
    }
    EXPECT_FALSE(engine.LoadingSettings);
    // Enabled was false before the load and follows Interaction, set to true above. It can only
    // have changed if the preference step ran in spite of the package error.
    EXPECT_TRUE(engine.RightClickMenu.Enabled);
}

TEST_F(SettingsTest, ATempDirectoryThatDoesNotExistGivesTheExtractorsError)
{
    // Has no trailing backslash; the engine adds it, which is why the expected message has one
    // before movie.ini.
    const std::string nowhere = Temp.Path() + "no\\such\\place";
    SetRegistryString(TestSection, TempDirectoryPref, nowhere);
    try {
        LoadIni("[Settings]\r\n");
        FAIL() << "no exception";
    } catch (const ExtractWriteError& e) {
        // The system's reason follows, in the system's words.
        const std::string head = "Cannot create file " + nowhere + "\\movie.ini: ";
        const std::string text = e.what();
        EXPECT_EQ(text.compare(0, head.size(), head), 0) << text;
        EXPECT_GT(text.size(), head.size()) << text;
    }
    EXPECT_FALSE(engine.LoadingSettings);
}

// --- The registry preference store on its own -------------------------------

class PrefsTest : public ::testing::Test {
protected:
    // These tests need no engine or package: Prefs is given the section by name in each call.
    void SetUp() override { DeleteSection(TestSection); }
    void TearDown() override { DeleteSection(TestSection); }
};

TEST_F(PrefsTest, ReadsStringsAsIntegersAndBooleans)
{
    struct ReadCase {
        // The two boolean columns use opposite defaults to show where a result came from: equal
        // columns mean the text was parsed, different ones that the default was used. In the same
        // way -9, which no row stores, marks the integer default.
        const char* Stored;  // nullptr: no value
        int32_t Integer;     // read with default -9
        bool BoolFromFalse;  // read with default false
        bool BoolFromTrue;   // read with default true
    };
    const ReadCase cases[] = {
        {nullptr, -9, false, true}, {"0", 0, false, false}, {"1", 1, true, true},
        {"2", 2, true, true},       {"-1", -1, true, true}, {"0x10", 16, true, true},
        {"$0", 0, false, false},    {"", -9, false, true},  {"true", -9, false, true},
        {" 1", -9, false, true},
    };
    Prefs prefs;
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.Stored ? c.Stored : "(none)");
        DeleteSection(TestSection);
        if (c.Stored) SetRegistryString(TestSection, "Value", c.Stored);
        EXPECT_EQ(prefs.ReadInteger(TestSection, "Value", -9), c.Integer);
        EXPECT_EQ(prefs.ReadBool(TestSection, "Value", false), c.BoolFromFalse);
        EXPECT_EQ(prefs.ReadBool(TestSection, "Value", true), c.BoolFromTrue);
        // A stored empty text is returned as it is, although the integer and boolean reads treat
        // it as malformed and use their defaults.
        EXPECT_EQ(prefs.ReadString(TestSection, "Value", "dflt"), c.Stored ? c.Stored : "dflt");
    }
}

TEST_F(PrefsTest, AMissingSectionGivesTheDefaults)
{
    Prefs prefs;
    EXPECT_EQ(prefs.ReadString(TestSection, "Anything", "d"), "d");
    EXPECT_TRUE(prefs.ReadBool(TestSection, MouseExitPref, true));
    EXPECT_EQ(RegistryString(TestSection, "Anything"), "<no key>") << "reading creates no section";
}

TEST_F(PrefsTest, WritesBooleansAsStringsAndCreatesTheSection)
{
    Prefs prefs;
    prefs.WriteBool(TestSection, MutePref, true);
    prefs.WriteBool(TestSection, MidiMutePref, false);
    DWORD type = 0;
    EXPECT_EQ(RegistryString(TestSection, MutePref, &type), "1");
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(RegistryString(TestSection, MidiMutePref, &type), "0");
    // Each value is read back with the opposite default, so a read that missed the value would
    // fail here.
    EXPECT_TRUE(prefs.ReadBool(TestSection, MutePref, false));
    EXPECT_FALSE(prefs.ReadBool(TestSection, MidiMutePref, true));
}

TEST_F(PrefsTest, AValueOfAnotherTypeRaises)
{
    SetRegistryDword(TestSection, AnyKeyExitPref, 1);
    Prefs prefs;
    // The inner handler checks the text and throws again; without the rethrow EXPECT_THROW would
    // see no exception and fail.
    EXPECT_THROW(
        {
            try {
                prefs.ReadBool(TestSection, AnyKeyExitPref, false);
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()), "Invalid data type for 'AnyKeyExit'");
                throw;
            }
        },
        std::runtime_error);
    // An expandable string is a string.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, (std::string(PrefsKeyPath) + "\\" + TestSection).c_str(), 0,
                            KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    // An array and not a pointer, so that sizeof below gives the whole text with its terminating
    // null.
    const char text[] = "%TEMP%\\x";
    RegSetValueExA(key, TempDirectoryPref, 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
    RegCloseKey(key);
    // The variable is returned unexpanded: the store accepts the type but does not replace %TEMP%.
    EXPECT_EQ(prefs.ReadString(TestSection, TempDirectoryPref, ""), "%TEMP%\\x");
}

}  // namespace
