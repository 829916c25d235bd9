// A stand-in MCI sequencer for the player tests: it opens only Standard MIDI
// Files, keeps a position that reaches the end when the test says the tune
// has played out, and sends MM_MCINOTIFY to the callback window the way MCI
// does (posted; MCI_NOTIFY_ABORTED for a play that is stopped or closed,
// MCI_NOTIFY_SUPERSEDED for one that a new play replaces).
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include <fstream>
#include <string>
#include <vector>

#include "sound/mplayer.h"
#include "win32/WideText.h"

// The folder of the test fixtures (a Windows path).
inline std::string FixturePath(const std::string& name) {
    return std::string(TUMBLET_FIXTURES) + "/" + name;
}

// SendCommand logs a command and then acts on it. At most one play is waiting for its notification
// at a time; PlayPending and PlayCallback describe it, and FinishPlay settles it.
class FakeMci final : public MciApi {
public:
    struct Command {
        MCIDEVICEID Device;
        UINT Message;
        DWORD_PTR Flags;
        HWND Callback;
    };
    // The one device id handed out by Open; commands other than MCI_OPEN that carry another id are
    // refused.
    static constexpr MCIDEVICEID Id = 7;
    static constexpr DWORD TuneLength = 2000;

    // Commands are logged before they are checked, so refused ones are in here too.
    std::vector<Command> Commands;
    std::vector<WPARAM> Notifications;  // as sent, in order
    std::vector<DWORD> PlayStarts;      // the position at each play
    // Filled in before the file is examined, so they also show an element that was then refused.
    std::string OpenedElement, OpenedType;
    bool IsOpen = false;
    bool Playing = false;
    DWORD Position = 0;

    // The tune has played to its end.
    void EndOfTune() {
        Position = TuneLength;
        Playing = false;
        FinishPlay(MCI_NOTIFY_SUCCESSFUL);
    }

    int Count(UINT message) const {
        int n = 0;
        for (const Command& c : Commands) n += c.Message == message;
        return n;
    }

    MCIERROR SendCommand(MCIDEVICEID device, UINT message, DWORD_PTR flags, DWORD_PTR params) override {
        // MCI parameter blocks begin with dwCallback, so the window can be read before the command
        // is known.
        auto* generic = reinterpret_cast<MCI_GENERIC_PARMS*>(params);
        const HWND callback = reinterpret_cast<HWND>(generic->dwCallback);
        Commands.push_back({device, message, flags, callback});
        // Handled ahead of the device check, because before the open there is no valid id to
        // check.
        if (message == MCI_OPEN) return Open(flags, *reinterpret_cast<MCI_OPEN_PARMSW*>(params), callback);
        if (!IsOpen || device != Id) return MCIERR_INVALID_DEVICE_ID;
        switch (message) {
            case MCI_PLAY:
                // Must run before PlayCallback is replaced, so that the notice goes to the window
                // of the earlier play.
                FinishPlay(MCI_NOTIFY_SUPERSEDED);
                // A play starts from the current position: after EndOfTune that is 2000, unless a
                // seek to the start or a new open came between.
                PlayStarts.push_back(Position);
                Playing = true;
                if (flags & MCI_NOTIFY) PlayCallback = callback, PlayPending = true;
                // Returns here instead of breaking, as the success notice at the bottom would
                // report the play finished at once.
                return 0;
            case MCI_STOP:
                Playing = false;
                // The aborted play is reported first, then the stop's own success if it asked for
                // a notice.
                FinishPlay(MCI_NOTIFY_ABORTED);
                break;
            case MCI_SEEK:
                // Other seeks are accepted but leave the position alone.
                if (flags & MCI_SEEK_TO_START) Position = 0;
                break;
            case MCI_STATUS: {
                auto& status = *reinterpret_cast<MCI_STATUS_PARMS*>(params);
                if (status.dwItem == MCI_STATUS_MODE) status.dwReturn = Playing ? MCI_MODE_PLAY : MCI_MODE_STOP;
                else if (status.dwItem == MCI_STATUS_POSITION) status.dwReturn = Position;
                else if (status.dwItem == MCI_STATUS_LENGTH) status.dwReturn = TuneLength;
                else return MCIERR_UNSUPPORTED_FUNCTION;
                return 0;
            }
            case MCI_CLOSE:
                Playing = false;
                FinishPlay(MCI_NOTIFY_ABORTED);
                IsOpen = false;
                break;
            default: return MCIERR_UNRECOGNIZED_COMMAND;
        }
        if (flags & MCI_NOTIFY) Send(callback, MCI_NOTIFY_SUCCESSFUL);
        return 0;
    }

    BOOL GetErrorString(MCIERROR error, wchar_t* text, UINT length) override {
        const wchar_t* message = error == MCIERR_INVALID_FILE ? L"The specified file cannot be played." : nullptr;
        if (!message) return FALSE;
        // Copies at most length - 1 characters and ends the text with a null.
        lstrcpynW(text, message, static_cast<int>(length));
        return TRUE;
    }

private:
    MCIERROR Open(DWORD_PTR flags, MCI_OPEN_PARMSW& params, HWND callback) {
        if (!(flags & MCI_OPEN_ELEMENT)) return MCIERR_MISSING_PARAMETER;
        OpenedElement = Utf8(std::wstring(params.lpstrElementName));
        OpenedType = (flags & MCI_OPEN_TYPE) ? Utf8(std::wstring(params.lpstrDeviceType)) : "";
        if (!IsMidiFile(OpenedElement)) return MCIERR_INVALID_FILE;
        IsOpen = true;
        Position = 0;
        params.wDeviceID = Id;
        if (flags & MCI_NOTIFY) Send(callback, MCI_NOTIFY_SUCCESSFUL);
        return 0;
    }

    static bool IsMidiFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        char header[4] = {};
        // A file shorter than four bytes fails the read and so is not a MIDI file.
        return in.read(header, 4) && std::string(header, 4) == "MThd";
    }

    void FinishPlay(WPARAM how) {
        if (!PlayPending) return;
        // Cleared before sending, so a play gets no more than one final notice.
        PlayPending = false;
        Send(PlayCallback, how);
    }

    void Send(HWND window, WPARAM how) {
        // Recorded even when there is no window to post to.
        Notifications.push_back(how);
        if (window) PostMessageA(window, MM_MCINOTIFY, how, Id);
    }

    bool PlayPending = false;
    HWND PlayCallback = nullptr;
};
