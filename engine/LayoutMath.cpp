#include "engine/LayoutMath.h"

#include <algorithm>
#include <cstdlib>

#include "base/Text.h"

namespace layout {

int32_t AlignedPosition(int32_t code, int32_t position, int32_t desktopExtent, int32_t areaOrigin,
                        int32_t extent) {
    switch (code) {
    case 1: return 0;
    case 2: return static_cast<int32_t>((static_cast<int64_t>(desktopExtent) + areaOrigin - extent) / 2);
    case 3: return desktopExtent - extent;
    default: return position;  // 0 and unknown codes keep the position
    }
}

Placement NaturalSize(const Rect& projector, bool thickFrame, const NaturalSizeOptions& o, const FrameMetrics& m,
                      const Placement& current) {
    Placement p = current;
    if (o.AlignmentH != 0) p.Left = projector.Left;
    if (o.AlignmentV != 0) p.Top = projector.Top;
    p.Width = projector.Right - projector.Left;
    p.Height = projector.Bottom - projector.Top;
    if (thickFrame) {
        // The projector's own sizable window: take away its menu bar, and
        // the parts of its frame that the engine window will not have.
        p.Height -= m.MenuHeight;
        if (o.NoTitle) p.Height -= m.CaptionHeight;
        if (o.NoBorder) {
            p.Width -= 2 * m.FrameWidth;
            p.Height -= 2 * m.FrameHeight;
        } else if (!o.AllowResize) {
            p.Width -= 2 * (m.FrameWidth - m.DlgFrameWidth);
            p.Height -= 2 * (m.FrameHeight - m.DlgFrameHeight);
        }
    } else {
        // A fixed window: add the engine window's caption and frame.
        if (!o.NoTitle) p.Height += m.CaptionHeight;
        if (!o.NoBorder) {
            if (o.AllowResize) {
                p.Width += 2 * m.FrameWidth;
                p.Height += 2 * m.FrameHeight;
            } else {
                p.Width += 2 * m.DlgFrameWidth;
                p.Height += 2 * m.DlgFrameHeight;
            }
        }
        p.Width = std::min(p.Width, o.AreaWidth);
        p.Height = std::min(p.Height, o.AreaHeight);
    }
    return p;
}

bool KeepAspect(int32_t edge, Rect& r, Point cursor, const Placement& t, int32_t ratioWidth, int32_t ratioHeight) {
    // MulDiv by zero gives -1, which would fold the window; keep the
    // proposal instead.
    if (ratioWidth == 0 || ratioHeight == 0) return false;
    const Rect before = r;
    auto derivedHeight = [&] { return MulDivRound(ratioHeight, r.Right - r.Left, ratioWidth); };
    auto derivedWidth = [&] { return MulDivRound(ratioWidth, r.Bottom - r.Top, ratioHeight); };
    auto heightFollowsWidth = [&](int32_t cornerX, int32_t cornerY) {
        int64_t dx = std::llabs(static_cast<int64_t>(cursor.X) - cornerX);
        int64_t dy = std::llabs(static_cast<int64_t>(cornerY) - cursor.Y);
        return dx < dy;  // true: the height follows the width
    };
    const int32_t right = t.Left + t.Width;
    const int32_t bottom = t.Top + t.Height;
    switch (edge) {
    case EdgeLeft:
    case EdgeRight:
        r.Bottom = r.Top + derivedHeight();
        break;
    case EdgeTop:
    case EdgeBottom:
        r.Right = r.Left + derivedWidth();
        break;
    case EdgeTopLeft:
        if (heightFollowsWidth(t.Left, t.Top)) r.Top = r.Bottom - derivedHeight();
        else r.Left = r.Right - derivedWidth();
        break;
    case EdgeTopRight:
        if (heightFollowsWidth(right, t.Top)) r.Top = r.Bottom - derivedHeight();
        else r.Right = r.Left + derivedWidth();
        break;
    case EdgeBottomLeft:
        if (heightFollowsWidth(t.Left, bottom)) r.Bottom = r.Top + derivedHeight();
        else r.Left = r.Right - derivedWidth();
        break;
    case EdgeBottomRight:
        if (heightFollowsWidth(right, bottom)) r.Bottom = r.Top + derivedHeight();
        else r.Right = r.Left + derivedWidth();
        break;
    default:
        break;
    }
    return r.Left != before.Left || r.Top != before.Top || r.Right != before.Right || r.Bottom != before.Bottom;
}

}  // namespace layout
