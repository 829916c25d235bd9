#include "settings/ProfileFile.h"

#include <windows.h>

std::string ProfileFile::ReadString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue) const
{
    char buffer[ProfileValueBufferSize];
    // The result is the number of characters copied, without the terminating
    // zero; a value longer than the buffer is cut to size - 1 characters.
    const DWORD length = GetPrivateProfileStringA(section.c_str(), key.c_str(), defaultValue.c_str(), buffer,
                                                  sizeof buffer, Path.c_str());
    return std::string(buffer, length < sizeof buffer ? length : sizeof buffer - 1);
}
