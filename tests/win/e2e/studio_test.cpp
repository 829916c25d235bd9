// The packager window, driven through its controls as a user would: the
// files through the file dialog, keys through the settings list and the
// value field, Save and Pack. The movie it packs plays with the keys set, and
// is the package that the command line makes from the saved project.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <tlhelp32.h>

#include <cwctype>
#include <map>
#include <string>

#include "settings/SettingsCatalog.h"
#include "tests/win/e2e/MovieSupport.h"
#include "tools/studio/StudioIds.h"

namespace {

using e2e::RunningProcess;

constexpr DWORD DialogWaitMs = 15000;

std::string ClassName(HWND window) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

// The first visible dialog of the process that is neither of the two given
// and, with a control id, holds that control; null when none comes in time.
HWND DialogOf(DWORD processId, int controlId, HWND except = nullptr, HWND also = nullptr) {
    HWND found = nullptr;
    e2e::WaitUntil(
        [&] {
            for (HWND w : e2e::TopWindows(processId, e2e::MessageBoxClass))
                if (w != except && w != also && IsWindowVisible(w) && (!controlId || GetDlgItem(w, controlId)))
                    found = w;
            return found != nullptr;
        },
        DialogWaitMs);
    return found;
}

HWND DialogWith(DWORD processId, int controlId) { return DialogOf(processId, controlId); }

// Any other visible dialog of the process: a file dialog or a message box.
HWND OtherDialog(DWORD processId, HWND main, HWND also = nullptr) { return DialogOf(processId, 0, main, also); }

BOOL CALLBACK FindEdit(HWND child, LPARAM found) {
    if (ClassName(child) == "Edit" && IsWindowVisible(child)) {
        *reinterpret_cast<HWND*>(found) = child;
        return FALSE;
    }
    return TRUE;
}

// Answers a file dialog with a path, as typing it and pressing Enter would.
// A dialog that stays has refused the path: its box says why.
void AnswerFileDialog(HWND dialog, const std::string& path) {
    HWND edit = nullptr;
    EnumChildWindows(dialog, FindEdit, reinterpret_cast<LPARAM>(&edit));
    ASSERT_NE(edit, nullptr);
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(e2e::Wide(path).c_str()));
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    if (e2e::WaitUntil([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); }, DialogWaitMs)) return;
    std::string boxes;
    DWORD processId = 0;
    GetWindowThreadProcessId(dialog, &processId);
    for (HWND w : e2e::TopWindows(processId, e2e::MessageBoxClass))
        if (w != dialog && IsWindowVisible(w)) boxes += " [" + e2e::DialogText(w) + "]";
    ADD_FAILURE() << "the file dialog did not take " << path << boxes;
}

void Click(HWND main, int id) { PostMessageW(GetDlgItem(main, id), BM_CLICK, 0, 0); }

