// A movie packed by tumblet-pack.exe with the maker's icon and version
// strings: the system's version API reads the strings back, the file's
// icon is the maker's at every size, and the movie plays to its end.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/win/e2e/MovieSupport.h"

using namespace e2e;

namespace {

// The icon of the branding fixture: orange, with a white square in the middle.
constexpr BYTE IconRed = 0xE0, IconGreen = 0x60, IconBlue = 0x10;

using e2e::Wide;

// Runs tumblet-pack.exe with a wide command line, so that text outside the
// ANSI code page reaches it; returns its exit code, -1 when it did not run.
long RunPackerWide(const std::wstring& args) {
    std::wstring command = L"\"" + Wide(ProductPath("tumblet-pack.exe")) + L"\" " + args;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
    else TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<long>(code);
}

// The version resource through the system's version library (loaded here:
// the test program links only the basic system libraries).
struct VersionInfo {
    bool Read = false;
    std::wstring ProductName, CompanyName, FileVersion;
    DWORD FileVersionMS = 0, FileVersionLS = 0;
};

VersionInfo ReadVersionInfo(const std::string& path) {
    VersionInfo info;
    HMODULE library = LoadLibraryA("version.dll");
    if (!library) return info;
    using SizeProc = DWORD(WINAPI*)(LPCWSTR, LPDWORD);
    using InfoProc = BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPVOID);
    using QueryProc = BOOL(WINAPI*)(LPCVOID, LPCWSTR, LPVOID*, PUINT);
    auto getSize = reinterpret_cast<SizeProc>(GetProcAddress(library, "GetFileVersionInfoSizeW"));
    auto getInfo = reinterpret_cast<InfoProc>(GetProcAddress(library, "GetFileVersionInfoW"));
    auto query = reinterpret_cast<QueryProc>(GetProcAddress(library, "VerQueryValueW"));
    const std::wstring file = Wide(path);
    DWORD handle = 0;
    DWORD size = getSize && getInfo && query ? getSize(file.c_str(), &handle) : 0;
    std::vector<BYTE> data(size);
    if (size && getInfo(file.c_str(), 0, size, data.data())) {
        WORD* translation = nullptr;
        UINT length = 0;
        VS_FIXEDFILEINFO* fixed = nullptr;
        if (query(data.data(), L"\\", reinterpret_cast<LPVOID*>(&fixed), &length) && fixed) {
            info.FileVersionMS = fixed->dwFileVersionMS;
            info.FileVersionLS = fixed->dwFileVersionLS;
        }
        if (query(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<LPVOID*>(&translation), &length) &&
            length >= 4) {
            wchar_t table[64];
            swprintf(table, 64, L"\\StringFileInfo\\%04x%04x\\", translation[0], translation[1]);
            auto value = [&](const wchar_t* key) {
                wchar_t* text = nullptr;
                UINT chars = 0;
                std::wstring path = std::wstring(table) + key;
                return query(data.data(), path.c_str(), reinterpret_cast<LPVOID*>(&text), &chars) && text
                           ? std::wstring(text)
                           : std::wstring();
            };
            info.ProductName = value(L"ProductName");
            info.CompanyName = value(L"CompanyName");
            info.FileVersion = value(L"FileVersion");
            info.Read = true;
        }
    }
    FreeLibrary(library);
    return info;
}

// The colour of one pixel of an icon's colour bitmap, as 0x00RRGGBB; -1 when
// it cannot be read.
long IconPixel(HICON icon, int x, int y, int* width = nullptr) {
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info)) return -1;
    BITMAP bitmap{};
    GetObjectA(info.hbmColor, sizeof bitmap, &bitmap);
    if (width) *width = bitmap.bmWidth;
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = bitmap.bmWidth;
    format.bmiHeader.biHeight = -bitmap.bmHeight;  // top-down
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    std::vector<DWORD> pixels(static_cast<size_t>(bitmap.bmWidth) * static_cast<size_t>(bitmap.bmHeight));
    HDC dc = GetDC(nullptr);
    int rows = info.hbmColor ? GetDIBits(dc, info.hbmColor, 0, static_cast<UINT>(bitmap.bmHeight), pixels.data(),
                                         &format, DIB_RGB_COLORS)
                             : 0;
    ReleaseDC(nullptr, dc);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    if (rows <= y || x >= bitmap.bmWidth) return -1;
    return static_cast<long>(pixels[static_cast<size_t>(y) * static_cast<size_t>(bitmap.bmWidth) + x] & 0xFFFFFF);
}

