// The control block and the hook library: the block's bytes after set-up and
// after teardown, seen through a view of its own as the hook library sees
// them, and the message shown when the library cannot be loaded.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/HookSession.h"
#include "engine/Main.h"
#include "hooklib/ControlBlock.h"
#include "tests/win/unit/FileTestSupport.h"
#include "win32/CallbackGuard.h"
#include "win32/WideText.h"

namespace {

using filetest::ScratchDir;
using filetest::WriteFile;

// Instance numbers far above those of engines that may run alongside.
constexpr int TestInstance = 917;

std::string ProductsDir() {
    char out[MAX_PATH + 1] = {};
    DWORD n = GetEnvironmentVariableA("TUMBLET_OUT", out, MAX_PATH);
    return n && n < MAX_PATH ? std::string(out, n) + "\\" : std::string();
}

// Another view of the instance's mapping, as the hook library opens it.
class OutsideView {
public:
    explicit OutsideView(const std::string& tag) {
        mapping_ = OpenFileMappingA(FILE_MAP_READ, FALSE, (std::string(MappingNamePrefix) + tag).c_str());
        // The whole object: mapping more than it holds would fail.
        if (mapping_) view_ = static_cast<const uint8_t*>(MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, MappingSize));
    }
    ~OutsideView() {
        if (view_) UnmapViewOfFile(view_);
        if (mapping_) CloseHandle(mapping_);
    }
    OutsideView(const OutsideView&) = delete;
    OutsideView& operator=(const OutsideView&) = delete;
    bool Valid() const { return view_ != nullptr; }
    std::vector<uint8_t> Bytes() const { return std::vector<uint8_t>(view_, view_ + ControlBlockViewSize); }

private:
    HANDLE mapping_ = nullptr;
    const uint8_t* view_ = nullptr;
};

void Put32(std::vector<uint8_t>& b, size_t offset, uint32_t v) { std::memcpy(&b[offset], &v, 4); }
uint32_t H32(const void* h) { return uint32_t(uintptr_t(h)); }

// Offsets where two byte images differ, for readable failures.
std::string Differences(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
    std::string out;
    for (size_t i = 0; i < want.size(); ++i)
        if (got[i] != want[i])
            out += " @" + std::to_string(i) + ":" + std::to_string(got[i]) + "!=" + std::to_string(want[i]);
    return out;
}

// Finds the message box captioned with this program's path while a call
// runs, reads its text and presses OK, so that a failing load never leaves
// the test waiting on a box. It looks until the call has returned, however
// slow the machine: a box that appears late is still answered.
class MessageBoxWatcher {
public:
    MessageBoxWatcher() {
        char exe[MAX_PATH + 1] = {};
        GetModuleFileNameA(nullptr, exe, MAX_PATH);
        caption_ = exe;
        thread_ = std::thread([this] { Watch(); });
    }
    ~MessageBoxWatcher() { Finish(); }
    MessageBoxWatcher(const MessageBoxWatcher&) = delete;
    MessageBoxWatcher& operator=(const MessageBoxWatcher&) = delete;
    // Stops watching; the text of the box that was dismissed, if any.
    std::string Finish() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return text_;
    }

private:
    void Watch() {
        while (!stop_) {
            Sleep(25);
            HWND box = FindWindowA("#32770", caption_.c_str());
            if (!box) continue;
            char text[1024] = {};
            GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
            text_ = text;
            PostMessageA(box, WM_COMMAND, IDOK, 0);
            return;
        }
    }
    std::string caption_;
    std::string text_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

bool LoadWatched(TfrmMain& engine, HookSession& session, std::string* shown = nullptr) {
    MessageBoxWatcher watcher;
    bool loaded = LoadHookLibrary(engine, session);
    std::string text = watcher.Finish();
    if (shown) *shown = text;
    return loaded;
}

