// One check of a package as the engine will read it, shared by pack (before
// anything is written), verify and info: what would stop the movie or make
// it play otherwise than its author meant. Errors refuse the package;
// warnings are printed and the work goes on (--strict makes them errors).
// Platform-free.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "settings/SettingsFile.h"
#include "tools/pack/SettingsEncoding.h"

struct CheckFinding {
    enum class Level { Error, Warning };
    Level Severity = Level::Warning;
    std::string Text;

    bool operator==(const CheckFinding& o) const { return Severity == o.Severity && Text == o.Text; }
};

// One file of the package: its name and sub-directory text as the package
// stores them, the machine of a program or library (0 when it is none, or
// not known), and where the author's file is (empty when not known: a
// package read back), for the messages.
struct PlannedFile {
    std::string Name;
    std::string SubDir;
    uint16_t Machine = 0;
    std::string Source;
};

struct PackagePlan {
    std::vector<PlannedFile> Files;  // in package order
    std::string SessionName;
    bool HasSettings = false;
    std::string SettingsText;  // the settings file the engine will read, as packaged
    uint16_t EngineMachine = 0;  // 0: not known
    bool EngineHoldsPackage = false;
};

std::vector<CheckFinding> CheckPackage(const PackagePlan& plan);

// A sub-directory text as an author may type it, as the package stores it:
// '/' becomes '\'.
std::string NormalizedSubDir(const std::string& text);

// The machine field of a PE file's header ("MZ", then "PE\0\0" where the
// DOS header points); 0 when the bytes are no PE header.
uint16_t PeMachineOf(const std::string& header);
// How many bytes PeMachineOf needs at most.
constexpr size_t PeHeaderBytes = 4096;

// The text of an INI file as the settings rules read it: the first line of
// a key in the first section of that name, names without regard to case, a
// value without the blanks and the one pair of quotes around it. The bytes
// may be in any encoding of a settings file (tools/pack/SettingsEncoding.h).
class IniText : public SettingsSource {
public:
    explicit IniText(const std::string& bytes) : text_(SettingsTextOf(bytes)) {}
    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) const override;
    bool HasKey(const std::string& section, const std::string& key) const;
    // The keys of the first section of that name, as written, in order.
    std::vector<std::string> KeysOf(const std::string& section) const;

private:
    std::string text_;
};
