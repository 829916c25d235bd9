// The engine's start as a user sees it: an executable without a package ends
// with the runtime's error box and exit code 1; the first argument "/C" skips
// the settings; a package without a settings file leaves none behind; and
// the executable's resources (dialog templates, icon, manifest, version).
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "E2eSupport.h"
#include "engine/ExitCodes.h"

namespace {

using namespace e2e;

constexpr const char* SessionNotFound = "Session not found on extract from ";
constexpr DWORD StartTimeout = 30000;

// Runs the engine with args and collects the message boxes it shows until it
// ends; returns its exit code (-1 when it had to be killed).
long RunEngineCollectingBoxes(const std::string& exe, const std::string& args, std::vector<SeenBox>& boxes,
                              bool& engineWindowSeen)
{
    RunningProcess engine;
    if (!engine.Start(exe, args)) return -1;
    engineWindowSeen = false;
    const DWORD start = GetTickCount();
    while (!engine.WaitExit(50)) {
        if (!TopWindows(engine.Id(), "ZuZuTumbletWindow").empty()) engineWindowSeen = true;
        // A box asked to close may still be there at the next look on a slow
        // machine: each box counts once.
        for (const SeenBox& box : DismissMessageBoxes(engine.Id())) {
            bool known = false;
            for (const SeenBox& b : boxes) known = known || b.Window == box.Window;
            if (!known) boxes.push_back(box);
        }
        if (GetTickCount() - start > Scaled(StartTimeout)) return -1;  // killed by RunningProcess
    }
    return static_cast<long>(engine.ExitCode());
}

std::string CopyOfEngine(const std::string& dir, const std::string& name)
{
    const std::string path = dir + name;
    CopyFileA(ProductPath("tumblet.exe").c_str(), path.c_str(), FALSE);
    return path;
}

TEST(EngineStart, WithoutPackageTheRuntimeErrorBoxNamesTheExecutableAndTheExitCodeIs1)
{
    const std::string dir = ScratchDir("start-nopackage");
    const std::string exe = CopyOfEngine(dir, "Lonely.exe");
    // "/C" counts only as the first argument.
    for (const char* args : {"", "movie /C", "/CC"}) {
        SCOPED_TRACE(std::string("arguments \"") + args + "\"");
        std::vector<SeenBox> boxes;
        bool engineWindowSeen = true;
        EXPECT_EQ(RunEngineCollectingBoxes(exe, args, boxes, engineWindowSeen), 1);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].Caption, "Error");
        EXPECT_EQ(boxes[0].Text, SessionNotFound + exe);
        EXPECT_FALSE(engineWindowSeen) << "the error comes before the engine window exists";
    }
    RemoveTree(dir);
}

// Windows 7 is the lowest version the engine plays on; on an older one it
// says so, before anything else, instead of playing a movie that would not
// behave as its settings ask.
TEST(EngineStart, BeforeWindows7TheEngineSaysWhichWindowsItNeeds)
{
    const std::string dir = ScratchDir("start-old-windows");
    const std::string exe = CopyOfEngine(dir, "OldWindows.exe");
    for (const char* version : {"vista", "winxp"}) {
        SCOPED_TRACE(version);
        WineProgramSettings wine("OldWindows.exe");
        ASSERT_TRUE(wine.Version(version));
        std::vector<SeenBox> boxes;
        bool engineWindowSeen = true;
        EXPECT_EQ(RunEngineCollectingBoxes(exe, "", boxes, engineWindowSeen), 1);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].Caption, "Error");
        EXPECT_EQ(boxes[0].Text,
                  "This movie needs Windows 7 or later. This computer runs an older version of Windows.");
        EXPECT_FALSE(engineWindowSeen);
    }
    RemoveTree(dir);
}

