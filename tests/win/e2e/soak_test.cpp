// Many sessions in a row in one Windows installation, each ended another
// way, among them an engine that is killed (its workspace must go with the
// next session) and a chain of restarts after changed preferences (several
// sessions in one engine process). Afterwards nothing of them may be left:
// no workspace or settings file in the temp directory, no projector or
// engine process, no named object, no session atom, and in the registry
// only the five preferences of the executable whose setup dialog was used.
// What the engine processes held while their movies played is measured at
// the same point of every session and must not grow from the first
// sessions to the last. TUMBLET_SOAK_SESSIONS sets the number of sessions
// (50 when unset).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dialogs/DialogIds.h"
#include "hooklib/EngineMessages.h"
#include "tests/win/e2e/LoadSupport.h"
#include "tests/win/e2e/MovieSupport.h"

namespace {

using e2e::Movie;
using e2e::ResourceCounts;

constexpr int DefaultSessions = 50;
// Sessions of one engine process in a chain of restarts.
constexpr int RestartRounds = 5;
// How long the projector that ends itself lives.
const std::string ProjectorLifetimeMs = std::to_string(e2e::Scaled(5000));
// Kernel handles a process may hold more at one moment than at another
// without holding on to anything; less than one more per session.
constexpr DWORD HandleSlack = 1;

int SessionCount() {
    const char* text = std::getenv("TUMBLET_SOAK_SESSIONS");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : DefaultSessions;
}

// The packages of the soak. Their settings leave Sound to the user, so that
// the setup dialog can change a preference.
enum PackageId { Plain, KeyExit, MouseExit, Killed, PackageCount };

struct PackageSpec {
    const char* Name;
    const char* Settings;
};

const PackageSpec Packages[PackageCount] = {
    {"soak", "[Settings]\r\nPassword=0\r\nInteraction=1\r\nKeyInteraction=1\r\nSetupMenu=1\r\n"},
    // Any key ends the movie.
    {"soak-keys", "[Settings]\r\nPassword=0\r\nInteraction=1\r\nKeyInteraction=0\r\n"},
    // A click ends the movie.
    {"soak-mouse", "[Settings]\r\nPassword=0\r\nInteraction=0\r\nKeyInteraction=1\r\n"},
    {"soak-killed", e2e::PlainSettings},
};

void PostRunnerMessage(Movie& m) {
    const UINT runner = RegisterWindowMessageA((RunnerMessagePrefix + m.InstanceTag()).c_str());
    PostMessageA(m.EngineWindow(), runner, 0, 0);
}

void PostCloseByName(Movie& m) {
    const UINT closeMessage = RegisterWindowMessageA(GlobalCloseMessageName);
    PostMessageA(HWND_BROADCAST, closeMessage, 0, GlobalAddAtomA(m.ExeName().c_str()));
}

void SendEndOfWindowsSession(Movie& m) {
    DWORD_PTR result = 0;
    SendMessageTimeoutA(m.EngineWindow(), WM_QUERYENDSESSION, 0, 0, SMTO_ABORTIFHUNG, 5000, &result);
    SendMessageTimeoutA(m.EngineWindow(), WM_ENDSESSION, TRUE, 0, SMTO_ABORTIFHUNG, 5000, &result);
}

enum class Kind { Ordinary, Kill, RestartChain };

struct Way {
    const char* Name;
    PackageId Package;
    Kind How;
    std::vector<std::pair<std::string, std::string>> Environment;
    std::function<void(Movie&)> End;
};

const std::vector<Way>& Ways() {
    static const std::vector<Way> ways = {
        {"WM_CLOSE", Plain, Kind::Ordinary, {}, [](Movie& m) { PostMessageA(m.EngineWindow(), WM_CLOSE, 0, 0); }},
        {"ESC", Plain, Kind::Ordinary, {},
         [](Movie& m) {
             SetForegroundWindow(m.EngineWindow());
             e2e::PressKey(VK_ESCAPE);
         }},
        {"projector ends itself", Plain, Kind::Ordinary, {{DemoProjector::LifetimeVariable, ProjectorLifetimeMs}},
         [](Movie&) {}},
        {"Close command", Plain, Kind::Ordinary, {},
         [](Movie& m) { PostMessageA(m.EngineWindow(), WM_COMMAND, CloseCommand, 0); }},
        {"close broadcast by name", Plain, Kind::Ordinary, {}, PostCloseByName},
        {"CloseMovieMessage", Plain, Kind::Ordinary, {},
         [](Movie& m) { PostMessageA(m.EngineWindow(), CloseMovieMessage, 0, 0); }},
        {"runner message", Plain, Kind::Ordinary, {}, PostRunnerMessage},
        {"any key", KeyExit, Kind::Ordinary, {},
         [](Movie& m) {
             SetForegroundWindow(m.EngineWindow());
             e2e::PressKey('A');
         }},
        {"mouse click", MouseExit, Kind::Ordinary, {},
         [](Movie& m) {
             SetForegroundWindow(m.EngineWindow());
             e2e::ClickAt(e2e::CentreOf(m.ProjectorWindow()));
         }},
        {"end of the Windows session", Plain, Kind::Ordinary, {}, SendEndOfWindowsSession},
        {"WM_QUIT", Plain, Kind::Ordinary, {},
         [](Movie& m) { PostThreadMessageA(m.Engine().ThreadId(), WM_QUIT, 0, 0); }},
        {"engine killed", Killed, Kind::Kill, {}, [](Movie& m) { m.Stop(); }},
        {"restarts after a changed preference", Plain, Kind::RestartChain, {},
         [](Movie& m) { PostMessageA(m.EngineWindow(), WM_CLOSE, 0, 0); }},
    };
    return ways;
}

// Counts taken at the same point of each session: the movie shown.
struct Measure {
    int Session;
    std::string Way;
    ResourceCounts Counts;
};

std::string SessionAtomName(const Movie& m) { return "aakq " + m.ExeName(); }

// What every session that ended by itself must have left: nothing.
testing::AssertionResult EndedLeavingNothing(Movie& m, const std::string& workspace, const std::string& tag) {
    if (!m.EndsCleanly()) return testing::AssertionFailure() << "exit " << m.Engine().ExitCode() << "\n" << m.Log();
    if (!m.Boxes().empty()) return testing::AssertionFailure() << "a message box: " << m.Boxes().front().Text;
    if (!m.LogHas("exit 0")) return testing::AssertionFailure() << "the projector did not end well:\n" << m.Log();
    if (e2e::DirExists(workspace)) return testing::AssertionFailure() << workspace << " is left";
    if (e2e::MappingExists(tag)) return testing::AssertionFailure() << "the control block " << tag << " is left";
    if (GlobalFindAtomA(SessionAtomName(m).c_str()) != 0)
        return testing::AssertionFailure() << "the atom \"" << SessionAtomName(m) << "\" is left";
    if (!e2e::ProjectorProcesses().empty()) return testing::AssertionFailure() << "a projector is left";
    return testing::AssertionSuccess();
}

class Soak : public testing::Test {
protected:
    void SetUp() override {
        for (const PackageSpec& p : Packages) {
            RegDeleteKeyA(HKEY_CURRENT_USER, (std::string(PrefsKeyPath) + "\\" + p.Name).c_str());
            movies_.push_back(std::make_unique<Movie>(p.Name, p.Settings));
            ASSERT_TRUE(movies_.back()->Packed()) << p.Name;
        }
        registryBefore_ = e2e::RegistryValues(PrefsKeyPath);
        tempBefore_ = e2e::AllTempEntries();
        // A preference counts as changed only against a stored value.
        HKEY key = nullptr;
        const std::string plainKey = std::string(PrefsKeyPath) + "\\" + Packages[Plain].Name;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, plainKey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExA(key, MutePref, 0, REG_SZ, reinterpret_cast<const BYTE*>("0"), 2);
        RegCloseKey(key);
    }
    void TearDown() override {
        for (const PackageSpec& p : Packages)
            RegDeleteKeyA(HKEY_CURRENT_USER, (std::string(PrefsKeyPath) + "\\" + p.Name).c_str());
    }

