// The password prompt and the setup dialog, driven through their controls
// the way a user drives them: typing into the edit field, OK, Enter, Cancel,
// the close box, the check boxes. The prompt is tested before a movie and in
// configuration mode ("/C"); the setup dialog in configuration mode and from
// the pop-up menu of a playing movie.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "dialogs/DialogIds.h"
#include "hooklib/ControlBlock.h"
#include "hooklib/EngineMessages.h"
#include "tests/win/e2e/MovieSupport.h"

namespace {

using e2e::FindDialog;
using e2e::DigestOf;
using e2e::Movie;
using e2e::WaitForPrompt;
using e2e::WaitForSetup;

constexpr const char* Password = "secret";
constexpr const char* PrefsKey = "Software\\Halvane Labs";

std::string PasswordSettings(const std::string& more = "") {
    return "[Settings]\r\nPassword=1\r\nAlignmentX=" + DigestOf(Password) +
           "\r\nInteraction=1\r\nKeyInteraction=1\r\n" + more;
}

// The message boxes (no edit field, no check box) the process shows.
std::vector<e2e::SeenBox> PlainBoxes(DWORD processId) {
    std::vector<e2e::SeenBox> plain;
    for (const e2e::SeenBox& b : e2e::MessageBoxes(processId))
        if (!GetDlgItem(b.Window, PasswordEditId) && !GetDlgItem(b.Window, SetupMouseBoxId)) plain.push_back(b);
    return plain;
}

void Send(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    DWORD_PTR result = 0;
    SendMessageTimeoutA(window, message, wParam, lParam, SMTO_ABORTIFHUNG, 5000, &result);
}

void Type(HWND prompt, const std::string& text) {
    HWND edit = GetDlgItem(prompt, PasswordEditId);
    for (char c : text) Send(edit, WM_CHAR, static_cast<unsigned char>(c));
}

// How an answer ends the prompt.
enum class Finish { OkButton, EnterKey, CancelButton, CloseBox, QuitMessage };

void Answer(HWND prompt, const std::string& text, Finish finish) {
    Type(prompt, text);
    switch (finish) {
    case Finish::OkButton:
        PostMessageA(GetDlgItem(prompt, PasswordOkId), BM_CLICK, 0, 0);
        break;
    case Finish::EnterKey:
        PostMessageA(GetDlgItem(prompt, PasswordEditId), WM_CHAR, '\r', 0);
        break;
    case Finish::CancelButton:
        PostMessageA(GetDlgItem(prompt, PasswordCancelId), BM_CLICK, 0, 0);
        break;
    case Finish::CloseBox:
        PostMessageA(prompt, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    case Finish::QuitMessage:
        // Ends every modal loop of the engine while the dialog still exists.
        PostThreadMessageA(GetWindowThreadProcessId(prompt, nullptr), WM_QUIT, 0, 0);
        break;
    }
}

// Answers wrongly and returns the box that follows, after checking that it
// came no earlier than the engine's pause; dismisses it.
e2e::SeenBox AnswerWrongly(DWORD processId, HWND prompt, const std::string& text, Finish finish) {
    const DWORD before = GetTickCount();
    Answer(prompt, text, finish);
    std::vector<e2e::SeenBox> boxes;
    e2e::WaitUntil([&] { return !(boxes = PlainBoxes(processId)).empty(); }, 10000, 5);
    if (boxes.empty()) return {};
    // The tick count may step in 10-16 ms units.
    EXPECT_GE(GetTickCount() - before, 333u - 20u) << "the wrong-password box came before the pause";
    PostMessageA(boxes.front().Window, WM_COMMAND, IDOK, 0);
    e2e::WaitUntil([&] { return !IsWindow(boxes.front().Window); }, 5000);
    return boxes.front();
}

// Nothing of a session may appear when the password is refused.
class PasswordBeforeMovie : public testing::Test {
protected:
    void SetUp() override {
        workspacesBefore_ = e2e::Workspaces();
        iniBefore_ = e2e::TempIniFiles();
    }
    void ExpectNothingExtracted(Movie& movie) {
        EXPECT_EQ(movie.Log(), "") << "the projector ran";
        EXPECT_EQ(e2e::Workspaces(), workspacesBefore_);
        EXPECT_EQ(e2e::TempIniFiles(), iniBefore_);
    }
    void CloseAndExpectClean(Movie& movie) {
        PostMessageA(movie.EngineWindow(), WM_CLOSE, 0, 0);
        EXPECT_TRUE(movie.EndsCleanly()) << "exit " << movie.Engine().ExitCode();
        EXPECT_TRUE(movie.Boxes().empty());
    }

private:
    std::set<std::string> workspacesBefore_;
    std::set<std::string> iniBefore_;
};

TEST_F(PasswordBeforeMovie, RightAtTheFirstAttemptPlaysTheMovie) {
    Movie movie("pw-first", PasswordSettings("PWEditLabel=Code word:\r\n"));
    ASSERT_TRUE(movie.Packed());
    ASSERT_TRUE(movie.Start());
    HWND prompt = WaitForPrompt(movie.Engine().Id());
    ASSERT_NE(prompt, nullptr);

    // Caption: the screen name; label: the settings' text; the typed text is
    // masked by the field's own password style.
    EXPECT_EQ(e2e::TextOf(prompt), "pw-first");
    EXPECT_EQ(e2e::TextOf(GetDlgItem(prompt, PasswordLabelId)), "Code word:");
    EXPECT_TRUE(GetWindowLongPtrA(GetDlgItem(prompt, PasswordEditId), GWL_STYLE) & ES_PASSWORD);
    // Centred on a work-area-sized rectangle at the screen origin.
    RECT work{}, r{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    GetWindowRect(prompt, &r);
    EXPECT_EQ(r.left, (work.right - work.left) / 2 - (r.right - r.left) / 2);
    EXPECT_EQ(r.top, (work.bottom - work.top) / 2 - (r.bottom - r.top) / 2);
    EXPECT_EQ(movie.Log(), "") << "nothing starts before the password is given";

    Answer(prompt, Password, Finish::EnterKey);
    ASSERT_TRUE(movie.WaitPlaying()) << movie.Log();
    EXPECT_TRUE(PlainBoxes(movie.Engine().Id()).empty());
    CloseAndExpectClean(movie);
}

TEST_F(PasswordBeforeMovie, RightAtTheThirdAttemptWithBlanksAroundIt) {
    Movie movie("pw-third", PasswordSettings("PWrong=Not this one\r\n"));
    ASSERT_TRUE(movie.Packed());
    ASSERT_TRUE(movie.Start());
    const DWORD id = movie.Engine().Id();

    HWND prompt = WaitForPrompt(id);
    ASSERT_NE(prompt, nullptr);
    e2e::SeenBox first = AnswerWrongly(id, prompt, "sec ret", Finish::OkButton);  // inner blanks count
    EXPECT_EQ(first.Caption, "Error");
    EXPECT_EQ(first.Text, "Not this one");

    prompt = WaitForPrompt(id);
    ASSERT_NE(prompt, nullptr);
    e2e::SeenBox second = AnswerWrongly(id, prompt, "Secret", Finish::EnterKey);
    EXPECT_EQ(second.Text, "Not this one");
    EXPECT_EQ(movie.Log(), "");

    prompt = WaitForPrompt(id);
    ASSERT_NE(prompt, nullptr);
    Answer(prompt, std::string("  ") + Password + "   ", Finish::OkButton);
    ASSERT_TRUE(movie.WaitPlaying()) << movie.Log();
    CloseAndExpectClean(movie);
}

TEST_F(PasswordBeforeMovie, ThreeWrongPasswordsRefuseWithThreeBoxes) {
    Movie movie("pw-wrong", PasswordSettings());
    ASSERT_TRUE(movie.Packed());
    ASSERT_TRUE(movie.Start());
    const DWORD id = movie.Engine().Id();
    const Finish finishes[] = {Finish::OkButton, Finish::EnterKey, Finish::OkButton};
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt + 1);
        HWND prompt = WaitForPrompt(id);
        ASSERT_NE(prompt, nullptr);
        e2e::SeenBox box = AnswerWrongly(id, prompt, "wrong" + std::to_string(attempt), finishes[attempt]);
        EXPECT_EQ(box.Caption, "Error");
        EXPECT_EQ(box.Text, "Wrong password!");
    }
    EXPECT_TRUE(movie.EndsWith(EngineExit::PasswordRefused)) << "exit " << movie.Engine().ExitCode();
    EXPECT_TRUE(movie.Boxes().empty()) << "a fourth box: " << movie.Boxes().front().Text;
    ExpectNothingExtracted(movie);
}

struct RefusalCase {
    const char* Name;
    const char* Typed;
    Finish How;
};

const RefusalCase Refusals[] = {
    {"CancelButton", Password, Finish::CancelButton},
    {"CloseBox", Password, Finish::CloseBox},
    {"CancelTyped", "CanCel", Finish::EnterKey},
    {"CancelTypedWithBlanks", "  CanCel ", Finish::OkButton},
    {"QuitMessage", Password, Finish::QuitMessage},
};

class PasswordRefusedAtOnce : public PasswordBeforeMovie, public testing::WithParamInterface<RefusalCase> {};

TEST_P(PasswordRefusedAtOnce, NoBoxNoSecondPromptNothingExtracted) {
    const RefusalCase& c = GetParam();
    Movie movie(std::string("pw-") + c.Name, PasswordSettings());
    ASSERT_TRUE(movie.Packed());
    ASSERT_TRUE(movie.Start());
    HWND prompt = WaitForPrompt(movie.Engine().Id());
    ASSERT_NE(prompt, nullptr);
    Answer(prompt, c.Typed, c.How);

    // The engine ends without a box and without asking again.
    bool asked = false;
    e2e::WaitUntil(
        [&] {
            HWND again = FindDialog(movie.Engine().Id(), PasswordEditId, "Edit");
            if (again && again != prompt) asked = true;
            return asked || !movie.Engine().Running();
        },
        15000);
    EXPECT_FALSE(asked) << "a second prompt";
    EXPECT_TRUE(movie.EndsWith(EngineExit::PasswordRefused)) << "exit " << movie.Engine().ExitCode();
    EXPECT_TRUE(movie.Boxes().empty()) << movie.Boxes().front().Text;
    ExpectNothingExtracted(movie);
}

INSTANTIATE_TEST_SUITE_P(Ways, PasswordRefusedAtOnce, testing::ValuesIn(Refusals),
                         [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.Name); });

