// Fuzzes the value rules of the settings file: how a key's text reads as an
// integer, and what ReadSettingsFile makes of any set of key texts, checked
// against the key table written out again in SettingsOracle.h.
//
// Input: entries separated by '\n'. The first byte of an entry picks a key of
// the settings file (modulo their number); the rest is that key's text as the
// private-profile service would give it: cut at a NUL byte and to 1,023
// characters. A key named twice keeps its last text; keys not named are
// missing.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "settings/SettingsFile.h"
#include "settings/SettingsText.h"
#include "tests/fuzz/SettingsOracle.h"

namespace {

using namespace settingsoracle;

class TableSource : public SettingsSource {
public:
    std::map<std::pair<std::string, std::string>, std::string> Texts;
    mutable std::string Order;  // the keys asked for, in order

    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) const override {
        Order += section + "/" + key + "\n";
        auto found = Texts.find({section, key});
        return found == Texts.end() ? defaultValue : found->second;
    }
};

// Reads into settings whose every record starts as preset, so that a record
// left untouched shows.
void Check(const TableSource& source, bool preset) {
    EngineSettings s;
    for (const Key& key : Keys)
        if (OptionFlag* flag = FlagOf(s, key.Name)) *flag = OptionFlag{preset, preset, preset};
    ReadSettingsFile(source, "Movie", s);
    for (const Key& key : Keys) {
        auto found = source.Texts.find({key.Section, key.Name});
        const std::string* text = found == source.Texts.end() ? nullptr : &found->second;
        if (!CheckKey(s, key, text, OptionFlag{preset, preset, preset}, "Movie").empty()) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TableSource source;
    const std::string input(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    while (start < input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        if (end > start) {
            const Key& key = Keys[static_cast<uint8_t>(input[start]) % KeyCount];
            std::string text = input.substr(start + 1, end - start - 1);
            text = text.substr(0, text.find('\0'));
            if (text.size() > 1023) text.resize(1023);
            source.Texts[{key.Section, key.Name}] = text;

            int32_t got = 0x5A5A5A5A, want = 0x5A5A5A5A;
            const bool reads = TryParseSettingInteger(text, got);
            if (reads != ReadInteger(text, want) || got != want) std::abort();
            if (ParseSettingInteger(text, -7) != (reads ? got : -7)) std::abort();
        }
        start = end + 1;
    }

    Check(source, false);
    Check(source, true);

    // Each key is read once, in the order of the table.
    std::string order;
    for (const Key& key : Keys) order += std::string(key.Section) + "/" + key.Name + "\n";
    source.Order.clear();
    EngineSettings s;
    ReadSettingsFile(source, "Movie", s);
    if (source.Order != order) std::abort();
    return 0;
}
