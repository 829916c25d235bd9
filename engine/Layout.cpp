// The projector window inside the engine window: recognising it among the
// projector thread's windows, taking it in as a child and switching it to
// its full-screen view, placing the engine window for the layout mode,
// following the user's moves, resizes and drags, the bring-to-front
// reaction to a click, the click freeze, and the graceful close.
#include "engine/Layout.h"

#include <windows.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "base/Text.h"
#include "engine/LayoutMath.h"
#include "engine/Main.h"
#include "engine/Waits.h"
#include "hooklib/ControlBlock.h"
#include "hooklib/SharedNames.h"
#include "win32/CallbackGuard.h"

namespace {

constexpr int ClassNameBufferSize = 1000;
constexpr DWORD SettleDelay = 55;        // ms after re-parenting and after the full-screen command
constexpr DWORD HideDelay = 555;         // ms between hiding the projector and closing it
constexpr int MenuTextBufferSize = 100;

// The View menu's title and the full-screen item's text in the projector's
// languages; an item counts when its text begins with one of the latter.
const char* const ViewMenuTitles[] = {"&View", "&Ansicht", "&Exibir"};
const char* const FullScreenItemTexts[] = {"Full &Screen", "&Vollbild", "&Tela Inteira"};

bool LayoutNaturalSize(const TfrmMain& e) { return !e.FullScreen.Value && !e.CustomSize.Value; }
bool LayoutMaximised(const TfrmMain& e) { return e.FullScreen.Value && e.CustomSize.Value; }

void ComputeNaturalSize(TfrmMain& e, HWND projector) {
    RECT r{};
    GetWindowRect(projector, &r);
    const bool thickFrame = (GetWindowLongPtrA(projector, GWL_STYLE) & WS_THICKFRAME) != 0;
    layout::NaturalSizeOptions options;
    options.AlignmentH = e.AlignmentH;
    options.AlignmentV = e.AlignmentV;
    options.NoTitle = e.NoTitle.Value;
    options.NoBorder = e.NoBorder.Value;
    options.AllowResize = e.AllowResize.Value;
    options.AreaWidth = e.AreaWidth;
    options.AreaHeight = e.AreaHeight;
    layout::FrameMetrics metrics;
    metrics.MenuHeight = GetSystemMetrics(SM_CYMENU);
    metrics.CaptionHeight = GetSystemMetrics(SM_CYCAPTION);
    metrics.FrameWidth = GetSystemMetrics(SM_CXFRAME);
    metrics.FrameHeight = GetSystemMetrics(SM_CYFRAME);
    metrics.DlgFrameWidth = GetSystemMetrics(SM_CXDLGFRAME);
    metrics.DlgFrameHeight = GetSystemMetrics(SM_CYDLGFRAME);
    const layout::Placement p = layout::NaturalSize({r.left, r.top, r.right, r.bottom}, thickFrame, options, metrics,
                                                    {e.Left, e.Top, e.Width, e.Height});
    e.Left = p.Left;
    e.Top = p.Top;
    e.Width = p.Width;
    e.Height = p.Height;
    e.WindowWidth = e.Width;
    e.WindowHeight = e.Height;
}

// One plain text item of a menu, by position; false for a failed call or
// an item that is not plain text (separator, bitmap, owner-drawn).
bool PlainTextItem(HMENU menu, int position, UINT mask, MENUITEMINFOA& item, char (&text)[MenuTextBufferSize]) {
    std::memset(&item, 0, sizeof item);
    std::memset(text, 0, sizeof text);
    // The record without its last member (hbmpItem): the form every system
    // version accepts; 44 bytes on the 32-bit build.
    item.cbSize = offsetof(MENUITEMINFOA, hbmpItem);
    item.fMask = mask;
    item.fType = 0;
    item.dwTypeData = text;
    item.cch = MenuTextBufferSize;
    if (!GetMenuItemInfoA(menu, static_cast<UINT>(position), TRUE, &item)) return false;
    return item.fType == MFT_STRING;
}

// The command id of the projector's full-screen item, or 0 when its menu
// bar has no View menu or that menu no full-screen item. Only the first
// View menu found counts.
uint32_t FindFullScreenCommand(HWND projector) {
    HMENU bar = GetMenu(projector);
    MENUITEMINFOA item;
    char text[MenuTextBufferSize];
    const int count = GetMenuItemCount(bar);
    for (int i = 0; i < count; ++i) {
        if (!PlainTextItem(bar, i, MIIM_ID | MIIM_SUBMENU | MIIM_TYPE, item, text)) continue;
        bool isView = false;
        for (const char* title : ViewMenuTitles) isView = isView || std::strcmp(text, title) == 0;
        if (!isView) continue;
        HMENU view = item.hSubMenu;
        const int viewCount = GetMenuItemCount(view);
        for (int j = 0; j < viewCount; ++j) {
            if (!PlainTextItem(view, j, MIIM_ID | MIIM_TYPE, item, text)) continue;
            for (const char* start : FullScreenItemTexts)
                if (std::strncmp(text, start, std::strlen(start)) == 0) return item.wID;
        }
        return 0;
    }
    return 0;
}

void PlaceEngineWindow(TfrmMain& e, UINT flags) {
    if (LayoutMaximised(e)) flags |= SWP_NOMOVE | SWP_NOSIZE;
    SetWindowPos(e.EngineWindow, HWND_NOTOPMOST, e.Left, e.Top, e.Width, e.Height, flags);
}

void FitProjector(TfrmMain& e, UINT flags) {
    SetWindowPos(e.ProjectorWindow, HWND_NOTOPMOST, 0, 0, ClientWidth, ClientHeight, flags);
}

}  // namespace

