// LoadSettings on settings files of random shape, read through the real
// private-profile service: random sections, keys and values, huge lines,
// binary bytes, missing and duplicated sections and keys, values at the
// 1,024-byte buffer limit. Every reading must end normally, delete the
// settings file, and give valid settings; a key written once, plainly, in
// the one section that holds it gives exactly what the key table says.
//
// The run lasts TUMBLET_RANDOM_SECONDS seconds (default 2) with the seed
// TUMBLET_RANDOM_SEED (default 1; with a time budget and no seed, one from the
// clock). A failure names its seed and round.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/Main.h"
#include "package/LumoExeApp.h"
#include "package/PackageWriter.h"
#include "settings/Prefs.h"
#include "settings/SettingsKeys.h"
#include "tests/fuzz/SettingsOracle.h"
#include "tests/win/RandomBudget.h"
#include "tests/win/unit/FileTestSupport.h"
#include "win32/WideText.h"

namespace {

using namespace settingsoracle;

const std::string TestSection = "TumbletRandomSettings";

void SetPreference(const std::string& name, const std::string& value) {
    HKEY key = nullptr;
    const std::string path = std::string(PrefsKeyPath) + "\\" + TestSection;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
}

void DeletePreferences() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, PrefsKeyPath, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
    RegDeleteKeyA(key, TestSection.c_str());
    RegCloseKey(key);
}

// One random settings file and what it is known to say.
struct RandomIni {
    std::string Text;
    // Keys written once, plainly, in the one section of their name; the
    // value is their text as the service gives it.
    std::map<std::string, std::string> Known;
    // Keys that appear in no form at all: they take their defaults.
    std::set<std::string> Missing;
    // Whether Known and Missing can be trusted: false for files of raw
    // bytes, whose lines and encoding the service decides.
    bool Tidy = true;
};

class IniMaker {
public:
    explicit IniMaker(Random& random) : r(random) {}

    RandomIni Make() {
        RandomIni ini;
        if (r.Below(8) == 0) {
            // Raw bytes, any of them, sometimes after a byte-order mark.
            static const char* const marks[] = {"", "\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"};
            ini.Text = marks[r.Below(4)] + r.Bytes(r.Below(4) == 0 ? 70000 : r.Below(3000), 0, 255);
            if (r.Below(2)) ini.Text += "\r\n[Settings]\r\nPassword=0\r\n" + r.Bytes(r.Below(200), 0, 255);
            ini.Tidy = false;
            return ini;
        }
        const std::string eol = r.Below(4) == 0 ? "\n" : "\r\n";
        // Each key of the table: missing, written plainly, or written in a
        // way that leaves its reading to the service (duplicates, blanks,
        // quotes, another case, in another section, a line without "=").
        std::vector<std::string> lines[3];  // Settings, EngineCommands, elsewhere
        for (const Key& key : Keys) {
            const int section = std::string(key.Section) == "Settings" ? 0 : 1;
            switch (r.Below(5)) {
            case 0:
                ini.Missing.insert(key.Name);
                break;
            case 1:
            case 2: {
                const std::string value = PlainValue(key);
                lines[section].push_back(std::string(key.Name) + "=" + value);
                ini.Known[key.Name] = value.substr(0, 1023);
                break;
            }
            default:
                for (const std::string& line : MessyLines(key)) lines[r.Below(4) == 0 ? 2 : section].push_back(line);
                break;
            }
        }
        // Noise: keys of no meaning, comments, empty and broken lines.
        for (int n = r.Below(12); n > 0; --n) lines[r.Below(3)].push_back(NoiseLine());

        const char* const otherSections[] = {"Other", "Settings2", "Setting", "EngineCommand", "", "  "};
        std::string text;
        if (r.Below(3) == 0) text += NoiseLine() + eol;  // lines before the first section
        std::vector<int> order = {0, 1, 2};
        for (int i = 2; i > 0; --i) std::swap(order[i], order[r.Below(i + 1)]);
        for (int section : order) {
            if (section == 0) text += "[Settings]" + eol;
            else if (section == 1) text += "[EngineCommands]" + eol;
            else text += std::string("[") + otherSections[r.Below(6)] + "]" + eol;
            for (size_t i = 0; i < lines[section].size(); ++i) {
                // The key order inside a section does not matter.
                const size_t j = i + r.Below(static_cast<int>(lines[section].size() - i));
                std::swap(lines[section][i], lines[section][j]);
                text += lines[section][i] + eol;
            }
        }
        if (r.Below(2)) text.resize(text.size() - eol.size());  // no line break at the end
        ini.Text = text;
        return ini;
    }

private:
    // A value the service gives back unchanged: printable, no blank or quote
    // at either end, at most 1,023 characters for a number and anything up
    // to past the buffer's end for a text (only the first 1,023 arrive).
    std::string PlainValue(const Key& key) {
        static const char* const numbers[] = {"0", "1", "2", "-1", "5", "0x280", "0X1f", "$1E0", "$FFFFFFFF",
                                              "2147483647", "-2147483648", "2147483648", "0x", "$", "+7", "-0x10",
                                              "12a", "yes", "1.5", "00000000000000000000001", "--1"};
        if (key.Type != Kind::String && r.Below(5) != 0) return numbers[r.Below(21)];
        static const int limits[] = {1, 1022, 1023, 1024, 1025, 5000};
        const int length = r.Below(3) == 0 ? limits[r.Below(6)] : 1 + r.Below(40);
        std::string value = r.Bytes(length, 0x21, 0x7E);
        for (char& c : value)
            if (c == '"' || c == '\'') c = 'q';
        return value;
    }