// ---------------------------------------------------------------------------
// The setup dialog.

std::string ReadPreference(const std::string& section, const char* name) {
    char value[64] = {};
    DWORD size = sizeof value;
    const std::string path = std::string(PrefsKey) + "\\" + section;
    if (RegGetValueA(HKEY_CURRENT_USER, path.c_str(), name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
        return "<missing>";
    return value;
}

void ForgetPreferences(const std::string& section) {
    RegDeleteTreeA(HKEY_CURRENT_USER, (std::string(PrefsKey) + "\\" + section).c_str());
}

bool StorePreferences(const std::string& section, const std::vector<std::pair<const char*, const char*>>& values) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, (std::string(PrefsKey) + "\\" + section).c_str(), 0, nullptr, 0,
                        KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    for (const auto& v : values)
        RegSetValueExA(key, v.first, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.second), lstrlenA(v.second) + 1);
    RegCloseKey(key);
    return true;
}

// Settings with the five options as given: 2 leaves one to the user.
std::string OptionSettings(int mouse, int rightClick, int keyboard, int sound, int midi, const std::string& more = "") {
    return "[Settings]\r\nPassword=0\r\nInteraction=" + std::to_string(mouse) +
           "\r\nRightClickMenu=" + std::to_string(rightClick) + "\r\nKeyInteraction=" + std::to_string(keyboard) +
           "\r\nSound=" + std::to_string(sound) + "\r\nMidi=" + std::to_string(midi) + "\r\n" + more;
}

