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
    // Gives back what is still muted, as GiveBack does.
    ~ProjectorSessionMute();
    ProjectorSessionMute(const ProjectorSessionMute&) = delete;
    ProjectorSessionMute& operator=(const ProjectorSessionMute&) = delete;

    // Unmutes what was muted and ends the muter's thread, waiting for it up
    // to timeoutMs; the sessions are unmuted before the thread ends.
    void GiveBack(DWORD timeoutMs);

    struct State;

private:
    std::shared_ptr<State> state_;
};

// Unmutes the sessions with these identifiers on every render endpoint, on a
// thread of its own, waiting for it up to timeoutMs. Returns the identifiers
// of which no session could be reached.
std::vector<std::wstring> UnmuteAudioSessions(const std::vector<std::wstring>& ids, DWORD timeoutMs);

// True when process id is root or was started by it (directly or through
// processes it started).
bool IsProcessOrDescendant(DWORD id, DWORD root);