void SetField(HWND main, int id, const std::string& text) {
    SendMessageW(GetDlgItem(main, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(e2e::Wide(text).c_str()));
}

// Replaces a field's text as typing does: a multi-line field tells its
// change only then (not for WM_SETTEXT).
void TypeInto(HWND main, int id, const std::string& text) {
    const HWND field = GetDlgItem(main, id);
    SendMessageW(field, EM_SETSEL, 0, -1);
    SendMessageW(field, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(e2e::Wide(text).c_str()));
}

// Selects a key in the settings list with the arrow keys (the list holds
// the catalog's keys in its order) and types its value.
void SetKey(HWND main, const std::string& key, const std::string& value) {
    const std::vector<SettingEntry>& catalog = SettingsCatalog();
    size_t index = 0;
    while (index < catalog.size() && catalog[index].Key != key) ++index;
    ASSERT_LT(index, catalog.size()) << key;
    HWND list = GetDlgItem(main, IDC_SETTINGS);
    SendMessageW(list, WM_KEYDOWN, VK_HOME, 0);
    for (size_t i = 0; i < index; ++i) SendMessageW(list, WM_KEYDOWN, VK_DOWN, 0);
    SetField(main, IDC_SETTING_VALUE, value);
}

constexpr const wchar_t* RecentKey = L"Software\\Halvane Labs\\Tumblet Studio";

// The most recent project the studio remembers; empty when none.
std::string RecentFirst() {
    wchar_t value[1024] = {};
    DWORD size = sizeof value - sizeof(wchar_t);
    if (RegGetValueW(HKEY_CURRENT_USER, RecentKey, L"Recent1", RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
        return "";
    return e2e::Utf8(value);
}

class Studio : public testing::Test {
protected:
    void SetUp() override {
        dir_ = e2e::ScratchDir(std::string("studio-") + testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_TRUE(studio_.Start(e2e::ProductPath("tumblet-studio.exe"), "", dir_));
        main_ = DialogWith(studio_.Id(), IDC_FILES);
        ASSERT_NE(main_, nullptr);
    }
    void TearDown() override {
        studio_.Kill();
        RegDeleteTreeW(HKEY_CURRENT_USER, RecentKey);
    }

    void AddFile(const std::string& path) {
        Click(main_, IDC_FILE_ADD);
        HWND dialog = OtherDialog(studio_.Id(), main_);
        ASSERT_NE(dialog, nullptr);
        AnswerFileDialog(dialog, path);
    }

    std::string dir_;
    RunningProcess studio_;
    HWND main_ = nullptr;
};

// A title beyond ASCII: the packer stores the settings as UTF-16, which the
// engine reads; the window's check looks at them so stored and warns of
// nothing.
TEST_F(Studio, ATitleBeyondAsciiBringsNoWarning) {
    AddFile(e2e::ProductPath("demo-projector.exe"));
    AddFile(e2e::ProductPath("vellorun.dll"));
    SetKey(main_, "Vello Screen Name", "\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x81\xAE\xE5\xA4\x9C");
    EXPECT_TRUE(e2e::WaitUntil(
        [&] { return e2e::FieldText(GetDlgItem(main_, IDC_CHECK)) == "The package has what the engine needs."; },
        DialogWaitMs))
        << e2e::FieldText(GetDlgItem(main_, IDC_CHECK));
}

TEST_F(Studio, AMovieMadeInTheWindowPlaysAsSetAndIsTheCommandLinesPackage) {
    AddFile(e2e::ProductPath("demo-projector.exe"));
    AddFile(e2e::ProductPath("vellorun.dll"));
    EXPECT_EQ(e2e::FieldText(GetDlgItem(main_, IDC_CHECK)).find("Error"), std::string::npos)
        << e2e::FieldText(GetDlgItem(main_, IDC_CHECK));
    SetField(main_, IDC_ENGINE, e2e::ProductPath("tumblet.exe"));
    SetField(main_, IDC_OUTPUT, "studio-movie.exe");
    SetKey(main_, "CustomSize", "1");
    SetKey(main_, "Width", "500");
    SetKey(main_, "Height", "400");
    SetKey(main_, "AlignmentH", "0");
    SetKey(main_, "AlignmentV", "0");
    SetKey(main_, "Interaction", "1");

    Click(main_, IDC_SAVE);
    HWND save = OtherDialog(studio_.Id(), main_);
    ASSERT_NE(save, nullptr);
    AnswerFileDialog(save, dir_ + "movie.tumblet");
    ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::TextOf(main_) == "movie.tumblet - Tumblet Studio"; }, DialogWaitMs))
        << e2e::TextOf(main_);
    EXPECT_EQ(RecentFirst(), dir_ + "movie.tumblet");
    const std::string project = e2e::ReadFile(dir_ + "movie.tumblet");
    for (const char* line : {"CustomSize=1\r\n", "Width=500\r\n", "Height=400\r\n", "Interaction=1\r\n"})
        EXPECT_NE(project.find(line), std::string::npos) << line << project;

    Click(main_, IDC_PACK_PLAY);
    ASSERT_TRUE(
        e2e::WaitUntil([&] { return e2e::FieldText(GetDlgItem(main_, IDC_CHECK)).rfind("Packed", 0) == 0; }, 60000))
        << e2e::FieldText(GetDlgItem(main_, IDC_CHECK));
    const std::string movie = dir_ + "studio-movie.exe";
    ASSERT_TRUE(e2e::FileExists(movie));
    EXPECT_EQ(SendMessageW(GetDlgItem(main_, IDC_PROGRESS), PBM_GETPOS, 0, 0), 100);

    // Pack and play started the movie: it plays in a 500 x 400 window at the
    // screen's corner and ends when closed.
    HWND window = nullptr;
    ASSERT_TRUE(e2e::WaitUntil([&] { return (window = FindWindowA(e2e::EngineWindowClass, nullptr)) != nullptr; },
                               20000));
    DWORD engineId = 0;
    GetWindowThreadProcessId(window, &engineId);
    HANDLE engine = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, engineId);
    ASSERT_NE(engine, nullptr);
    RECT r{};
    EXPECT_TRUE(e2e::WaitUntil(
        [&] {
            GetWindowRect(window, &r);
            return IsWindowVisible(window) && r.right - r.left == 500 && r.bottom - r.top == 400;
        },
        20000))
        << r.right - r.left << " x " << r.bottom - r.top;
    PostMessageA(window, WM_CLOSE, 0, 0);
    const bool ended = WaitForSingleObject(engine, e2e::Scaled(30000)) == WAIT_OBJECT_0;
    EXPECT_TRUE(ended);
    if (!ended) TerminateProcess(engine, 1);
    DWORD code = 1;
    GetExitCodeProcess(engine, &code);
    CloseHandle(engine);
    EXPECT_EQ(code, 0u);

    // The same project packed by the command line gives the same bytes.
    ASSERT_TRUE(CopyFileW(e2e::Wide(movie).c_str(), e2e::Wide(dir_ + "first.exe").c_str(), FALSE));
    ASSERT_EQ(e2e::RunToEnd(e2e::ProductPath("tumblet-pack.exe"),
                            "pack --project \"" + dir_ + "movie.tumblet\" --quiet", 60000),
              0);
    EXPECT_EQ(e2e::ReadFile(movie), e2e::ReadFile(dir_ + "first.exe"));
}

