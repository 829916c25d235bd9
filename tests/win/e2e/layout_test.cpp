// The four layout modes, seen from outside while the movie plays: the
// engine window's style and rectangle, and the projector window taken in as
// its child and filling its client area.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/win/e2e/MovieSupport.h"

namespace {

using e2e::Movie;
using e2e::WindowShape;

struct LayoutCase {
    const char* Name;
    std::string Settings;  // added to the plain settings
    std::vector<std::pair<std::string, std::string>> ProjectorEnvironment;
    std::function<void(HWND engine, const WindowShape& shape)> Check;
};

int ScreenW() { return GetSystemMetrics(SM_CXSCREEN); }
int ScreenH() { return GetSystemMetrics(SM_CYSCREEN); }
int W(const RECT& r) { return r.right - r.left; }
int H(const RECT& r) { return r.bottom - r.top; }

// The stand-in projector's movie is 400 x 300 unless told otherwise.
constexpr int MovieW = DemoProjector::DefaultMovieWidth;
constexpr int MovieH = DemoProjector::DefaultMovieHeight;

void ExpectRect(const RECT& r, int left, int top, int width, int height) {
    EXPECT_EQ(r.left, left);
    EXPECT_EQ(r.top, top);
    EXPECT_EQ(W(r), width);
    EXPECT_EQ(H(r), height);
}

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.Name; }

const LayoutCase Cases[] = {
    {"FullScreen", "FullScreen=1\r\nCustomSize=0\r\n", {},
     [](HWND, const WindowShape& s) {
         ExpectRect(s.Rect, 0, 0, ScreenW(), ScreenH());
         EXPECT_EQ(s.Style & (WS_CAPTION | WS_THICKFRAME | WS_BORDER), 0);
         EXPECT_NE(s.Style & WS_POPUP, 0);
     }},
    {"Maximised", "FullScreen=1\r\nCustomSize=1\r\nWidth=500\r\nHeight=400\r\n", {},
     [](HWND engine, const WindowShape& s) {
         EXPECT_TRUE(IsZoomed(engine));
         EXPECT_EQ(s.Style & WS_CAPTION, WS_CAPTION);
         // A maximised window covers the screen with its client area and caption.
         EXPECT_GE(W(s.Rect), ScreenW());
     }},
    {"CustomCentred", "CustomSize=1\r\nWidth=640\r\nHeight=480\r\nAlignmentH=2\r\nAlignmentV=2\r\n", {},
     [](HWND, const WindowShape& s) {
         ExpectRect(s.Rect, (ScreenW() - 640) / 2, (ScreenH() - 480) / 2, 640, 480);
         EXPECT_EQ(s.Style & WS_CAPTION, WS_CAPTION);
         EXPECT_NE(s.Style & WS_THICKFRAME, 0);
     }},
    {"CustomRightTop", "CustomSize=1\r\nWidth=640\r\nHeight=480\r\nAlignmentH=3\r\nAlignmentV=1\r\n", {},
     [](HWND, const WindowShape& s) { ExpectRect(s.Rect, ScreenW() - 640, 0, 640, 480); }},
    {"CustomKeptPosition",
     "CustomSize=1\r\nLeft=30\r\nTop=40\r\nWidth=500\r\nHeight=300\r\nAlignmentH=0\r\nAlignmentV=0\r\n"
     "NoTitle=1\r\nAllowResize=0\r\n",
     {},
     [](HWND, const WindowShape& s) {
         ExpectRect(s.Rect, 30, 40, 500, 300);
         EXPECT_EQ(s.Style & (WS_CAPTION | WS_THICKFRAME), WS_BORDER);
     }},
    // Natural size: the engine window's client area is the movie's own size,
    // whichever frame the projector window had.
    {"NaturalSizable", "", {},
     [](HWND, const WindowShape& s) {
         EXPECT_EQ(s.Client.right, MovieW);
         EXPECT_EQ(s.Client.bottom, MovieH);
         EXPECT_EQ(s.Rect.left, (ScreenW() - W(s.Rect)) / 2);
         EXPECT_EQ(s.Rect.top, (ScreenH() - H(s.Rect)) / 2);
         EXPECT_NE(s.Style & WS_THICKFRAME, 0);
     }},
    {"NaturalFixedFrame", "AllowResize=0\r\nAlignmentH=1\r\nAlignmentV=3\r\n",
     {{DemoProjector::NoFrameVariable, "1"}},
     [](HWND, const WindowShape& s) {
         EXPECT_EQ(s.Client.right, MovieW);
         EXPECT_EQ(s.Client.bottom, MovieH);
         EXPECT_EQ(s.Rect.left, 0);
         EXPECT_EQ(s.Rect.bottom, ScreenH());
         EXPECT_EQ(s.Style & WS_THICKFRAME, 0);
     }},
    {"NaturalBare", "NoTitle=1\r\nNoBorder=1\r\n", {{DemoProjector::NoFrameVariable, "1"}},
     [](HWND, const WindowShape& s) {
         EXPECT_EQ(W(s.Rect), MovieW);
         EXPECT_EQ(H(s.Rect), MovieH);
         EXPECT_EQ(s.Style & (WS_CAPTION | WS_THICKFRAME | WS_BORDER), 0);
     }},
};

