// MIDI playback of the engine object against a stand-in sequencer that posts
// its notifications to a window, as MCI does to the engine window: the
// number of plays with and without looping, the stop at the end of a
// session, and files that cannot be played.
#include <gtest/gtest.h>

#include <memory>

#include "FakeMci.h"
#include "engine/Main.h"
#include "sound/mplayer.h"

namespace {

TfrmMain* NotifiedEngine = nullptr;

// Hands MM_MCINOTIFY to the engine's player, as the engine window does.
LRESULT CALLBACK NotifyWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == MM_MCINOTIFY && NotifiedEngine) {
        NotifiedEngine->Player->HandleNotify(wParam);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

class MidiPlayback : public ::testing::Test {
protected:
    FakeMci Mci;
    TfrmMain E;

    void SetUp() override {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = NotifyWindowProc;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "TumbletMidiTestWindow";
        RegisterClassA(&windowClass);  // already registered by an earlier test: fine
        E.EngineWindow = CreateWindowA("TumbletMidiTestWindow", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                       windowClass.hInstance, nullptr);
        ASSERT_NE(E.EngineWindow, nullptr);
        E.Player = std::make_unique<TMediaPlayer>(Mci);
        E.MidiFileName = FixturePath("sound/tune.mid");
        NotifiedEngine = &E;
    }

    void TearDown() override {
        NotifiedEngine = nullptr;
        E.Player.reset();
        DestroyWindow(E.EngineWindow);
        ProcessMessages();
    }

    // Lets the tune play to its end, and the engine handle the notification,
    // for as long as the engine replays it (bounded).
    void PlayOut() {
        for (int pass = 0; pass < 20 && Mci.Playing; ++pass) {
            Mci.EndOfTune();
            ProcessMessages();
        }
    }
};

TEST_F(MidiPlayback, LoopingPlaysTheSetNumberOfTimesEachFromTheStart) {
    struct Case {
        bool Loop;
        int32_t Times;
        int Plays;
    };
    const Case cases[] = {
        {true, 3, 3},
        {true, 1, 1},
        {true, -4, 1},  // a negative number of plays gives one
        {false, 3, 1},  // without looping the number is not looked at
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "loop " << c.Loop << ", times " << c.Times);
        E.Player = std::make_unique<TMediaPlayer>(Mci);
        Mci = FakeMci();
        E.MidiLoop.Value = c.Loop;
        E.MidiLoopTimes = c.Times;

        E.PlayMidi();
        EXPECT_EQ(Mci.Commands.front().Callback, E.EngineWindow);
        EXPECT_TRUE(Mci.Playing);
        PlayOut();
        EXPECT_FALSE(Mci.Playing);
        EXPECT_EQ(Mci.Count(MCI_PLAY), c.Plays);
        EXPECT_EQ(Mci.PlayStarts, std::vector<DWORD>(c.Plays, 0));
        EXPECT_EQ(E.Player->OnNotify.IsSet(), c.Loop);
    }
}

TEST_F(MidiPlayback, StoppingMidPlayStopsClosesAndNeverReplays) {
    E.MidiLoop.Value = true;
    E.MidiLoopTimes = 3;
    E.PlayMidi();
    Mci.EndOfTune();
    ProcessMessages();
    ASSERT_EQ(Mci.Count(MCI_PLAY), 2);
    ASSERT_TRUE(Mci.Playing);

    E.StopMidi();
    EXPECT_EQ(Mci.Count(MCI_STOP), 1);
    EXPECT_EQ(Mci.Count(MCI_CLOSE), 1);
    EXPECT_FALSE(Mci.IsOpen);
    EXPECT_FALSE(E.Player->Opened);
    EXPECT_EQ(E.Player->DeviceId, 0);
    // The stopped play was reported as aborted and handled without a replay.
    EXPECT_EQ(E.Player->NotifyValue, NotifyAborted);
    ProcessMessages();
    EXPECT_EQ(Mci.Count(MCI_PLAY), 2);
}

TEST_F(MidiPlayback, StoppingAfterTheLastPlayOnlyCloses) {
    E.MidiLoop.Value = true;
    E.MidiLoopTimes = 2;
    E.PlayMidi();
    PlayOut();
    E.StopMidi();
    EXPECT_EQ(Mci.Count(MCI_STOP), 0);
    EXPECT_EQ(Mci.Count(MCI_CLOSE), 1);
    EXPECT_EQ(Mci.Count(MCI_PLAY), 2);
}

TEST_F(MidiPlayback, AFileThatCannotBePlayedOrIsMissingIsSilentlyLeftOut) {
    struct Case {
        std::string File;
        int Opens;
    };
    const Case cases[] = {
        {FixturePath("sound/not-a-tune.txt"), 1},
        {FixturePath("sound/no-such-tune.mid"), 0},
        {FixturePath("sound"), 0},  // a directory
        {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        Mci = FakeMci();
        E.MidiFileName = c.File;
        E.MidiLoop.Value = true;
        E.MidiLoopTimes = 3;
        EXPECT_NO_THROW(E.PlayMidi());
        EXPECT_EQ(Mci.Count(MCI_OPEN), c.Opens);
        EXPECT_EQ(Mci.Count(MCI_PLAY), 0);
        EXPECT_FALSE(E.Player->Opened);
        // The session's end has nothing to stop or close.
        E.StopMidi();
        EXPECT_EQ(Mci.Count(MCI_STOP) + Mci.Count(MCI_CLOSE), 0);
        E.Midi.Value = false;
    }
}

}  // namespace
