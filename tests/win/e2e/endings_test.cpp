// Endings that do not go through the engine's own close: the end of the
// Windows session, after which Windows may end the process at any moment,
// and an engine ended from outside (Task Manager, a crash, a power loss). A
// test build of the engine whose mixer keeps its state in a file, as the
// mixer up to Windows XP acts on the whole machine, shows from outside what
// a muted movie changed and whether it was given back.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tests/win/e2e/MovieSupport.h"
#include "tests/win/standin/FileMixerState.h"
#include "tools/demo-projector/DemoProjector.h"

namespace {

using namespace e2e;

constexpr const char* StandInEngine = "tumblet-standin-mixer.exe";
constexpr const char* MutedSettings = "Sound=0\r\n";

// The user's mixer before the movie: one source muted by the user.
StandInMixerState UsersMixer() {
    StandInMixerState state;
    state.Volume = 0xC000A000u;
    state.Mutes[0] = false;
    state.Mutes[1] = true;
    return state;
}

StandInMixerState MutedMixer() {
    StandInMixerState state;
    state.Mutes[0] = state.Mutes[1] = true;
    return state;
}

std::string Describe(const StandInMixerState& state) { return FormatStandInMixerState(state); }

class Endings : public testing::Test {
protected:
    void SetUp() override { ResetMixer(); }
    void ResetMixer() { WriteFile(state_, FormatStandInMixerState(UsersMixer())); }

    std::string Mixer() const { return ReadFile(state_); }
    using Variables = std::vector<std::pair<std::string, std::string>>;
    Variables MixerEnvironment(Variables more = {}) const {
        more.emplace_back(StandInMixerVariable, state_);
        return more;
    }

    const std::string state_ = ScratchDir("endings-mixer") + "mixer.txt";
};

// The engine and every projector have ended.
bool NothingRuns(Movie& movie) { return !movie.Engine().Running() && ProjectorProcesses().empty(); }

TEST_F(Endings, TheEndOfTheWindowsSessionGivesEverythingBackBeforeItIsAnswered) {
    // The projector takes a while over its close: the end of the session
    // arrives while the movie still plays. It ends within the engine's wait
    // in one case, and must be ended by the engine in the other.
    struct Case {
        const char* Name;
        DWORD CloseDelayMs;
    };
    const Case cases[] = {{"the projector closes", 600}, {"the projector is ended", 8000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<DWORD> answered;
        Movie movie("ending-windows", std::string(PlainSettings) + MutedSettings, ProjectorAndLibrary(), StandInEngine);
        for (int run = 0; run < 3; ++run) {
            ResetMixer();
            ASSERT_TRUE(movie.Start(
                MixerEnvironment({{DemoProjector::CloseDelayVariable, std::to_string(Scaled(c.CloseDelayMs))}})));
            ASSERT_TRUE(movie.WaitPlaying()) << movie.Log();
            const std::string workspace = movie.Workspace();
            ASSERT_EQ(Mixer(), Describe(MutedMixer())) << "the movie plays muted";

            const HWND window = movie.EngineWindow();
            DWORD_PTR result = 0;
            ASSERT_TRUE(SendMessageTimeoutA(window, WM_QUERYENDSESSION, 0, 0, SMTO_ABORTIFHUNG, 5000, &result));
            EXPECT_NE(result, 0u) << "the engine lets the Windows session end";
            const DWORD start = GetTickCount();
            ASSERT_TRUE(SendMessageTimeoutA(window, WM_ENDSESSION, TRUE, 0, SMTO_ABORTIFHUNG, 20000, &result));
            answered.push_back(GetTickCount() - start);
            if (run < 2) {
                // As Windows may: the whole process tree ends the moment the
                // message has been answered.
                movie.Stop();
            } else {
                // Windows lets it go on: the run finds nothing left to do.
                EXPECT_TRUE(movie.EndsCleanly(Scaled(5000)));
                EXPECT_TRUE(movie.Boxes().empty());
            }

            EXPECT_EQ(Mixer(), Describe(UsersMixer())) << "the sound was given back";
            EXPECT_FALSE(DirExists(workspace)) << workspace;
            EXPECT_TRUE(NothingRuns(movie));
        }
        // What the teardown costs against the few seconds Windows allows.
        std::sort(answered.begin(), answered.end());
        std::printf("WM_ENDSESSION answered, %s, after (ms):", c.Name);
        for (DWORD ms : answered) std::printf(" %lu", static_cast<unsigned long>(ms));
        std::printf("; median %lu\n", static_cast<unsigned long>(answered[answered.size() / 2]));
    }
}

TEST_F(Endings, WhatAKilledEngineChangedIsGivenBackByTheNextEngine) {
    Movie killed("ending-killed", std::string(PlainSettings) + MutedSettings, ProjectorAndLibrary(), StandInEngine);
    ASSERT_TRUE(killed.Start(MixerEnvironment()));
    ASSERT_TRUE(killed.WaitPlaying()) << killed.Log();
    const std::string workspace = killed.Workspace();
    ASSERT_EQ(Mixer(), Describe(MutedMixer())) << "the movie plays muted";
    killed.Stop();
    ASSERT_TRUE(NothingRuns(killed));
    ASSERT_EQ(Mixer(), Describe(MutedMixer())) << "nothing gives the sound back when the engine is killed";
    ASSERT_TRUE(DirExists(workspace));

    // Another movie, with its sound: it finds the stale workspace, gives back
    // what the record there says, and plays.
    Movie next("ending-next", std::string(PlainSettings) + "Sound=1\r\n", ProjectorAndLibrary(), StandInEngine);
    ASSERT_TRUE(next.Start(MixerEnvironment()));
    ASSERT_TRUE(next.WaitPlaying()) << next.Log();
    EXPECT_EQ(Mixer(), Describe(UsersMixer())) << "given back before the next movie played";
    PostMessageA(next.EngineWindow(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(next.EndsCleanly());
    EXPECT_EQ(Mixer(), Describe(UsersMixer()));
    EXPECT_FALSE(DirExists(workspace));
    EXPECT_FALSE(DirExists(next.Workspace()));
}

}  // namespace
