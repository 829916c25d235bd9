#include "sound/AudioSessions.h"

#include <algorithm>
#include <utility>

SessionMuter::SessionMuter(std::function<bool(DWORD)> belongs, std::function<bool(const std::wstring&)> beforeMute)
    : belongs_(std::move(belongs)), beforeMute_(std::move(beforeMute)) {}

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
    // A session whose mute cannot be read, or that is muted already (by the
    // user, or met twice), is not the muter's to change or to give back.
    if (!session->GetMute(muted) || muted) return;
    std::wstring id;
    if (!session->Identifier(id) || !beforeMute_(id)) return;
    if (session->SetMute(true)) muted_.push_back(std::move(session));
}

void SessionMuter::Restore() {
    const std::lock_guard<std::mutex> guard(lock_);
    restored_ = true;
    for (auto it = muted_.rbegin(); it != muted_.rend(); ++it) (*it)->SetMute(false);
    muted_.clear();
}

size_t SessionMuter::MutedCount() {
    const std::lock_guard<std::mutex> guard(lock_);
    return muted_.size();
}

size_t UnmuteSessions(AudioSessionSource& source, const std::vector<std::wstring>& ids) {
    AudioSessionList sessions;
    if (ids.empty() || !source.Sessions(sessions)) return 0;
    size_t unmuted = 0;
    for (const std::unique_ptr<AudioSession>& session : sessions) {
        std::wstring id;
        bool muted = false;
        if (!session->Identifier(id) || std::find(ids.begin(), ids.end(), id) == ids.end()) continue;
        if (session->GetMute(muted) && muted && session->SetMute(false)) ++unmuted;
    }
    return unmuted;
}
