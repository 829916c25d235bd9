#include "engine/GiveBack.h"

#include <windows.h>

#include <algorithm>

#include "engine/Workspace.h"
#include "sound/CoreAudio.h"
#include "sound/Volume.h"
#include "win32/Owners.h"
#include "win32/WideText.h"

namespace {

// How long the recovery waits for the audio sessions to be unmuted.
constexpr DWORD SessionUnmuteWait = 2000;
// Tries at writing the record, and the pause between two.
constexpr int RecordWriteTries = 4;
constexpr DWORD RecordRetryPause = 50;
constexpr const char* NewFileSuffix = ".new";

}  // namespace

bool WriteFileDurably(const std::string& path, const std::string& bytes) {
    const std::wstring fresh = Wide(path + NewFileSuffix);
    {
        UniqueFile file(CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr));
        if (!file) return false;
        DWORD written = 0;
        if (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
            written != bytes.size() || !FlushFileBuffers(file.get())) {
            file.reset();
            DeleteFileW(fresh.c_str());
            return false;
        }
    }
    if (MoveFileExW(fresh.c_str(), Wide(path).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    DeleteFileW(fresh.c_str());
    return false;
}

bool GiveBackLog::Add(const std::vector<GiveBackEntry>& entries) {
    const std::lock_guard<std::mutex> guard(lock_);
    if (discarded_) return false;
    std::vector<GiveBackEntry> all = entries_;
    all.insert(all.end(), entries.begin(), entries.end());
    const std::string bytes = EncodeGiveBackRecord(all);
    for (int attempt = 1; !WriteFileDurably(path_, bytes); ++attempt) {
        if (attempt == RecordWriteTries) return false;
        Sleep(RecordRetryPause);
    }
    entries_ = std::move(all);
    return true;
}

bool GiveBackLog::Settle(const std::vector<std::wstring>& givenBack) {
    const std::lock_guard<std::mutex> guard(lock_);
    discarded_ = true;
    std::vector<GiveBackEntry> left;
    for (const GiveBackEntry& entry : entries_) {
        if (entry.Kind != GiveBackKind::SessionMute) continue;
        const std::wstring id = Wide(entry.Text);
        if (std::find(givenBack.begin(), givenBack.end(), id) != givenBack.end()) continue;
        if (std::find(left.begin(), left.end(), entry) == left.end()) left.push_back(entry);
    }
    entries_ = left;
    if (!left.empty() && WriteFileDurably(path_, EncodeGiveBackRecord(left))) return false;
    // A record that could not be written anew still holds what was
    // recorded: it stays for the next engine, which gives back once more.
    if (!left.empty()) return GetFileAttributesW(Wide(path_).c_str()) == INVALID_FILE_ATTRIBUTES;
    DeleteFileW(Wide(path_).c_str());
    return true;
}

std::vector<std::wstring> GiveBackRecorded(const std::string& dir) {
    const std::string path = dir + "\\" + GiveBackRecordName;
    std::vector<GiveBackEntry> entries;
    if (!DecodeGiveBackRecord(ReadWholeFile(path), entries)) return {};
    std::vector<std::wstring> sessions;
    for (const GiveBackEntry& entry : entries)
        if (entry.Kind == GiveBackKind::SessionMute) sessions.push_back(Wide(entry.Text));
    const std::vector<std::wstring> unreached = UnmuteAudioSessions(sessions, SessionUnmuteWait);
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (it->Kind == GiveBackKind::WaveMutes) SetWaveMutes(it->Value);
        if (it->Kind == GiveBackKind::WaveVolume) SetWaveVolume(it->Value);
    }
    // Given back once: a workspace that cannot be deleted now does not give
    // the same states back again later, over what the user has set since.
    DeleteFileW(Wide(path).c_str());
    return unreached;
}
