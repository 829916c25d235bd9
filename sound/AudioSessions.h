// Muting a movie's audio sessions. Since Vista every program's sound goes
// through the audio sessions of the render endpoints; the projector, a
// process of its own, has sessions of its own, and a session's mute is what
// silences it (the legacy mixer functions reach only the caller's own
// session). The logic here works on a small view of those sessions, so that
// it can be exercised against stand-ins; CoreAudio.h puts it over the
// system's core audio interfaces.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One audio session of a render endpoint. Each call answers false when the
// system call behind it fails.
class AudioSession {
public:
    virtual ~AudioSession() = default;
    virtual bool ProcessId(DWORD& id) = 0;
    // The session identifier: the same for every run of one program from one
    // path, and what Windows keeps the session's volume and mute under.
    virtual bool Identifier(std::wstring& id) = 0;
    virtual bool GetMute(bool& muted) = 0;
    virtual bool SetMute(bool muted) = 0;
};
using AudioSessionList = std::vector<std::unique_ptr<AudioSession>>;

// The sessions that exist now on every active render endpoint.
class AudioSessionSource {
public:
    virtual ~AudioSessionSource() = default;
    // False when they cannot be listed.
    virtual bool Sessions(AudioSessionList& sessions) = 0;
};

// Mutes the sessions of the movie's processes, those that exist at the start
// and those offered later (a session is made when a program first plays a
// sound), and gives back exactly what it muted. A session that was muted
// already is left as it is, and so is every session of another process.
//
// Windows keeps a session's mute for the next run of the same program, and
// the projector runs from a workspace path that the next movie takes again.
// The identifiers of sessions that an earlier movie muted and could not give
// back (its engine was killed while they were gone from the system's list)
// are "left muted": such a session of the movie is unmuted at once when the
// movie is not to be muted, and otherwise counted as muted by this movie, so
// that it is unmuted at the end.
//
// Offer, Restore and GivenBack may be called from any thread.
class SessionMuter {
public:
    // belongs: whether a process is one of the movie's. beforeMute: told the
    // identifier of a session about to be muted, so that what is to be given
    // back is recorded first; false leaves the session unmuted. mute: false
    // when the movie plays with its sound and only what was left muted is
    // given back.
    SessionMuter(std::function<bool(DWORD)> belongs, std::function<bool(const std::wstring&)> beforeMute,
                 bool mute = true, std::vector<std::wstring> leftMuted = {});
    SessionMuter(const SessionMuter&) = delete;
    SessionMuter& operator=(const SessionMuter&) = delete;

    // Mutes the movie's sessions among those that exist now; false when
    // they could not be listed.
    bool MuteExisting(AudioSessionSource& source);
    // A session made after the start.
    void Offer(std::unique_ptr<AudioSession> session);
    // Unmutes what was muted, the last muted first. Sessions offered from
    // now on are left alone. A session whose unmute fails is not given
    // back: it stays out of GivenBack.
    void Restore();
    size_t MutedCount();
    // The identifiers of the sessions given back so far: those muted by
    // the muter and unmuted again, and those left muted by an earlier movie
    // that it unmuted.
    std::vector<std::wstring> GivenBack();

private:
    void Consider(std::unique_ptr<AudioSession> session);
    void NoteGivenBack(const std::wstring& id);

    std::function<bool(DWORD)> belongs_;
    std::function<bool(const std::wstring&)> beforeMute_;
    bool mute_;
    std::vector<std::wstring> leftMuted_;
    std::mutex lock_;
    bool restored_ = false;
    AudioSessionList muted_;
    // Apart from the lock of the work, which the system's calls hold: what
    // has been given back can be asked while a call hangs.
    std::mutex givenLock_;
    std::vector<std::wstring> givenBack_;
};

// Unmutes every session whose identifier is among ids: what a movie that
// ended without giving back left muted. Returns the identifiers that were
// not given back: of which no session was found (all of them when the
// sessions cannot be listed) or whose unmute failed.
std::vector<std::wstring> UnmuteSessions(AudioSessionSource& source, const std::vector<std::wstring>& ids);

// What the system tells of one process: its parent's id and when it was
// created (in FILETIME units).
struct ProcessFacts {
    DWORD Parent = 0;
    uint64_t Created = 0;
};
using ProcessLookup = std::function<bool(DWORD id, ProcessFacts& facts)>;

// Maximum generations of processes followed up from a process to the
// projector; a longer chain is not the movie's.
constexpr int MaxProcessGenerations = 32;

// True when process id is the root (created at rootCreated) or was started
// by it, directly or through processes it started. Windows gives a process
// id again once its process has ended, so a parent id alone proves nothing:
// each parent must have been created before its child, and the root must be
// the process created at rootCreated. look answers false for a process that
// is gone.
bool IsStartedBy(DWORD id, DWORD root, uint64_t rootCreated, const ProcessLookup& look);