class HookSessionTest : public testing::Test {
protected:
    void SetUp() override {
        const std::string library = ProductsDir() + "vellorun.dll";
        if (ProductsDir().empty() || !filetest::FileExists(library)) GTEST_SKIP() << "vellorun.dll not built";
        work = base.Path() + "Tbl_Rt" + std::to_string(TestInstance) + "\\";
        CreateDirectoryA(work.c_str(), nullptr);
        ASSERT_TRUE(CopyFileA(library.c_str(), (work + "vellorun917.dll").c_str(), FALSE));

        window = CreateWindowExA(0, "STATIC", "engine", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        engine.EngineWindow = window;
        engine.WorkDir = work;
        engine.InstanceTag = "_TBL_RT" + std::to_string(TestInstance);
        engine.HookLibName = "vellorun917.dll";
    }
    void TearDown() override {
        RemoveHooks(engine, session);
        ReleaseControlBlock(engine, session);
        if (window) DestroyWindow(window);
    }

    ScratchDir base{"hooks"};
    std::string work;
    HWND window = nullptr;
    TfrmMain engine;
    HookSession session;
};

TEST_F(HookSessionTest, BlockBytesAfterSetUpAndTeardown) {
    engine.DisableScreenSaver.Value = true;
    engine.DisableW95Key.Value = false;
    engine.RightClickMenu.Value = false;  // right clicks swallowed: the mouse hook goes in
    engine.SetupMenu.Value = true;
    engine.MinimizeMenu.Value = false;
    engine.CloseMenu.Value = true;
    engine.Interaction.Value = true;
    engine.Draggable.Value = true;
    engine.HideCursor = true;
    engine.ExitOnESC.Value = true;

    ASSERT_TRUE(CreateControlBlock(engine, session));
    ASSERT_NE(engine.ControlBlockView, nullptr);
    OutsideView outside(engine.InstanceTag);
    ASSERT_TRUE(outside.Valid()) << "the mapping is " << MappingSize << " bytes long";

    std::string shown;
    ASSERT_TRUE(LoadWatched(engine, session, &shown)) << shown;
    EXPECT_EQ(engine.HookLibName, work + "vellorun917.dll");
    std::memset(engine.ControlBlockView, 0xEE, ControlBlockViewSize);  // set-up must zero it
    ASSERT_TRUE(InstallHooks(engine, session));
    ASSERT_TRUE(session.KeyboardHook && session.CbtHook && session.MouseHook && engine.CallWndProcHook);
    EXPECT_EQ(session.SpareHook1.get(), nullptr);
    EXPECT_EQ(session.SpareHook2.get(), nullptr);

    std::vector<uint8_t> want(ControlBlockViewSize, 0);
    Put32(want, 0, H32(session.MouseHook.get()));
    Put32(want, 4, H32(session.KeyboardHook.get()));
    Put32(want, 8, H32(session.CbtHook.get()));
    Put32(want, 16, H32(engine.CallWndProcHook.get()));
    Put32(want, 52, H32(window));
    Put32(want, 56, H32(window));
    want[62] = 0;  // MouseExit: interaction allowed
    want[63] = 1;  // NoRightClickMenu
    want[68] = 1;
    want[73] = 0;  // DisableW95Key
    want[74] = 1;  // DisableScreenSaver
    Put32(want, 76, GetCurrentThreadId());
    want[80] = 1;  // ExitOnESC
    want[81] = 1;  // CloseMenu
    want[82] = 1;  // SetupMenu
    want[84] = 1;  // Draggable
    Put32(want, 88, 1);
    want[97] = 1;  // HideCursor
    Put32(want, 100, 1);
    Put32(want, 104, GetCurrentProcessId());
    EXPECT_EQ(Differences(outside.Bytes(), want), "");

    // What the session adds while the projector runs.
    StoreProjectorDir(engine, std::string(300, 'd') + "\\");
    want[116] = 255;
    std::memset(&want[117], 'd', 255);
    StoreProjectorDir(engine, "C:\\movie\\");
    want[116] = 8;
    std::memcpy(&want[117], "C:\\movie", 8);
    engine.ControlBlockView->ProjectorProcessId = 1234;
    engine.ControlBlockView->ProjectorWindow = 5678;
    engine.ControlBlockView->AnyKeyExit = 1;
    engine.ControlBlockView->ReadySeen = 1;
    want[96] = 1;
    std::vector<uint8_t> running = want;
    Put32(running, 24, 1234);
    Put32(running, 48, 5678);
    running[61] = 1;
    EXPECT_EQ(Differences(outside.Bytes(), running), "");

    // The old call-window-proc handle stays in the block after its removal.
    engine.CallWndProcHook.reset();

    RemoveHooks(engine, session);
    EXPECT_EQ(session.KeyboardHook.get(), nullptr);
    EXPECT_EQ(session.CbtHook.get(), nullptr);
    EXPECT_EQ(session.MouseHook.get(), nullptr);
    EXPECT_EQ(session.Library.get(), nullptr);
    ReleaseControlBlock(engine, session);
    EXPECT_EQ(engine.ControlBlockView, nullptr);
    EXPECT_EQ(session.Mapping.get(), nullptr);

    // Only the session's fields were cleared; handles and settings stay.
    Put32(want, 52, 0);
    Put32(want, 56, 0);
    EXPECT_EQ(Differences(outside.Bytes(), want), "");
}

// A handler's error that a teardown pump raises does not cut the step
// short: every hook and the library are let go and the block is unmapped
// (with the engine's pointer to it cleared) before the error comes out.
TEST_F(HookSessionTest, AHandlerErrorRaisedByATeardownPumpComesOutAfterTheWholeStep) {
    ASSERT_TRUE(CreateControlBlock(engine, session));
    ASSERT_TRUE(LoadWatched(engine, session));
    ASSERT_TRUE(InstallHooks(engine, session));
    ASSERT_NE(session.CbtHook.get(), nullptr);  // its removal pumps

    KeepCallbackException(std::make_exception_ptr(std::runtime_error("a handler failed")));
    EXPECT_THROW(RemoveHooks(engine, session), std::runtime_error);
    EXPECT_EQ(session.KeyboardHook.get(), nullptr);
    EXPECT_EQ(session.CbtHook.get(), nullptr);
    EXPECT_EQ(session.MouseHook.get(), nullptr);
    EXPECT_EQ(engine.CallWndProcHook.get(), nullptr);
    EXPECT_EQ(session.Library.get(), nullptr);

    KeepCallbackException(std::make_exception_ptr(std::runtime_error("another handler failed")));
    EXPECT_THROW(ReleaseControlBlock(engine, session), std::runtime_error);
    EXPECT_EQ(engine.ControlBlockView, nullptr);
    EXPECT_EQ(session.View.get(), nullptr);
    EXPECT_EQ(session.Mapping.get(), nullptr);
}

TEST_F(HookSessionTest, NoMouseHookWhenTheMouseIsFree) {
    engine.Interaction.Value = true;
    engine.RightClickMenu.Value = true;
    engine.Draggable.Value = false;
    ASSERT_TRUE(CreateControlBlock(engine, session));
    ASSERT_TRUE(LoadWatched(engine, session));
    ASSERT_TRUE(InstallHooks(engine, session));
    EXPECT_EQ(session.MouseHook.get(), nullptr);
    EXPECT_EQ(engine.ControlBlockView->MouseHook, 0u);
    EXPECT_NE(engine.ControlBlockView->KeyboardHook, 0u);
    EXPECT_EQ(engine.ControlBlockView->MouseExit, 0);
    EXPECT_EQ(engine.ControlBlockView->NoRightClickMenu, 0);
}

TEST(HookLibraryLoad, FailureMessages) {
    ScratchDir work("hookload");
    TfrmMain engine;
    engine.WorkDir = work.Path();
    HookSession session;

    struct {
        const char* contents;  // null: no file
        const char* start;
    } cases[] = {
        {nullptr, "vellorun.dll not loaded: "},
        {"not a library", "vellorun.dll exists but have not loaded: "},
    };
    for (const auto& c : cases) {
        engine.HookLibName = "vellorun5.dll";
        if (c.contents) WriteFile(work.Path() + "vellorun5.dll", c.contents);
        std::string text;
        EXPECT_FALSE(LoadWatched(engine, session, &text));
        EXPECT_EQ(text.compare(0, std::strlen(c.start), c.start), 0) << text;
        ASSERT_GT(text.size(), std::strlen(c.start)) << "the system's text follows";
        EXPECT_NE(text.back(), '.');
        EXPECT_EQ(text.find('%'), std::string::npos) << "an insert of the system's text left unfilled";
        EXPECT_EQ(engine.HookLibName, work.Path() + "vellorun5.dll");
        EXPECT_EQ(session.Library.get(), nullptr);
    }
}

}  // namespace

