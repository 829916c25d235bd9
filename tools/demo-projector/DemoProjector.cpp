// The stand-in projector: plays a small animated picture in a window of class
// "ShockwaveFlash" with the menu the engine looks for, switches to a full view
// on its full-screen command and ends on WM_CLOSE. For the tests it can write
// every event it sees to a log file (see DemoProjector.h).
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/demo-projector/DemoProjector.h"

using namespace DemoProjector;

namespace {

// Environment variables steer this program, and every step it takes can leave a line in the log.
// WinMain settles the log path, starts the sound threads, then either creates the window or runs
// with a bare thread timer, and pumps messages until WM_QUIT. MovieProc receives the window's
// messages: a timer advances the frame counter in TheMovie and invalidates the window, and Paint
// draws that frame. Closing runs through WM_CLOSE, an optional delay, WM_DESTROY and
// PostQuitMessage. TheMovie belongs to the window's thread alone, while LogPath is also read by
// the sound threads and so must not change once they run.
constexpr UINT_PTR FrameTimer = 1;
constexpr UINT FramePeriod = 40;
constexpr UINT_PTR LifetimeTimer = 2;
constexpr UINT_PTR CloseTimer = 3;
constexpr int Bands = 12;

// Empty means that logging is off. WinMain fills it before the first thread starts, which is why
// Log can read it without a lock.
char LogPath[MAX_PATH];

struct Movie {
    HWND window = nullptr;
    unsigned frame = 0;
    bool fullScreen = false;
    // The normal view, kept while the full view is shown.
    LONG normalStyle = 0;
    // Not null only while the full view is shown. In that time this program owns the menu, because
    // no window holds it.
    HMENU normalMenu = nullptr;
    // In screen coordinates for a top-level window, and in the parent's client coordinates once
    // there is a parent, as SetWindowPos expects them.
    RECT normalRect = {};
};

Movie TheMovie;

void Log(const char* format, ...)
{
    if (LogPath[0] == '\0')
        return;
    char line[1200];
    va_list args;
    va_start(args, format);
    // vsnprintf returns the length the whole text would have had, not what it stored, so a long
    // command line can give a number beyond the buffer.
    int length = vsnprintf(line, sizeof line - 1, format, args);
    va_end(args);
    if (length < 0)
        return;
    // The cut leaves room for the line break: with 1200 bytes, length is at most 1198, the break
    // goes to index 1198 and 1199 bytes are written. The break replaces the terminating null,
    // which WriteFile does not need as it is given a count.
    if (length > static_cast<int>(sizeof line) - 2)
        length = sizeof line - 2;
    line[length++] = '\n';
    // One write per line on a handle opened for appending, so that lines of
    // a log shared with other processes never interleave.
    const HANDLE file = CreateFileA(LogPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, line, static_cast<DWORD>(length), &written, nullptr);
    CloseHandle(file);
}

bool VariableIsOne(const char* name)
{
    char value[8];
    // On success the length excludes the null; for a value too long for the buffer it is the size
    // needed, here at least 9. Only the exact text "1" therefore passes, while "01", "true" and an
    // unset variable count as no.
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    return length == 1 && value[0] == '1';
}

unsigned VariableNumber(const char* name, unsigned fallback)
{
    char value[32];
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    // Zero stands for an unset or empty variable. A length of at least the buffer's size means
    // that the value did not fit and the buffer must not be read.
    if (length == 0 || length >= sizeof value)
        return fallback;
    char* end = nullptr;
    const unsigned long number = strtoul(value, &end, 10);
    // The whole text must be a number: "250" gives 250, while "250ms" stops at the "m" and gives
    // the fallback.
    return (end != value && *end == '\0') ? static_cast<unsigned>(number) : fallback;
}

void MovieSize(int& width, int& height)
{
    width = DefaultMovieWidth;
    height = DefaultMovieHeight;
    char value[32];
    const DWORD length = GetEnvironmentVariableA(SizeVariable, value, sizeof value);
    int w = 0, h = 0;
    // Width and height are taken together or not at all: "640x480" sets both, whereas "640x"
    // matches one number only and "0x480" fails the range test, so both defaults stay.
    if (length != 0 && length < sizeof value && sscanf(value, "%dx%d", &w, &h) == 2 && w > 0 && h > 0) {
        width = w;
        height = h;
    }
}

void LogStart()
{
    Log("start %s", GetCommandLineA());
    char dir[MAX_PATH];
    const DWORD length = GetCurrentDirectoryA(sizeof dir, dir);
    Log("cwd %s", (length != 0 && length < sizeof dir) ? dir : "");
    static const char* const names[] = {"TumbletEngine_ID", "TumbletEngine_WH", "TumbletLocalDir_Engine"};
    for (const char* name : names) {
        char value[MAX_PATH];
        const DWORD valueLength = GetEnvironmentVariableA(name, value, sizeof value);
        // A variable that is unset, empty or too long for the buffer leaves no line, unlike the
        // current directory, whose line is written even when its value is empty.
        if (valueLength != 0 && valueLength < sizeof value)
            Log("env %s=%s", name, value);
    }
}

// Registered messages are logged by name, other custom messages by number.
bool LogCustomMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    // This is the range RegisterWindowMessage hands out. Such names live in the same table as
    // registered clipboard formats, so the clipboard call can turn the number back into its name.
    // If it finds none, the message is logged by number below.
    if (message >= 0xC000 && message <= 0xFFFF) {
        char name[256];
        if (GetClipboardFormatNameA(message, name, sizeof name) > 0) {
            Log("message %s %lld %lld", name, static_cast<long long>(wParam), static_cast<long long>(lParam));
            return true;
        }
    }
    if (message >= WM_USER) {
        Log("message %u %lld %lld", message, static_cast<long long>(wParam), static_cast<long long>(lParam));
        return true;
    }
    return false;
}

