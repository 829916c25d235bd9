// The engine window's procedure: one dispatch over the message tables, each
// entry a small named handler. A handler works on a record of the message
// (number, wParam, lParam, result starting at 0) and either marks it handled,
// so that the record's result is returned, or leaves it to DefWindowProcA.
// The custom messages WM_USER+1 to WM_USER+50 never get default processing.
#include <windows.h>

#include <exception>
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

struct MessageRecord {
    HWND Window;
    UINT Msg;
    WPARAM WParam;
    LPARAM LParam;
    LRESULT Result = 0;
    bool Handled = false;

    void Handle(LRESULT result = 0) {
        Result = result;
        Handled = true;
    }
    LRESULT Default() const { return DefWindowProcA(Window, Msg, WParam, LParam); }
};

bool ProjectorIsForeground(const TfrmMain& e) {
    return e.ProjectorWindow != nullptr && GetForegroundWindow() == e.ProjectorWindow;
}

void PostCloseToProjector(const TfrmMain& e) {
    if (e.ProjectorWindow) PostMessageA(e.ProjectorWindow, WM_CLOSE, 0, 0);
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

void OnFocusNoticeMessage(TfrmMain& e, const MessageRecord& m) {
    HWND focused = reinterpret_cast<HWND>(m.WParam);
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

void OnCloseMovieMessage(TfrmMain& e, const MessageRecord& m) {
    if (m.WParam == 0) SendMessageA(e.EngineWindow, WM_CLOSE, 0, 0);
}

void OnCustomMessage(TfrmMain& e, MessageRecord& m) {
    switch (m.Msg) {
    case StartMessage: OnStartMessage(e); break;
    case BringToFrontMessage: BringToFront(e); break;
    case ReadyMessage: OnReadyMessage(e); break;
    case PlayMidiMessage: e.PlayMidi(); break;
    case FocusNoticeMessage: OnFocusNoticeMessage(e, m); break;
    case FocusProjectorMessage: OnFocusProjectorMessage(e); break;
    case PopupMenuMessage: OnPopupMenuMessage(e); break;
    case EndDragMessage: EndDrag(e); break;
    case BeginDragMessage: BeginDrag(e, m.WParam); break;
    case CloseMovieMessage: OnCloseMovieMessage(e, m); break;
    default: break;  // the spare numbers: no action
    }
    m.Handle(0);
}

// --- The close broadcast between engines -----------------------------------

void OnGlobalCloseMessage(TfrmMain& e, const MessageRecord& m) {
    if (m.WParam == 0) {
        // Close by name. From now on this engine ignores every close
        // broadcast, its own included.
        e.GlobalCloseMessage = GlobalCloseDisabled;
        std::string named = FileNamePart(AtomText(static_cast<uintptr_t>(m.LParam)));
        if (SameTextAscii(named, e.ExeFileName)) SendMessageA(e.EngineWindow, WM_CLOSE, 0, 0);
    } else if (IsAncestorEngine(static_cast<intptr_t>(m.WParam), static_cast<uintptr_t>(m.LParam)) &&
               e.ProjectorWindow) {
        // The engine whose session started us has ended: tell our movie.
        PostMessageA(e.ProjectorWindow, m.Msg, m.WParam, m.LParam);
    }
}

// --- System messages -------------------------------------------------------

void OnDestroy(TfrmMain& e) {
    e.PopupMenu.reset();
}

void OnSetText(MessageRecord& m) {
    LRESULT result = 0;
    if (HandleTitleCommand(m.WParam, reinterpret_cast<const char*>(m.LParam), result)) m.Handle(result);
}

void OnEndSession(TfrmMain& e) {
    if (ActiveSetupDialog)
        SendMessageA(ActiveSetupDialog->DialogHandle, WM_CLOSE, 0, 0);
    else
        PostCloseToProjector(e);
}

void OnEraseBackground(TfrmMain& e, const MessageRecord& m) {
    if (!e.GrayBackground) return;
    RECT client{};
    GetClientRect(e.EngineWindow, &client);
    FillRect(reinterpret_cast<HDC>(m.WParam), &client, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
}

void OnActivateApp(TfrmMain& e, MessageRecord& m) {
    DWORD otherThread = static_cast<DWORD>(m.LParam);
    bool losing = m.WParam == 0;
    bool toProjector = otherThread == e.ProcessInfo.get().dwThreadId;
    if (losing && !toProjector) e.Dragging = false;
    if (!e.Interaction.Value) return;
    // The projector window is our child but belongs to another thread:
    // keep the title bar drawn active while it has the activation.
    if (losing) SendMessageA(e.EngineWindow, WM_NCACTIVATE, toProjector ? TRUE : FALSE, 0);
    m.Handle(0);
}

void OnNcHitTest(TfrmMain& e, MessageRecord& m) {
    LRESULT hit = m.Default();
    if (hit != HTCLIENT && ProjectorIsForeground(e)) PostMessageA(e.EngineWindow, WM_NCACTIVATE, TRUE, 0);
    m.Handle(hit);
}

void OnNcPaint(TfrmMain& e, MessageRecord& m) {
    LRESULT result = m.Default();
    if (ProjectorIsForeground(e)) SendMessageA(e.EngineWindow, WM_NCACTIVATE, TRUE, 0);
    m.Handle(result);
}

void OnNcActivate(TfrmMain& e, MessageRecord& m) {
    if (m.WParam || !ProjectorIsForeground(e))
        m.Handle(m.Default());
    else
        m.Handle(1);  // asked to look inactive while the projector has the foreground: stay active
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

void OnChar(TfrmMain& e, const MessageRecord& m) {
    if (m.WParam == VK_ESCAPE && e.ControlBlockView && e.ControlBlockView->ExitOnESC) PostCloseToProjector(e);
}

void OnCommand(TfrmMain& e, const MessageRecord& m) {
    if (m.LParam != 0 || !e.ProjectorWindow) return;
    switch (m.WParam) {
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
        } else if (e.RunSetup()) {
            // A changed preference: end this movie and play it again.
            PostCloseToProjector(e);
            RestartFlag = true;
        }
        break;
    default:
        break;
    }
}

void OnSystemMessage(TfrmMain& e, MessageRecord& m) {
    switch (m.Msg) {
    case WM_DESTROY: OnDestroy(e); break;
    case WM_MOVE: TrackGeometry(e, false, m.LParam); break;
    case WM_SIZE: TrackGeometry(e, true, m.LParam); break;
    case WM_SETTEXT: OnSetText(m); break;
    case WM_CLOSE:
        // The engine window is never destroyed by WM_CLOSE: it closes the
        // movie, and the window goes when the session has ended.
        PostCloseToProjector(e);
        m.Handle(0);
        break;
    case WM_QUERYENDSESSION:
    case WM_ENDSESSION: OnEndSession(e); break;
    case WM_ERASEBKGND: OnEraseBackground(e, m); break;
    case WM_ACTIVATEAPP: OnActivateApp(e, m); break;
    case WM_CANCELMODE: EndDrag(e); break;
    case WM_WINDOWPOSCHANGING:
        if (FreezeClick(e, *reinterpret_cast<WINDOWPOS*>(m.LParam))) m.Handle(0);
        break;
    case WM_NCHITTEST:
        if (e.Interaction.Value) OnNcHitTest(e, m);
        break;
    case WM_NCPAINT:
        if (e.Interaction.Value) OnNcPaint(e, m);
        break;
    case WM_NCACTIVATE:
        if (e.Interaction.Value) OnNcActivate(e, m);
        break;
    case WM_SETFOCUS: OnSetFocus(e); break;
    case WM_CHAR: OnChar(e, m); break;
    case WM_COMMAND: OnCommand(e, m); break;
    case WM_TIMER: DragTick(e, m.WParam); break;
    case WM_SIZING:
        if (e.EngineWindow && e.MaintainRatio.Value) KeepAspectRatio(e, m.WParam, *reinterpret_cast<RECT*>(m.LParam));
        break;
    case MM_MCINOTIFY:
        if (e.Player) e.Player->HandleNotify(m.WParam);
        break;
    default: break;
    }
}

void Dispatch(TfrmMain& e, MessageRecord& m) {
    if (m.Msg >= StartMessage && m.Msg <= LastCustomMessage)
        OnCustomMessage(e, m);
    else if (m.Msg == e.GlobalCloseMessage && e.GlobalCloseMessage != 0)
        OnGlobalCloseMessage(e, m);  // then default processing
    else
        OnSystemMessage(e, m);
}

}  // namespace

LRESULT CALLBACK EngineWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!Engine) return DefWindowProcA(window, message, wParam, lParam);
    MessageRecord m{window, message, wParam, lParam};
    // A handler's error is kept for the pump; the message counts as handled.
    if (!RunGuarded([&] { Dispatch(*Engine, m); })) m.Handle(0);
    return m.Handled ? m.Result : m.Default();
}
