// TMediaPlayer: a small MCI player with no window of its own. It sends MCI
// commands for one device and learns of completion from MM_MCINOTIFY, which it
// asks MCI to post to `CallbackWindow`; the owner of that window hands the
// message's wParam to `HandleNotify`.
//
// The MCI calls go through `MciApi`, so that the player can be driven by a
// device of the caller's making.
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include <cstdint>
#include <stdexcept>
#include <string>

class MciApi {
public:
    virtual ~MciApi() = default;
    virtual MCIERROR SendCommand(MCIDEVICEID deviceId, UINT message, DWORD_PTR flags, DWORD_PTR params) = 0;
    virtual BOOL GetErrorString(MCIERROR error, wchar_t* text, UINT length) = 0;
};

// The system's MCI in its wide-character form (mciSendCommandW,
// mciGetErrorStringW): the file to play is named by a UTF-8 path.
MciApi& SystemMciApi();

// The exception the player raises; it carries only a message text.
class EMCIDeviceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TMediaPlayer;

// The player's notification event: an object and a procedure taking it and
// the player. The slot is set when its procedure is set.
struct MediaPlayerNotifyEvent {
    void* Object = nullptr;
    void (*Proc)(void* object, TMediaPlayer& sender) = nullptr;
    bool IsSet() const { return Proc != nullptr; }
};

// MCI_MODE_NOT_READY: the modes that Mode() reports are counted from it.
constexpr uint32_t MciModeBase = 524;
enum : uint8_t {
    PlayerModeNotReady = 0,
    PlayerModeStopped = 1,
    PlayerModePlaying = 2,
    PlayerModeRecording = 3,
    PlayerModeSeeking = 4,
    PlayerModePaused = 5,
    PlayerModeOpen = 6,
};

// NotifyValue after each kind of MM_MCINOTIFY.
enum : uint8_t {
    NotifySuccessful = 0,
    NotifySuperseded = 1,
    NotifyAborted = 2,
    NotifyFailure = 3,
};

// Size of the buffer for the system's MCI error text.
constexpr UINT MciErrorTextSize = 4096;

class TMediaPlayer {
public:
    explicit TMediaPlayer(MciApi& api = SystemMciApi());
    virtual ~TMediaPlayer();  // closes an open device
    TMediaPlayer(const TMediaPlayer&) = delete;
    TMediaPlayer& operator=(const TMediaPlayer&) = delete;

    MediaPlayerNotifyEvent OnNotify;
    bool Opened = false;
    bool Wait = false, Notify = false;
    bool UseWait = false, UseNotify = false;  // one-shot overrides, cleared when used
    bool UseFrom = false, UseTo = false;      // one-shot play range, cleared when used
    uint16_t DeviceId = 0;
    uint8_t DeviceType = 0;  // 0: MCI chooses from the file; 1..12: an entry of DeviceTypeName
    uint32_t ToPos = 0, FromPos = 0;
    uint32_t LastError = 0;
    uint8_t NotifyValue = 0;
    std::string FileName;
    bool AutoRewind = true;
    bool Shareable = false;
    HWND CallbackWindow = nullptr;

    void Open();
    void Close();
    uint32_t Play();
    uint32_t Stop();
    uint32_t Rewind();
    uint8_t Mode();
    uint32_t Position();
    uint32_t Length();
    void SetNotify(bool value);
    std::string ErrorText();

    // The handler of MM_MCINOTIFY; `flags` is the message's wParam.
    void HandleNotify(WPARAM flags);

    // The MCI name of a device type (1..12), or nullptr.
    static const char* DeviceTypeName(uint8_t type);

protected:
    virtual void DoNotify();

private:
    DWORD WaitingFlags();    // Open, Stop, Close: wait unless told not to
    DWORD PlayFlags();       // Play: notify unless told not to
    void CheckOpen();
    uint32_t StatusItem(DWORD item);

    MciApi& Api;
};