COLORREF HueColour(int hue, int light)
{
    // A plain six-sector hue wheel at full saturation, scaled by `light`/255.
    hue %= 360;
    const int sector = hue / 60;
    // The position within the sector, stretched from 0..59 to 0..250. For hue 90 the sector is 1
    // and rise is 127, giving red 128, green 255 and blue 0; with light 200 that becomes 100, 200,
    // 0.
    const int rise = (hue % 60) * 255 / 60;
    int r = 0, g = 0, b = 0;
    switch (sector) {
    case 0: r = 255; g = rise; break;
    case 1: r = 255 - rise; g = 255; break;
    case 2: g = 255; b = rise; break;
    case 3: g = 255 - rise; b = 255; break;
    case 4: r = rise; b = 255; break;
    default: r = 255; b = 255 - rise; break;
    }
    return RGB(r * light / 255, g * light / 255, b * light / 255);
}

void FillWith(HDC dc, const RECT& rect, COLORREF colour)
{
    const HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

void DrawFrame(HDC dc, int width, int height, unsigned frame)
{
    for (int i = 0; i < Bands; ++i) {
        // Each band's right edge is computed exactly as the next one's left edge, so rounding
        // leaves no gap. At width 400 the edges run 0, 33, 66 and so on, and the last one is
        // exactly 400.
        const RECT band = {i * width / Bands, 0, (i + 1) * width / Bands, height};
        // Twelve bands 30 degrees apart go once round the hue wheel. Each frame shifts them by 6
        // degrees, so the colours repeat after 60 frames.
        FillWith(dc, band, HueColour(static_cast<int>(i * 30 + frame * 6), 200));
    }

    // A ball that bounces between the edges.
    const int radius = (width < height ? width : height) / 8 + 4;
    // The distance the ball's centre can travel. The lower limit of 1 keeps the remainders below
    // from dividing by zero in a very small window.
    const int spanX = width > 2 * radius ? width - 2 * radius : 1;
    const int spanY = height > 2 * radius ? height - 2 * radius : 1;
    const int stepX = static_cast<int>((frame * 7) % (2 * spanX));
    const int stepY = static_cast<int>((frame * 5) % (2 * spanY));
    // The step runs over twice the span and its second half is folded back, which makes the ball
    // return. At 400 by 300 the radius is 41 and spanX is 318; frame 50 gives step 350, folded to
    // 286, so x is 327.
    const int x = radius + (stepX < spanX ? stepX : 2 * spanX - stepX);
    const int y = radius + (stepY < spanY ? stepY : 2 * spanY - stepY);
    const HBRUSH ball = CreateSolidBrush(HueColour(static_cast<int>(frame * 6 + 180), 255));
    const HGDIOBJ oldBrush = SelectObject(dc, ball);
    const HGDIOBJ oldPen = SelectObject(dc, GetStockObject(WHITE_PEN));
    Ellipse(dc, x - radius, y - radius, x + radius, y + radius);
    // The old pen and brush go back first, since a brush must not be deleted while it is selected
    // into a device context.
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(ball);

    const HFONT font = CreateFontA(-(height / 7 + 8), 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, ANSI_CHARSET,
                                   OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                   DEFAULT_PITCH | FF_SWISS, "Arial");
    const HGDIOBJ oldFont = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    RECT text = {0, 0, width, height};
    SetTextColor(dc, RGB(0, 0, 0));
    // The title is drawn twice, first in black and moved by 3 pixels as a shadow, then in white at
    // its proper place.
    OffsetRect(&text, 3, 3);
    DrawTextA(dc, WindowTitle, -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    OffsetRect(&text, -3, -3);
    SetTextColor(dc, RGB(255, 255, 255));
    DrawTextA(dc, WindowTitle, -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    SelectObject(dc, oldFont);
    DeleteObject(font);
}

void Paint(HWND window)
{
    PAINTSTRUCT ps;
    const HDC dc = BeginPaint(window, &ps);
    RECT client;
    GetClientRect(window, &client);
    const int width = client.right, height = client.bottom;
    // A minimized window has an empty client area, and there is nothing to draw then. BeginPaint
    // and EndPaint still run, as they mark the window as painted; without them WM_PAINT would keep
    // coming.
    if (width > 0 && height > 0) {
        // Drawn off screen first, so that the animation does not flicker.
        const HDC memory = CreateCompatibleDC(dc);
        // Made from the window's context, not the memory one: a fresh memory context holds a
        // monochrome bitmap, and a bitmap compatible with it would lose the colours.
        const HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
        const HGDIOBJ old = SelectObject(memory, bitmap);
        DrawFrame(memory, width, height, TheMovie.frame);
        BitBlt(dc, 0, 0, width, height, memory, 0, 0, SRCCOPY);
        SelectObject(memory, old);
        DeleteObject(bitmap);
        DeleteDC(memory);
    }
    EndPaint(window, &ps);
}

// The full view has no caption, frame or menu and fills the window's parent:
// the screen, or the engine window's client area once the engine has taken
// the projector window in.
void SetFullScreen(HWND window, bool on)
{
    // A repeated request must stop here, or the full view's style, missing menu and size would be
    // saved over the normal ones.
    if (on == TheMovie.fullScreen)
        return;
    // For a top-level window GA_PARENT gives the desktop window, so that case counts as having no
    // parent.
    const HWND parent = GetAncestor(window, GA_PARENT);
    const bool hasParent = parent != nullptr && parent != GetDesktopWindow();
    if (on) {
        // Style, menu and rectangle must all be read before the first change below, because each
        // change alters what these calls return.
        TheMovie.normalStyle = GetWindowLongA(window, GWL_STYLE);
        TheMovie.normalMenu = GetMenu(window);
        GetWindowRect(window, &TheMovie.normalRect);
        if (hasParent)
            MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&TheMovie.normalRect), 2);
        TheMovie.fullScreen = true;
        // SetMenu only detaches the menu and does not destroy it, so the saved handle can be put
        // back later.
        SetMenu(window, nullptr);
        SetWindowLongA(window, GWL_STYLE,
                       TheMovie.normalStyle & ~(WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
        RECT area = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        if (hasParent)
            GetClientRect(parent, &area);
        // SWP_FRAMECHANGED makes the system recompute the frame; without it the new style bits
        // would not take effect on the window's borders.
        SetWindowPos(window, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    } else {
        TheMovie.fullScreen = false;
        SetWindowLongA(window, GWL_STYLE, TheMovie.normalStyle);
        SetMenu(window, TheMovie.normalMenu);
        // The window owns the menu again. A handle left here would make WM_DESTROY destroy a menu
        // that is still attached.
        TheMovie.normalMenu = nullptr;
        const RECT& r = TheMovie.normalRect;
        SetWindowPos(window, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    }
    Log("fullscreen %d", on ? 1 : 0);
}

void LogButton(const char* button, const char* action)
{
    Log("mouse %s %s", button, action);
}

LRESULT CALLBACK MovieProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_TIMER:
        if (wParam == FrameTimer) {
            // The counter only advances here, so a repaint for another reason shows the same frame
            // again.
            ++TheMovie.frame;
            InvalidateRect(window, nullptr, FALSE);
        } else if (wParam == LifetimeTimer) {
            // A timer set with SetTimer repeats, so it is stopped to fire once. Posting WM_CLOSE,
            // instead of destroying the window here, keeps the close delay and the log line in
            // force.
            KillTimer(window, LifetimeTimer);
            PostMessageA(window, WM_CLOSE, 0, 0);
        } else if (wParam == CloseTimer) {
            KillTimer(window, CloseTimer);
            DestroyWindow(window);
        }
        return 0;
    case WM_ERASEBKGND:
        // Claims that the background is erased. Paint covers the whole client area anyway, and
        // erasing first would bring flicker.
        return 1;
    case WM_PAINT:
        Paint(window);
        return 0;
    case WM_COMMAND:
        // Menu choices and the Ctrl+F accelerator both arrive here with the command's id in the
        // low word.
        Log("command %u", static_cast<unsigned>(LOWORD(wParam)));
        if (LOWORD(wParam) == FullScreenCommand)
            SetFullScreen(window, !TheMovie.fullScreen);
        else if (LOWORD(wParam) == ExitCommand)
            PostMessageA(window, WM_CLOSE, 0, 0);
        return 0;
    case WM_SIZE:
        Log("size %d %d", LOWORD(lParam), HIWORD(lParam));
        break;
    case WM_MOVE:
        // The coordinates are signed 16-bit values. Left of or above the screen's origin they are
        // negative, and without the cast -8 would be logged as 65528.
        Log("move %d %d", static_cast<int>(static_cast<short>(LOWORD(lParam))),
            static_cast<int>(static_cast<short>(HIWORD(lParam))));
        break;
    case WM_ACTIVATE:
        Log("activate %d", LOWORD(wParam) != WA_INACTIVE ? 1 : 0);
        break;
    case WM_WINDOWPOSCHANGED: {
        const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
        if (pos->flags & SWP_SHOWWINDOW)
            Log("shown");
        if (pos->flags & SWP_HIDEWINDOW)
            Log("hidden");
        // The message must go on to DefWindowProcA, which sends WM_SIZE and WM_MOVE in response;
        // returning 0 here would silence those lines.
        break;
    }
    case WM_SHOWWINDOW:
        // ShowWindow reports here; SetWindowPos in WM_WINDOWPOSCHANGED.
        if (lParam == 0)
            Log(wParam ? "shown" : "hidden");
        break;
    case WM_KEYDOWN:
        Log("key %u", static_cast<unsigned>(wParam));
        break;
    case WM_CHAR:
        Log("char %u", static_cast<unsigned>(wParam));
        break;
    case WM_LBUTTONDOWN:
        LogButton("left", "down");
        // A click gives the movie the keyboard focus.
        SetFocus(window);
        return 0;
    case WM_LBUTTONUP: LogButton("left", "up"); return 0;
    case WM_LBUTTONDBLCLK: LogButton("left", "dblclk"); return 0;
    case WM_RBUTTONDOWN: LogButton("right", "down"); return 0;
    case WM_RBUTTONUP: LogButton("right", "up"); return 0;
    case WM_RBUTTONDBLCLK: LogButton("right", "dblclk"); return 0;
    case WM_MBUTTONDOWN: LogButton("middle", "down"); return 0;
    case WM_MBUTTONUP: LogButton("middle", "up"); return 0;
    case WM_MBUTTONDBLCLK: LogButton("middle", "dblclk"); return 0;
    case WM_CLOSE: {
        Log("close");
        const unsigned delay = VariableNumber(CloseDelayVariable, 0);
        if (delay == 0)
            DestroyWindow(window);
        else
            SetTimer(window, CloseTimer, delay, nullptr);  // a later request restarts the delay
        return 0;
    }
    case WM_DESTROY:
        // Reached from every way of closing. PostQuitMessage below then ends the loop in WinMain
        // with exit code 0.
        KillTimer(window, FrameTimer);
        // A menu taken off for the full view is not destroyed with the window.
        if (TheMovie.normalMenu != nullptr) {
            DestroyMenu(TheMovie.normalMenu);
            TheMovie.normalMenu = nullptr;
        }
        PostQuitMessage(0);
        return 0;
    default:
        if (LogCustomMessage(message, wParam, lParam))
            return 0;
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// Ownership passes upwards: the bar owns both pop-ups once they are appended, and the window owns
// the bar once it is created with it. The shortcut after the tab is only text; the accelerator
// table in WinMain makes the key work.
HMENU CreateMenuBar()
{
    const HMENU bar = CreateMenu();
    const HMENU file = CreatePopupMenu();
    const HMENU view = CreatePopupMenu();
    AppendMenuA(file, MF_STRING, ExitCommand, "E&xit");
    AppendMenuA(view, MF_STRING, FullScreenCommand, "Full &Screen\tCtrl+F");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(view), "&View");
    return bar;
}

// Logs the menu bar as the window holds it, read back item by item.
void LogMenu(HMENU bar)
{
    // A frameless window has no menu. The count for a null handle is -1, so the loop does not run
    // and nothing is logged.
    for (int i = 0; i < GetMenuItemCount(bar); ++i) {
        char top[100] = {};
        const HMENU sub = GetSubMenu(bar, i);
        GetMenuStringA(bar, i, top, sizeof top, MF_BYPOSITION);
        for (int j = 0; sub != nullptr && j < GetMenuItemCount(sub); ++j) {
            char item[100] = {};
            GetMenuStringA(sub, j, item, sizeof item, MF_BYPOSITION);
            Log("menu %s/%s=%u", top, item, GetMenuItemID(sub, j));
        }
    }
}

HWND CreateMovieWindow(HINSTANCE instance)
{
    WNDCLASSA wc = {};
    // Without this style Windows sends no double-click messages, and the "dblclk" lines would
    // never appear.
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = MovieProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.lpszClassName = WindowClass;
    if (!RegisterClassA(&wc))
        return nullptr;

    int width = 0, height = 0;
    MovieSize(width, height);
    const bool plain = VariableIsOne(NoFrameVariable);
    const DWORD style = plain ? WS_POPUP : WS_OVERLAPPEDWINDOW;
    const HMENU menu = plain ? nullptr : CreateMenuBar();
    RECT rect = {0, 0, width, height};
    // Grows the rectangle by the frame, caption and menu bar, so that the client area, not the
    // outer window, gets the requested size.
    AdjustWindowRect(&rect, style, menu != nullptr);
    // MovieProc already receives messages during this call, before WinMain has stored the handle
    // in TheMovie, which is why it works with its own window parameter.
    return CreateWindowExA(0, WindowClass, WindowTitle, style, 80, 60, rect.right - rect.left,
                           rect.bottom - rect.top, nullptr, menu, instance, nullptr);
}

// The sounds of TUMBLET_PROJECTOR_AUDIO, each on a thread of its own that
// starts at the first instruction.
struct Sound {
    FARPROC play;
    unsigned delay;
    unsigned endpoint;
};

DWORD WINAPI PlaySoundThread(void* parameter)
{
    // Copied and freed at once, so that the thread holds no heap memory during the sleep.
    const Sound sound = *static_cast<Sound*>(parameter);
    delete static_cast<Sound*>(parameter);
    Sleep(sound.delay);
    using Play = unsigned(WINAPI*)(unsigned, unsigned);
    // The cast must match the library function's signature and calling convention, because
    // GetProcAddress returns an untyped pointer.
    const unsigned serial = reinterpret_cast<Play>(sound.play)(sound.endpoint, SoundLatency);
    Log("sound %u %u", sound.endpoint, serial);
    return 0;
}

// Splits a value such as "lib.dll|0@1,500@2" into the library's name and its items: endpoint 1
// plays at once and endpoint 2 after 500 ms. WinMain calls this before the busy wait and the
// window, so neither holds the sounds up.
void StartSounds()
{
    char value[1024];
    const DWORD length = GetEnvironmentVariableA(AudioVariable, value, sizeof value);
    if (length == 0 || length >= sizeof value)
        return;
    char* bar = strchr(value, '|');
    if (bar == nullptr)
        return;
    *bar = '\0';
    // The library is deliberately not released at the end, since the threads call into it after
    // this function has returned.
    HMODULE library = LoadLibraryA(value);
    FARPROC play = library != nullptr ? GetProcAddress(library, "TumbletStandInPlay") : nullptr;
    if (play == nullptr) {
        Log("sound none");
        return;
    }
    for (char* item = strtok(bar + 1, ","); item != nullptr; item = strtok(nullptr, ",")) {
        unsigned delay = 0, endpoint = 0;
        // A malformed item is passed over and the remaining ones still play.
        if (sscanf(item, "%u@%u", &delay, &endpoint) != 2)
            continue;
        auto* sound = new Sound{play, delay, endpoint};
        // Once the thread exists it owns the sound, and closing the handle does not stop it. If it
        // could not be created, the sound is still owned here and is deleted.
        HANDLE thread = CreateThread(nullptr, 0, PlaySoundThread, sound, 0, nullptr);
        if (thread != nullptr)
            CloseHandle(thread);
        else
            delete sound;
    }
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show)
{
    // A path that does not fit is treated like an unset one, and logging stays off.
    const DWORD pathLength = GetEnvironmentVariableA(LogVariable, LogPath, sizeof LogPath);
    if (pathLength == 0 || pathLength >= sizeof LogPath)
        LogPath[0] = '\0';
    StartSounds();
    LogStart();
    // A projector that loads a large movie answers no input for a while.
    const unsigned busy = VariableNumber(BusyVariable, 0);
    if (busy != 0)
        Sleep(busy);

    HACCEL accelerators = nullptr;
    if (VariableIsOne(NoWindowVariable)) {
        // Without a window the timer belongs to the thread, and its WM_TIMER arrives with a null
        // window handle. The loop below catches it there.
        SetTimer(nullptr, 0, VariableNumber(LifetimeVariable, NoWindowLifetime), nullptr);
    } else {
        TheMovie.window = CreateMovieWindow(instance);
        if (TheMovie.window == nullptr) {
            Log("exit 1");
            return 1;
        }
        Log("window %llu", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(TheMovie.window)));
        LogMenu(GetMenu(TheMovie.window));
        ACCEL fullScreenKey = {FCONTROL | FVIRTKEY, 'F', static_cast<WORD>(FullScreenCommand)};
        accelerators = CreateAcceleratorTableA(&fullScreenKey, 1);
        SetTimer(TheMovie.window, FrameTimer, FramePeriod, nullptr);
        const unsigned lifetime = VariableNumber(LifetimeVariable, 0);
        if (lifetime != 0)
            SetTimer(TheMovie.window, LifetimeTimer, lifetime, nullptr);
        // Started hidden (SW_HIDE in the start-up information), the window
        // stays hidden until the engine shows it.
        ShowWindow(TheMovie.window, show);
        UpdateWindow(TheMovie.window);
    }

    MSG msg = {};
    for (;;) {
        // Three results are possible: positive for a message, 0 for WM_QUIT and -1 for an error.
        // In the error case msg holds no valid exit code, so 1 is put in.
        const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        if (got == 0) {
            Log("quit %lld", static_cast<long long>(msg.wParam));
            break;
        }
        if (got == -1) {
            msg.wParam = 1;
            break;
        }
        if (msg.hwnd == nullptr) {
            // Thread messages: the lifetime timer of a projector without a
            // window, and whatever custom message is posted to the thread.
            if (msg.message == WM_TIMER && TheMovie.window == nullptr) {
                // The loop is not left directly: the next GetMessageA returns 0, so this path logs
                // "quit" like the others.
                PostQuitMessage(0);
                continue;
            }
            if (LogCustomMessage(msg.message, msg.wParam, msg.lParam))
                continue;
        }
        // Must come before TranslateMessage and dispatch. A matched Ctrl+F is sent to MovieProc as
        // WM_COMMAND, so the log shows "command 20048" and no "key 70" for it.
        if (accelerators != nullptr && TheMovie.window != nullptr &&
            TranslateAcceleratorA(TheMovie.window, accelerators, &msg))
            continue;
        // Turns key presses into the WM_CHAR messages that MovieProc logs.
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    if (accelerators != nullptr)
        DestroyAcceleratorTable(accelerators);
    const int code = static_cast<int>(msg.wParam);
    Log("exit %d", code);
    // The sound threads are not waited for: the process ends with this return, and a sound whose
    // delay is still running is not played.
    return code;
}
