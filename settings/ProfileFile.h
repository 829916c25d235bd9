// Reads an INI file through the system's private-profile service
// (GetPrivateProfileString), the way the engine reads its settings file. The
// file holds text in the ANSI code page (or carries a Unicode mark); its path,
// the names, the defaults and the values read are UTF-8 strings, as every
// text inside the engine.
#pragma once

#include <cstdint>
#include <string>

#include "settings/SettingsFile.h"

// Values are read into a buffer of this many bytes: at most 1,023 characters.
constexpr unsigned ProfileValueBufferSize = 1024;

class ProfileFile : public SettingsSource {
public:
    explicit ProfileFile(std::string path) : Path(std::move(path)) {}

    // The key's text, or defaultValue when the section or key is missing. The
    // service trims blanks around the text and one pair of enclosing quotes.
    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) const override;

    const std::string& FilePath() const { return Path; }

private:
    std::string Path;
};