bool NearColour(long pixel, BYTE red, BYTE green, BYTE blue) {
    auto within = [](int a, int b) { return a - b < 8 && b - a < 8; };
    return pixel >= 0 && within((pixel >> 16) & 0xFF, red) && within((pixel >> 8) & 0xFF, green) &&
           within(pixel & 0xFF, blue);
}

}  // namespace

TEST(Branding, PackedMovieCarriesTheMakersIconAndVersionAndPlaysToItsEnd)
{
    Movie movie("branded", PlainSettings);
    ASSERT_TRUE(movie.Packed());
    // Packed again, branded, by the Windows packer; "影片" is outside every
    // single-byte code page.
    const std::string ini = movie.Dir() + "branded.ini";
    const std::wstring product = L"Fl\u00F6te \u5F71\u7247";
    const std::wstring args = L"pack --engine \"" + Wide(ProductPath("tumblet.exe")) + L"\" --output \"" +
                              Wide(movie.Exe()) + L"\" --icon \"" + Wide(std::string(TUMBLET_FIXTURES)) +
                              L"\\branding\\brand.ico\" --version-info \"ProductName=" + product +
                              L"\" --version-info \"CompanyName=Acme Movies\" --version-info FileVersion=3.1.4.1 "
                              L"--ini \"" + Wide(ini) + L"\" \"" + Wide(ProductPath("demo-projector.exe")) +
                              L"\" \"" + Wide(ProductPath("vellorun.dll")) + L"\"";
    ASSERT_EQ(RunPackerWide(args), 0);

    const VersionInfo version = ReadVersionInfo(movie.Exe());
    ASSERT_TRUE(version.Read);
    EXPECT_TRUE(version.ProductName == product);
    EXPECT_TRUE(version.CompanyName == L"Acme Movies");
    EXPECT_TRUE(version.FileVersion == L"3.1.4.1");
    EXPECT_EQ(version.FileVersionMS, 0x00030001u);
    EXPECT_EQ(version.FileVersionLS, 0x00040001u);

    // The file's own icon, as a shell would load it: the 48-pixel image.
    HMODULE image = LoadLibraryExA(movie.Exe().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(image, nullptr);
    for (int size : {16, 32, 48, 256}) {
        SCOPED_TRACE(size);
        HICON icon = static_cast<HICON>(LoadImageA(image, "MAINICON", IMAGE_ICON, size, size, 0));
        int width = 0;
        EXPECT_TRUE(NearColour(IconPixel(icon, 1, 1, &width), IconRed, IconGreen, IconBlue));
        EXPECT_EQ(width, size);
        EXPECT_TRUE(NearColour(IconPixel(icon, size / 2, size / 2), 0xFF, 0xFF, 0xFF));
        if (icon) DestroyIcon(icon);
    }
    FreeLibrary(image);

    ASSERT_TRUE(movie.Start({{DemoProjector::LifetimeVariable, "3000"}}));
    ASSERT_TRUE(movie.WaitPlaying());
    // The engine gives its window the icon it loads from its own file
    // (WM_SETICON; its class has none). Wine 8 answers WM_GETICON on the
    // engine window with no icon even for the plain engine, so the window's
    // icon is not read back here: the file's icon, checked above, is what
    // the engine loads by name.
    // The projector ends itself; the engine then ends cleanly.
    EXPECT_TRUE(movie.EndsCleanly());
    EXPECT_TRUE(movie.Boxes().empty());
}