const int BoxIds[5] = {SetupMouseBoxId, SetupRightClickBoxId, SetupKeyboardBoxId, SetupSoundBoxId, SetupMidiBoxId};

struct BoxState {
    bool Visible = false;
    bool Enabled = false;
    bool Checked = false;
    POINT At{};  // client position in the dialog
};

BoxState StateOf(HWND dialog, int id) {
    HWND box = GetDlgItem(dialog, id);
    BoxState s;
    s.Visible = IsWindowVisible(box) != 0;
    s.Enabled = IsWindowEnabled(box) != 0;
    DWORD_PTR check = 0;
    SendMessageTimeoutA(box, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 5000, &check);
    s.Checked = check == BST_CHECKED;
    RECT r{};
    GetWindowRect(box, &r);
    s.At = {r.left, r.top};
    ScreenToClient(dialog, &s.At);
    return s;
}

// A movie run in configuration mode; the dialog is closed through its close
// box and the engine must then end by itself.
class ConfigurationMode : public testing::Test {
protected:
    // Packs the movie under that name, with no preferences stored for it.
    bool Pack(const std::string& name, const std::string& settings) {
        names_.push_back(name);
        ForgetPreferences(name);
        movie_ = std::make_unique<Movie>(name, settings);
        return movie_->Packed();
    }
    bool StartConfiguration() { return movie_->Engine().Start(movie_->Exe(), "/C", movie_->Dir()); }
    bool Open(const std::string& name, const std::string& settings) {
        return Pack(name, settings) && StartConfiguration();
    }
    void TearDown() override {
        movie_.reset();
        for (const std::string& n : names_) ForgetPreferences(n);
    }
    DWORD Id() { return movie_->Engine().Id(); }
    void CloseAndExpectEnd(HWND dialog) {
        PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
        EXPECT_TRUE(movie_->EndsCleanly()) << "exit " << movie_->Engine().ExitCode();
        ExpectNoBoxBut(dialog);
        EXPECT_EQ(movie_->Log(), "") << "configuration mode plays nothing";
    }
    // No message box came up; the dialog itself, a dialog too, may still
    // have been on the screen while the engine ended.
    void ExpectNoBoxBut(HWND dialog) {
        for (const e2e::SeenBox& box : movie_->Boxes())
            EXPECT_EQ(box.Window, dialog) << box.Caption << ": " << box.Text;
    }