    Movie& MovieOf(PackageId id) { return *movies_[id]; }

    // Starts a session and waits until its movie is shown.
    testing::AssertionResult StartPlaying(Movie& m, const Way& way) {
        if (!m.Start(way.Environment)) return testing::AssertionFailure() << "the engine did not start: error " << m.Engine().StartError();
        if (!m.WaitPlaying(30000))
            return testing::AssertionFailure() << "not playing; exit " << m.Engine().ExitCode() << "\n" << m.Log();
        return testing::AssertionSuccess();
    }

    void Record(const Way& way, Movie& m, std::vector<Measure>& into) {
        ++sessions_;
        into.push_back({sessions_, way.Name, e2e::CountsOf(m.Engine().Handle(), m.Engine().Id())});
    }

    std::vector<std::unique_ptr<Movie>> movies_;
    std::set<std::string> registryBefore_;
    std::set<std::string> tempBefore_;
    int sessions_ = 0;
    // Fresh engine processes, by package; and each chain of restarts.
    std::map<std::string, std::vector<Measure>> fresh_;
    std::vector<std::vector<Measure>> chains_;
};

// The figures, and a summary from the measure at baseline to the last one.
void Print(const std::string& title, const std::vector<Measure>& measures, size_t baseline) {
    std::printf("%s:\n", title.c_str());
    for (const Measure& m : measures)
        std::printf("  session %2d  %-38s %s\n", m.Session, m.Way.c_str(), e2e::Describe(m.Counts).c_str());
    const ResourceCounts& first = measures[baseline].Counts;
    const ResourceCounts& last = measures.back().Counts;
    std::printf("  session %d to %d: handles other than full-access events %lu -> %lu, such events %lu -> %lu,"
                " windows %lu -> %lu\n",
                measures[baseline].Session, measures.back().Session, (unsigned long)(first.ListedHandles - first.EventHandles),
                (unsigned long)(last.ListedHandles - last.EventHandles), (unsigned long)first.EventHandles,
                (unsigned long)last.EventHandles, (unsigned long)first.Windows, (unsigned long)last.Windows);
}

// The counts of the last measure against the first one, sessions apart,
// for what the system reports. Under Wine GetProcessHandleCount and
// GetGuiResources answer 0, so the handles are counted in the system's
// handle list; there each WaitForInputIdle leaves one event handle behind
// in the caller (a Wine fault: the engine calls it once per session, as it
// must), so events open with full access may grow by one per session and
// every other handle must not grow.
void ExpectNoGrowth(const std::string& what, const ResourceCounts& first, const ResourceCounts& last, int sessions) {
    SCOPED_TRACE(what + ": first " + e2e::Describe(first) + "; last " + e2e::Describe(last));
    EXPECT_TRUE(first.Handles != 0 || first.ListedHandles != 0) << "no handle count is available";
    if (first.Handles != 0) {
        EXPECT_LE(last.Handles, first.Handles + HandleSlack);
    }
    if (first.ListedHandles != 0) {
        EXPECT_LE(last.ListedHandles - last.EventHandles, first.ListedHandles - first.EventHandles + HandleSlack);
        EXPECT_LE(last.EventHandles, first.EventHandles + DWORD(sessions));
    }
    if (first.GdiObjects != 0) {
        EXPECT_LE(last.GdiObjects, first.GdiObjects);
    }
    if (first.UserObjects != 0) {
        EXPECT_LE(last.UserObjects, first.UserObjects);
    }
    EXPECT_LE(last.Windows, first.Windows);
}

TEST_F(Soak, SessionsInARowLeaveNothing) {
    const int target = SessionCount();
    const DWORD started = GetTickCount();
    std::string staleWorkspace;  // left by a killed engine, for the next session to clear

    for (size_t w = 0; sessions_ < target; w = (w + 1) % Ways().size()) {
        const Way& way = Ways()[w];
        if (way.How == Kind::RestartChain && sessions_ + RestartRounds > target) continue;
        if (way.How == Kind::Kill && sessions_ + 2 > target) continue;  // the next session must clear it
        Movie& m = MovieOf(way.Package);
        SCOPED_TRACE("session " + std::to_string(sessions_ + 1) + ", " + way.Name);

        ASSERT_TRUE(StartPlaying(m, way));
        const std::string workspace = m.Workspace();
        const std::string tag = m.InstanceTag();
        if (!staleWorkspace.empty()) {
            // Nothing in it was in use any more: it was deleted and made anew.
            EXPECT_EQ(workspace, staleWorkspace);
            staleWorkspace.clear();
        }

        if (way.How == Kind::RestartChain) {
            std::vector<Measure> chain;
            Record(way, m, chain);
            for (int round = 2; round <= RestartRounds; ++round) {
                PostMessageA(m.EngineWindow(), WM_COMMAND, SetupCommand, 0);
                HWND dialog = e2e::WaitForSetup(m.Engine().Id());
                ASSERT_NE(dialog, nullptr);
                SendMessageA(GetDlgItem(dialog, SetupSoundBoxId), BM_CLICK, 0, 0);
                PostMessageA(dialog, WM_CLOSE, 0, 0);
                ASSERT_TRUE(e2e::WaitUntil([&] { return m.LogCount("start ") == size_t(round); }, 20000)) << m.Log();
                ASSERT_TRUE(m.WaitPlaying(30000)) << m.Log();
                EXPECT_EQ(m.LogCount("exit 0"), size_t(round - 1)) << m.Log();
                Record(way, m, chain);
            }
            chains_.push_back(chain);
        } else {
            Record(way, m, fresh_[m.ExeName()]);
        }

        way.End(m);
        if (way.How == Kind::Kill) {
            // A killed engine cleans nothing: its workspace stays until the
            // next engine finds nothing in it in use.
            EXPECT_TRUE(e2e::DirExists(workspace)) << workspace;
            staleWorkspace = workspace;
            continue;
        }
        ASSERT_TRUE(EndedLeavingNothing(m, workspace, tag));
    }
    const DWORD elapsed = GetTickCount() - started;

    // The figures.
    std::printf("soak: %d sessions in %.1f s (%.1f s each)\n", sessions_, elapsed / 1000.0, elapsed / 1000.0 / sessions_);
    for (const auto& f : fresh_) Print("new engine processes of " + f.first, f.second, 0);
    for (size_t i = 0; i < chains_.size(); ++i)
        Print("restart chain " + std::to_string(i + 1) + " in one engine process", chains_[i], 1);

    // Each executable's engines hold as much in the last sessions as in
    // the first; within one process the rounds after the first hold no more
    // than the second (the first round loads what the dialog needs).
    for (const auto& f : fresh_)
        if (f.second.size() > 1) ExpectNoGrowth(f.first, f.second.front().Counts, f.second.back().Counts, 0);
    for (const auto& chain : chains_)
        ExpectNoGrowth("restart chain", chain[1].Counts, chain.back().Counts, int(chain.size()) - 2);

    // Nothing left anywhere. (Workspaces that earlier tests left behind may
    // have been cleared meanwhile.)
    for (const std::string& entry : e2e::AllTempEntries()) EXPECT_TRUE(tempBefore_.count(entry)) << "left: " << entry;
    for (const PackageSpec& p : Packages) EXPECT_TRUE(e2e::ProcessesNamed(std::string(p.Name) + ".exe").empty()) << p.Name;
    EXPECT_TRUE(e2e::ProjectorProcesses().empty());
    EXPECT_FALSE(e2e::WorkspaceMutexExists());
    for (PackageId id : {Plain, KeyExit, MouseExit})
        EXPECT_EQ(GlobalFindAtomA(SessionAtomName(MovieOf(id)).c_str()), 0) << MovieOf(id).ExeName();

    // The registry: only the preferences that the setup dialog stored.
    const std::set<std::string> after = e2e::RegistryValues(PrefsKeyPath);
    std::set<std::string> stored;
    for (const std::string& entry : after) {
        if (registryBefore_.count(entry)) continue;
        const std::string key = entry.substr(0, entry.find('|'));
        const std::string name = entry.substr(entry.find('|') + 1, entry.find('=') - entry.find('|') - 1);
        EXPECT_EQ(key, Packages[Plain].Name) << entry;
        EXPECT_TRUE(e2e::PreferenceNames().count(name)) << entry;
        stored.insert(name);
    }
    // The dialog stores all five at once; without a restart nothing is stored.
    EXPECT_EQ(stored, chains_.empty() ? std::set<std::string>() : e2e::PreferenceNames());
    for (const std::string& entry : registryBefore_) EXPECT_TRUE(after.count(entry)) << "removed: " << entry;
}

}  // namespace
