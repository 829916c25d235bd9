// A program that has nothing to do with the engine: the tests run it beside a
// playing movie to show that the engine's hooks leave other programs alone,
// and the hook benchmark runs it to time what the hooks cost a program that
// they do not serve. A console program, so that it also stands for the
// console programs a user runs while a movie plays.
//
//   bystander echo <code>
//       Reads lines from its input. Each line goes into the title of a hidden
//       window of its own (WM_SETTEXT) and is read back (WM_GETTEXT), so the
//       window messages pass through whatever hooks are installed, and is
//       then written out as "echo <line>". Ends with exit code <code> at the
//       end of the input.
//   bystander measure <milliseconds>
//       Repeats each kind of operation below for about that long and writes
//       one line per kind: "<kind> <calls> <microseconds>". A kind whose
//       input never arrived writes "<kind> lost". The operations, and the
//       hook each one passes through:
//         sendmessage   SendMessage to its own window        WH_CALLWNDPROC
//         createwindow  a child window created and destroyed WH_CBT (twice)
//         setfocus      the focus moved between two children WH_CBT
//         key           a key pressed and released           WH_KEYBOARD (twice)
//         mouse         the mouse moved over its window      WH_MOUSE
//         click         a left click on its window           WH_MOUSE (twice)
//       Then "library <0|1>": whether a module whose name begins with
//       "vellorun" is loaded in this process.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* ClassName = "TumbletBystander";
constexpr DWORD InputWaitMs = 3000;
constexpr int WindowLeft = 40;
constexpr int WindowTop = 40;
constexpr int WindowWidth = 240;
constexpr int WindowHeight = 180;
constexpr UINT ProbeMessage = WM_APP + 1;

unsigned KeyUps;
unsigned MouseMoves;
unsigned ButtonUps;

LRESULT CALLBACK BystanderProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_KEYUP:
        ++KeyUps;
        return 0;
    case WM_MOUSEMOVE:
        ++MouseMoves;
        return 0;
    case WM_LBUTTONUP:
        ++ButtonUps;
        return 0;
    case ProbeMessage:
        return lParam + 1;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

bool RegisterBystanderClass()
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = BystanderProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = ClassName;
    return RegisterClassA(&wc) != 0;
}

void Pump()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
}

// Pumps until counter has moved past `before`; false after InputWaitMs.
bool PumpUntilCounted(const unsigned& counter, unsigned before)
{
    const DWORD start = GetTickCount();
    for (;;) {
        Pump();
        if (counter != before)
            return true;
        const DWORD spent = GetTickCount() - start;
        if (spent >= InputWaitMs)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, InputWaitMs - spent, QS_ALLINPUT);
    }
}

double NowUs()
{
    static const double perUs = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart) / 1e6;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / perUs;
}

bool LibraryLoaded()
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, GetCurrentProcessId());
    if (snapshot == INVALID_HANDLE_VALUE)
        return false;
    bool found = false;
    MODULEENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Module32First(snapshot, &entry); more && !found; more = Module32Next(snapshot, &entry))
        found = _strnicmp(entry.szModule, "vellorun", 8) == 0;
    CloseHandle(snapshot);
    return found;
}

struct Windows {
    HWND Main = nullptr;
    HWND Left = nullptr;
    HWND Right = nullptr;
};

Windows TheWindows;
bool FocusOnLeft;
bool MouseOnLeft;

bool SendOnce()
{
    return SendMessageA(TheWindows.Main, ProbeMessage, 0, 41) == 42;
}

bool CreateOnce()
{
    const HWND child = CreateWindowExA(0, ClassName, "", WS_CHILD, 0, 0, 8, 8, TheWindows.Main, nullptr,
                                       GetModuleHandleA(nullptr), nullptr);
    return child != nullptr && DestroyWindow(child) != FALSE;
}

bool FocusOnce()
{
    FocusOnLeft = !FocusOnLeft;
    const HWND target = FocusOnLeft ? TheWindows.Left : TheWindows.Right;
    SetFocus(target);
    return GetFocus() == target;
}

bool KeyOnce()
{
    const unsigned before = KeyUps;
    INPUT input[2] = {};
    input[0].type = INPUT_KEYBOARD;
    input[0].ki.wVk = 'Q';
    input[1] = input[0];
    input[1].ki.dwFlags = KEYEVENTF_KEYUP;
    return SendInput(2, input, sizeof(INPUT)) == 2 && PumpUntilCounted(KeyUps, before);
}