    std::vector<std::string> names_;
    std::unique_ptr<Movie> movie_;
};

TEST_F(ConfigurationMode, EveryOptionOpenShowsFiveBoxesAndWritesWhatIsClicked) {
    ASSERT_TRUE(Open("setup-all", OptionSettings(2, 2, 2, 2, 2)));
    HWND dialog = WaitForSetup(Id());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(e2e::TextOf(dialog), "setup-all - Setup");
    for (int id : BoxIds) EXPECT_TRUE(StateOf(dialog, id).Visible) << id;

    // Nothing stored yet: the defaults, as the boxes show them. Mouse
    // interaction is off (MouseExit defaults to on), so the right-click box
    // is disabled; keyboard interaction is on.
    BoxState mouse = StateOf(dialog, SetupMouseBoxId), right = StateOf(dialog, SetupRightClickBoxId);
    EXPECT_FALSE(mouse.Checked);
    EXPECT_FALSE(right.Enabled);
    EXPECT_TRUE(StateOf(dialog, SetupKeyboardBoxId).Checked);
    EXPECT_FALSE(StateOf(dialog, SetupSoundBoxId).Checked);
    EXPECT_FALSE(StateOf(dialog, SetupMidiBoxId).Checked);

    // Mouse interaction on enables the right-click box at once, and off
    // disables it again; its own value stays and is still written.
    Send(GetDlgItem(dialog, SetupMouseBoxId), BM_CLICK);
    EXPECT_TRUE(StateOf(dialog, SetupRightClickBoxId).Enabled);
    Send(GetDlgItem(dialog, SetupRightClickBoxId), BM_CLICK);
    Send(GetDlgItem(dialog, SetupMouseBoxId), BM_CLICK);
    EXPECT_FALSE(StateOf(dialog, SetupRightClickBoxId).Enabled);
    EXPECT_TRUE(StateOf(dialog, SetupRightClickBoxId).Checked);
    Send(GetDlgItem(dialog, SetupKeyboardBoxId), BM_CLICK);
    Send(GetDlgItem(dialog, SetupMidiBoxId), BM_CLICK);

    CloseAndExpectEnd(dialog);
    EXPECT_EQ(ReadPreference("setup-all", "MouseExit"), "1");
    EXPECT_EQ(ReadPreference("setup-all", "AnyKeyExit"), "1");
    EXPECT_EQ(ReadPreference("setup-all", "Mute"), "0");
    EXPECT_EQ(ReadPreference("setup-all", "MidiMute"), "1");
    EXPECT_EQ(ReadPreference("setup-all", "DisplayRightClickMenu"), "1");
}

