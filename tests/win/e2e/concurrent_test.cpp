// Several engines at once: two packaged executables, each started twice in
// quick succession. Every engine must get its own workspace, control block
// and hook library file, all four movies must be shown, a close broadcast by
// name must reach only the engines of that executable, and when all have
// ended nothing of them may be left.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "hooklib/EngineMessages.h"
#include "tests/win/e2e/LoadSupport.h"
#include "tests/win/e2e/MovieSupport.h"

namespace {

using e2e::Movie;

// The projector's path as its log gives it (the command line, quoted).
std::string ProjectorPath(const Movie& m) {
    std::string start = m.LogValue("start");
    if (start.size() > 1 && start.front() == '"') start = start.substr(1, start.find('"', 1) - 1);
    return start;
}

// The instance number that the tag carries ("_TBL_RT" is 0).
std::string InstanceSuffix(const Movie& m) { return m.InstanceTag().substr(std::string(InstanceTagPrefix).size()); }

// Waits until the engine has taken its projector's window in, laid it out
// and shown it, and has stored it in the control block.
bool Shown(Movie& m, DWORD timeoutMs = 40000) {
    bool shown = e2e::WaitUntil(
        [&] {
            ControlBlock block{};
            return !m.Engine().Running() ||
                   (m.LogHas("shown") && m.ProjectorWindow() && e2e::ReadControlBlock(m.InstanceTag(), block) &&
                    block.ProjectorWindow == e2e::HandleValue(m.ProjectorWindow()));
        },
        timeoutMs);
    return shown && m.Engine().Running();
}

void PostCloseByName(const std::string& exeName) {
    const UINT closeMessage = RegisterWindowMessageA(GlobalCloseMessageName);
    // The engines read the atom when the broadcast reaches them, so it stays
    // until the end of the test program.
    PostMessageA(HWND_BROADCAST, closeMessage, 0, GlobalAddAtomA(exeName.c_str()));
}

TEST(Concurrent, FourEnginesFromTwoExecutables) {
    Movie a1("four-a", e2e::PlainSettings);
    Movie b1("four-b", e2e::PlainSettings);
    ASSERT_TRUE(a1.Packed() && b1.Packed());
    Movie a2(a1, "second.log");
    Movie b2(b1, "second.log");
    const std::vector<Movie*> all = {&a1, &b1, &a2, &b2};
    const std::set<std::string> workspacesBefore = e2e::Workspaces();
    const std::set<std::string> iniBefore = e2e::TempIniFiles();

    // Started together, without waiting for one another.
    for (Movie* m : all) ASSERT_TRUE(m->Start());
    for (Movie* m : all)
        ASSERT_TRUE(Shown(*m)) << m->ExeName() << " exit " << m->Engine().ExitCode() << "\n" << m->Log();

    // Which engines heard from their hook library that the movie is shown.
    // Under Wine only the engine that installed its hooks last does: every
    // library refuses to stay in processes it does not serve, and Wine ends
    // a hook chain at a library that does not load, so the later engine's
    // hooks hide the earlier engines' hooks from their own projectors.
    for (Movie* m : all)
        std::printf("%s in %s: ReadyMessage %s\n", m->ExeName().c_str(), m->Workspace().c_str(),
                    m->Ready() ? "received" : "not received");

    std::set<std::string> workspaces, tags;
    for (Movie* m : all) {
        SCOPED_TRACE(m->ExeName() + " in " + m->Workspace());
        workspaces.insert(m->Workspace());
        tags.insert(m->InstanceTag());
        EXPECT_TRUE(e2e::DirExists(m->Workspace()));
        // The engine read its own package's settings: no password prompt,
        // no error box.
        EXPECT_TRUE(e2e::MessageBoxes(m->Engine().Id()).empty());

        // The projector and the hook library carry the instance number
        // (the first instance's projector keeps its own name).
        const std::string n = InstanceSuffix(*m);
        EXPECT_EQ(ProjectorPath(*m), m->Workspace() + "\\demo-projector" + n + ".exe");
        EXPECT_TRUE(e2e::FileExists(m->Workspace() + "\\vellorun" + (n.empty() ? "0" : n) + ".dll"));

        // Its own control block under its own name: the block names this
        // engine's window and process and this projector.
        ControlBlock block{};
        ASSERT_TRUE(e2e::ReadControlBlock(m->InstanceTag(), block));
        EXPECT_EQ(block.EngineWindowA, e2e::HandleValue(m->EngineWindow()));
        EXPECT_EQ(block.EngineProcessId, m->Engine().Id());
        DWORD projectorId = 0;
        GetWindowThreadProcessId(m->ProjectorWindow(), &projectorId);
        EXPECT_EQ(block.ProjectorProcessId, projectorId);
    }
    EXPECT_EQ(workspaces.size(), all.size());
    EXPECT_EQ(tags.size(), all.size());

    // A close broadcast naming the first executable ends its two engines;
    // the other two play on, but no longer listen to such broadcasts.
    PostCloseByName("four-a.exe");
    EXPECT_TRUE(a1.EndsCleanly()) << "exit " << a1.Engine().ExitCode();
    EXPECT_TRUE(a2.EndsCleanly()) << "exit " << a2.Engine().ExitCode();
    for (Movie* m : {&b1, &b2}) {
        EXPECT_TRUE(m->Engine().Running()) << m->Log();
        EXPECT_FALSE(m->LogHas("close")) << m->Log();
    }
    for (Movie* m : {&a1, &a2}) {
        EXPECT_TRUE(m->LogHas("exit 0")) << m->Log();
        EXPECT_FALSE(e2e::DirExists(m->Workspace()));
        EXPECT_FALSE(e2e::MappingExists(m->InstanceTag()));
    }

    // The second executable's name now reaches deaf engines. A close
    // request posted after it ends one of them; by the time it has ended
    // the other has had the broadcast as long and must still be playing.
    PostCloseByName("four-b.exe");
    PostMessageA(b1.EngineWindow(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(b1.EndsCleanly()) << "exit " << b1.Engine().ExitCode();
    EXPECT_TRUE(b2.Engine().Running()) << b2.Log();
    EXPECT_FALSE(b2.LogHas("close")) << b2.Log();
    EXPECT_TRUE(e2e::MappingExists(b2.InstanceTag()));
    EXPECT_TRUE(e2e::DirExists(b2.Workspace()));

    PostMessageA(b2.EngineWindow(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(b2.EndsCleanly()) << "exit " << b2.Engine().ExitCode();

    // Nothing of the four is left.
    EXPECT_EQ(e2e::Workspaces(), workspacesBefore);
    EXPECT_EQ(e2e::TempIniFiles(), iniBefore);
    EXPECT_TRUE(e2e::ProjectorProcesses().empty());
    EXPECT_FALSE(e2e::WorkspaceMutexExists());
    for (Movie* m : all) {
        SCOPED_TRACE(m->ExeName() + " in " + m->Workspace());
        EXPECT_TRUE(m->LogHas("exit 0")) << m->Log();
        EXPECT_FALSE(e2e::MappingExists(m->InstanceTag()));
        EXPECT_TRUE(m->Boxes().empty()) << m->Boxes().front().Text;
    }
    EXPECT_TRUE(e2e::ProcessesNamed("four-a.exe").empty());
    EXPECT_TRUE(e2e::ProcessesNamed("four-b.exe").empty());
}

// Engines started from one executable at the same moment extract the same
// settings file into the temp directory; before the workspace mutex guarded
// that pass, one of them now and then failed with "Cannot create file" or
// read the file after the other had deleted it. While another holds the
// mutex an engine does not start its settings pass (its window comes after
// it); once the mutex is free it plays.
TEST(Concurrent, SettingsPassWaitsForOtherEngines) {
    Movie movie("settings-wait", e2e::PlainSettings);
    ASSERT_TRUE(movie.Packed());
    struct HeldByTest {
        HANDLE Mutex = CreateMutexA(nullptr, FALSE, WorkspaceMutexName);
        bool Owned = Mutex && WaitForSingleObject(Mutex, 10000) == WAIT_OBJECT_0;
        void Release() {
            if (Owned) ReleaseMutex(Mutex);
            Owned = false;
        }
        ~HeldByTest() {
            Release();
            if (Mutex) CloseHandle(Mutex);
        }
    } held;
    ASSERT_TRUE(held.Owned);

    ASSERT_TRUE(movie.Start());
    // 2.5 s, inside the 5,555 ms for which the engine waits for the mutex
    // before it gives up; not stretched on a slow machine, since that bound
    // of the engine's is not either.
    bool wentOn = false;
    for (const DWORD start = GetTickCount(); !wentOn && GetTickCount() - start < 2500; Sleep(20))
        wentOn = movie.EngineWindow() != nullptr || !movie.Engine().Running();
    EXPECT_FALSE(wentOn) << "the engine went on while another engine held the mutex";
    held.Release();
    ASSERT_TRUE(movie.WaitPlaying()) << movie.Log();
    EXPECT_TRUE(e2e::MessageBoxes(movie.Engine().Id()).empty());
    PostMessageA(movie.EngineWindow(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(movie.EndsCleanly());
    EXPECT_FALSE(e2e::DirExists(movie.Workspace()));
}

}  // namespace