// A pack onto a read-only movie says why and leaves the movie as it was,
// with nothing half-written beside it.
TEST_F(Studio, APackThatCannotBeWrittenSaysWhyAndLeavesNothing) {
    AddFile(e2e::ProductPath("demo-projector.exe"));
    AddFile(e2e::ProductPath("vellorun.dll"));
    SetField(main_, IDC_ENGINE, e2e::ProductPath("tumblet.exe"));
    SetField(main_, IDC_OUTPUT, "locked.exe");
    e2e::WriteFile(dir_ + "locked.exe", "an older movie");
    ASSERT_TRUE(SetFileAttributesW(e2e::Wide(dir_ + "locked.exe").c_str(), FILE_ATTRIBUTE_READONLY));

    Click(main_, IDC_PACK);  // not saved yet: the project is saved first
    HWND save = OtherDialog(studio_.Id(), main_);
    ASSERT_NE(save, nullptr);
    AnswerFileDialog(save, dir_ + "locked.tumblet");
    HWND box = OtherDialog(studio_.Id(), main_);
    ASSERT_NE(box, nullptr) << e2e::FieldText(GetDlgItem(main_, IDC_CHECK)) << " / "
                            << e2e::ReadFile(dir_ + "locked.exe").size();
    const std::string text = e2e::DialogText(box);
    EXPECT_NE(text.find("The movie was not packed."), std::string::npos) << text;
    EXPECT_NE(text.find("locked.exe"), std::string::npos) << text;
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(e2e::ReadFile(dir_ + "locked.exe"), "an older movie");
    EXPECT_FALSE(e2e::FileExists(dir_ + "locked.exe.partial"));
    SetFileAttributesW(e2e::Wide(dir_ + "locked.exe").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Typing into the fields below the lists, key by key, keeps what is typed.
TEST_F(Studio, WhatIsTypedKeyByKeyIsKept) {
    AddFile(e2e::ProductPath("vellorun.dll"));
    for (char c : std::string("media")) SendMessageW(GetDlgItem(main_, IDC_FILE_SUBDIR), WM_CHAR, c, 0);
    SetKey(main_, "Width", "");
    for (char c : std::string("720")) SendMessageW(GetDlgItem(main_, IDC_SETTING_VALUE), WM_CHAR, c, 0);
    Click(main_, IDC_SAVE);
    HWND save = OtherDialog(studio_.Id(), main_);
    ASSERT_NE(save, nullptr);
    AnswerFileDialog(save, dir_ + "typed.tumblet");
    ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::TextOf(main_) == "typed.tumblet - Tumblet Studio"; }, DialogWaitMs));
    const std::string project = e2e::ReadFile(dir_ + "typed.tumblet");
    EXPECT_NE(project.find("hook library=media|"), std::string::npos) << project;
    EXPECT_NE(project.find("Width=720\r\n"), std::string::npos) << project;
}