struct PlacementCase {
    const char* Name;
    int Options[5];  // mouse, right-click, keyboard, sound, MIDI; 2 = left to the user
    // Where each shown box lands, as the index of the template place it takes
    // (-1: hidden).
    int Place[5];
};

const PlacementCase Placements[] = {
    {"NothingOpen", {1, 0, 1, 1, 0}, {-1, -1, -1, -1, -1}},
    {"OnlySoundAndMidi", {1, 1, 1, 2, 2}, {-1, -1, -1, 0, 1}},
    {"MouseFixed", {1, 2, 2, 2, 2}, {-1, 0, 1, 3, 4}},
    {"RightClickFixed", {2, 0, 2, 2, 2}, {0, -1, 1, 3, 4}},
    {"MouseAndRightClickFixed", {0, 1, 2, 1, 2}, {-1, -1, 0, -1, 3}},
    {"SoundFixed", {2, 2, 2, 0, 2}, {0, 1, 2, -1, 3}},
    {"OnlyMidi", {0, 0, 0, 1, 2}, {-1, -1, -1, -1, 0}},
};

// The dialog with every option open shows where the template puts the five
// boxes (nothing moves then); each combination must put its shown boxes into
// those places, packed into the gaps of the hidden ones.
TEST_F(ConfigurationMode, ShownBoxesCloseTheGapsOfHiddenOnes) {
    POINT places[5];
    {
        ASSERT_TRUE(Open("place-all", OptionSettings(2, 2, 2, 2, 2)));
        HWND dialog = WaitForSetup(Id());
        ASSERT_NE(dialog, nullptr);
        for (int i = 0; i < 5; ++i) places[i] = StateOf(dialog, BoxIds[i]).At;
        CloseAndExpectEnd(dialog);
        // Two columns: mouse, right-click, keyboard on the left from top to
        // bottom; sound and MIDI on the right, level with the first two.
        EXPECT_EQ(places[0].x, places[1].x);
        EXPECT_EQ(places[1].x, places[2].x);
        EXPECT_LT(places[0].y, places[1].y);
        EXPECT_LT(places[1].y, places[2].y);
        EXPECT_GT(places[3].x, places[0].x);
        EXPECT_EQ(places[3].y, places[0].y);
        EXPECT_EQ(places[4].y, places[1].y);
    }
    for (const PlacementCase& c : Placements) {
        SCOPED_TRACE(c.Name);
        const std::string name = std::string("place-") + c.Name;
        const int* o = c.Options;
        ASSERT_TRUE(Open(name, OptionSettings(o[0], o[1], o[2], o[3], o[4])));
        HWND dialog = WaitForSetup(Id());
        ASSERT_NE(dialog, nullptr);
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(BoxIds[i]);
            BoxState s = StateOf(dialog, BoxIds[i]);
            EXPECT_EQ(s.Visible, c.Place[i] >= 0);
            if (c.Place[i] < 0) continue;
            EXPECT_EQ(s.At.x, places[c.Place[i]].x);
            EXPECT_EQ(s.At.y, places[c.Place[i]].y);
        }
        CloseAndExpectEnd(dialog);
        // All five are written, the fixed ones with the settings' values.
        const char* names[] = {"MouseExit", "DisplayRightClickMenu", "AnyKeyExit", "Mute", "MidiMute"};
        for (const char* n : names) EXPECT_NE(ReadPreference(name, n), "<missing>") << n;
        if (o[0] != 2) {
            EXPECT_EQ(ReadPreference(name, "MouseExit"), o[0] == 1 ? "0" : "1");
        }
        if (o[3] != 2) {
            EXPECT_EQ(ReadPreference(name, "Mute"), o[3] == 0 ? "1" : "0");  // Sound=0 mutes
        }
        if (o[4] != 2) {
            EXPECT_EQ(ReadPreference(name, "MidiMute"), o[4] == 1 ? "1" : "0");
        }
    }
}