TEST(EngineStart, FirstArgumentSlashCSkipsTheSettingsAndRunsTheSetupDialog)
{
    // In configuration mode the engine object reads no settings, so it starts
    // without a package; the setup dialog then finds none, and the main loop
    // reports that as an error of the run, which then ends with that error's
    // exit code.
    const std::string dir = ScratchDir("start-config");
    const std::string exe = CopyOfEngine(dir, "Lonely.exe");
    for (const char* args : {"/c", "/C"}) {
        SCOPED_TRACE(args);
        std::vector<SeenBox> boxes;
        bool engineWindowSeen = false;
        EXPECT_EQ(RunEngineCollectingBoxes(exe, args, boxes, engineWindowSeen), ExitCodeOf(EngineExit::SessionFailed));
        EXPECT_TRUE(engineWindowSeen);
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes[0].Caption, "Error");
        EXPECT_EQ(boxes[0].Text, "Exception occured: " + std::string(SessionNotFound) + exe);
    }
    RemoveTree(dir);
}

TEST(EngineStart, APackageWithoutSettingsFileRunsAndLeavesNoSettingsFile)
{
    const std::string dir = ScratchDir("start-noini");
    WriteFile(dir + "readme.txt", "nothing to play\r\n");
    const std::string exe = dir + "NoIni.exe";
    ASSERT_EQ(RunToEnd(ProductPath("tumblet-pack.exe"),
                       "pack --engine \"" + ProductPath("tumblet.exe") + "\" --output \"" + exe + "\" \"" + dir +
                           "readme.txt\""),
              0);
    const auto inisBefore = TempEntries("*.ini").size();
    std::vector<SeenBox> boxes;
    bool engineWindowSeen = false;
    const long code = RunEngineCollectingBoxes(exe, "", boxes, engineWindowSeen);
    EXPECT_NE(code, -1) << "the engine did not end";
    EXPECT_NE(code, 1) << "the start failed";
    EXPECT_TRUE(engineWindowSeen);
    for (const SeenBox& box : boxes)
        EXPECT_EQ(box.Text.find(SessionNotFound), std::string::npos) << box.Text;
    EXPECT_EQ(TempEntries("*.ini").size(), inisBefore);
    EXPECT_FALSE(FileExists(TempPath() + "readme.txt")) << "the settings pass writes only the settings file";
    RemoveTree(dir);
}

// --- Resources ---------------------------------------------------------------

