// The MCI media player against a stand-in sequencer: command flags and their
// one-shot overrides, the open check, errors, notifications and rewinding.
#include <gtest/gtest.h>

#include <memory>

#include "FakeMci.h"
#include "sound/mplayer.h"

namespace {

class MediaPlayer : public ::testing::Test {
protected:
    FakeMci Mci;
    // Declared after Mci and so destroyed before it, because destroying a player with an open
    // device still sends a close to Mci.
    std::unique_ptr<TMediaPlayer> Player = std::make_unique<TMediaPlayer>(Mci);

    void OpenTune() {
        Player->FileName = FixturePath("sound/tune.mid");
        Player->Open();
    }
    DWORD_PTR LastFlags() const { return Mci.Commands.back().Flags; }
};

TEST_F(MediaPlayer, OneShotOverridesDecideWaitAndNotifyAndAreClearedWhenUsed) {
    // A one-shot override: whether it is used, and the value it gives.
    struct Override {
        bool Use, Value;
    };
    const Override none{false, false}, on{true, true}, off{true, false};
    struct Case {
        const char* Name;
        Override Wait, Notify;
        DWORD_PTR WaitingCommand;  // Open, Stop, Close
        DWORD_PTR PlayCommand;
    };
    // Open, Stop and Close wait unless told otherwise, and Play notifies. An override changes one
    // flag and leaves the other: with wait on, Play gets both MCI_NOTIFY and MCI_WAIT.
    const Case cases[] = {
        {"no override", none, none, MCI_WAIT, MCI_NOTIFY},
        {"wait off", off, none, 0, MCI_NOTIFY},
        {"wait on", on, none, MCI_WAIT, MCI_NOTIFY | MCI_WAIT},
        {"notify on", none, on, MCI_WAIT | MCI_NOTIFY, MCI_NOTIFY},
        {"notify off", none, off, MCI_WAIT, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto command = [&](const char* name, DWORD_PTR expected, auto operation) {
            SCOPED_TRACE(name);
            // All four fields are set again for each command, since the one before cleared the
            // overrides.
            Player->UseWait = c.Wait.Use;
            Player->Wait = c.Wait.Value;
            Player->UseNotify = c.Notify.Use;
            Player->Notify = c.Notify.Value;
            operation();
            EXPECT_EQ(LastFlags() & (MCI_WAIT | MCI_NOTIFY), expected);
            EXPECT_FALSE(Player->UseWait);
            EXPECT_FALSE(Player->UseNotify);
        };
        // The four commands run in this order on one player: Play and Stop raise an error without
        // an open device, and the close leaves the player ready for the next case.
        command("open", c.WaitingCommand, [&] { OpenTune(); });
        EXPECT_EQ(LastFlags() & MCI_OPEN_ELEMENT, DWORD_PTR(MCI_OPEN_ELEMENT));
        command("play", c.PlayCommand, [&] { Player->Play(); });
        command("stop", c.WaitingCommand, [&] { Player->Stop(); });
        command("close", c.WaitingCommand, [&] { Player->Close(); });
        EXPECT_FALSE(Player->Opened);
        EXPECT_EQ(Player->DeviceId, 0);
    }
}

TEST_F(MediaPlayer, OpenNamesTheTypeAndSharingWhenAskedAndPassesTheCallbackWindow) {
    Player->DeviceType = 9;
    Player->Shareable = true;
    Player->CallbackWindow = reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x1234));
    OpenTune();
    EXPECT_EQ(Mci.OpenedType, "Sequencer");
    EXPECT_EQ(Mci.OpenedElement, FixturePath("sound/tune.mid"));
    EXPECT_EQ(LastFlags(), DWORD_PTR(MCI_WAIT | MCI_OPEN_ELEMENT | MCI_OPEN_TYPE | MCI_OPEN_SHAREABLE));
    EXPECT_EQ(Mci.Commands.back().Callback, Player->CallbackWindow);
    EXPECT_EQ(Mci.Commands.back().Device, 0u);
    EXPECT_TRUE(Player->Opened);
    EXPECT_EQ(Player->DeviceId, FakeMci::Id);

    // Opening again closes the device first.
    Player->DeviceType = 0;
    Player->Shareable = false;
    OpenTune();
    // Open, close, open: the close in the middle comes from the second Open.
    ASSERT_EQ(Mci.Commands.size(), 3u);
    EXPECT_EQ(Mci.Commands[1].Message, UINT(MCI_CLOSE));
    EXPECT_EQ(Mci.OpenedType, "");
    EXPECT_EQ(LastFlags(), DWORD_PTR(MCI_WAIT | MCI_OPEN_ELEMENT));
}

