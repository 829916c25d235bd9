// The projector window inside the engine window: the engine window's
// geometry as the user moves, resizes and drags it, the bring-to-front
// reaction to a click on the movie and the click freeze. Capture
// (MatchProjectorWindow), LayOutProjector and CloseRequestFilter are members
// of TfrmMain (engine/Main.h); the handlers below serve the engine window
// procedure.
#pragma once

#include <windows.h>

#include <cstdint>

class TfrmMain;

// The projector's full-screen command when its menu has no recognised item.
constexpr uint32_t DefaultFullScreenCommand = 20048;
// The drag timer: its id, its period in ms, and how far the cursor must move
// along one axis before a drag moves the window.
constexpr UINT_PTR DragTimerId = 1231;
constexpr UINT DragTimerPeriod = 11;
constexpr int32_t DragThreshold = 8;

// WM_MOVE: Left, Top, Width, Height from the engine window's rectangle.
void TrackPosition(TfrmMain& engine);
// WM_SIZE with the new client size: the same, and ClientWidth, ClientHeight
// (from the window, or from the message while the window is being created)
// and ClientSizeChanged.
void TrackSize(TfrmMain& engine, int32_t clientWidth, int32_t clientHeight);
// WM_SIZING with MaintainRatio: keeps the proposed rectangle in the
// proportion WindowWidth : WindowHeight, by the dragged edge.
void KeepAspectRatio(TfrmMain& engine, WPARAM edge, RECT& proposed);
// BeginDragMessage with the mouse message the hook library saw.
void BeginDrag(TfrmMain& engine, WPARAM mouseMessage);
// WM_TIMER: one drag step when the timer is the drag timer and a drag runs.
void DragTick(TfrmMain& engine, UINT_PTR timerId);
// EndDragMessage and WM_CANCELMODE.
void EndDrag(TfrmMain& engine);
// BringToFrontMessage: a click on the movie.
void BringToFront(TfrmMain& engine);
// WM_WINDOWPOSCHANGING: once the movie shows with DisableClickForeground on,
// no position change may alter the z-order or activate the window. True when
// the freeze applied (the message is then handled with result 0).
bool FreezeClick(TfrmMain& engine, WINDOWPOS& position);