// The executable loaded as data, for its resources.
class Resources : public ::testing::Test {
protected:
    void SetUp() override
    {
        module = LoadLibraryExA(ProductPath("tumblet.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module, nullptr);
    }
    void TearDown() override
    {
        if (module) FreeLibrary(module);
    }

    std::vector<uint8_t> Resource(const char* name, const char* type)
    {
        HRSRC found = FindResourceA(module, name, type);
        if (!found) return {};
        HGLOBAL loaded = LoadResource(module, found);
        const auto* bytes = static_cast<const uint8_t*>(LockResource(loaded));
        return std::vector<uint8_t>(bytes, bytes + SizeofResource(module, found));
    }

    HMODULE module = nullptr;
};

// A classic dialog template read back: the dialog's own fields and its items.
struct TemplateItem {
    DWORD Style = 0, ExStyle = 0;
    short X = 0, Y = 0, Cx = 0, Cy = 0;
    WORD Id = 0;
    std::string Class;  // the predefined classes by name
    std::string Text;
};
struct DialogTemplate {
    DWORD Style = 0, ExStyle = 0;
    short X = 0, Y = 0, Cx = 0, Cy = 0;
    std::string Caption;
    WORD PointSize = 0;
    std::string Font;
    std::vector<TemplateItem> Items;
};

class TemplateReader {
public:
    explicit TemplateReader(const std::vector<uint8_t>& bytes) : Bytes(bytes) {}

    DialogTemplate Read()
    {
        DialogTemplate t;
        t.Style = Dword();
        t.ExStyle = Dword();
        const WORD count = Word();
        t.X = Short(), t.Y = Short(), t.Cx = Short(), t.Cy = Short();
        NameOrOrdinal(false);  // menu
        NameOrOrdinal(false);  // class
        t.Caption = WideText();
        if (t.Style & DS_SETFONT) {
            t.PointSize = Word();
            t.Font = WideText();
        }
        for (WORD i = 0; i < count; ++i) {
            Pos = (Pos + 3) & ~size_t(3);
            TemplateItem item;
            item.Style = Dword();
            item.ExStyle = Dword();
            item.X = Short(), item.Y = Short(), item.Cx = Short(), item.Cy = Short();
            item.Id = Word();
            item.Class = NameOrOrdinal(true);
            item.Text = NameOrOrdinal(false);
            Pos += Word();  // creation data
            t.Items.push_back(item);
        }
        return t;
    }

private:
    WORD Word()
    {
        WORD v = 0;
        if (Pos + 2 <= Bytes.size()) std::memcpy(&v, &Bytes[Pos], 2);
        Pos += 2;
        return v;
    }
    short Short() { return static_cast<short>(Word()); }
    DWORD Dword()
    {
        const DWORD low = Word();
        return low | (DWORD(Word()) << 16);
    }
    std::string WideText()
    {
        std::string text;
        for (WORD c = Word(); c != 0 && Pos <= Bytes.size(); c = Word()) text += static_cast<char>(c);
        return text;
    }
    // A text or an ordinal; for a class, the predefined classes by their
    // names, in capitals.
    std::string NameOrOrdinal(bool isClass)
    {
        if (Pos + 2 <= Bytes.size() && Bytes[Pos] == 0xFF && Bytes[Pos + 1] == 0xFF) {
            Pos += 2;
            switch (const WORD ordinal = Word()) {
            case 0x80: return "BUTTON";
            case 0x81: return "EDIT";
            case 0x82: return "STATIC";
            default: return "#" + std::to_string(ordinal);
            }
        }
        std::string text = WideText();
        if (isClass)
            for (char& c : text)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return text;
    }

    const std::vector<uint8_t>& Bytes;
    size_t Pos = 0;
};

constexpr DWORD DialogStyle = WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | DS_SETFONT;

struct ExpectedItem {
    WORD Id;
    const char* Class;
    const char* Text;  // nullptr: not compared
    short X, Y, Cx, Cy;
    DWORD Style;
};

void ExpectDialog(const DialogTemplate& t, const char* caption, short x, short y, short cx, short cy,
                  const std::vector<ExpectedItem>& items)
{
    EXPECT_EQ(t.Style, DialogStyle);
    EXPECT_EQ(t.ExStyle, static_cast<DWORD>(WS_EX_CONTROLPARENT));
    EXPECT_EQ(t.Caption, caption);
    EXPECT_EQ(t.X, x);
    EXPECT_EQ(t.Y, y);
    EXPECT_EQ(t.Cx, cx);
    EXPECT_EQ(t.Cy, cy);
    EXPECT_EQ(t.PointSize, 1);
    EXPECT_EQ(t.Font, "MS Sans Serif");
    ASSERT_EQ(t.Items.size(), items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE("control " + std::to_string(items[i].Id));
        const TemplateItem& got = t.Items[i];
        EXPECT_EQ(got.Id, items[i].Id);
        EXPECT_EQ(got.Class, items[i].Class);
        if (items[i].Text) {
            EXPECT_EQ(got.Text, items[i].Text);
        }
        EXPECT_EQ(got.X, items[i].X);
        EXPECT_EQ(got.Y, items[i].Y);
        EXPECT_EQ(got.Cx, items[i].Cx);
        EXPECT_EQ(got.Cy, items[i].Cy);
        EXPECT_EQ(got.Style, items[i].Style);
        EXPECT_EQ(got.ExStyle, 0u);
    }
}

TEST_F(Resources, PasswordDialogTemplate)
{
    const std::vector<uint8_t> bytes = Resource("PW_DIALOG", MAKEINTRESOURCEA(5));  // RT_DIALOG
    ASSERT_GT(bytes.size(), 18u);
    ASSERT_FALSE(bytes[2] == 0xFF && bytes[3] == 0xFF) << "a classic template";
    ExpectDialog(TemplateReader(bytes).Read(), "Enter password", 18, 39, 190, 45,
                 {
                     {101, "EDIT", "", 8, 12, 177, 12, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_PASSWORD},
                     {4, "STATIC", "Password:", 8, 2, 170, 8, WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP},
                     {102, "BUTTON", "OK", 104, 28, 37, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
                     {103, "BUTTON", "Cancel", 148, 28, 37, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
                 });
}

TEST_F(Resources, SetupDialogTemplate)
{
    const std::vector<uint8_t> bytes = Resource("SETUP_DIALOG", MAKEINTRESOURCEA(5));
    ASSERT_GT(bytes.size(), 18u);
    constexpr DWORD Box = WS_CHILD | WS_TABSTOP | BS_AUTOCHECKBOX;
    ExpectDialog(TemplateReader(bytes).Read(), "Setup", 18, 39, 209, 87,
                 {
                     {12, "BUTTON", "Keyboard interaction", 11, 56, 100, 12, Box},
                     {11, "BUTTON", "Display right-click menu", 11, 45, 111, 12, Box},
                     {10, "BUTTON", "Mouse interaction", 11, 34, 103, 12, Box | WS_VISIBLE},
                     {3, "STATIC", nullptr, 57, 6, 120, 17, WS_CHILD | WS_VISIBLE | SS_CENTER},
                     {13, "BUTTON", "Sound mute", 146, 34, 60, 12, Box},
                     {14, "BUTTON", "Midi mute", 146, 45, 60, 12, Box},
                     {1, "STATIC", "", 6, 4, 18, 20, WS_CHILD | WS_VISIBLE | SS_ICON},
                     {2, "STATIC", "", 6, 29, 201, 1, WS_CHILD | WS_VISIBLE | SS_WHITERECT},
                 });
}

TEST_F(Resources, MainIconHasThe16And32And48PixelImages)
{
    const std::vector<uint8_t> group = Resource("MAINICON", MAKEINTRESOURCEA(14));  // RT_GROUP_ICON
    ASSERT_GE(group.size(), 6u);
    const WORD count = static_cast<WORD>(group[4] | group[5] << 8);
    std::vector<int> sizes;
    for (WORD i = 0; i < count && 6u + 14u * (i + 1) <= group.size(); ++i) sizes.push_back(group[6 + 14 * i]);
    EXPECT_EQ(sizes, (std::vector<int>{16, 32, 48}));
    for (int size : {16, 32, 48}) {
        HICON icon = static_cast<HICON>(LoadImageA(module, "MAINICON", IMAGE_ICON, size, size, 0));
        EXPECT_NE(icon, nullptr) << size;
        if (icon) DestroyIcon(icon);
    }
}

TEST_F(Resources, ManifestAsksForNoElevationAndDeclaresTheSupportedSystems)
{
    const std::vector<uint8_t> bytes = Resource(MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));  // RT_MANIFEST
    const std::string manifest(bytes.begin(), bytes.end());
    EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
    EXPECT_EQ(manifest.find("requireAdministrator"), std::string::npos);
    for (const char* os : {"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})
        EXPECT_NE(manifest.find(os), std::string::npos) << os;
}

TEST_F(Resources, VersionInformationNamesTheProduct)
{
    const std::vector<uint8_t> bytes = Resource(MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(16));  // RT_VERSION
    ASSERT_GT(bytes.size(), 40u + sizeof(VS_FIXEDFILEINFO));
    // VS_VERSIONINFO: a header and the key "VS_VERSION_INFO", then the
    // fixed information, whose signature is 0xFEEF04BD.
    const uint8_t signature[] = {0xBD, 0x04, 0xEF, 0xFE};
    ASSERT_NE(std::search(bytes.begin(), bytes.end(), std::begin(signature), std::end(signature)), bytes.end());
    std::string wide;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) wide += static_cast<char>(bytes[i]);
    EXPECT_NE(wide.find("ProductName"), std::string::npos);
    EXPECT_NE(wide.find("Tumblet"), std::string::npos);
}

}  // namespace