TEST_F(MediaPlayer, WithoutAnOpenDeviceOnlyCloseModeAndPositionAreQuiet) {
    // These share one signature, so they fit in one list of member pointers; unique_ptr has no ->*
    // operator, hence the get() below.
    for (auto operation : {&TMediaPlayer::Play, &TMediaPlayer::Stop, &TMediaPlayer::Rewind, &TMediaPlayer::Length}) {
        try {
            (Player.get()->*operation)();
            ADD_FAILURE() << "no error raised";
        } catch (const EMCIDeviceError& error) {
            EXPECT_STREQ(error.what(), "Device Not Open");
        }
    }
    Player->Close();
    EXPECT_EQ(Player->Mode(), PlayerModeNotReady);
    // Also covers the four refused operations: none of them sent a command before raising its
    // error.
    EXPECT_TRUE(Mci.Commands.empty());
}

TEST_F(MediaPlayer, AFailedOpenRaisesTheSystemTextOrAnUnknownError) {
    struct Case {
        const char* File;
        const char* Text;
    };
    const Case cases[] = {
        {"sound/not-a-tune.txt", "The specified file cannot be played."},
        {"", "Unknown MCI Error"},  // no element: the stand-in reports a failure without a text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        // The empty name is passed as it is, not turned into a fixture path.
        Player->FileName = c.File[0] ? FixturePath(c.File) : "";
        try {
            Player->Open();
            ADD_FAILURE() << "no error raised";
        } catch (const EMCIDeviceError& error) {
            EXPECT_EQ(std::string(error.what()), c.Text);
        }
        EXPECT_NE(Player->LastError, 0u);
        EXPECT_FALSE(Player->Opened);
        EXPECT_EQ(Player->DeviceId, 0);
    }
}

TEST_F(MediaPlayer, NotificationsSetNotifyValueAndAlwaysReachOnNotify) {
    int calls = 0;
    Player->OnNotify = MediaPlayerNotifyEvent{&calls, [](void* count, TMediaPlayer&) { ++*static_cast<int*>(count); }};
    // The order counts: the unknown value 16 follows the failure row, whose value it is expected
    // to leave in place.
    const struct {
        WPARAM Flags;
        uint8_t Value;
    } cases[] = {
        {MCI_NOTIFY_SUCCESSFUL, NotifySuccessful},
        {MCI_NOTIFY_SUPERSEDED, NotifySuperseded},
        {MCI_NOTIFY_ABORTED, NotifyAborted},
        {MCI_NOTIFY_FAILURE, NotifyFailure},
        {16, NotifyFailure},  // unknown: leaves the value
    };
    for (const auto& c : cases) {
        Player->HandleNotify(c.Flags);
        EXPECT_EQ(Player->NotifyValue, c.Value) << c.Flags;
    }
    EXPECT_EQ(calls, 5);
}

TEST_F(MediaPlayer, APlayThatWouldStartAtTheEndRewindsUnlessARangeIsGiven) {
    OpenTune();
    Player->Play();
    Mci.EndOfTune();
    Player->Play();
    // One seek, and the second play starts at 0 again: the rewind happened without AutoRewind
    // being set in this test.
    EXPECT_EQ(Mci.Count(MCI_SEEK), 1);
    EXPECT_EQ(Mci.PlayStarts, (std::vector<DWORD>{0, 0}));

    Mci.EndOfTune();
    Player->AutoRewind = false;
    Player->Play();
    // The count runs over the whole test, so staying at 1 means that no further seek was sent.
    EXPECT_EQ(Mci.Count(MCI_SEEK), 1);

    Mci.EndOfTune();
    Player->AutoRewind = true;
    Player->UseFrom = true;
    Player->FromPos = 500;
    Player->Play();
    EXPECT_EQ(Mci.Count(MCI_SEEK), 1);
    // A start position is given, so Play passes MCI_FROM and leaves out the rewind even with
    // AutoRewind on and the tune at its end.
    EXPECT_EQ(LastFlags(), DWORD_PTR(MCI_NOTIFY | MCI_FROM));
    EXPECT_FALSE(Player->UseFrom);
}

TEST_F(MediaPlayer, ModeCountsFromNotReady) {
    OpenTune();
    EXPECT_EQ(Player->Mode(), PlayerModeStopped);
    Player->Play();
    EXPECT_EQ(Player->Mode(), PlayerModePlaying);
}

TEST_F(MediaPlayer, DestructionClosesAnOpenDeviceWaitingWhateverTheOverridesSay) {
    OpenTune();
    // Notify asked for and wait refused: the opposite of the plain MCI_WAIT expected from the
    // destructor.
    Player->SetNotify(true);
    Player->UseWait = true;
    Player->Wait = false;
    Player.reset();
    ASSERT_EQ(Mci.Commands.back().Message, UINT(MCI_CLOSE));
    EXPECT_EQ(Mci.Commands.back().Flags, DWORD_PTR(MCI_WAIT));
    EXPECT_EQ(Mci.Commands.back().Device, FakeMci::Id);
    EXPECT_FALSE(Mci.IsOpen);
}

}  // namespace
