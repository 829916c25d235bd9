// The control block and the hook library: the named mapping shared with the
// library's hook procedures, loading the library, and installing and
// removing its hooks in the fixed order that the procedures rely on.
#include "base/Text.h"
#include "engine/HookSession.h"

#include <cstring>
#include <exception>

#include "engine/Main.h"
#include "engine/Waits.h"
#include "hooklib/ControlBlock.h"
#include "hooklib/HookExports.h"
#include "package/FileAccess.h"
#include "win32/FileSystem.h"
#include "win32/SystemLibrary.h"
#include "win32/WideText.h"

namespace {

constexpr const char* HookLibraryFileName = "vellorun.dll";
constexpr int CbtUnhookAttempts = 20;
// Hook procedures in other processes may still be reading the block when the
// session clears it; they get this long before the view goes away.
constexpr DWORD ControlBlockDrainMs = 111;

uint32_t Handle32(const void* h) { return uint32_t(uintptr_t(h)); }

// The block carries the directory in the ANSI code page (the projector and
// its programs read single bytes): where the name has no form there, its
// short name.
std::string AnsiDirectoryText(const std::string& dir) { return Utf8ToAnsi(PathWithAnsiForm(dir)); }

// The system's text for an error code about a file, without the trailing
// line break and full stop. Texts such as "%1 is not a valid Win32
// application" name the file in their first insert; any further insert is
// left empty.
std::string SystemErrorText(DWORD code, const std::string& file) {
    constexpr size_t Inserts = 9;  // %1 to %9
    const std::wstring wideFile = Wide(file);
    DWORD_PTR arguments[Inserts];
    arguments[0] = reinterpret_cast<DWORD_PTR>(wideFile.c_str());
    for (size_t i = 1; i < Inserts; ++i) arguments[i] = reinterpret_cast<DWORD_PTR>(L"");
    wchar_t* buffer = nullptr;
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_ARGUMENT_ARRAY,
                                  nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0,
                                  reinterpret_cast<va_list*>(arguments));
    std::string text = buffer ? Utf8(buffer, length) : std::string();
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (static_cast<unsigned char>(text.back()) <= ' ' || text.back() == '.')) text.pop_back();
    return text;
}

HHOOK Install(int kind, FARPROC proc, HMODULE library) {
    return SetWindowsHookExA(kind, reinterpret_cast<HOOKPROC>(proc), library, 0);
}

}  // namespace

bool CreateControlBlock(TfrmMain& engine, HookSession& s) {
    std::string name = std::string(MappingNamePrefix) + engine.InstanceTag;
    s.Mapping.reset(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, MappingSize, name.c_str()));
    if (!s.Mapping) return false;
    s.View.reset(MapViewOfFile(s.Mapping.get(), FILE_MAP_ALL_ACCESS, 0, 0, ControlBlockViewSize));
    if (!s.View) return false;  // the mapping handle is closed by ReleaseControlBlock
    engine.ControlBlockView = static_cast<ControlBlock*>(s.View.get());
    return true;
}

bool LoadHookLibrary(TfrmMain& engine, HookSession& s) {
    engine.HookLibName = engine.WorkDir + engine.HookLibName;
    s.Library.reset(LoadLibraryFromFolder(Wide(engine.HookLibName).c_str()));
    if (!s.Library) {
        DWORD error = GetLastError();
        std::string text = HookLibraryFileName;
        if (GetFileAttributesW(Wide(engine.HookLibName).c_str()) != INVALID_FILE_ATTRIBUTES)
            text += " exists but have";
        text += " not loaded: " + SystemErrorText(error, engine.HookLibName);
        MessageBoxW(engine.EngineWindow, Wide(text).c_str(), Wide(OwnExecutablePath()).c_str(), MB_OK);
        engine.NoteFailure(EngineExit::SessionFailed);
        return false;
    }
    return true;
}