TEST_F(ConfigurationMode, StoredPreferencesShowInTheBoxes) {
    const std::string section = "setup-stored";
    ASSERT_TRUE(Pack(section, OptionSettings(2, 2, 2, 2, 2)));
    ASSERT_TRUE(StorePreferences(section, {{"MouseExit", "0"},
                                           {"AnyKeyExit", "0x1"},
                                           {"Mute", "1"},
                                           {"MidiMute", "0"},
                                           {"DisplayRightClickMenu", "1"}}));
    ASSERT_TRUE(StartConfiguration());

    HWND dialog = WaitForSetup(Id());
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(StateOf(dialog, SetupMouseBoxId).Checked);
    EXPECT_TRUE(StateOf(dialog, SetupRightClickBoxId).Checked);
    EXPECT_TRUE(StateOf(dialog, SetupRightClickBoxId).Enabled);
    EXPECT_FALSE(StateOf(dialog, SetupKeyboardBoxId).Checked);
    EXPECT_TRUE(StateOf(dialog, SetupSoundBoxId).Checked);
    EXPECT_FALSE(StateOf(dialog, SetupMidiBoxId).Checked);
    CloseAndExpectEnd(dialog);
    // Written back as "0"/"1".
    EXPECT_EQ(ReadPreference(section, "AnyKeyExit"), "1");
    EXPECT_EQ(ReadPreference(section, "MouseExit"), "0");
}

TEST_F(ConfigurationMode, AQuitMessageEndsTheDialogAndSavesWhatWasChosen) {
    ASSERT_TRUE(Open("setup-quit", OptionSettings(2, 2, 2, 2, 2)));
    HWND dialog = WaitForSetup(Id());
    ASSERT_NE(dialog, nullptr);
    Send(GetDlgItem(dialog, SetupSoundBoxId), BM_CLICK);
    PostThreadMessageA(GetWindowThreadProcessId(dialog, nullptr), WM_QUIT, 0, 0);
    EXPECT_TRUE(movie_->EndsCleanly()) << "exit " << movie_->Engine().ExitCode();
    ExpectNoBoxBut(dialog);
    EXPECT_EQ(ReadPreference("setup-quit", "Mute"), "1");
}

TEST_F(ConfigurationMode, WithAPasswordThePromptComesFirstWithAnEmptyCaption) {
    ASSERT_TRUE(Open("setup-pw", PasswordSettings()));
    HWND prompt = WaitForPrompt(Id());
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(e2e::TextOf(prompt), "");
    EXPECT_EQ(FindDialog(Id(), SetupMouseBoxId, "Button"), nullptr);
    Answer(prompt, Password, Finish::OkButton);
    HWND dialog = WaitForSetup(Id());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(e2e::TextOf(dialog), "setup-pw - Setup");
    CloseAndExpectEnd(dialog);
}

// A title in any script is the caption of the password prompt before the
// movie and of the setup dialog, whole; so is the prompt's label. The
// settings are in UTF-8 with its mark, which the packer stores as UTF-16.
TEST_F(ConfigurationMode, ATitleInAnyScriptIsTheCaptionOfThePromptAndOfTheDialog) {
    const std::string title = "\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x81\xAE\xE5\xA4\x9C";  // "東京の夜"
    const std::string label = "\xE5\x90\x88\xE8\xA8\x80\xE8\x91\x89:";             // "合言葉:"
    ASSERT_TRUE(Pack("title-dialogs", "\xEF\xBB\xBF" + PasswordSettings("Vello Screen Name=" + title +
                                                                        "\r\nPWEditLabel=" + label + "\r\n")));
    ASSERT_TRUE(movie_->Start());
    HWND prompt = WaitForPrompt(Id());
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(e2e::TextOf(prompt), title);
    EXPECT_EQ(e2e::TextOf(GetDlgItem(prompt, PasswordLabelId)), label);
    Answer(prompt, Password, Finish::OkButton);
    ASSERT_TRUE(movie_->WaitPlaying()) << movie_->Log();
    PostMessageA(movie_->EngineWindow(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(movie_->EndsCleanly()) << "exit " << movie_->Engine().ExitCode();

    DeleteFileA((movie_->Dir() + "projector.log").c_str());
    ASSERT_TRUE(StartConfiguration());
    prompt = WaitForPrompt(Id());
    ASSERT_NE(prompt, nullptr);
    Answer(prompt, Password, Finish::OkButton);
    HWND dialog = WaitForSetup(Id());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(e2e::TextOf(dialog), title + " - Setup");
    CloseAndExpectEnd(dialog);
}

TEST_F(ConfigurationMode, ThreeWrongPasswordsEndTheEngineWithoutTheDialog) {
    ASSERT_TRUE(Open("setup-pw-wrong", PasswordSettings()));
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt + 1);
        HWND prompt = WaitForPrompt(Id());
        ASSERT_NE(prompt, nullptr);
        EXPECT_EQ(AnswerWrongly(Id(), prompt, "nope", Finish::EnterKey).Text, "Wrong password!");
    }
    bool shown = false;
    e2e::WaitUntil(
        [&] {
            shown = shown || FindDialog(Id(), SetupMouseBoxId, "Button") != nullptr;
            return !movie_->Engine().Running();
        },
        15000);
    EXPECT_FALSE(shown);
    EXPECT_TRUE(movie_->EndsCleanly()) << "exit " << movie_->Engine().ExitCode();
    EXPECT_TRUE(movie_->Boxes().empty());
    // The preferences are saved as loaded: the settings fix mouse and
    // keyboard interaction on.
    EXPECT_EQ(ReadPreference("setup-pw-wrong", "MouseExit"), "0");
    EXPECT_EQ(ReadPreference("setup-pw-wrong", "AnyKeyExit"), "0");
}

