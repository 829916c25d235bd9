#include "settings/Prefs.h"

#include <stdexcept>
#include <vector>

#include "settings/SettingsText.h"

namespace {

// Owns an open registry key handle.
class RegKey {
public:
    RegKey() = default;
    ~RegKey()
    {
        if (Handle) RegCloseKey(Handle);
    }
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;

    HKEY Handle = nullptr;
};

}  // namespace

Prefs::Prefs(const std::string& keyPath) : Path(keyPath)
{
    if (RegCreateKeyExA(HKEY_CURRENT_USER, Path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_READ | KEY_WRITE, nullptr, &Key, nullptr) != ERROR_SUCCESS) {
        Key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, Path.c_str(), 0, KEY_READ, &Key) != ERROR_SUCCESS) Key = nullptr;
    }
}

Prefs::~Prefs()
{
    if (Key) RegCloseKey(Key);
}

std::string Prefs::ReadString(const std::string& section, const std::string& name,
                              const std::string& defaultValue) const
{
    if (!Key) return defaultValue;
    RegKey sectionKey;
    HKEY from = Key;
    if (!section.empty()) {
        if (RegOpenKeyExA(Key, section.c_str(), 0, KEY_READ, &sectionKey.Handle) != ERROR_SUCCESS)
            return defaultValue;
        from = sectionKey.Handle;
    }

    DWORD type = 0;
    DWORD size = 0;
    LONG status = RegQueryValueExA(from, name.c_str(), nullptr, &type, nullptr, &size);
    if (status != ERROR_SUCCESS) return defaultValue;
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        throw std::runtime_error("Invalid data type for '" + name + "'");

    // The value may change between the two calls; ask again while it grows.
    std::vector<char> data;
    do {
        data.assign(size + 1, '\0');
        status = RegQueryValueExA(from, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    } while (status == ERROR_MORE_DATA);
    if (status != ERROR_SUCCESS) return defaultValue;
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        throw std::runtime_error("Invalid data type for '" + name + "'");

    // A stored string need not carry its terminating zero.
    std::string text(data.data(), size);
    const size_t end = text.find('\0');
    if (end != std::string::npos) text.resize(end);
    return text;
}

int32_t Prefs::ReadInteger(const std::string& section, const std::string& name, int32_t defaultValue) const
{
    return ParseSettingInteger(ReadString(section, name, std::string()), defaultValue);
}

bool Prefs::ReadBool(const std::string& section, const std::string& name, bool defaultValue) const
{
    return ReadInteger(section, name, defaultValue ? 1 : 0) != 0;
}

void Prefs::WriteString(const std::string& section, const std::string& name, const std::string& value)
{
    if (!Key) throw std::runtime_error("Failed to create key " + Path);
    RegKey sectionKey;
    HKEY to = Key;
    if (!section.empty()) {
        if (RegCreateKeyExA(Key, section.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                            &sectionKey.Handle, nullptr) != ERROR_SUCCESS)
            throw std::runtime_error("Failed to create key " + Path + "\\" + section);
        to = sectionKey.Handle;
    }
    if (RegSetValueExA(to, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1)) != ERROR_SUCCESS)
        throw std::runtime_error("Failed to set data for '" + name + "'");
}

void Prefs::WriteBool(const std::string& section, const std::string& name, bool value)
{
    WriteString(section, name, value ? "1" : "0");
}

std::string ReadTempBase(const Prefs& prefs, const std::string& section)
{
    char systemTemp[261] = {};
    const DWORD length = GetTempPathA(sizeof systemTemp, systemTemp);
    const std::string defaultTemp = length > 0 && length < sizeof systemTemp ? std::string(systemTemp, length)
                                                                              : std::string();
    std::string tempBase = prefs.ReadString(section, TempDirectoryPref, defaultTemp);
    // Without a temp path a lone backslash would make the root of the
    // current drive the place of the settings file and the workspaces.
    if (tempBase.empty()) throw std::runtime_error(NoTempDirectoryMessage);
    if (tempBase.back() != '\\') tempBase += '\\';
    return tempBase;
}
