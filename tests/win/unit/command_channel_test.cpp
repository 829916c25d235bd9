// Title commands, the engine identity test and the "BeforeShow" command.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "engine/CommandChannel.h"
#include "engine/Main.h"
#include "package/LumoExeApp.h"
#include "tests/win/unit/FileTestSupport.h"

namespace {

using filetest::ScratchDir;

// Exercises three ways of steering the engine from outside: commands sent as window titles, the
// atom and environment variable that identify an ancestor engine, and the BeforeShow command line.
// The title tests first check recognition alone, then send real WM_SETTEXT messages between
// threads to see when the sender is released. The BeforeShow tests run small programs and a
// library from a scratch workspace and judge them by the files they leave behind.
TEST(TitleCommands, Recognition) {
    struct {
        const char* text;
        bool command, waiting;
    } cases[] = {
        {"vcommand:", true, false},
        {"VCOMMAND:play intro", true, false},
        {"vCommandW:", true, true},
        {"VCOMMANDW:stop", true, true},
        {"vcommandw", false, false},
        {"vcommand play", false, false},
        {"vcommand", false, false},
        {"", false, false},
        {"My movie", false, false},
        {" vcommand:", false, false},
    };
    for (const auto& c : cases) {
        TitleCommandKind kind = IsTitleCommand(c.text);
        EXPECT_EQ(kind.IsCommand, c.command) << c.text;
        EXPECT_EQ(kind.Waiting, c.waiting) << c.text;
    }
}

// A window whose WM_SETTEXT goes through the title command handler, which
// then takes a while over the command, as the engine's handling may.
constexpr DWORD HandlingMs = 400;

LRESULT CALLBACK TitleWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SETTEXT) {
        LRESULT result;
        if (HandleTitleCommand(wParam, reinterpret_cast<const char*>(lParam), result)) {
            // The pause comes before the return, so a sender released sooner can have had its
            // answer only from within HandleTitleCommand.
            Sleep(HandlingMs);
            // Returning here keeps the text from DefWindowProcA, so a command leaves the title as
            // it was.
            return result;
        }
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

class TitleWindow : public testing::Test {
protected:
    void SetUp() override {
        WNDCLASSA wc{};
        wc.lpfnWndProc = TitleWindowProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "TumbletTitleTest";
        // The class stays registered between tests, so later calls fail and the existing class is
        // used; that is why the window is what gets asserted.
        RegisterClassA(&wc);
        window = CreateWindowExA(0, wc.lpszClassName, "Before", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 wc.hInstance, nullptr);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override { DestroyWindow(window); }

    struct Reply {
        LRESULT result = -1;
        DWORD ms = 0;
    };

    // Sends the text from another thread while this thread pumps; bounded.
    Reply SendFromOtherThread(WPARAM wParam, const char* text) {
        Reply reply;
        std::atomic<bool> done{false};
        // A send from the window's own thread would call the procedure directly, with no waiting
        // sender to measure.
        std::thread sender([&] {
            DWORD start = GetTickCount();
            DWORD_PTR result = 0;
            SendMessageTimeoutA(window, WM_SETTEXT, wParam, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 5000,
                                &result);
            reply.ms = GetTickCount() - start;
            reply.result = LRESULT(result);
            done = true;
        });
        DWORD start = GetTickCount();
        // The 8000 ms limit exceeds the sender's 5000 ms timeout, so the send has ended one way or
        // the other before pumping stops. The unsigned difference stays right when the tick count
        // wraps.
        while (!done && GetTickCount() - start < 8000) {
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
            Sleep(5);
        }
        // The thread writes to locals of this function, so it must have ended before they are
        // returned.
        sender.join();
        return reply;
    }

    std::string Title() const {
        char text[256] = {};
        GetWindowTextA(window, text, sizeof text);
        return text;
    }

    HWND window = nullptr;
};

TEST_F(TitleWindow, ImmediateFormReleasesTheSenderWithZero) {
    Reply reply = SendFromOtherThread(0, "VCommand:next");
    EXPECT_EQ(reply.result, 0);
    // The procedure sleeps 400 ms, so a shorter time means that the answer did not wait for it.
    EXPECT_LT(reply.ms, HandlingMs) << "released before the handling ended";
    EXPECT_EQ(Title(), "Before");
}

TEST_F(TitleWindow, WaitingFormAnswersOneAfterHandling) {
    Reply reply = SendFromOtherThread(0, "vcommandw:next");
    EXPECT_EQ(reply.result, 1);
    // The 20 ms of slack allow for the coarse steps of GetTickCount: 380 ms is enough.
    EXPECT_GE(reply.ms, HandlingMs - 20);
    EXPECT_EQ(Title(), "Before");
}

TEST_F(TitleWindow, OrdinaryTextsChangeTheTitle) {
    // The first two texts lack the colon, so they are ordinary titles despite the word they start
    // with.
    for (const char* text : {"vcommand next", "vcommand", "After"}) {
        Reply reply = SendFromOtherThread(0, text);
        EXPECT_EQ(Title(), text);
        EXPECT_LT(reply.ms, HandlingMs);
    }
    SendFromOtherThread(1, "vcommand:next");
    EXPECT_EQ(Title(), "vcommand:next") << "with wParam not 0 it is never a command";
}

// The link has two steps: the atom's text names an environment variable, and that variable holds
// the window handle as a decimal number.
TEST(EngineIdentity, AtomNamesTheVariableThatHoldsTheWindow) {
    const char* name = "tumblet-identity-test.exe";
    ATOM atom = GlobalAddAtomA(name);
    ASSERT_NE(atom, 0);
    EXPECT_EQ(AtomText(atom), name);
    // A global string atom fits in 16 bits, so setting bits above them must not change the name
    // found.
    EXPECT_EQ(AtomText(uintptr_t(atom) | 0x50000), name) << "only the low 16 bits count";

    struct {
        const char* value;  // null: no variable
        intptr_t window;
        bool ancestor;
    } cases[] = {
        {"4242", 4242, true},
        {"   4242", 4242, true},
        {"+4242", 4242, true},
        {"-7", -7, true},
        {"4242", 4243, false},
        {"4242x", 4242, false},
        {"4242 ", 4242, false},
        {"0x1092", 4242, false},
        {"", 0, false},
        {" ", 0, false},
        {"99999999999", 1215752191, false},  // the same number cut to 32 bits
        {nullptr, 0, false},
    };
    // Leading spaces and a sign are accepted, but trailing characters, hexadecimal and blank
    // values are not; a blank value must not pass for window 0.
    for (const auto& c : cases) {
        // A null value removes the variable, which gives the case without one.
        SetEnvironmentVariableA(name, c.value);
        EXPECT_EQ(IsAncestorEngine(c.window, atom), c.ancestor) << (c.value ? c.value : "<none>");
    }
    // The variable is still set when the atom goes, so the refusal below is due to the atom alone.
    SetEnvironmentVariableA(name, "4242");
    GlobalDeleteAtom(atom);
    EXPECT_EQ(AtomText(atom), "");
    EXPECT_FALSE(IsAncestorEngine(4242, atom)) << "a deleted atom names no variable";
    SetEnvironmentVariableA(name, nullptr);
}

class BeforeShowCommand : public testing::Test {
protected:
    void SetUp() override {
        engine.Extractor = std::make_unique<TLumoExeAppender>();
        engine.Extractor->DestDir = work.Path();
        // The system's command interpreter, copied into the workspace,
        // stands in for a program of the package.
        char system[MAX_PATH + 1] = {};
        GetSystemDirectoryA(system, MAX_PATH);
        const std::string cmd = std::string(system) + "\\cmd.exe";
        ASSERT_TRUE(CopyFileA(cmd.c_str(), (work.Path() + "tool.exe").c_str(), FALSE));
        // This copy can run as well, so when "tool.com" does nothing the cause is its extension
        // and not a missing file.
        ASSERT_TRUE(CopyFileA(cmd.c_str(), (work.Path() + "tool.com").c_str(), FALSE));
    }
    // Waits (bounded) for the started program to write its file.
    std::string Output(const std::string& path) {
        // Waits up to 100 times 50 ms, about 5 seconds. An empty file counts as not ready, since
        // the shell creates the redirected file before echo writes to it.
        for (int round = 0; round < 100; ++round) {
            std::string text = filetest::ReadFile(path);
            if (!text.empty()) return text;
            Sleep(50);
        }
        return std::string();
    }

    // Declared before the engine and so destroyed after it: the directory is removed once the
    // engine object has gone.
    ScratchDir work{"beforeshow"};
    TfrmMain engine;
};

TEST_F(BeforeShowCommand, ProgramStartsFromTheWorkspaceWithItsArguments) {
    // The name differs in case from the copied file, and the double space shows that the arguments
    // arrive unchanged.
    engine.BeforeShow = "Tool.EXE /c echo one  two>" + work.Path() + "out.txt";
    engine.RunBeforeShow();
    std::string text = Output(work.Path() + "out.txt");
    // Cuts off the line end that echo adds. For empty output the search gives npos, and npos + 1
    // is 0, so the text stays empty.
    EXPECT_EQ(text.substr(0, text.find_last_not_of("\r\n") + 1), "one  two");
}

TEST_F(BeforeShowCommand, OtherExtensionsAndMissingFilesDoNothing) {
    const std::string out = work.Path() + "out.txt";
    for (const std::string& command : {"tool.com /c echo x>" + out, "tool /c echo x>" + out,
                                       std::string("missing.dll"), std::string("missing.exe arg")}) {
        engine.BeforeShow = command;
        engine.RunBeforeShow();
    }
    filetest::WriteFile(work.Path() + "fake.dll", "not a library");
    engine.BeforeShow = "fake.dll some text";
    engine.RunBeforeShow();
    // Gives a program started against expectation time to write its file before the absence is
    // checked.
    Sleep(300);
    EXPECT_FALSE(filetest::FileExists(work.Path() + "out.txt"));
}

}  // namespace

// A library of the package that fails inside its "BeforeShow" call: every
// kind of failure is dropped, the library is freed, and the engine goes on.
// The library lies in a sub-directory of the workspace, as a package's
// sub-directory file does.
TEST_F(BeforeShowCommand, ALibraryThatFailsInsideItsCallIsSurvived) {
    char out[MAX_PATH + 1] = {};
    const DWORD n = GetEnvironmentVariableA("TUMBLET_OUT", out, MAX_PATH);
    // TUMBLET_OUT has to name the directory that holds the built faulting-beforeshow.dll; without
    // it the test fails here.
    ASSERT_TRUE(n > 0 && n < MAX_PATH);
    const std::string library = work.Path() + "media\\fault.dll";
    ASSERT_TRUE(CreateDirectoryA((work.Path() + "media").c_str(), nullptr));
    ASSERT_TRUE(CopyFileA((std::string(out, n) + "\\faulting-beforeshow.dll").c_str(), library.c_str(), FALSE));

    // "access" comes again at the end, to show that the same failure is still survived after the
    // other kinds.
    for (const char* kind : {"access", "raise", "throw", "return", "access"}) {
        SCOPED_TRACE(kind);
        const std::string marker = work.Path() + "reached-" + kind;
        // The second "access" round uses the same marker name, so the old file must go or it would
        // pass for a new call.
        DeleteFileA(marker.c_str());
        engine.BeforeShow = "media\\fault.dll " + std::string(kind) + " " + marker;
        engine.RunBeforeShow();
        EXPECT_EQ(filetest::ReadFile(marker), kind) << "the library's procedure was not called";
        // The lookup finds loaded modules only, so null means that no reference to the library is
        // left in the process.
        EXPECT_EQ(GetModuleHandleA(library.c_str()), nullptr) << "the library was not freed";
    }
    // The thread's own exception handling is intact afterwards.
    EXPECT_THROW(throw std::runtime_error("after"), std::runtime_error);
}
