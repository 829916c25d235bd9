// The engine window's custom messages. The hook library sends most of them
// from inside other processes; the engine posts StartMessage, PlayMidiMessage
// and FocusProjectorMessage itself. These numbers are shared with the hook
// library and must not change.
#pragma once

#include <windows.h>

constexpr UINT StartMessage = WM_USER + 1;           // engine: start the session or the setup
constexpr UINT SpareMessage2 = WM_USER + 2;
constexpr UINT BringToFrontMessage = WM_USER + 3;    // a click on the movie
constexpr UINT ReadyMessage = WM_USER + 4;           // the projector window is ready to be shown
constexpr UINT SpareMessage5 = WM_USER + 5;
constexpr UINT PlayMidiMessage = WM_USER + 6;        // engine: start the MIDI file
constexpr UINT FocusNoticeMessage = WM_USER + 7;     // wParam: the window that got the focus
constexpr UINT FocusProjectorMessage = WM_USER + 8;  // engine: give the projector the foreground and the keys
constexpr UINT PopupMenuMessage = WM_USER + 9;
constexpr UINT EndDragMessage = WM_USER + 10;
constexpr UINT BeginDragMessage = WM_USER + 11;      // wParam: the mouse message seen
constexpr UINT CloseMovieMessage = WM_USER + 12;     // wParam 0: close the movie
constexpr UINT LastCustomMessage = WM_USER + 50;     // WM_USER+1..+50 never get default processing

// The engine window's pop-up menu commands (WM_COMMAND, wParam the id).
constexpr UINT CloseCommand = 129;
constexpr UINT SetupCommand = 130;
constexpr UINT MinimizeCommand = 131;

// Registered message names.
constexpr const char* GlobalCloseMessageName = "VGlobalCloseMessage_s-z";
constexpr const char* RunnerMessagePrefix = "HalvaneRunnerMessage";
