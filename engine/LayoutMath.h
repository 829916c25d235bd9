// The arithmetic of the engine window's layout, free of any window system:
// alignment on the screen, the natural size taken from the projector's own
// window, and the aspect-keeping resize. Integers are 32-bit signed screen
// pixels, as the window system gives them.
#pragma once

#include <cstdint>

namespace layout {

// One axis of the alignment codes: 0 keeps position, 1 is the screen edge,
// 2 centres the extent on the desktop (from origin), 3 puts it against the
// far edge; any other code keeps position.
int32_t AlignedPosition(int32_t code, int32_t position, int32_t desktopExtent, int32_t areaOrigin,
                        int32_t extent);

struct Rect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

struct Point {
    int32_t X = 0, Y = 0;
};

// The outer rectangle of the engine window as position and size.
struct Placement {
    int32_t Left = 0, Top = 0, Width = 0, Height = 0;
};

// The system metrics that decide how big a frame, caption or menu bar is.
struct FrameMetrics {
    int32_t MenuHeight = 0;      // SM_CYMENU
    int32_t CaptionHeight = 0;   // SM_CYCAPTION
    int32_t FrameWidth = 0;      // SM_CXFRAME
    int32_t FrameHeight = 0;     // SM_CYFRAME
    int32_t DlgFrameWidth = 0;   // SM_CXDLGFRAME
    int32_t DlgFrameHeight = 0;  // SM_CYDLGFRAME
};

// What the natural size depends on besides the projector window itself.
struct NaturalSizeOptions {
    int32_t AlignmentH = 0;
    int32_t AlignmentV = 0;
    bool NoTitle = false;
    bool NoBorder = false;
    bool AllowResize = false;
    int32_t AreaWidth = 0;
    int32_t AreaHeight = 0;
};

// The engine window's rectangle that shows the projector window, whose
// outer rectangle is projector, at its own size. A sizable projector window
// (thick frame) carries a menu bar and a frame that the engine window
// replaces by its own; a fixed one is enlarged by the engine's frame and
// caption and kept within the work area. Left and Top come from the
// projector window unless their alignment code is 0 (then current's stay).
Placement NaturalSize(const Rect& projector, bool thickFrame, const NaturalSizeOptions& options,
                      const FrameMetrics& metrics, const Placement& current);

// The sizing edges of WM_SIZING (WMSZ_LEFT .. WMSZ_BOTTOMRIGHT).
enum SizingEdge : int32_t {
    EdgeLeft = 1, EdgeRight = 2, EdgeTop = 3, EdgeTopLeft = 4,
    EdgeTopRight = 5, EdgeBottom = 6, EdgeBottomLeft = 7, EdgeBottomRight = 8,
};

// Keeps the proposed rectangle in the proportion ratioWidth : ratioHeight
// while the user drags edge: a side edge fixes the other axis from the
// dragged one. At a corner, the height follows the width when the cursor
// lies nearer to the tracked rectangle's corner horizontally than
// vertically; otherwise (a tie too) the width follows the height. A zero
// ratio leaves the rectangle as proposed. Returns whether it changed.
bool KeepAspect(int32_t edge, Rect& proposed, Point cursor, const Placement& tracked, int32_t ratioWidth,
                int32_t ratioHeight);

}  // namespace layout