TEST_F(Studio, ClosingWithUnsavedChangesAsksFirst) {
    SetKey(main_, "FullScreen", "1");
    EXPECT_EQ(e2e::TextOf(main_), "*New project - Tumblet Studio");
    PostMessageW(main_, WM_CLOSE, 0, 0);
    HWND question = OtherDialog(studio_.Id(), main_);
    ASSERT_NE(question, nullptr);
    EXPECT_NE(e2e::DialogText(question).find("changes that are not saved"), std::string::npos)
        << e2e::DialogText(question);
    EXPECT_TRUE(studio_.Running());
    PostMessageW(question, WM_COMMAND, IDNO, 0);
    EXPECT_TRUE(studio_.WaitExit(10000));
}

// The password is typed twice and kept only as its digest: the digest the
// command line prints, never the text. Both fields empty: no password.
TEST_F(Studio, APasswordIsKeptOnlyAsItsDigest) {
    const auto answer = [&](const wchar_t* first, const wchar_t* again) {
        Click(main_, IDC_PASSWORD_SET);
        HWND ask = DialogWith(studio_.Id(), IDC_PASSWORD_AGAIN);
        EXPECT_NE(ask, nullptr);
        SetDlgItemTextW(ask, IDC_PASSWORD, first);
        SetDlgItemTextW(ask, IDC_PASSWORD_AGAIN, again);
        PostMessageW(ask, WM_COMMAND, IDOK, 0);
        return ask;
    };
    HWND ask = answer(L"open sesame", L"open sesami");
    HWND box = OtherDialog(studio_.Id(), main_, ask);
    ASSERT_NE(box, nullptr);
    EXPECT_NE(e2e::DialogText(box).find("differ"), std::string::npos) << e2e::DialogText(box);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindow(box); }, DialogWaitMs));
    EXPECT_TRUE(e2e::WaitUntil([&] { return e2e::TextOf(GetDlgItem(ask, IDC_PASSWORD)).empty(); }, DialogWaitMs));
    PostMessageW(ask, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindow(ask); }, DialogWaitMs));

    // Text beyond ASCII, and blanks alone, are refused with the rule, as
    // tumblet-pack refuses them: the movie would not take them everywhere.
    for (const wchar_t* refused : {L"M\u00fcller", L"   "}) {
        ask = answer(refused, refused);
        box = OtherDialog(studio_.Id(), main_, ask);
        ASSERT_NE(box, nullptr);
        EXPECT_NE(e2e::DialogText(box).find("ASCII letters, digits, signs and spaces"), std::string::npos)
            << e2e::DialogText(box);
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindow(box); }, DialogWaitMs));
        PostMessageW(ask, WM_COMMAND, IDCANCEL, 0);
        ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindow(ask); }, DialogWaitMs));
    }

    ask = answer(L"open sesame", L"open sesame");
    ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindow(ask); }, DialogWaitMs));
    Click(main_, IDC_SAVE);
    HWND save = OtherDialog(studio_.Id(), main_);
    ASSERT_NE(save, nullptr);
    AnswerFileDialog(save, dir_ + "secret.tumblet");
    ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::TextOf(main_) == "secret.tumblet - Tumblet Studio"; }, DialogWaitMs));
    std::string project = e2e::ReadFile(dir_ + "secret.tumblet");
    const std::string digest = e2e::DigestOf("open sesame");
    ASSERT_FALSE(digest.empty());
    EXPECT_NE(project.find("Password=1\r\n"), std::string::npos) << project;
    EXPECT_NE(project.find("AlignmentX=" + digest + "\r\n"), std::string::npos) << project;
    // A new project's movie takes clicks and keys: the engine's defaults
    // would end it at the first click.
    EXPECT_NE(project.find("Interaction=1\r\n"), std::string::npos) << project;
    EXPECT_NE(project.find("KeyInteraction=1\r\n"), std::string::npos) << project;
    EXPECT_EQ(project.find("sesame"), std::string::npos) << project;

    ask = answer(L"", L"");
    ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::TextOf(main_) == "*secret.tumblet - Tumblet Studio"; }, DialogWaitMs));
    Click(main_, IDC_SAVE);
    ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::TextOf(main_) == "secret.tumblet - Tumblet Studio"; }, DialogWaitMs));
    project = e2e::ReadFile(dir_ + "secret.tumblet");
    EXPECT_NE(project.find("Password=0\r\n"), std::string::npos) << project;
    EXPECT_EQ(project.find("AlignmentX="), std::string::npos) << project;
}