// The block carries the projector's directory in the ANSI code page; one
// whose name has no form there (Greek under a Western code page) is given by
// a name that still leads the ANSI interface to the same directory.
TEST(ProjectorDirText, ANameWithoutAnAnsiFormStillNamesTheDirectory) {
    filetest::ScratchDir scratch("projector-dir");
    const std::string greek = scratch.Path() + "\xCE\x95\xCE\xBB\xCE\xAD\xCE\xBD\xCE\xB7";  // "Ελένη"
    ASSERT_TRUE(CreateDirectoryW(Wide(greek).c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(Wide(greek + "\\Tbl_Rt").c_str(), nullptr));
    ControlBlock block{};
    TfrmMain engine;
    engine.ControlBlockView = &block;
    StoreProjectorDir(engine, greek + "\\Tbl_Rt\\");
    engine.ControlBlockView = nullptr;

    const std::string stored(reinterpret_cast<const char*>(block.ProjectorDir + 1), block.ProjectorDir[0]);
    EXPECT_EQ(stored.substr(stored.size() - 7), "\\Tbl_Rt");
    EXPECT_TRUE(filetest::DirectoryExists(stored)) << stored;
    EXPECT_TRUE(filetest::DirectoryExists(stored + "\\..\\..")) << stored;
    RemoveDirectoryW(Wide(greek + "\\Tbl_Rt").c_str());
    RemoveDirectoryW(Wide(greek).c_str());
}