bool InstallHooks(TfrmMain& engine, HookSession& s) {
    ControlBlock* block = engine.ControlBlockView;
    if (!block || !s.Library) return false;

    FARPROC procs[HookExportCount];
    for (size_t i = 0; i < HookExportCount; ++i) {
        procs[i] = GetProcAddress(s.Library.get(), HookExportNames[i]);
        if (!procs[i]) return false;
    }
    auto proc = [&](const char* name) {
        for (size_t i = 0; i < HookExportCount; ++i)
            if (std::strcmp(HookExportNames[i], name) == 0) return procs[i];
        return FARPROC(nullptr);
    };

    // Each hook is live in every process as soon as it is installed; its
    // procedures see the block filled up to that point and zeros beyond.
    std::memset(block, 0, sizeof(ControlBlock));
    block->Word88 = 1;
    block->Word100 = 1;

    s.KeyboardHook.reset(Install(WH_KEYBOARD, proc(KeyboardProcName), s.Library.get()));
    if (!s.KeyboardHook) return false;
    block->DisableScreenSaver = engine.DisableScreenSaver.Value;
    block->DisableW95Key = engine.DisableW95Key.Value;

    s.CbtHook.reset(Install(WH_CBT, proc(CbtProcName), s.Library.get()));
    if (!s.CbtHook) return false;
    block->NoRightClickMenu = !engine.RightClickMenu.Value;
    block->SetupMenu = engine.SetupMenu.Value;
    block->MinimizeMenu = engine.MinimizeMenu.Value;
    block->CloseMenu = engine.CloseMenu.Value;
    block->MouseExit = !engine.Interaction.Value;
    block->Draggable = engine.Draggable.Value;

    if (block->NoRightClickMenu || block->MouseExit || block->Draggable) {
        s.MouseHook.reset(Install(WH_MOUSE, proc(MouseProcName), s.Library.get()));
        if (!s.MouseHook) return false;
    }

    engine.CallWndProcHook.reset(Install(WH_CALLWNDPROC, proc(CallWndProcName), s.Library.get()));
    if (!engine.CallWndProcHook) return false;

    block->HideCursor = engine.HideCursor;
    block->EngineWindowB = Handle32(engine.EngineWindow);
    block->EngineWindowA = Handle32(engine.EngineWindow);
    block->ProjectorProcessId = 0;
    block->MouseHook = Handle32(s.MouseHook.get());
    block->KeyboardHook = Handle32(s.KeyboardHook.get());
    block->CbtHook = Handle32(s.CbtHook.get());
    block->SpareHook1 = Handle32(s.SpareHook1.get());
    block->CallWndProcHook = Handle32(engine.CallWndProcHook.get());
    block->SpareHook2 = Handle32(s.SpareHook2.get());
    block->Reserved28 = 0;
    block->Byte69 = 0;
    block->Byte72 = 0;
    block->Byte71 = 0;
    block->Byte70 = 0;
    block->Byte68 = 1;
    block->ExitOnESC = engine.ExitOnESC.Value;
    block->Reserved60 = 0;
    block->EngineThreadId = GetCurrentThreadId();
    block->EngineProcessId = GetCurrentProcessId();
    return true;
}

void StoreProjectorDir(TfrmMain& engine, const std::string& dir) {
    ControlBlock* block = engine.ControlBlockView;
    if (!block) return;
    std::string text = AnsiDirectoryText(WithoutTrailingBackslash(dir));
    if (text.size() > ProjectorDirMaxLength) text.resize(ProjectorDirMaxLength);
    block->ProjectorDir[0] = uint8_t(text.size());
    std::memcpy(block->ProjectorDir + 1, text.data(), text.size());
}

namespace {

// A pump inside a teardown step: the error of a handler that it raises is
// kept for the step's end, so that the step always runs to its last line.
class TeardownPumps {
public:
    template <typename Pump>
    void Run(Pump&& pump) {
        try {
            pump();
        } catch (...) {
            if (!failure_) failure_ = std::current_exception();
        }
    }
    void RethrowKept() {
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    std::exception_ptr failure_;
};

}  // namespace

void RemoveHooks(TfrmMain& engine, HookSession& s) {
    TeardownPumps pumps;
    s.KeyboardHook.reset();
    s.MouseHook.reset();
    if (s.CbtHook) {
        // Retried, and bounded: a handle that can never be removed must not
        // hold the teardown here.
        for (int attempt = 1; attempt <= CbtUnhookAttempts && s.CbtHook; ++attempt) {
            bool removed = UnhookWindowsHookEx(s.CbtHook.get()) != FALSE;
            if (removed)
                s.CbtHook.release();  // before the pump: a teardown run inside it finds nothing to remove
            else
                MessageBeep(0);
            pumps.Run([] { ProcessMessages(); });
            if (removed) break;
        }
        s.CbtHook.release();  // removed above, or given up on
    }
    s.SpareHook1.reset();
    engine.CallWndProcHook.reset();
    s.SpareHook2.reset();
    s.Library.reset();
    // Programs that had a hooked event keep the library loaded, idle, until
    // the hooks are gone; the system drops its own load of it in each of them
    // when that program next goes through its message loop. Waking them lets
    // go of the file before the workspace is removed, even in a program that
    // sits waiting for input.
    PostMessageA(HWND_BROADCAST, WM_NULL, 0, 0);
    pumps.RethrowKept();
}

void ReleaseControlBlock(TfrmMain& engine, HookSession& s) {
    TeardownPumps pumps;
    if (ControlBlock* block = engine.ControlBlockView) {
        // The hook handles and the setting bytes keep their values.
        block->ProjectorProcessId = 0;
        block->Reserved28 = 0;
        block->ProjectorWindow = 0;
        block->EngineWindowA = 0;
        block->EngineWindowB = 0;
        block->Reserved60 = 0;
        block->AnyKeyExit = 0;
        // The engine's own handlers that run in the drain (a late ready
        // message, a key) find no block any more; the hook procedures
        // still running in other programs see the cleared fields.
        engine.ControlBlockView = nullptr;
        pumps.Run([] { SleepPumping(ControlBlockDrainMs); });
    }
    s.View.reset();
    s.Mapping.reset();
    pumps.RethrowKept();
}
