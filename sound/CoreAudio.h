// The projector's audio sessions muted through the system's core audio
// interfaces (Vista and later), on a thread of the muter's own: the
// interfaces are used from the multithreaded apartment, and the system's
// notices of new sessions arrive on its own threads, so the engine's thread
// and its message handling stay as they are. Where the interfaces are
// missing or fail (older systems, Wine), nothing is muted and nothing fails.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class ProjectorSessionMute {
public:
    // Starts muting the sessions of process processId and of the processes
    // it starts (mute false: only unmuting those left muted). beforeMute is
    // called, on the muter's thread, with the identifier of each session
    // before it is muted (see SessionMuter).
    ProjectorSessionMute(DWORD processId, std::function<bool(const std::wstring&)> beforeMute, bool mute = true,
                         std::vector<std::wstring> leftMuted = {});
    // Asks the thread to give back and end, without waiting for it: the
    // owner waits (BeginGiveBack) as its own thread must wait.
    ~ProjectorSessionMute();
    ProjectorSessionMute(const ProjectorSessionMute&) = delete;
    ProjectorSessionMute& operator=(const ProjectorSessionMute&) = delete;

    // Signalled once the sessions that exist have been listed and the
    // notices of new sessions and endpoints registered, or once the muter
    // has given up: from then on a session of the projector is muted as
    // soon as the system announces it. Null when there is no muter.
    HANDLE Ready() const;
    // Asks the muter to unmute what it muted and to end; returns its
    // thread, signalled when it has ended (null when there is none).
    HANDLE BeginGiveBack();
    // The identifiers of the sessions given back so far (see SessionMuter);
    // those not among them are still to be given back.
    std::vector<std::wstring> GivenBack() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

// Unmutes the sessions with these identifiers on every render endpoint, on a
// thread of its own, waiting for it up to timeoutMs. Returns the identifiers
// that were not given back (see UnmuteSessions).
std::vector<std::wstring> UnmuteAudioSessions(const std::vector<std::wstring>& ids, DWORD timeoutMs);