// ---------------------------------------------------------------------------
// The setup dialog from the pop-up menu of a playing movie.

class SetupDuringMovie : public testing::Test {
protected:
    void TearDown() override { ForgetPreferences(section_); }
    std::string section_;
};

TEST_F(SetupDuringMovie, NoChangeKeepsTheMovieAndCloseShutsOnlyTheDialog) {
    section_ = "menu-nochange";
    ForgetPreferences(section_);
    Movie movie(section_, OptionSettings(1, 1, 2, 2, 2, "SetupMenu=1\r\n"));
    ASSERT_TRUE(movie.Packed());

    // Two rounds: the first writes the values (a first run counts as no
    // change), the second finds them stored and unchanged.
    ASSERT_TRUE(movie.Start());
    ASSERT_TRUE(movie.WaitPlaying()) << movie.Log();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        PostMessageA(movie.EngineWindow(), WM_COMMAND, SetupCommand, 0);
        HWND dialog = WaitForSetup(movie.Engine().Id());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(e2e::TextOf(dialog), section_ + " - Setup");
        // A second Setup command only focuses the open dialog.
        PostMessageA(movie.EngineWindow(), WM_COMMAND, SetupCommand, 0);
        Sleep(300);
        int dialogs = 0;
        for (HWND w : e2e::TopWindows(movie.Engine().Id(), e2e::MessageBoxClass))
            if (IsWindowVisible(w) && GetDlgItem(w, SetupMouseBoxId)) ++dialogs;
        EXPECT_EQ(dialogs, 1);
        // The Close command closes only the dialog while it is open.
        PostMessageA(movie.EngineWindow(), WM_COMMAND, CloseCommand, 0);
        ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindow(dialog); }, 5000));
        Sleep(500);
        EXPECT_TRUE(movie.Engine().Running());
        EXPECT_EQ(movie.LogCount("start "), 1u) << movie.Log();
        EXPECT_FALSE(movie.LogHas("close")) << movie.Log();
        EXPECT_EQ(ReadPreference(section_, "AnyKeyExit"), "0");
    }

    PostMessageA(movie.EngineWindow(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(movie.EndsCleanly()) << "exit " << movie.Engine().ExitCode();
    EXPECT_EQ(movie.LogCount("start "), 1u) << "restarted without a change";
}

// Keys belong to these movies. While the setup dialog is open, and the
// password prompt before it when the movie has a password, the dialog keeps
// the foreground and the keys; once it has closed, keys typed without a click
// reach the movie.
TEST_F(SetupDuringMovie, TheDialogKeepsTheKeysAndAfterItTheMovieGetsThem) {
    for (const bool password : {false, true}) {
        SCOPED_TRACE(password ? "with a password" : "without a password");
        section_ = password ? "menu-keys-password" : "menu-keys";
        ForgetPreferences(section_);
        const std::string more = "SetupMenu=1\r\n";
        Movie movie(section_, password ? PasswordSettings(more) : OptionSettings(1, 1, 2, 2, 2, more));
        ASSERT_TRUE(movie.Packed());
        ASSERT_TRUE(movie.Start());
        if (password) {
            HWND prompt = WaitForPrompt(movie.Engine().Id());
            ASSERT_NE(prompt, nullptr);
            Answer(prompt, Password, Finish::OkButton);
        }
        ASSERT_TRUE(movie.WaitPlaying()) << movie.Log();

        const std::string::size_type mark = movie.Log().size();
        PostMessageA(movie.EngineWindow(), WM_COMMAND, SetupCommand, 0);
        if (password) {
            HWND prompt = WaitForPrompt(movie.Engine().Id());
            ASSERT_NE(prompt, nullptr);
            Answer(prompt, Password, Finish::OkButton);
        }
        HWND dialog = WaitForSetup(movie.Engine().Id());
        ASSERT_NE(dialog, nullptr);
        e2e::PressKey('Q');
        Sleep(e2e::Scaled(500));
        EXPECT_EQ(GetForegroundWindow(), dialog);
        // From the Setup command on, the movie was never activated and got no key.
        const std::string since = "\n" + movie.Log().substr(mark);
        EXPECT_EQ(since.find("\nactivate 1"), std::string::npos) << since;
        EXPECT_EQ(since.find("\nkey "), std::string::npos) << since;

        PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
        ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindow(dialog); }, 5000));
        // The user's pause between closing the dialog and the first key.
        Sleep(e2e::Scaled(500));
        EXPECT_TRUE(movie.TypedKeysReachTheMovie("ABC")) << movie.Log();
        EXPECT_EQ(movie.LogCount("start "), 1u) << movie.Log();

        PostMessageA(movie.EngineWindow(), WM_CLOSE, 0, 0);
        EXPECT_TRUE(movie.EndsCleanly()) << "exit " << movie.Engine().ExitCode();
        ForgetPreferences(section_);
    }
}

