// What the shipped executables import by name.
//
// The libraries: Windows looks for an imported library in the program's own
// folder before the system folder unless it is one of the system's known
// libraries, so a packaged movie saved into a folder where another program
// left a library of the same name would load that library. Every shipped
// file may therefore import only known libraries; the hook library, which is
// loaded into other programs, only kernel32 and user32.
//
// The functions: the programs run on Windows 7 and later. A function that
// came with a later version stops the program at its start on Windows 7
// ("The procedure entry point ... could not be located"); the table below
// holds those that a Win32 program of this kind may come to import, with
// the version whose reference page names it first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tests/native/PackageTestSupport.h"

using namespace packagetest;

namespace {

// The libraries listed on both Windows 10 and Windows 11 under the key that
// the system's page "Dynamic-link library search order" names,
//   HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Session Manager\KnownDLLs
// with ntdll, which every process has loaded before its first import is read.
const std::set<std::string> KnownLibraries = {
    "advapi32.dll", "clbcatq.dll", "combase.dll",  "comdlg32.dll", "gdi32.dll",    "gdiplus.dll",
    "imagehlp.dll", "imm32.dll",   "kernel32.dll", "msctf.dll",    "msvcrt.dll",   "normaliz.dll",
    "nsi.dll",      "ntdll.dll",   "ole32.dll",    "oleaut32.dll", "psapi.dll",    "rpcrt4.dll",
    "sechost.dll",  "setupapi.dll", "shcore.dll",  "shell32.dll",  "shlwapi.dll",  "user32.dll",
    "wldap32.dll",  "ws2_32.dll",
};
const std::set<std::string> HookLibraryImports = {"kernel32.dll", "user32.dll"};
// The packager window's: the known libraries and the common controls, which
// its manifest binds to the system's side-by-side version 6 (a side-by-side
// binding is resolved before any folder is searched).
const std::set<std::string> StudioImports = [] {
    std::set<std::string> names = KnownLibraries;
    names.insert("comctl32.dll");
    return names;
}();

// Functions that Windows 7 lacks: their reference pages' "Minimum supported
// client" is Windows 8 or later (SetDefaultDllDirectories and its kin came
// to Windows 7 only with an update that not every machine has).
const std::set<std::string> AfterWindows7 = {
    // Windows 8
    "AddDllDirectory", "CopyFile2", "CreateFile2", "CreateFileMappingFromApp", "DeleteSynchronizationBarrier",
    "EnterSynchronizationBarrier", "GetCurrentThreadStackLimits", "GetFirmwareType", "GetOverlappedResultEx",
    "GetPackageFullName", "GetProcessInformation", "GetProcessMitigationPolicy", "GetSystemTimePreciseAsFileTime",
    "GetThreadInformation", "InitializeSynchronizationBarrier", "MapViewOfFileFromApp", "PrefetchVirtualMemory",
    "RemoveDllDirectory", "SetDefaultDllDirectories", "SetProcessInformation", "SetProcessMitigationPolicy",
    "SetThreadInformation", "WaitOnAddress", "WakeByAddressAll", "WakeByAddressSingle", "EnableMouseInPointer",
    "GetPointerInfo", "GetPointerType", "InjectTouchInput", "IsImmersiveProcess", "RegisterPointerInputTarget",
    // Windows 8.1
    "DiscardVirtualMemory", "GetDpiForMonitor", "GetProcessDpiAwareness", "LogicalToPhysicalPointForPerMonitorDPI",
    "OfferVirtualMemory", "PhysicalToLogicalPointForPerMonitorDPI", "ReclaimVirtualMemory", "SetProcessDpiAwareness",
    // Windows 10
    "AdjustWindowRectExForDpi", "ClosePseudoConsole", "CreatePseudoConsole", "EnableNonClientDpiScaling",
    "GetDpiAwarenessContextForProcess", "GetDpiForSystem", "GetDpiForWindow", "GetSystemCpuSetInformation",
    "GetSystemMetricsForDpi", "GetThreadDescription", "MapViewOfFile3", "QueryUnbiasedInterruptTimePrecise",
    "ResizePseudoConsole", "SetProcessDpiAwarenessContext", "SetThreadDescription", "SetThreadDpiAwarenessContext",
    "SetThreadSelectedCpuSets", "SystemParametersInfoForDpi", "VirtualAlloc2",
};
// Libraries that Windows 7 does not have.
bool LibraryAfterWindows7(const std::string& library) {
    return library == "shcore.dll" || library == "combase.dll" || library == "ucrtbase.dll" ||
           library == "win32u.dll" || library.compare(0, 7, "api-ms-") == 0 || library.compare(0, 7, "ext-ms-") == 0;
}

uint32_t Read32(const std::string& bytes, size_t at) {
    if (at + 4 > bytes.size()) throw std::out_of_range("past the end of the file");
    uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}
uint16_t Read16(const std::string& bytes, size_t at) {
    if (at + 2 > bytes.size()) throw std::out_of_range("past the end of the file");
    uint16_t v;
    std::memcpy(&v, bytes.data() + at, 2);
    return v;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return text;
}

struct Import {
    std::string Library;                 // in lower case
    std::vector<std::string> Functions;  // by name; those imported by ordinal are left out
};

// What a PE file's import and delay-import tables name.
std::vector<Import> Imports(const std::string& bytes) {
    const size_t pe = Read32(bytes, 0x3C);
    if (Read32(bytes, pe) != 0x00004550) throw std::runtime_error("no PE signature");
    const size_t coff = pe + 4;
    const uint16_t sectionCount = Read16(bytes, coff + 2);
    const uint16_t optionalSize = Read16(bytes, coff + 16);
    const size_t optional = coff + 20;
    const uint16_t magic = Read16(bytes, optional);
    const bool wide = magic == 0x20B;
    const size_t directories = optional + (wide ? 112 : 96);
    const size_t sections = optional + optionalSize;

    auto fileOffset = [&](uint32_t rva) -> size_t {
        for (uint16_t i = 0; i < sectionCount; ++i) {
            const size_t s = sections + i * 40u;
            const uint32_t va = Read32(bytes, s + 12), rawSize = Read32(bytes, s + 16), raw = Read32(bytes, s + 20);
            const uint32_t size = std::max(Read32(bytes, s + 8), rawSize);
            if (rva >= va && rva < va + size) return raw + (rva - va);
        }
        throw std::runtime_error("an address outside every section");
    };
    auto textAt = [&](size_t at) {
        const size_t end = bytes.find('\0', at);
        if (end == std::string::npos) throw std::runtime_error("an unterminated name");
        return bytes.substr(at, end - at);
    };
    // A thunk array: 4 or 8 bytes each, ending with 0; the top bit marks an
    // ordinal, else the entry is the address of a hint and a name.
    auto functions = [&](uint32_t rva) {
        std::vector<std::string> names;
        if (rva == 0) return names;
        const size_t step = wide ? 8 : 4;
        for (size_t at = fileOffset(rva);; at += step) {
            const uint32_t low = Read32(bytes, at);
            const uint32_t high = wide ? Read32(bytes, at + 4) : 0;
            if (low == 0 && high == 0) break;
            const bool ordinal = wide ? (high & 0x80000000u) != 0 : (low & 0x80000000u) != 0;
            if (!ordinal) names.push_back(textAt(fileOffset(low) + 2));
        }
        return names;
    };

    std::vector<Import> imports;
    // Directory 1: imports (20-byte descriptors: the name table at +0, the
    // name at +12, the address table at +16); directory 13: delay imports
    // (32-byte descriptors: the name at +4, the name table at +16).
    const struct { unsigned Index; size_t Size; size_t NameAt; size_t TableAt; size_t SpareTableAt; } tables[] = {
        {1, 20, 12, 0, 16}, {13, 32, 4, 16, 16}};
    for (const auto& table : tables) {
        const uint32_t rva = Read32(bytes, directories + table.Index * 8u);
        if (rva == 0) continue;
        for (size_t at = fileOffset(rva);; at += table.Size) {
            const uint32_t name = Read32(bytes, at + table.NameAt);
            if (name == 0) break;
            uint32_t thunks = Read32(bytes, at + table.TableAt);
            if (thunks == 0) thunks = Read32(bytes, at + table.SpareTableAt);
            imports.push_back({Lower(textAt(fileOffset(name))), functions(thunks)});
        }
    }
    return imports;
}

struct Shipped {
    const char* Name;
    const std::set<std::string>* Allowed;
};
const Shipped ShippedFiles[] = {
    {"tumblet.exe", &KnownLibraries},
    {"tumblet-pack.exe", &KnownLibraries},
    {"tumblet-studio.exe", &StudioImports},
    {"vellorun.dll", &HookLibraryImports},
};

// Calls check with every shipped file's imports: the shipped 32-bit build
// always, the 64-bit one where this machine built it.
template <typename Check>
void ForEachShippedFile(Check check) {
    const std::string out = TUMBLET_OUT_DIR;
    for (const std::string& dir : {out, out + "/x86_64"}) {
        const bool required = dir == out;
        for (const Shipped& file : ShippedFiles) {
            const std::string path = dir + "/" + file.Name;
            SCOPED_TRACE(path);
            const std::string bytes = ReadFileBytes(path);
            if (bytes.empty()) {
                EXPECT_FALSE(required) << "the shipped file is missing (make build)";
                continue;
            }
            std::vector<Import> imports;
            ASSERT_NO_THROW(imports = Imports(bytes));
            check(file, imports);
        }
    }
}

TEST(ShippedImports, EveryShippedFileImportsOnlyKnownLibraries) {
    ForEachShippedFile([](const Shipped& file, const std::vector<Import>& imports) {
        bool kernel = false;
        for (const Import& import : imports) {
            kernel = kernel || import.Library == "kernel32.dll";
            EXPECT_EQ(file.Allowed->count(import.Library), 1u)
                << import.Library << " is not one of the system's known libraries";
        }
        EXPECT_TRUE(kernel) << "every Windows program imports kernel32";
    });
}

TEST(ShippedImports, EveryShippedFileLoadsOnWindows7) {
    ForEachShippedFile([](const Shipped&, const std::vector<Import>& imports) {
        size_t functions = 0;
        for (const Import& import : imports) {
            EXPECT_FALSE(LibraryAfterWindows7(import.Library)) << import.Library << " is not on Windows 7";
            for (const std::string& function : import.Functions) {
                ++functions;
                EXPECT_EQ(AfterWindows7.count(function), 0u)
                    << import.Library << "!" << function << " came after Windows 7";
            }
        }
        EXPECT_GT(functions, 10u) << "the import tables were read";
    });
}

}  // namespace