BOOL CALLBACK CollectMnemonic(HWND child, LPARAM seen) {
    wchar_t text[256] = {};
    GetWindowTextW(child, text, 256);
    for (const wchar_t* p = text; *p; ++p) {
        if (*p != L'&') continue;
        if (p[1] == L'&') {
            ++p;
            continue;
        }
        if (p[1]) (*reinterpret_cast<std::map<wchar_t, int>*>(seen))[static_cast<wchar_t>(std::towlower(p[1]))]++;
        break;
    }
    return TRUE;
}

// Alt with a letter leads to one control: no letter is underlined twice.
TEST_F(Studio, EachUnderlinedLetterIsOnce) {
    std::map<wchar_t, int> seen;
    EnumChildWindows(main_, CollectMnemonic, reinterpret_cast<LPARAM>(&seen));
    EXPECT_GT(seen.size(), 15u);
    for (const auto& letter : seen) EXPECT_EQ(letter.second, 1) << static_cast<char>(letter.first);
}

// Every thread of a process held still, or let go again.
void ForEachThreadOf(DWORD processId, DWORD (*act)(HANDLE)) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != processId) continue;
        HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID);
        if (thread) {
            act(thread);
            CloseHandle(thread);
        }
    }
    CloseHandle(snapshot);
}
void SuspendProcess(DWORD processId) { ForEachThreadOf(processId, [](HANDLE t) { return SuspendThread(t); }); }
void ResumeProcess(DWORD processId) { ForEachThreadOf(processId, [](HANDLE t) { return ResumeThread(t); }); }

class StudioPacking : public Studio {
protected:
    // Starts packing name.exe with data large enough to catch the packer in
    // the middle, and holds the packer still once its partial file is there.
    DWORD StartHeldPack(const std::string& name) {
        AddFile(e2e::ProductPath("demo-projector.exe"));
        AddFile(e2e::ProductPath("vellorun.dll"));
        std::string data(48u << 20, '\0');
        uint32_t state = 1;
        for (char& c : data) c = static_cast<char>((state = state * 1664525u + 1013904223u) >> 24);
        e2e::WriteFile(dir_ + "big.dat", data);
        AddFile(dir_ + "big.dat");
        SetField(main_, IDC_ENGINE, e2e::ProductPath("tumblet.exe"));
        SetField(main_, IDC_OUTPUT, name + ".exe");
        Click(main_, IDC_PACK);
        HWND save = OtherDialog(studio_.Id(), main_);
        EXPECT_NE(save, nullptr);
        if (!save) return 0;
        AnswerFileDialog(save, dir_ + name + ".tumblet");
        DWORD packer = 0;
        EXPECT_TRUE(e2e::WaitUntil(
            [&] {
                const std::vector<DWORD> ids = e2e::ProcessesNamed("tumblet-pack.exe");
                if (ids.empty() || !e2e::FileExists(dir_ + name + ".exe.partial")) return false;
                packer = ids[0];
                return true;
            },
            30000));
        if (packer) SuspendProcess(packer);
        return packer;
    }
    // Asks to close; returns the question.
    HWND AskToClose() {
        PostMessageW(main_, WM_CLOSE, 0, 0);
        HWND question = OtherDialog(studio_.Id(), main_);
        EXPECT_NE(question, nullptr);
        if (question) {
            EXPECT_NE(e2e::DialogText(question).find("being packed"), std::string::npos) << e2e::DialogText(question);
        }
        return question;
    }
};

