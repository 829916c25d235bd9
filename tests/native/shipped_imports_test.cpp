// The libraries that the shipped executables import by name. Windows looks
// for an imported library in the program's own folder before the system
// folder unless it is one of the system's known libraries, so a packaged
// movie saved into a folder where another program left a library of the
// same name would load that library. Every shipped file may therefore import
// only known libraries; the hook library, which is loaded into other
// programs, only kernel32 and user32.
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

// The names of the libraries in a PE file's import and delay-import tables,
// in lower case.
std::vector<std::string> ImportedLibraries(const std::string& bytes) {
    const size_t pe = Read32(bytes, 0x3C);
    if (Read32(bytes, pe) != 0x00004550) throw std::runtime_error("no PE signature");
    const size_t coff = pe + 4;
    const uint16_t sectionCount = Read16(bytes, coff + 2);
    const uint16_t optionalSize = Read16(bytes, coff + 16);
    const size_t optional = coff + 20;
    const uint16_t magic = Read16(bytes, optional);
    const size_t directories = optional + (magic == 0x20B ? 112 : 96);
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
    auto nameAt = [&](uint32_t rva) {
        const size_t at = fileOffset(rva);
        const size_t end = bytes.find('\0', at);
        if (end == std::string::npos) throw std::runtime_error("an unterminated name");
        return Lower(bytes.substr(at, end - at));
    };

    std::vector<std::string> names;
    // Directory 1: imports (20-byte descriptors, the name at +12);
    // directory 13: delay imports (32-byte descriptors, the name at +4).
    const struct { unsigned Index; size_t Size; size_t NameAt; } tables[] = {{1, 20, 12}, {13, 32, 4}};
    for (const auto& table : tables) {
        const uint32_t rva = Read32(bytes, directories + table.Index * 8u);
        if (rva == 0) continue;
        for (size_t at = fileOffset(rva);; at += table.Size) {
            const uint32_t name = Read32(bytes, at + table.NameAt);
            if (name == 0) break;
            names.push_back(nameAt(name));
        }
    }
    return names;
}

TEST(ShippedImports, EveryShippedFileImportsOnlyKnownLibraries) {
    const struct {
        const char* Name;
        const std::set<std::string>* Allowed;
    } shipped[] = {
        {"tumblet.exe", &KnownLibraries},
        {"tumblet-pack.exe", &KnownLibraries},
        {"tumblet-studio.exe", &StudioImports},
        {"vellorun.dll", &HookLibraryImports},
    };
    // The shipped 32-bit build always; the 64-bit one where this machine built it.
    const std::string out = TUMBLET_OUT_DIR;
    for (const std::string& dir : {out, out + "/x86_64"}) {
        const bool required = dir == out;
        for (const auto& file : shipped) {
            const std::string path = dir + "/" + file.Name;
            SCOPED_TRACE(path);
            const std::string bytes = ReadFileBytes(path);
            if (bytes.empty()) {
                EXPECT_FALSE(required) << "the shipped file is missing (make build)";
                continue;
            }
            std::vector<std::string> imports;
            ASSERT_NO_THROW(imports = ImportedLibraries(bytes));
            EXPECT_NE(std::find(imports.begin(), imports.end(), "kernel32.dll"), imports.end())
                << "every Windows program imports kernel32";
            for (const std::string& library : imports)
                EXPECT_EQ(file.Allowed->count(library), 1u) << library << " is not one of the system's known libraries";
        }
    }
}

}  // namespace
