// The guarded call. `catch (...)` in this build catches C++ exceptions only,
// so a system exception raised by a package's library would end the engine
// with the projector still running and the workspace on disk. The guard is a
// frame-based exception handler of its own at the call, so exceptions that
// the called code handles itself (many libraries, and the system's own
// functions, probe memory under their own handlers) never reach it:
//   - i686: a registration record on the stack, linked into the thread's
//     handler chain (fs:0) for the time of the call. Its handler unwinds the
//     inner frames (RtlUnwind runs their termination handlers and leaves the
//     record at the head of the chain) and jumps back into the call with
//     __builtin_longjmp. This works on every Windows that has fs:0 chains,
//     and C++ exceptions, which the DWARF unwinder carries without the chain,
//     pass through a cleanup that unlinks the record. A library built by
//     this compiler with its own runtime cannot carry a C++ exception out
//     of itself at all: its unwinder finds no handler beyond its own frames
//     and ends the program through abort(). The shared C runtime raises
//     SIGABRT first, and the guard's signal handler comes back the same way.
//   - x86_64: handlers come from the unwind tables, so the call goes through
//     a small procedure whose table entry names the guard's handler. The
//     handler resumes after the call with RtlUnwindEx, the way a compiler's
//     __except does, which unwinds the inner frames properly. C++ exceptions
//     of this compiler travel as system exceptions of their own codes; the
//     handler lets them pass to the C++ handlers above it.
#include "engine/GuardedCall.h"

#include <csignal>
#include <cstdlib>
#include <cstdint>

