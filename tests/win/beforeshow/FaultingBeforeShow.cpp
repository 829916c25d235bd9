// A "BeforeShow" library of a package that fails inside its call. Its
// argument text is a kind of failure, a blank and the path of a file that
// it writes first (so that a test sees the call was made):
//   access  an access violation (a write through a null pointer)
//   raise   RaiseException with an application code, not continuable
//   throw   a C++ exception
//   return  no failure: the call returns
#include <windows.h>

#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

constexpr DWORD ApplicationFault = 0xE0000001;

}  // namespace

extern "C" __declspec(dllexport) void WINAPI BeforeShow(char* /*scratch*/, HWND /*engineWindow*/,
                                                        const char* arguments) {
    const std::string text = arguments ? arguments : "";
    const size_t blank = text.find(' ');
    const std::string kind = text.substr(0, blank);
    if (blank != std::string::npos) std::ofstream(text.substr(blank + 1), std::ios::binary) << kind;

    if (kind == "access") {
        int* volatile nowhere = nullptr;
        *nowhere = 1;
    } else if (kind == "raise") {
        RaiseException(ApplicationFault, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    } else if (kind == "throw") {
        throw std::runtime_error("BeforeShow failed");
    }
}
