// MIDI playback of the engine object: the package's MIDI file starts once the
// movie is shown, replays while looping is on, and stops at the end of the
// session.
#include <windows.h>

#include <climits>
#include <exception>

#include "engine/Main.h"
#include "sound/mplayer.h"
#include "win32/FileSystem.h"

namespace {

void MidiLoopedEvent(void* engine, TMediaPlayer&) {
    static_cast<TfrmMain*>(engine)->MidiLooped();
}

}  // namespace

void TfrmMain::PlayMidi() {
    if (MidiFileName.empty() || !FileExists(MidiFileName)) return;
    try {
        Player->CallbackWindow = EngineWindow;
        Player->FileName = MidiFileName;
        Player->Open();
        if (MidiLoop.Value) Player->OnNotify = MediaPlayerNotifyEvent{this, MidiLoopedEvent};
        Player->SetNotify(true);
        Player->Play();
    } catch (const std::exception&) {
        // A file that cannot be played leaves the movie playing without music,
        // and without a message.
    }
}

// Runs on every notification of the player, whatever it reports: a pass that
// was aborted or failed counts like one that played to the end.
void TfrmMain::MidiLooped() {
    // Set at the end of a session: a notification still on its way must not
    // start the file again.
    if (Midi.Value) return;
    if (MidiLoopTimes > INT32_MIN) --MidiLoopTimes;
    Player->SetNotify(true);
    // The position is at the end, so the player seeks back to the start first.
    if (MidiLoopTimes > 0) Player->Play();
}

// The end of a session: stop, let the aborted notification arrive and be
// ignored, close the device, and let its last notifications arrive. The
// session runner deletes the file afterwards.
void TfrmMain::StopMidi() {
    Midi.Value = true;
    if (Player->Mode() == PlayerModePlaying) Player->Stop();
    ProcessMessages();
    Player->Close();
    ProcessMessages();
}
