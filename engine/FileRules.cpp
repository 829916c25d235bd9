// The per-file rules: BeforeFile decides the name and directory of every
// file of the package in each extraction pass.
#include <string>

#include "engine/Main.h"
#include "package/LumoExeApp.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsText.h"

namespace {

// A package file whose name ends with this (after at least one character)
// becomes a satellite directory.
constexpr const char* SatelliteIniSuffix = ".vtools.ini";
constexpr size_t SatelliteIniSuffixLength = 11;

bool IsSatelliteIniName(const std::string& lowerName)
{
    return lowerName.size() > SatelliteIniSuffixLength &&
           lowerName.compare(lowerName.size() - SatelliteIniSuffixLength, SatelliteIniSuffixLength,
                             SatelliteIniSuffix) == 0;
}

}  // namespace

void TfrmMain::BeforeFile(TLumoExeAppender& sender, std::string& fileName, std::string& dir, bool& skip)
{
    (void)sender;
    (void)dir;

    fileName = AsciiLower(fileName);
    const std::string extension = FileExtension(fileName);

    // Satellite directory: never part of the settings pass.
    if (IsSatelliteIniName(fileName) && LoadingSettings) {
        skip = true;
        return;
    }

    // The settings pass writes only the settings file; the session pass
    // leaves it out.
    const bool isIni = extension == SettingsFileExtension;
    skip = LoadingSettings ? !isIni : isIni;
    if (skip) return;

    // The settings file: the last one let through is the one read.
    if (isIni) {
        IniFileName = fileName;
        return;
    }
}
