#include <gtest/gtest.h>

#include <cstdint>

#include "engine/LayoutMath.h"

using namespace layout;

TEST(LayoutMath, AlignmentCodes) {
    struct Case { int32_t code, position, desktop, origin, extent, expected; };
    const Case cases[] = {
        {0, 37, 1024, 0, 640, 37},     // keeps the setting
        {1, 37, 1024, 0, 640, 0},
        {2, 37, 1024, 0, 640, 192},    // centred
        {2, 37, 1024, 0, 1200, -88},   // wider than the screen: not kept on screen
        {2, 37, 1024, 0, 641, 191},    // odd remainder truncates
        {2, 37, 1024, 0, 1025, 0},     // -1 / 2 truncates toward zero
        {2, 37, 768, 0, 480, 144},
        {3, 37, 1024, 0, 640, 384},
        {3, 37, 1024, 0, 1200, -176},
        {4, 37, 1024, 0, 640, 37},     // unknown codes keep the position
        {-1, 37, 1024, 0, 640, 37},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AlignedPosition(c.code, c.position, c.desktop, c.origin, c.extent), c.expected)
            << "code " << c.code << " extent " << c.extent;
}

namespace {
FrameMetrics Metrics() {
    FrameMetrics m;
    m.MenuHeight = 19;
    m.CaptionHeight = 23;
    m.FrameWidth = 4;
    m.FrameHeight = 4;
    m.DlgFrameWidth = 3;
    m.DlgFrameHeight = 3;
    return m;
}
}  // namespace

TEST(LayoutMath, NaturalSize) {
    struct Case {
        const char* name;
        Rect projector;
        bool thick;
        NaturalSizeOptions options;
        Placement expected;
    };
    const Placement current{11, 22, 0, 0};
    const Case cases[] = {
        // A sizable projector window: its menu bar goes; title and frame as configured.
        {"thick, title, fixed frame", {100, 50, 748, 546}, true, {2, 2, false, false, false, 1024, 768},
         {100, 50, 648 - 2, 496 - 19 - 2}},
        {"thick, title, sizable", {100, 50, 748, 546}, true, {2, 2, false, false, true, 1024, 768},
         {100, 50, 648, 496 - 19}},
        {"thick, no title", {100, 50, 748, 546}, true, {2, 2, true, false, true, 1024, 768},
         {100, 50, 648, 496 - 19 - 23}},
        {"thick, no border", {100, 50, 748, 546}, true, {2, 2, false, true, false, 1024, 768},
         {100, 50, 648 - 8, 496 - 19 - 8}},
        {"thick, larger than the screen: not clamped", {0, 0, 2000, 1500}, true, {2, 2, false, false, true, 1024, 768},
         {0, 0, 2000, 1481}},
        // A fixed projector window: the engine's frame and caption are added, then clamped.
        {"fixed, title, dialog frame", {5, 6, 645, 486}, false, {2, 2, false, false, false, 1024, 768},
         {5, 6, 646, 480 + 23 + 6}},
        {"fixed, title, sizing frame", {5, 6, 645, 486}, false, {2, 2, false, false, true, 1024, 768},
         {5, 6, 648, 480 + 23 + 8}},
        {"fixed, bare", {5, 6, 645, 486}, false, {2, 2, true, true, false, 1024, 768}, {5, 6, 640, 480}},
        {"fixed, 2000 wide on 1024", {0, 0, 2000, 300}, false, {2, 2, true, true, false, 1024, 768},
         {0, 0, 1024, 300}},
        {"fixed, too tall", {0, 0, 300, 2000}, false, {2, 2, false, false, false, 1024, 768}, {0, 0, 306, 768}},
        // Alignment 0 keeps the configured position; any other code takes the projector's.
        {"alignment 0 keeps Left and Top", {100, 50, 740, 530}, false, {0, 0, true, true, false, 1024, 768},
         {11, 22, 640, 480}},
        {"alignment 4 takes the projector's edges", {100, 50, 740, 530}, false, {4, 0, true, true, false, 1024, 768},
         {100, 22, 640, 480}},
    };
    for (const Case& c : cases) {
        Placement p = NaturalSize(c.projector, c.thick, c.options, Metrics(), current);
        EXPECT_EQ(p.Left, c.expected.Left) << c.name;
        EXPECT_EQ(p.Top, c.expected.Top) << c.name;
        EXPECT_EQ(p.Width, c.expected.Width) << c.name;
        EXPECT_EQ(p.Height, c.expected.Height) << c.name;
    }
}