BOOL CALLBACK TfrmMain::MatchProjectorWindow(HWND window, LPARAM engine) {
    // An error stops the enumeration; the window search raises it.
    return GuardCallback<BOOL>(FALSE, [&]() -> BOOL {
        TfrmMain& e = *reinterpret_cast<TfrmMain*>(engine);
        char name[ClassNameBufferSize] = {};
        GetClassNameA(window, name, ClassNameBufferSize);
        if (AsciiLower(name) != ProjectorClassName) return TRUE;
        e.ProjectorWindow = window;
        if (LayoutNaturalSize(e)) ComputeNaturalSize(e, window);
        return FALSE;
    });
}

void TfrmMain::LayOutProjector() {
    if (!ProjectorWindow) return;
    if (!FullScreen.Value) {
        Left = layout::AlignedPosition(AlignmentH, Left, DesktopWidth, AreaLeft, Width);
        Top = layout::AlignedPosition(AlignmentV, Top, DesktopHeight, AreaTop, Height);
    }
    if (IsWin95 || IsWin98) {
        // Those systems show a window being re-parented for a moment: move
        // the still hidden projector window out of sight first.
        SetWindowPos(ProjectorWindow, HWND_NOTOPMOST, -2000, -2000, ClientWidth, ClientHeight,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    SetParent(ProjectorWindow, EngineWindow);
    SleepPumping(SettleDelay);
    ProcessMessages();
    if (GetWindowLongPtrA(ProjectorWindow, GWL_STYLE) & WS_THICKFRAME) {
        // The projector shows its normal sizable window with a menu bar:
        // switch it to its full-screen view with its own menu command.
        SetForegroundWindow(ProjectorWindow);
        SetFocus(ProjectorWindow);
        FullScreenCommand = FindFullScreenCommand(ProjectorWindow);
        if (FullScreenCommand == 0) FullScreenCommand = DefaultFullScreenCommand;
        SendMessageA(ProjectorWindow, WM_COMMAND, FullScreenCommand, 0);
    }
    SleepPumping(SettleDelay);
    FitProjector(*this, SWP_NOZORDER | SWP_NOACTIVATE);
    // Resizing the engine window updates ClientWidth and ClientHeight
    // through WM_SIZE before the projector is fitted again.
    PlaceEngineWindow(*this, SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOZORDER);
    FitProjector(*this, SWP_SHOWWINDOW);
    PlaceEngineWindow(*this, SWP_SHOWWINDOW | SWP_NOZORDER);
}

void TfrmMain::CloseRequestFilter(TfrmMain* self, MSG* msg, bool& handled) {
    if (msg->message != self->RunnerMessage || msg->wParam != 0) return;
    const DWORD thread = self->ProcessInfo.get().dwThreadId;
    if (thread != 0) {
        // Cleared first: a second request while this one runs is swallowed.
        self->ProcessInfo.ThreadId() = 0;
        if (self->ProjectorWindow) {
            // Leave a one-pixel column of the engine window at the screen's
            // right edge, take the projector out of its full-screen view,
            // hide it and let it close.
            SetWindowPos(self->EngineWindow, nullptr, ScreenWidth - 1, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
            ProcessMessages();
            SleepPumping(SettleDelay);
            SendMessageA(self->ProjectorWindow, WM_COMMAND, self->FullScreenCommand, 0);
            ProcessMessages();
            SleepPumping(SettleDelay);
            ShowWindow(self->ProjectorWindow, SW_HIDE);
            ProcessMessages();
            SleepPumping(HideDelay);
            self->GiveBackSoundBeforeClose();
            PostMessageA(self->ProjectorWindow, WM_CLOSE, 0, 0);
            ProcessMessages();
        } else {
            PostThreadMessageA(thread, WM_QUIT, 1, 0);
        }
    }
    handled = true;
}

void TrackPosition(TfrmMain& e) {
    if (!e.EngineWindow) return;
    RECT r{};
    GetWindowRect(e.EngineWindow, &r);
    e.Left = r.left;
    e.Top = r.top;
    e.Width = r.right - r.left;
    e.Height = r.bottom - r.top;
}

void TrackSize(TfrmMain& e, int32_t clientWidth, int32_t clientHeight) {
    TrackPosition(e);
    if (e.EngineWindow) {
        RECT client{};
        GetClientRect(e.EngineWindow, &client);
        ClientWidth = client.right;
        ClientHeight = client.bottom;
    } else {
        // Sent while the window is being created.
        ClientWidth = clientWidth;
        ClientHeight = clientHeight;
    }
    ClientSizeChanged = true;
}

void KeepAspectRatio(TfrmMain& e, WPARAM edge, RECT& proposed) {
    e.GrayBackground = true;
    POINT cursor{};
    GetCursorPos(&cursor);
    layout::Rect r{proposed.left, proposed.top, proposed.right, proposed.bottom};
    if (layout::KeepAspect(static_cast<int32_t>(edge), r, {cursor.x, cursor.y}, {e.Left, e.Top, e.Width, e.Height},
                           e.WindowWidth, e.WindowHeight))
        proposed = {r.Left, r.Top, r.Right, r.Bottom};
}

void BeginDrag(TfrmMain& e, WPARAM mouseMessage) {
    if (!e.ControlBlockView || e.ControlBlockView->MenuActive || e.Dragging || mouseMessage != WM_LBUTTONDOWN) return;
    GetCursorPos(&e.DragOrigin);
    e.Dragging = true;
    e.DragMoved = false;
    if (e.DragTimer != 0) KillTimer(e.EngineWindow, DragTimerId);
    e.DragTimer = SetTimer(e.EngineWindow, DragTimerId, DragTimerPeriod, nullptr);
    if (e.DragTimer != DragTimerId) e.Dragging = false;
}

void DragTick(TfrmMain& e, UINT_PTR timerId) {
    if (timerId != DragTimerId || !e.Dragging) return;
    POINT p{};
    GetCursorPos(&p);
    const int primary = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
    if (!(GetAsyncKeyState(primary) & 0x8000)) {
        e.Dragging = false;  // the button is up
        return;
    }
    const int32_t dx = p.x - e.DragOrigin.x;
    const int32_t dy = p.y - e.DragOrigin.y;
    if (!e.DragMoved && dx < DragThreshold && dx > -DragThreshold && dy < DragThreshold && dy > -DragThreshold)
        return;
    e.Left += dx;
    e.Top += dy;
    e.DragOrigin = p;
    MoveWindow(e.EngineWindow, e.Left, e.Top, e.Width, e.Height, TRUE);
    e.DragMoved = true;
}

void EndDrag(TfrmMain& e) {
    if (e.DragTimer != 0) KillTimer(e.EngineWindow, DragTimerId);
    e.DragTimer = 0;
    e.Dragging = false;
}

void BringToFront(TfrmMain& e) {
    if (e.EngineWindow) SendMessageA(e.EngineWindow, WM_NCACTIVATE, TRUE, 0);
    if (e.DisableClickForeground.Value || !e.ProjectorWindow || !e.EngineWindow) return;
    // Topmost and back lifts the window above every other ordinary window
    // without leaving it topmost.
    SetWindowPos(e.EngineWindow, HWND_TOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | (e.Interaction.Value ? SWP_NOACTIVATE : 0));
    if (!e.AlwaysOnTop.Value)
        SetWindowPos(e.EngineWindow, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SendMessageA(e.EngineWindow, WM_NCACTIVATE, TRUE, 0);
    if (!e.Interaction.Value) SetForegroundWindow(e.EngineWindow);
}

bool FreezeClick(TfrmMain& e, WINDOWPOS& position) {
    if (!e.DisableClickForeground.Value || !e.Showing) return false;
    position.flags |= SWP_NOZORDER | SWP_NOACTIVATE;
    return true;
}