    std::vector<std::string> MessyLines(const Key& key) {
        std::string name = key.Name;
        if (r.Below(2))
            for (char& c : name)
                if (r.Below(2)) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c >= 'A' && c <= 'Z' ? c + 32 : c);
        std::vector<std::string> out;
        for (int n = 1 + r.Below(3); n > 0; --n) {
            switch (r.Below(6)) {
            case 0: out.push_back(name + " = " + r.Bytes(r.Below(10), 0x20, 0x7E) + " "); break;
            case 1: out.push_back(name + "=\"" + r.Bytes(r.Below(10), 0x20, 0x7E) + "\""); break;
            case 2: out.push_back(name + "=" + r.Bytes(r.Below(2000), 1, 255)); break;
            case 3: out.push_back(name); break;
            case 4: out.push_back(name + "=" + std::string(1023 + r.Below(3), '7')); break;
            default: out.push_back(name + "=" + std::to_string(r.Below(4))); break;
            }
        }
        // Lines of raw bytes may hold line breaks of their own.
        for (std::string& line : out)
            for (char& c : line)
                if (c == '\r' || c == '\n') c = ' ';
        return out;
    }

    std::string NoiseLine() {
        switch (r.Below(6)) {
        case 0: return ";" + r.Bytes(r.Below(50), 0x20, 0x7E);
        case 1: return "";
        case 2: return "[Broken section";
        case 3: return "Noise" + std::to_string(r.Below(100)) + "=" + r.Bytes(r.Below(5000), 0x20, 0x7E);
        case 4: return "=" + r.Bytes(r.Below(20), 0x20, 0x7E);
        default: return std::string(r.Below(3000), 'x');
        }
    }

    Random& r;
};