// While the packer runs nothing of the form can change: what is packed,
// stopped or played is what the window showed when Pack was pressed.
// Closing asks whether to stop; stopped, the packer leaves neither the movie
// nor its partial file, and the window closes.
TEST_F(StudioPacking, ClosingWhilePackingStopsThePackerAndLeavesNothing) {
    ASSERT_NE(StartHeldPack("stopped"), 0u);
    for (int id : {IDC_OUTPUT, IDC_OUTPUT_BROWSE, IDC_ENGINE, IDC_FILES, IDC_FILE_ADD, IDC_SETTINGS, IDC_PASSWORD_SET,
                   IDC_SAVE, IDC_PACK_PLAY})
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(main_, id))) << "control " << id << " can be used while packing";
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(main_, IDCANCEL)));
    HWND question = AskToClose();
    ASSERT_NE(question, nullptr);
    PostMessageW(question, WM_COMMAND, IDYES, 0);
    EXPECT_TRUE(studio_.WaitExit(20000));
    EXPECT_TRUE(e2e::ProcessesNamed("tumblet-pack.exe").empty());
    EXPECT_FALSE(e2e::FileExists(dir_ + "stopped.exe.partial"));
    EXPECT_FALSE(e2e::FileExists(dir_ + "stopped.exe"));
}

// The pack ends while the question is open: "Yes" cannot stop it any more,
// and the window says that the movie was written.
TEST_F(StudioPacking, APackThatEndsWhileTheQuestionIsOpenIsToldAsWritten) {
    const DWORD packer = StartHeldPack("finished");
    ASSERT_NE(packer, 0u);
    HWND question = AskToClose();
    ASSERT_NE(question, nullptr);
    ResumeProcess(packer);
    ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::ProcessesNamed("tumblet-pack.exe").empty(); }, 60000));
    ASSERT_TRUE(e2e::FileExists(dir_ + "finished.exe"));
    PostMessageW(question, WM_COMMAND, IDYES, 0);
    HWND told = OtherDialog(studio_.Id(), main_, question);
    ASSERT_NE(told, nullptr);
    EXPECT_NE(e2e::DialogText(told).find("finished.exe was written"), std::string::npos) << e2e::DialogText(told);
    EXPECT_EQ(e2e::DialogText(told).find("nothing was written"), std::string::npos);
    PostMessageW(told, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(studio_.WaitExit(20000));
    EXPECT_TRUE(e2e::FileExists(dir_ + "finished.exe"));
    EXPECT_FALSE(e2e::FileExists(dir_ + "finished.exe.partial"));
}

// Saves through the Save as button's dialog; returns the box that answered
// within waitMs, or null when the save went through without one.
HWND SaveAs(HWND main, DWORD process, const std::string& path, DWORD waitMs) {
    Click(main, IDC_SAVE_AS);
    HWND dialog = OtherDialog(process, main);
    EXPECT_NE(dialog, nullptr);
    if (!dialog) return nullptr;
    AnswerFileDialog(dialog, path);
    HWND box = nullptr;
    e2e::WaitUntil(
        [&] {
            for (HWND w : e2e::TopWindows(process, e2e::MessageBoxClass))
                if (w != main && w != dialog && IsWindowVisible(w)) box = w;
            return box != nullptr;
        },
        waitMs);
    return box;
}

// What the window would write and its own reader refuse or change is not
// written: the box names what to change.
TEST_F(Studio, AProjectThatWouldNotReadBackIsNotSaved) {
    struct Case {
        const char* Name;
        int Field;
        const char* Text;
        const char* Says;
    };
    const Case cases[] = {
        {"an empty output", IDC_OUTPUT, "", "name the movie to write"},
        {"a version key beginning with '['", IDC_VERSION, "[ProductName=My Movie", "begins with '['"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TypeInto(main_, IDC_OUTPUT, "movie.exe");
        TypeInto(main_, IDC_VERSION, "");
        TypeInto(main_, c.Field, c.Text);
        const std::string path = dir_ + "refused.tumblet";
        HWND box = SaveAs(main_, studio_.Id(), path, DialogWaitMs);
        ASSERT_NE(box, nullptr) << "no word of the refusal";
        EXPECT_NE(e2e::DialogText(box).find(c.Says), std::string::npos) << e2e::DialogText(box);
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        EXPECT_TRUE(e2e::WaitUntil([&] { return !IsWindow(box); }, DialogWaitMs));
        EXPECT_FALSE(e2e::FileExists(path));
    }
}

// Save as to a path of more than 259 characters: the file dialog refuses it
// with what to change, stays for another name, and the window goes on.
TEST_F(Studio, SaveAsToAPathTooLongIsRefusedWithWhatToDo) {
    const std::string path = dir_ + std::string(280 - dir_.size(), 'p') + ".tumblet";
    Click(main_, IDC_SAVE_AS);
    HWND dialog = OtherDialog(studio_.Id(), main_);
    ASSERT_NE(dialog, nullptr);
    HWND edit = nullptr;
    EnumChildWindows(dialog, FindEdit, reinterpret_cast<LPARAM>(&edit));
    ASSERT_NE(edit, nullptr);
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(e2e::Wide(path).c_str()));
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    HWND box = OtherDialog(studio_.Id(), main_, dialog);
    ASSERT_TRUE(studio_.Running()) << "the studio ended";
    ASSERT_NE(box, nullptr) << "no word of the refusal";
    EXPECT_NE(e2e::DialogText(box).find("choose a shorter folder or name"), std::string::npos) << e2e::DialogText(box);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(e2e::WaitUntil([&] { return !IsWindow(box); }, DialogWaitMs));
    EXPECT_TRUE(IsWindowVisible(dialog)) << "the dialog stays for another name";
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(e2e::WaitUntil([&] { return !IsWindow(dialog); }, DialogWaitMs));
    EXPECT_TRUE(studio_.Running());
    EXPECT_FALSE(e2e::FileExists(path));
}