bool MouseOnce()
{
    const unsigned before = MouseMoves;
    MouseOnLeft = !MouseOnLeft;
    RECT rect;
    GetWindowRect(TheWindows.Main, &rect);
    const int x = MouseOnLeft ? rect.left + 20 : rect.right - 20;
    const int y = (rect.top + rect.bottom) / 2;
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    input.mi.dx = MulDiv(x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
    input.mi.dy = MulDiv(y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
    return SendInput(1, &input, sizeof(INPUT)) == 1 && PumpUntilCounted(MouseMoves, before);
}

bool ClickOnce()
{
    const unsigned before = ButtonUps;
    RECT rect;
    GetWindowRect(TheWindows.Main, &rect);
    // The middle of the main window, clear of the two children at its top.
    SetCursorPos((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    INPUT input[2] = {};
    input[0].type = INPUT_MOUSE;
    input[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    input[1] = input[0];
    input[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    return SendInput(2, input, sizeof(INPUT)) == 2 && PumpUntilCounted(ButtonUps, before);
}

// Repeats `once` until `budgetUs` have passed and prints the line. The clock
// is read after each batch; batches grow while they are short, so that fast
// operations are not measured mostly as clock reads and slow ones do not
// overrun the budget.
void Measure(const char* kind, bool (*once)(), double budgetUs)
{
    Pump();
    unsigned long calls = 0;
    unsigned long batch = 1;
    const double start = NowUs();
    double spent = 0;
    do {
        const double batchStart = NowUs();
        for (unsigned long i = 0; i < batch; ++i) {
            if (!once()) {
                std::printf("%s lost\n", kind);
                return;
            }
        }
        calls += batch;
        const double now = NowUs();
        if (now - batchStart < budgetUs / 100 && batch < 65536)
            batch *= 2;
        spent = now - start;
    } while (spent < budgetUs);
    std::printf("%s %lu %.0f\n", kind, calls, spent);
}

int MeasureAll(int milliseconds)
{
    if (!RegisterBystanderClass())
        return 2;
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    TheWindows.Main = CreateWindowExA(WS_EX_TOPMOST, ClassName, "bystander", WS_POPUP | WS_VISIBLE, WindowLeft,
                                      WindowTop, WindowWidth, WindowHeight, nullptr, nullptr, instance, nullptr);
    if (TheWindows.Main == nullptr)
        return 2;
    TheWindows.Left = CreateWindowExA(0, ClassName, "", WS_CHILD | WS_VISIBLE, 0, 0, 20, 20, TheWindows.Main,
                                      nullptr, instance, nullptr);
    TheWindows.Right = CreateWindowExA(0, ClassName, "", WS_CHILD | WS_VISIBLE, 30, 0, 20, 20, TheWindows.Main,
                                       nullptr, instance, nullptr);
    SetForegroundWindow(TheWindows.Main);
    SetFocus(TheWindows.Main);
    Pump();

    const double budgetUs = milliseconds * 1000.0;
    Measure("sendmessage", SendOnce, budgetUs);
    Measure("createwindow", CreateOnce, budgetUs);
    Measure("setfocus", FocusOnce, budgetUs);
    Measure("key", KeyOnce, budgetUs);
    Measure("mouse", MouseOnce, budgetUs);
    Measure("click", ClickOnce, budgetUs);
    std::printf("library %d\n", LibraryLoaded() ? 1 : 0);
    std::fflush(stdout);
    DestroyWindow(TheWindows.Main);
    return 0;
}

int Echo(int code)
{
    if (!RegisterBystanderClass())
        return 2;
    const HWND window = CreateWindowExA(0, ClassName, "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                        GetModuleHandleA(nullptr), nullptr);
    if (window == nullptr)
        return 2;
    char line[1024];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        line[std::strcspn(line, "\r\n")] = '\0';
        char back[sizeof line] = {};
        SetWindowTextA(window, line);
        GetWindowTextA(window, back, sizeof back);
        std::printf("echo %s\n", back);
        std::fflush(stdout);
    }
    DestroyWindow(window);
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "echo") == 0)
        return Echo(std::atoi(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "measure") == 0)
        return MeasureAll(std::atoi(argv[2]));
    std::fprintf(stderr, "usage: bystander echo <code> | bystander measure <milliseconds>\n");
    return 2;
}