class LayoutMode : public testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutMode, EngineWindowHoldsTheProjector) {
    const LayoutCase& c = GetParam();
    Movie movie(std::string("layout-") + c.Name, std::string(e2e::PlainSettings) + c.Settings);
    ASSERT_TRUE(movie.Packed());
    ASSERT_TRUE(movie.Start(c.ProjectorEnvironment));
    ASSERT_TRUE(movie.WaitPlaying()) << movie.Log();

    HWND engine = movie.EngineWindow();
    HWND projector = movie.ProjectorWindow();
    ASSERT_NE(projector, nullptr);
    EXPECT_TRUE(IsWindowVisible(engine));
    EXPECT_EQ(GetAncestor(projector, GA_PARENT), engine);
    const WindowShape shape = e2e::ShapeOf(engine);
    c.Check(engine, shape);

    // The projector fills the engine window's client area.
    RECT client = shape.Client;
    MapWindowPoints(engine, nullptr, reinterpret_cast<POINT*>(&client), 2);
    RECT movieRect{};
    GetWindowRect(projector, &movieRect);
    EXPECT_EQ(movieRect.left, client.left);
    EXPECT_EQ(movieRect.top, client.top);
    EXPECT_EQ(movieRect.right, client.right);
    EXPECT_EQ(movieRect.bottom, client.bottom);
    // A sizable projector window was asked for its full-screen view.
    const bool sizable = c.ProjectorEnvironment.empty();
    EXPECT_EQ(movie.LogHas("fullscreen 1"), sizable) << movie.Log();

    PostMessageA(engine, WM_CLOSE, 0, 0);
    EXPECT_TRUE(movie.EndsCleanly());
}

INSTANTIATE_TEST_SUITE_P(Modes, LayoutMode, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.Name); });

// A resize of the engine window reaches the projector window, and with the
// aspect ratio kept a drag of the right edge sets the height.
TEST(Layout, ResizeFollowsAndKeepsTheAspectRatio) {
    Movie movie("layout-resize",
                std::string(e2e::PlainSettings) + "CustomSize=1\r\nWidth=640\r\nHeight=480\r\nMaintainRatio=1\r\n");
    ASSERT_TRUE(movie.Packed());
    ASSERT_TRUE(movie.Start());
    ASSERT_TRUE(movie.WaitPlaying()) << movie.Log();
    HWND engine = movie.EngineWindow();
    HWND projector = movie.ProjectorWindow();

    // The proposed rectangle of a drag of the right edge to 800 pixels.
    RECT proposed{100, 50, 900, 530};
    SendMessageA(engine, WM_SIZING, WMSZ_RIGHT, reinterpret_cast<LPARAM>(&proposed));
    EXPECT_EQ(proposed.bottom - proposed.top, 600);

    SetWindowPos(engine, nullptr, 10, 20, 720, 540, SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client{};
    GetClientRect(engine, &client);
    EXPECT_TRUE(e2e::WaitUntil(
        [&] {
            RECT w{};
            GetWindowRect(projector, &w);
            return w.right - w.left == client.right && w.bottom - w.top == client.bottom;
        },
        3000));

    PostMessageA(engine, WM_CLOSE, 0, 0);
    EXPECT_TRUE(movie.EndsCleanly());
}

}  // namespace
