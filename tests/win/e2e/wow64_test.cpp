// The users' platform: the 32-bit engine on 64-bit Windows, beside 64-bit
// programs. The engine's global hooks are 32-bit; a 64-bit program cannot
// load the hook library, and must still get its keys, clicks and windows
// while a movie plays, without any of it reaching the movie. Runs only where
// the engine under test is a 32-bit program on a 64-bit system and the
// 64-bit build of the bystander program is there (the x86_64 tree).
#include <gtest/gtest.h>

#include <string>

#include "tests/win/e2e/ForeignSupport.h"
#include "tests/win/e2e/MovieSupport.h"

namespace {

using e2e::Movie;

bool IsWow64(HANDLE process) {
    BOOL wow64 = FALSE;
    return IsWow64Process(process, &wow64) && wow64;
}

std::string Bystander64() { return e2e::ProductDir() + "x86_64\\bystander.exe"; }

TEST(Wow64, A64BitProgramBesideThe32BitMovieKeepsItsInputAndTheMovieIgnoresIt) {
    if (!IsWow64(GetCurrentProcess()) || !e2e::FileExists(Bystander64()))
        GTEST_SKIP() << "needs the 32-bit build on a 64-bit system and " << Bystander64();

    // Any key and any click would end this movie if they reached it; it sits
    // in the bottom right corner, the bystander's window in the top left.
    Movie movie("wow64",
                "[Settings]\r\nPassword=0\r\nCustomSize=1\r\nWidth=320\r\nHeight=240\r\nAlignmentH=3\r\n"
                "AlignmentV=3\r\nExitOnESC=1\r\nKeyInteraction=0\r\nInteraction=0\r\n");
    ASSERT_TRUE(movie.Packed());
    ASSERT_TRUE(movie.Start());
    ASSERT_TRUE(movie.WaitPlaying()) << movie.Log();
    EXPECT_TRUE(IsWow64(movie.Engine().Handle())) << "the engine runs as a 32-bit program";
    const std::string workspace = movie.Workspace();

    const e2e::ConsoleRun run = e2e::RunConsole(Bystander64(), "measure 300", "", 120000);
    ASSERT_TRUE(run.Ended) << run.Output;
    EXPECT_EQ(run.ExitCode, 0u) << run.Output;
    e2e::BystanderFigures figures = e2e::ParseBystanderFigures(run.Output);
    for (const char* kind : {"sendmessage", "createwindow", "setfocus", "key", "mouse", "click"})
        EXPECT_GT(figures.CallsPerSecond[kind], 0.0) << kind << " did not reach the 64-bit program\n" << run.Output;
    EXPECT_EQ(figures.LibraryLoaded, 0) << "the 32-bit hook library cannot be in a 64-bit program";

    // None of the bystander's keys and clicks ended the movie.
    EXPECT_TRUE(movie.Engine().Running());
    EXPECT_FALSE(movie.LogHas("close")) << movie.Log();

    PostMessageA(movie.EngineWindow(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(movie.EndsCleanly()) << "exit " << movie.Engine().ExitCode();
    EXPECT_FALSE(e2e::DirExists(workspace)) << workspace;
}

}  // namespace
