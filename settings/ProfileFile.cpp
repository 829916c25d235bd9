#include "settings/ProfileFile.h"

#include <windows.h>

#include "win32/WideText.h"

std::string ProfileFile::ReadString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue) const
{
    wchar_t buffer[ProfileValueBufferSize];
    // The result is the number of characters copied, without the terminating
    // zero; a value longer than the buffer is cut to size - 1 characters.
    const DWORD length = GetPrivateProfileStringW(Wide(section).c_str(), Wide(key).c_str(), Wide(defaultValue).c_str(),
                                                  buffer, ProfileValueBufferSize, Wide(Path).c_str());
    return Utf8(buffer, length < ProfileValueBufferSize ? length : ProfileValueBufferSize - 1);
}
