// The engine window's procedure: one dispatch over the message tables, each
// entry a small named handler that gets the message's parameters unpacked
// and typed. A handler with a result answers the message with it; one
// without, or one that returns NotHandled, leaves the message to
// DefWindowProcW. The custom messages WM_USER+1 to WM_USER+50 never get
// default processing.
#include <windows.h>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "base/Text.h"
#include "dialogs/Setup.h"
#include "dialogs/pwDialog.h"
#include "engine/CommandChannel.h"
#include "engine/Layout.h"
#include "engine/Main.h"
#include "hooklib/ControlBlock.h"
#include "hooklib/EngineMessages.h"
#include "sound/mplayer.h"
#include "win32/CallbackGuard.h"

namespace {

constexpr UINT GlobalCloseDisabled = static_cast<UINT>(-1);

// The answer to a message: its result when handled, empty when default
// processing is to answer it.
using Handled = std::optional<LRESULT>;
constexpr std::nullopt_t NotHandled = std::nullopt;

// Default processing of the message at hand, for the handlers that start
// from its result.
struct DefaultProcessing {
    HWND Window;
    UINT Msg;
    WPARAM WParam;
    LPARAM LParam;

    LRESULT operator()() const { return DefWindowProcW(Window, Msg, WParam, LParam); }
};

bool ProjectorIsForeground(const TfrmMain& e) {
    return e.ProjectorWindow != nullptr && GetForegroundWindow() == e.ProjectorWindow;
}

void PostCloseToProjector(TfrmMain& e) {
    if (!e.ProjectorWindow) return;
    e.GiveBackSoundBeforeClose();
    PostMessageA(e.ProjectorWindow, WM_CLOSE, 0, 0);
}

// --- Custom messages -------------------------------------------------------

void OnStartMessage(TfrmMain& e) {
    // Whatever way the session or the configuration dialog ends, the engine
    // run ends with it: an error must not leave a hidden engine behind.
    struct QuitOnExit {
        ~QuitOnExit() { QuitFlag = true; }
    } quitOnExit;
    if (e.SetupOnly)
        e.RunSetup();
    else
        e.RunSession();
}

void OnReadyMessage(TfrmMain& e) {
    if (e.ControlBlockView) e.ControlBlockView->ReadySeen = 1;
    e.ShowRequested = true;
}

void OnFocusNoticeMessage(TfrmMain& e, HWND focused) {
    if (e.ControlBlockView && e.ControlBlockView->MenuActive && focused != e.EngineWindow &&
        !(GetMenuState(e.PopupMenu.get(), 0, MF_BYPOSITION) & MF_HILITE)) {
        // Dismisses the tracked pop-up menu and ends a drag.
        SendMessageA(e.EngineWindow, WM_CANCELMODE, 0, 0);
        e.Dragging = false;
    }
    if (GetForegroundWindow() != e.EngineWindow || focused != e.EngineWindow)
        SendMessageA(e.EngineWindow, WM_NCACTIVATE, FALSE, 0);
}

// Whether one of the engine's dialogs is open: the password prompt while it
// is shown, and the setup dialog from its creation (its initialisation may
// ask for the password first) until it is hidden on its way out.
bool EngineDialogOpen() {
    if (ActivePasswordDialog && IsWindowVisible(ActivePasswordDialog->DialogHandle)) return true;
    return ActiveSetupDialog &&
           (!ActiveSetupDialog->DialogHandle || IsWindowVisible(ActiveSetupDialog->DialogHandle));
}

// Hands the keyboard to the movie, as the engine window asked when it got the
// focus (WM_SETFOCUS). By now that activation has finished; the projector
// takes the foreground only if the engine window still holds it: not when
// another program has been activated meanwhile, nor while one of the
// engine's dialogs is open, which keeps its focus.
void OnFocusProjectorMessage(TfrmMain& e) {
    if (GetForegroundWindow() != e.EngineWindow || EngineDialogOpen() || !IsWindowVisible(e.ProjectorWindow)) return;
    SetForegroundWindow(e.ProjectorWindow);
}

void OnPopupMenuMessage(TfrmMain& e) {
    if (!IsMenu(e.PopupMenu.get()) || !e.ControlBlockView || e.ControlBlockView->MenuActive) return;
    POINT cursor{};
    GetCursorPos(&cursor);
    e.ControlBlockView->MenuActive = 1;
    // Returns when the menu closes; a chosen item arrives as WM_COMMAND.
    TrackPopupMenu(e.PopupMenu.get(), TPM_RIGHTBUTTON, cursor.x, cursor.y, 0, e.EngineWindow, nullptr);
    if (e.ControlBlockView) e.ControlBlockView->MenuActive = 0;
}

void OnCloseMovieMessage(TfrmMain& e, bool closeMovie) {
    if (closeMovie) SendMessageA(e.EngineWindow, WM_CLOSE, 0, 0);
}

// Every custom message is handled, with result 0.
LRESULT OnCustomMessage(TfrmMain& e, UINT msg, WPARAM wParam) {
    switch (msg) {
    case StartMessage: OnStartMessage(e); break;
    case BringToFrontMessage: BringToFront(e); break;
    case ReadyMessage: OnReadyMessage(e); break;
    case PlayMidiMessage: e.PlayMidi(); break;
    case FocusNoticeMessage: OnFocusNoticeMessage(e, reinterpret_cast<HWND>(wParam)); break;
    case FocusProjectorMessage: OnFocusProjectorMessage(e); break;
    case PopupMenuMessage: OnPopupMenuMessage(e); break;
    case EndDragMessage: EndDrag(e); break;
    case BeginDragMessage: BeginDrag(e, wParam); break;
    case CloseMovieMessage: OnCloseMovieMessage(e, wParam == 0); break;
    default: break;  // the spare numbers: no action
    }
    return 0;
}

// --- The close broadcast between engines -----------------------------------

// senderWindow is the broadcasting engine's window as a number, 0 for a close
// by name; nameAtom names the executable to close, or the broadcasting one.
void OnGlobalCloseMessage(TfrmMain& e, UINT msg, intptr_t senderWindow, uintptr_t nameAtom) {
    if (senderWindow == 0) {
        // Close by name. From now on this engine ignores every close
        // broadcast, its own included.
        e.GlobalCloseMessage = GlobalCloseDisabled;
        std::string named = FileNamePart(AtomText(nameAtom));
        if (SameTextAscii(named, e.ExeFileName)) SendMessageA(e.EngineWindow, WM_CLOSE, 0, 0);
    } else if (IsAncestorEngine(senderWindow, nameAtom) && e.ProjectorWindow) {
        // The engine whose session started us has ended: tell our movie.
        PostMessageA(e.ProjectorWindow, msg, static_cast<WPARAM>(senderWindow), static_cast<LPARAM>(nameAtom));
    }
}

// --- System messages -------------------------------------------------------

void OnDestroy(TfrmMain& e) {
    e.PopupMenu.reset();
}

// The window is a Unicode window: the text arrives in UTF-16 whatever the
// sender used. Only its first characters decide whether it is a title
// command, and a command is all ASCII; any other character stands as one
// that no command holds.
Handled OnSetText(WPARAM wParam, const wchar_t* text) {
    std::string head;
    if (text) {
        const size_t commandLength = std::string(TitleCommandWaitPrefix).size();
        for (size_t i = 0; text[i] != L'\0' && i < commandLength; ++i)
            head += text[i] < 0x80 ? static_cast<char>(text[i]) : '\x7f';
    }
    LRESULT result = 0;
    if (HandleTitleCommand(wParam, text ? head.c_str() : nullptr, result)) return result;
    return NotHandled;
}

// The query closes the movie (it answers "yes" by default processing). At
// the end itself (ending true) Windows may end the process at any moment
// after this handler returns, so the whole teardown runs before it does.
void OnEndSession(TfrmMain& e, bool ending) {
    if (ActiveSetupDialog)
        SendMessageA(ActiveSetupDialog->DialogHandle, WM_CLOSE, 0, 0);
    else
        PostCloseToProjector(e);
    if (ending) e.EndWithWindowsSession();
}

void OnEraseBackground(TfrmMain& e, HDC dc) {
    if (!e.GrayBackground) return;
    RECT client{};
    GetClientRect(e.EngineWindow, &client);
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
}

// otherThread: the thread that gets the activation (active false) or loses it.
Handled OnActivateApp(TfrmMain& e, bool active, DWORD otherThread) {
    const bool toProjector = otherThread == e.ProcessInfo.get().dwThreadId;
    if (!active && !toProjector) e.Dragging = false;
    if (!e.Interaction.Value) return NotHandled;
    // The projector window is our child but belongs to another thread:
    // keep the title bar drawn active while it has the activation.
    if (!active) SendMessageA(e.EngineWindow, WM_NCACTIVATE, toProjector ? TRUE : FALSE, 0);
    return 0;
}

LRESULT OnNcHitTest(TfrmMain& e, const DefaultProcessing& defaultProcessing) {
    const LRESULT hit = defaultProcessing();
    if (hit != HTCLIENT && ProjectorIsForeground(e)) PostMessageA(e.EngineWindow, WM_NCACTIVATE, TRUE, 0);
    return hit;
}

LRESULT OnNcPaint(TfrmMain& e, const DefaultProcessing& defaultProcessing) {
    const LRESULT result = defaultProcessing();
    if (ProjectorIsForeground(e)) SendMessageA(e.EngineWindow, WM_NCACTIVATE, TRUE, 0);
    return result;
}

LRESULT OnNcActivate(TfrmMain& e, bool active, const DefaultProcessing& defaultProcessing) {
    if (active || !ProjectorIsForeground(e)) return defaultProcessing();
    return TRUE;  // asked to look inactive while the projector has the foreground: stay active
}

// Activating the engine window (the start of the movie, a click on its title
// bar, a switch back from another program, the end of a dialog) gives it the
// keyboard focus, and the engine window itself acts only on ESC. While keys
// belong to the movie they must reach the projector window instead. Moving
// the foreground from inside the activation would start a second one before
// the first has finished: the request is posted.
void OnSetFocus(TfrmMain& e) {
    if (e.KeyInteraction.Value && e.ProjectorWindow) PostMessageA(e.EngineWindow, FocusProjectorMessage, 0, 0);
}

void OnChar(TfrmMain& e, WPARAM charCode) {
    if (charCode == VK_ESCAPE && e.ControlBlockView && e.ControlBlockView->ExitOnESC) PostCloseToProjector(e);
}

// Only the pop-up menu's items count: no control, and the whole of wParam is
// the item's id (its notification code is 0).
void OnCommand(TfrmMain& e, WPARAM command, HWND control) {
    if (control != nullptr || !e.ProjectorWindow) return;
    switch (command) {
    case CloseCommand:
        if (ActiveSetupDialog)
            SendMessageA(ActiveSetupDialog->DialogHandle, WM_CLOSE, 0, 0);  // closes only the dialog
        else
            PostCloseToProjector(e);
        break;
    case MinimizeCommand:
        PostMessageA(e.EngineWindow, WM_SYSCOMMAND, SC_MINIMIZE, 0);
        break;
    case SetupCommand:
        if (ActiveSetupDialog) {
            SetFocus(ActiveSetupDialog->DialogHandle);
        } else if (e.RunSetup() && !e.EndedWithWindows) {
            // A changed preference: end this movie and play it again.
            PostCloseToProjector(e);
            RestartFlag = true;
        }
        break;
    default:
        break;
    }
}

// A message whose handler returns no result, and every message without a
// handler, goes on to default processing.
Handled OnSystemMessage(TfrmMain& e, UINT msg, WPARAM wParam, LPARAM lParam,
                        const DefaultProcessing& defaultProcessing) {
    switch (msg) {
    case WM_DESTROY: OnDestroy(e); break;
    case WM_MOVE: TrackPosition(e); break;
    case WM_SIZE: TrackSize(e, LOWORD(lParam), HIWORD(lParam)); break;
    case WM_SETTEXT: return OnSetText(wParam, reinterpret_cast<const wchar_t*>(lParam));
    case WM_CLOSE:
        // The engine window is never destroyed by WM_CLOSE: it closes the
        // movie, and the window goes when the session has ended.
        PostCloseToProjector(e);
        return 0;
    case WM_QUERYENDSESSION: OnEndSession(e, false); break;
    case WM_ENDSESSION: OnEndSession(e, wParam != FALSE); break;
    case WM_ERASEBKGND: OnEraseBackground(e, reinterpret_cast<HDC>(wParam)); break;
    case WM_ACTIVATEAPP: return OnActivateApp(e, wParam != 0, static_cast<DWORD>(lParam));
    case WM_CANCELMODE: EndDrag(e); break;
    case WM_WINDOWPOSCHANGING:
        if (FreezeClick(e, *reinterpret_cast<WINDOWPOS*>(lParam))) return 0;
        break;
    case WM_NCHITTEST:
        if (e.Interaction.Value) return OnNcHitTest(e, defaultProcessing);
        break;
    case WM_NCPAINT:
        if (e.Interaction.Value) return OnNcPaint(e, defaultProcessing);
        break;
    case WM_NCACTIVATE:
        if (e.Interaction.Value) return OnNcActivate(e, wParam != 0, defaultProcessing);
        break;
    case WM_SETFOCUS: OnSetFocus(e); break;
    case WM_CHAR: OnChar(e, wParam); break;
    case WM_COMMAND: OnCommand(e, wParam, reinterpret_cast<HWND>(lParam)); break;
    case WM_TIMER: DragTick(e, wParam); break;
    case WM_SIZING:
        if (e.EngineWindow && e.MaintainRatio.Value) KeepAspectRatio(e, wParam, *reinterpret_cast<RECT*>(lParam));
        break;
    case MM_MCINOTIFY:
        if (e.Player) e.Player->HandleNotify(wParam);
        break;
    default: break;
    }
    return NotHandled;
}

Handled Dispatch(TfrmMain& e, UINT msg, WPARAM wParam, LPARAM lParam, const DefaultProcessing& defaultProcessing) {
    if (msg >= StartMessage && msg <= LastCustomMessage) return OnCustomMessage(e, msg, wParam);
    if (msg == e.GlobalCloseMessage && e.GlobalCloseMessage != 0) {
        OnGlobalCloseMessage(e, msg, static_cast<intptr_t>(wParam), static_cast<uintptr_t>(lParam));
        return NotHandled;  // then default processing
    }
    return OnSystemMessage(e, msg, wParam, lParam, defaultProcessing);
}

}  // namespace

LRESULT CALLBACK EngineWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!Engine) return DefWindowProcW(window, message, wParam, lParam);
    const DefaultProcessing defaultProcessing{window, message, wParam, lParam};
    // A handler's error is kept for the pump; the message counts as handled.
    const Handled handled =
        GuardCallback(Handled(0), [&] { return Dispatch(*Engine, message, wParam, lParam, defaultProcessing); });
    return handled ? *handled : defaultProcessing();
}