namespace {

// Unwinding, or being unwound: the guard only acts while a handler is sought.
bool IsUnwinding(const EXCEPTION_RECORD* record) {
    return (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0;
}

}  // namespace

#if defined(__x86_64__)

namespace {

// The codes under which this compiler's runtime raises and unwinds C++
// exceptions ("GCC" with a leading 0x20, 0x21, 0x22).
constexpr DWORD CppThrowCode = 0x20474343;
constexpr DWORD CppUnwindCode = 0x21474343;
constexpr DWORD CppForcedUnwindCode = 0x22474343;

using RtlUnwindExProc = VOID(NTAPI*)(PVOID targetFrame, PVOID targetIp, PEXCEPTION_RECORD record, PVOID returnValue,
                                     PCONTEXT context, PUNWIND_HISTORY_TABLE history);

}  // namespace

extern "C" {
// TumbletGuardedCall(proc, first, second, third): 0 when proc returned, 1 when
// the guard's handler resumed at TumbletGuardedCallResume.
int TumbletGuardedCall(GuardedProc proc, void* first, void* second, void* third);
void TumbletGuardedCallResume();
EXCEPTION_DISPOSITION TumbletGuardedCallHandler(EXCEPTION_RECORD* record, void* frame, CONTEXT* context,
                                                DISPATCHER_CONTEXT* dispatch);
}

// The procedure has no frame register, so the frame the system reports to
// the handler is its stack pointer after the prologue, where the resumption
// finds it again.
asm(R"(
    .text
    .globl TumbletGuardedCall
    .globl TumbletGuardedCallResume
    .def TumbletGuardedCall; .scl 2; .type 32; .endef
    .seh_proc TumbletGuardedCall
TumbletGuardedCall:
    subq $40, %rsp
    .seh_stackalloc 40
    .seh_endprologue
    .seh_handler TumbletGuardedCallHandler, @except
    movq %rcx, %rax
    movq %rdx, %rcx
    movq %r8, %rdx
    movq %r9, %r8
    callq *%rax
    xorl %eax, %eax
TumbletGuardedCallResume:
    addq $40, %rsp
    ret
    .seh_endproc
)");

EXCEPTION_DISPOSITION TumbletGuardedCallHandler(EXCEPTION_RECORD* record, void* frame, CONTEXT* context,
                                                DISPATCHER_CONTEXT* dispatch) {
    if (IsUnwinding(record)) return ExceptionContinueSearch;
    const DWORD code = record->ExceptionCode;
    if (code == CppThrowCode || code == CppUnwindCode || code == CppForcedUnwindCode) return ExceptionContinueSearch;
    static const auto unwind =
        reinterpret_cast<RtlUnwindExProc>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlUnwindEx"));
    if (!unwind) return ExceptionContinueSearch;
    // Does not return: execution goes on at TumbletGuardedCallResume with 1.
    unwind(frame, reinterpret_cast<PVOID>(&TumbletGuardedCallResume), record, reinterpret_cast<PVOID>(1), context,
           dispatch->HistoryTable);
    return ExceptionContinueSearch;
}

bool CallGuarded(GuardedProc proc, void* first, void* second, void* third) {
    return TumbletGuardedCall(proc, first, second, third) == 0;
}

#elif defined(__i386__)

namespace {

// A registration record of the thread's handler chain, followed by what the
// guard needs to come back.
struct GuardRecord {
    GuardRecord* Next;
    void* Handler;
    void* Resume[5];  // __builtin_setjmp's buffer
    void* Unwind;     // RtlUnwind
};

GuardRecord* ChainHead() {
    GuardRecord* head;
    asm volatile("movl %%fs:0, %0" : "=r"(head));
    return head;
}

void SetChainHead(GuardRecord* head) { asm volatile("movl %0, %%fs:0" : : "r"(head) : "memory"); }

}  // namespace

extern "C" {
// Calls unwind (RtlUnwind) for frame with every register saved around it:
// RtlUnwind may come back at its target address with other registers than
// it was called with.
void TumbletUnwindTo(void* frame, EXCEPTION_RECORD* record, void* unwind);
}

asm(R"(
    .text
    .globl _TumbletUnwindTo
    .def _TumbletUnwindTo; .scl 2; .type 32; .endef
_TumbletUnwindTo:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    pushl %ebp
    pushl $0
    pushl 12(%ebp)
    pushl $1f
    pushl 8(%ebp)
    call *16(%ebp)
1:
    popl %ebp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");

namespace {

// The innermost guard of the (only) thread that calls libraries, for the
// abort handler.
GuardRecord* ActiveGuard = nullptr;

void AbortHandler(int) {
    if (GuardRecord* guard = ActiveGuard) __builtin_longjmp(guard->Resume, 1);
    std::abort();
}

EXCEPTION_DISPOSITION __cdecl GuardHandler(EXCEPTION_RECORD* record, void* frame, CONTEXT*, void*) {
    if (IsUnwinding(record)) return ExceptionContinueSearch;
    auto* guard = static_cast<GuardRecord*>(frame);
    if (!guard->Unwind) return ExceptionContinueSearch;
    // The inner frames' records go; ours is then the head of the chain.
    TumbletUnwindTo(frame, record, guard->Unwind);
    __builtin_longjmp(guard->Resume, 1);
}

// Links the record in for the time of the call. A C++ exception leaving the
// call unlinks it on its way out.
__attribute__((noinline)) void CallLinked(GuardRecord* guard, GuardedProc proc, void* first, void* second,
                                          void* third) {
    struct Link {
        GuardRecord* Guard;
        ~Link() { SetChainHead(Guard->Next); }
    } link{guard};
    guard->Next = ChainHead();
    SetChainHead(guard);
    proc(first, second, third);
}

}  // namespace

bool CallGuarded(GuardedProc proc, void* first, void* second, void* third) {
    GuardRecord guard{};
    guard.Handler = reinterpret_cast<void*>(&GuardHandler);
    guard.Unwind = reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "RtlUnwind"));
    // The abort handler and the active guard are put back on every way out.
    struct AbortScope {
        GuardRecord* Outer = ActiveGuard;
        void (*Previous)(int) = std::signal(SIGABRT, AbortHandler);
        ~AbortScope() {
            ActiveGuard = Outer;
            std::signal(SIGABRT, Previous);
        }
    } scope;
    if (__builtin_setjmp(guard.Resume) != 0) {
        SetChainHead(guard.Next);
        return false;
    }
    ActiveGuard = &guard;
    CallLinked(&guard, proc, first, second, third);
    return true;
}

#else
#error "The guarded call is written for i686 and x86_64."
#endif