// Also the very first change, with no preference stored yet for the
// executable.
TEST_F(SetupDuringMovie, AChangeRestartsTheMovieWithTheNewPreference) {
    for (bool stored : {true, false}) {
        SCOPED_TRACE(stored ? "preferences stored" : "the first change");
        section_ = stored ? "menu-change" : "menu-first-change";
        ForgetPreferences(section_);
        if (stored) {
            ASSERT_TRUE(StorePreferences(section_, {{"AnyKeyExit", "0"}, {"Mute", "0"}, {"MidiMute", "0"}}));
        }
        Movie movie(section_, OptionSettings(1, 1, 2, 2, 2, "SetupMenu=1\r\n"));
        ASSERT_TRUE(movie.Packed());
        ASSERT_TRUE(movie.Start());
        ASSERT_TRUE(movie.WaitPlaying()) << movie.Log();
        // Keyboard interaction is on by default: no key ends the movie.
        EXPECT_EQ(movie.ControlBlockByte(offsetof(ControlBlock, AnyKeyExit)), 0);

        PostMessageA(movie.EngineWindow(), WM_COMMAND, SetupCommand, 0);
        HWND dialog = WaitForSetup(movie.Engine().Id());
        ASSERT_NE(dialog, nullptr);
        Send(GetDlgItem(dialog, SetupKeyboardBoxId), BM_CLICK);
        PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);

        ASSERT_TRUE(e2e::WaitUntil([&] { return movie.LogCount("start ") == 2; }, 20000)) << movie.Log();
        ASSERT_TRUE(movie.WaitPlaying()) << movie.Log();
        EXPECT_EQ(ReadPreference(section_, "AnyKeyExit"), "1");
        EXPECT_EQ(movie.ControlBlockByte(offsetof(ControlBlock, AnyKeyExit)), 1) << "the new run took the preference";

        PostMessageA(movie.EngineWindow(), WM_CLOSE, 0, 0);
        EXPECT_TRUE(movie.EndsCleanly()) << "exit " << movie.Engine().ExitCode();
        ForgetPreferences(section_);
    }
}

}  // namespace
