#include "settings/Prefs.h"

#include <stdexcept>
#include <vector>

#include "settings/SettingsText.h"
#include "win32/WideText.h"

Prefs::Prefs(const std::string& keyPath) : Path(keyPath)
{
    const std::wstring path = Wide(Path);
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_READ | KEY_WRITE, nullptr, Key.put(), nullptr) != ERROR_SUCCESS) {
        Key.release();  // nothing was opened
        if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, Key.put()) != ERROR_SUCCESS) Key.release();
    }
}

Prefs::~Prefs() = default;

std::string Prefs::ReadString(const std::string& section, const std::string& name,
                              const std::string& defaultValue) const
{
    if (!Key) return defaultValue;
    UniqueRegKey sectionKey;
    HKEY from = Key.get();
    if (!section.empty()) {
        if (RegOpenKeyExW(Key.get(), Wide(section).c_str(), 0, KEY_READ, sectionKey.put()) != ERROR_SUCCESS) {
            sectionKey.release();  // nothing was opened
            return defaultValue;
        }
        from = sectionKey.get();
    }

    const std::wstring valueName = Wide(name);
    DWORD type = 0;
    DWORD size = 0;
    LONG status = RegQueryValueExW(from, valueName.c_str(), nullptr, &type, nullptr, &size);
    if (status != ERROR_SUCCESS) return defaultValue;
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        throw std::runtime_error("Invalid data type for '" + name + "'");

    // The value may change between the two calls; ask again while it grows.
    // size counts bytes; a terminator is added whatever was stored.
    std::vector<wchar_t> data;
    do {
        data.assign(size / sizeof(wchar_t) + 2, L'\0');
        size = static_cast<DWORD>((data.size() - 1) * sizeof(wchar_t));
        status = RegQueryValueExW(from, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    } while (status == ERROR_MORE_DATA);
    if (status != ERROR_SUCCESS) return defaultValue;
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        throw std::runtime_error("Invalid data type for '" + name + "'");

    // A stored string need not carry its terminating zero.
    std::wstring text(data.data(), size / sizeof(wchar_t));
    const size_t end = text.find(L'\0');
    if (end != std::wstring::npos) text.resize(end);
    return Utf8(text);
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
    UniqueRegKey sectionKey;
    HKEY to = Key.get();
    if (!section.empty()) {
        if (RegCreateKeyExW(Key.get(), Wide(section).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                            sectionKey.put(), nullptr) != ERROR_SUCCESS) {
            sectionKey.release();  // nothing was created
            throw std::runtime_error("Failed to create key " + Path + "\\" + section);
        }
        to = sectionKey.get();
    }
    const std::wstring text = Wide(value);
    if (RegSetValueExW(to, Wide(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) != ERROR_SUCCESS)
        throw std::runtime_error("Failed to set data for '" + name + "'");
}

void Prefs::WriteBool(const std::string& section, const std::string& name, bool value)
{
    WriteString(section, name, value ? "1" : "0");
}

std::string ReadTempBase(const Prefs& prefs, const std::string& section)
{
    wchar_t systemTemp[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, systemTemp);
    const std::string defaultTemp = length > 0 && length <= MAX_PATH ? Utf8(systemTemp, length) : std::string();
    std::string tempBase = prefs.ReadString(section, TempDirectoryPref, defaultTemp);
    // Without a temp path a lone backslash would make the root of the
    // current drive the place of the settings file and the workspaces.
    if (tempBase.empty()) throw std::runtime_error(NoTempDirectoryMessage);
    if (tempBase.back() != '\\') tempBase += '\\';
    return tempBase;
}
