#include "sound/AudioSessions.h"

#include <algorithm>
#include <utility>

SessionMuter::SessionMuter(std::function<bool(DWORD)> belongs, std::function<bool(const std::wstring&)> beforeMute,
                           bool mute, std::vector<std::wstring> leftMuted)
    : belongs_(std::move(belongs)), beforeMute_(std::move(beforeMute)), mute_(mute), leftMuted_(std::move(leftMuted)) {}

bool SessionMuter::MuteExisting(AudioSessionSource& source) {
    AudioSessionList sessions;
    if (!source.Sessions(sessions)) return false;
    for (std::unique_ptr<AudioSession>& session : sessions) Consider(std::move(session));
    return true;
}

void SessionMuter::Offer(std::unique_ptr<AudioSession> session) {
    if (session) Consider(std::move(session));
}

void SessionMuter::Consider(std::unique_ptr<AudioSession> session) {
    const std::lock_guard<std::mutex> guard(lock_);
    if (restored_) return;
    DWORD process = 0;
    if (!session->ProcessId(process) || process == 0 || !belongs_(process)) return;
    bool muted = false;
    std::wstring id;
    if (!session->GetMute(muted) || !session->Identifier(id)) return;
    if (muted) {
        // Muted already, by the user or met twice: not the muter's to change
        // or to give back, unless an earlier movie left it muted.
        if (std::find(leftMuted_.begin(), leftMuted_.end(), id) == leftMuted_.end()) return;
        if (!mute_) {
            if (session->SetMute(false)) NoteGivenBack(id);
        } else if (beforeMute_(id)) {
            muted_.push_back(std::move(session));
        }
        return;
    }
    if (!mute_ || !beforeMute_(id)) return;
    if (session->SetMute(true)) muted_.push_back(std::move(session));
}

void SessionMuter::Restore() {
    AudioSessionList muted;
    {
        const std::lock_guard<std::mutex> guard(lock_);
        restored_ = true;
        muted = std::move(muted_);
        muted_.clear();
    }
    // The system's calls outside the lock: sessions offered meanwhile are
    // turned away at once, not held up behind an unmute that hangs.
    for (auto it = muted.rbegin(); it != muted.rend(); ++it) {
        std::wstring id;
        if ((*it)->Identifier(id) && (*it)->SetMute(false)) NoteGivenBack(id);
    }
}

void SessionMuter::NoteGivenBack(const std::wstring& id) {
    const std::lock_guard<std::mutex> guard(givenLock_);
    givenBack_.push_back(id);
}

std::vector<std::wstring> SessionMuter::GivenBack() {
    const std::lock_guard<std::mutex> guard(givenLock_);
    return givenBack_;
}

size_t SessionMuter::MutedCount() {
    const std::lock_guard<std::mutex> guard(lock_);
    return muted_.size();
}

std::vector<std::wstring> UnmuteSessions(AudioSessionSource& source, const std::vector<std::wstring>& ids) {
    AudioSessionList sessions;
    if (ids.empty() || !source.Sessions(sessions)) return ids;
    std::vector<std::wstring> missing = ids;
    for (const std::unique_ptr<AudioSession>& session : sessions) {
        std::wstring id;
        bool muted = false;
        if (!session->Identifier(id) || std::find(ids.begin(), ids.end(), id) == ids.end()) continue;
        if (!session->GetMute(muted) || (muted && !session->SetMute(false))) continue;
        missing.erase(std::remove(missing.begin(), missing.end(), id), missing.end());
    }
    return missing;
}

bool IsStartedBy(DWORD id, DWORD root, uint64_t rootCreated, const ProcessLookup& look) {
    ProcessFacts facts;
    if (id == 0 || !look(id, facts)) return false;
    for (int generation = 0; generation <= MaxProcessGenerations; ++generation) {
        if (id == root) return facts.Created == rootCreated;
        const uint64_t childCreated = facts.Created;
        id = facts.Parent;
        if (id == 0 || !look(id, facts)) return false;
        // A "parent" younger than its child took the id of the real one.
        if (facts.Created > childCreated) return false;
    }
    return false;
}