TEST(SettingsRandom, ReadsEverySettingsFileDeletesItAndGivesValidSettings) {
    const RandomBudget budget = RandomBudget::FromEnvironment(2);
    Random random(budget.Seed);
    IniMaker maker(random);

    const filetest::ScratchDir tempDir("random-settings");
    const std::string& temp = tempDir.Path();
    const std::string package =
        filetest::TempPath() + "tumblet-random-settings-" + std::to_string(GetCurrentProcessId()) + ".bin";
    const char* const iniNames[] = {"movie.ini", "Movie.INI", "SETTINGS.Ini", "a.ini"};

    // The service may keep a file it has read by its name and time: each
    // round's settings file gets a time of its own.
    uint64_t fileTime = 132600000000000000ull;
    int rounds = 0;
    for (; !budget.Spent(); ++rounds) {
        SCOPED_TRACE("seed " + std::to_string(budget.Seed) + ", round " + std::to_string(rounds));
        const RandomIni ini = maker.Make();
        DeletePreferences();
        SetPreference(TempDirectoryPref, temp);

        DeleteFileW(filetest::Wide(package).c_str());
        ASSERT_TRUE(filetest::WriteFile(package, std::string(2048, 'M')));
        std::vector<PackEntry> files(2);
        files[0].Name = "projector.exe";
        files[0].Data = "MZ";
        files[1].Name = iniNames[random.Below(4)];
        files[1].Data = ini.Text;
        files[1].FileTime = fileTime += 10000000ull;
        AppendSession(package, files);

        TfrmMain engine;
        engine.PrefStore = std::make_unique<Prefs>();
        engine.ExeBaseName = TestSection;
        engine.Extractor = std::make_unique<TLumoExeAppender>();
        engine.Extractor->ReadOwnExe = false;
        engine.Extractor->SourceFile = package;
        try {
            engine.LoadSettings(engine);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "LoadSettings raised: " << e.what() << "\n" << ini.Text.substr(0, 2000);
        }
        EXPECT_TRUE(filetest::EntriesIn(temp).empty()) << "the settings file stays in the temp directory";
        EXPECT_FALSE(engine.LoadingSettings);

        // What a reading must give whatever the file says: the records as
        // the settings pass and the (absent) preferences leave them.
        EXPECT_FALSE(engine.RightClickMenu.Enabled != engine.Interaction.Value);
        for (const OptionFlag* flag : {&engine.Sound, &engine.Midi, &engine.Interaction, &engine.KeyInteraction})
            EXPECT_TRUE(flag->Enabled);
        EXPECT_FALSE(engine.MidiLoop.Enabled);
        // Without stored preferences: MouseExit true, the others false.
        EXPECT_FALSE(engine.Interaction.UserChoice && engine.Interaction.Value);
        EXPECT_FALSE(engine.Sound.UserChoice && engine.Sound.Value);
        EXPECT_FALSE(engine.Midi.UserChoice && engine.Midi.Value);
        EXPECT_FALSE(engine.RightClickMenu.UserChoice && engine.RightClickMenu.Value);
        EXPECT_FALSE(engine.KeyInteraction.UserChoice && !engine.KeyInteraction.Value);
        // Texts are kept in UTF-8; the service's limit counts characters.
        for (const std::string* text : {&engine.ScreenName, &engine.BeforeShow, &engine.PWEditLabel, &engine.PWrong})
            EXPECT_LE(Wide(*text).size(), 1023u);
        if (!ini.Tidy) continue;

        // What the known and the missing keys must give exactly. The records
        // the reading starts from: a fresh one, and for the tri-states the
        // settings pass's provisional choice.
        for (const Key& key : Keys) {
            const auto known = ini.Known.find(key.Name);
            const bool missing = ini.Missing.count(key.Name) != 0;
            if (known == ini.Known.end() && !missing) continue;
            OptionFlag before{};
            if (key.Type == Kind::TriState && std::string(key.Name) != "MidiLoop")
                before = OptionFlag{true, std::string(key.Name) != "RightClickMenu", false};
            EngineSettings got = engine;
            // The preferences then decide the values left to the user; take
            // that back out for the comparison.
            if (OptionFlag* flag = FlagOf(got, key.Name)) {
                if (key.Type == Kind::TriState && flag->UserChoice) flag->Value = false;
                if (std::string(key.Name) == "RightClickMenu") flag->Enabled = before.Enabled;
            }
            const std::string problem =
                CheckKey(got, key, known == ini.Known.end() ? nullptr : &known->second, before, TestSection);
            EXPECT_EQ(problem, "") << ini.Text.substr(0, 3000);
        }
        if (HasFailure()) break;
    }
    RecordProperty("rounds", rounds);
    DeletePreferences();
    DeleteFileW(filetest::Wide(package).c_str());
}

}  // namespace