// A hand-written project's comments: the window asks before a save drops
// them, and "No" leaves the file as it was.
TEST_F(Studio, AHandWrittenProjectsCommentsAreDroppedOnlyWithConsent) {
    const std::string path = dir_ + "hand.tumblet";
    const std::string text =
        "; made by hand: keep the projector first\r\n[Project]\r\nFormat=1\r\nOutput=hand.exe\r\n[Settings]\r\n"
        "Password=0\r\n";
    e2e::WriteFile(path, text);
    studio_.Kill();
    ASSERT_TRUE(studio_.Start(e2e::ProductPath("tumblet-studio.exe"), "\"" + path + "\"", dir_));
    main_ = DialogWith(studio_.Id(), IDC_FILES);
    ASSERT_NE(main_, nullptr);
    ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::TextOf(main_) == "hand.tumblet - Tumblet Studio"; }, DialogWaitMs));
    SetField(main_, IDC_OUTPUT, "other.exe");
    Click(main_, IDC_SAVE);
    HWND question = OtherDialog(studio_.Id(), main_);
    ASSERT_NE(question, nullptr);
    EXPECT_NE(e2e::DialogText(question).find("comments of its own"), std::string::npos) << e2e::DialogText(question);
    PostMessageW(question, WM_COMMAND, IDNO, 0);
    EXPECT_TRUE(e2e::WaitUntil([&] { return !IsWindow(question); }, DialogWaitMs));
    EXPECT_EQ(e2e::ReadFile(path), text);
}

// A file from beside the project's folder is kept by a relative path, so
// that the folders move together and the packer on another machine finds
// it; a file that is not there is an error of the check.
TEST_F(Studio, FilesBesideTheProjectAreKeptRelativeAndMissingOnesAreErrors) {
    const std::string shared = e2e::ScratchDir("studio-shared-files");
    ASSERT_TRUE(CopyFileA(e2e::ProductPath("demo-projector.exe").c_str(), (shared + "projector.exe").c_str(), FALSE));
    CreateDirectoryA((dir_ + "project").c_str(), nullptr);
    EXPECT_EQ(SaveAs(main_, studio_.Id(), dir_ + "project\\movie.tumblet", 500), nullptr);
    AddFile(shared + "projector.exe");
    AddFile(e2e::ProductPath("vellorun.dll"));
    Click(main_, IDC_SAVE);
    ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::TextOf(main_) == "movie.tumblet - Tumblet Studio"; }, DialogWaitMs))
        << e2e::TextOf(main_);
    const std::string project = e2e::ReadFile(dir_ + "project\\movie.tumblet");
    EXPECT_NE(project.find("projector=../../e2e-studio-shared-files/projector.exe\r\n"), std::string::npos) << project;

    DeleteFileA((shared + "projector.exe").c_str());
    SetField(main_, IDC_OUTPUT, "again.exe");  // any change runs the check again
    EXPECT_TRUE(e2e::WaitUntil(
        [&] { return e2e::FieldText(GetDlgItem(main_, IDC_CHECK)).find("Error: the projector") != std::string::npos; },
        DialogWaitMs))
        << e2e::FieldText(GetDlgItem(main_, IDC_CHECK));
}

}  // namespace