TEST(LayoutMath, KeepAspect) {
    // Tracked window 100,100 640x480; ratio 640:480.
    const Placement tracked{100, 100, 640, 480};
    struct Case {
        const char* name;
        int32_t edge;
        Rect proposed;
        Point cursor;
        Rect expected;
    };
    const Case cases[] = {
        {"right edge to 800 wide", EdgeRight, {100, 100, 900, 580}, {900, 300}, {100, 100, 900, 700}},
        {"left edge", EdgeLeft, {20, 100, 740, 580}, {20, 300}, {20, 100, 740, 640}},
        {"bottom edge", EdgeBottom, {100, 100, 740, 700}, {400, 700}, {100, 100, 900, 700}},
        {"top edge", EdgeTop, {100, 40, 740, 580}, {400, 40}, {100, 40, 820, 580}},
        // Corners: the cursor's distance to the tracked corner picks the axis.
        {"bottom-right, mostly down", EdgeBottomRight, {100, 100, 750, 700}, {750, 700},
         {100, 100, 750, 588}},  // dx 10 < dy 120: height from width
        {"bottom-right, mostly right", EdgeBottomRight, {100, 100, 900, 600}, {900, 600},
         {100, 100, 767, 600}},  // dx 160 >= dy 20: width from height
        {"bottom-right, tie derives the width", EdgeBottomRight, {100, 100, 790, 630}, {790, 630},
         {100, 100, 807, 630}},
        {"top-left, mostly up", EdgeTopLeft, {95, 0, 740, 580}, {95, 0}, {95, 96, 740, 580}},
        {"top-left, mostly left", EdgeTopLeft, {0, 95, 740, 580}, {0, 95}, {93, 95, 740, 580}},
        {"top-right, mostly up", EdgeTopRight, {100, 0, 745, 580}, {745, 0}, {100, 96, 745, 580}},
        {"bottom-left, mostly left", EdgeBottomLeft, {0, 100, 740, 590}, {0, 590}, {87, 100, 740, 590}},
        {"other edge: unchanged", 9, {1, 2, 3, 4}, {0, 0}, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        Rect r = c.proposed;
        KeepAspect(c.edge, r, c.cursor, tracked, 640, 480);
        EXPECT_EQ(r.Left, c.expected.Left) << c.name;
        EXPECT_EQ(r.Top, c.expected.Top) << c.name;
        EXPECT_EQ(r.Right, c.expected.Right) << c.name;
        EXPECT_EQ(r.Bottom, c.expected.Bottom) << c.name;
    }
}

TEST(LayoutMath, KeepAspectSkipsAZeroRatio) {
    const Placement tracked{0, 0, 0, 0};
    for (int32_t edge = EdgeLeft; edge <= EdgeBottomRight; ++edge) {
        Rect r{10, 20, 330, 260};
        EXPECT_FALSE(KeepAspect(edge, r, {330, 260}, tracked, 0, 480)) << edge;
        EXPECT_FALSE(KeepAspect(edge, r, {330, 260}, tracked, 640, 0)) << edge;
        EXPECT_EQ(r.Left, 10);
        EXPECT_EQ(r.Top, 20);
        EXPECT_EQ(r.Right, 330);
        EXPECT_EQ(r.Bottom, 260);
    }
}
