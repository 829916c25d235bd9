// The settings catalog against the engine's reading of the settings file and
// against the guide's key tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "settings/SettingsCatalog.h"
#include "settings/SettingsFile.h"

namespace {

// A settings file of the given keys that notes every key asked for.
class NotingSource : public SettingsSource {
public:
    explicit NotingSource(std::map<std::string, std::string> values = {}) : values_(std::move(values)) {}
    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) const override {
        asked_.insert(section + "/" + key);
        const auto found = values_.find(section + "/" + key);
        return found == values_.end() ? defaultValue : found->second;
    }
    const std::set<std::string>& Asked() const { return asked_; }

private:
    std::map<std::string, std::string> values_;
    mutable std::set<std::string> asked_;
};

std::string Describe(const OptionFlag& o) {
    return std::to_string(o.UserChoice) + std::to_string(o.Enabled) + std::to_string(o.Value);
}

// Every field of the settings, as one text.
std::string Describe(const EngineSettings& s) {
    std::ostringstream out;
    out << s.Left << ' ' << s.Top << ' ' << s.Width << ' ' << s.Height << ' ' << s.AlignmentV << ' ' << s.AlignmentH
        << ' ' << s.CurrentDir << ' ' << s.MidiLoopTimes;
    for (const OptionFlag* o : {&s.Interaction,        &s.RightClickMenu, &s.Sound,         &s.Midi,
                                &s.MidiLoop,           &s.KeyInteraction, &s.DisableW95Key, &s.DisableClickForeground,
                                &s.DisableScreenSaver, &s.FullScreen,     &s.CustomSize,    &s.MaintainRatio,
                                &s.AllowResize,        &s.ExitOnESC,      &s.AlwaysOnTop,   &s.NoTitle,
                                &s.NoBorder,           &s.Draggable,      &s.SetupMenu,     &s.CloseMenu,
                                &s.MinimizeMenu})
        out << ' ' << Describe(*o);
    out << ' ' << s.PasswordEnabled << ' ' << s.PasswordDigest << " [" << s.PWEditLabel << "] [" << s.PWrong << "] ["
        << s.ScreenName << "] [" << s.BeforeShow << "] " << s.HideCursor;
    return out.str();
}

std::string Read(const SettingsSource& source) {
    EngineSettings settings;
    ReadSettingsFile(source, "movie", settings);
    return Describe(settings);
}

TEST(SettingsCatalog, HoldsTheKeysTheEngineReadsWithTheEngineDefaults) {
    NotingSource empty;
    const std::string withoutKeys = Read(empty);
    std::set<std::string> catalogued;
    for (const SettingEntry& e : SettingsCatalog()) {
        const std::string name = std::string(e.Section) + "/" + e.Key;
        EXPECT_TRUE(catalogued.insert(name).second) << name << " twice";
        if (!e.Default) continue;
        // The key written with its default reads as the key left out.
        EXPECT_EQ(Read(NotingSource(std::map<std::string, std::string>{{name, e.Default}})), withoutKeys)
            << name << "=" << e.Default;
    }
    EXPECT_EQ(catalogued, empty.Asked());
    // The check sees a wrong default.
    EXPECT_NE(Read(NotingSource(std::map<std::string, std::string>{{"Settings/Password", "0"}})), withoutKeys);
}

TEST(SettingsCatalog, GroupsKeepTogetherAndTextsLoseTheirMarks) {
    std::set<SettingGroup> closed;
    const SettingEntry* previous = nullptr;
    for (const SettingEntry& e : SettingsCatalog()) {
        if (previous && previous->Group != e.Group) closed.insert(previous->Group);
        EXPECT_EQ(closed.count(e.Group), 0u) << e.Key << " is apart from its group";
        previous = &e;
    }
    EXPECT_EQ(PlainSettingText("**1 plays** the `Sound` key"), "1 plays the Sound key");
}

// The guide's key tables are made from the catalog. With
// TUMBLET_WRITE_GUIDE=1 the test writes them into the guide.
TEST(SettingsCatalog, TheGuidesTablesAreTheCatalogs) {
    const std::string path = std::string(TUMBLET_SOURCE_DIR) + "/docs/packaging.md";
    std::ifstream in(path, std::ios::binary);
    std::string guide((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string begin = "<!-- key tables: made from settings/SettingsCatalog.cpp -->\n";
    const std::string end = "<!-- end of the key tables -->\n";
    const size_t from = guide.find(begin);
    const size_t to = guide.find(end);
    ASSERT_NE(from, std::string::npos) << path;
    ASSERT_NE(to, std::string::npos) << path;
    ASSERT_LT(from, to);
    const std::string tables = "\n" + SettingsGuideTables() + "\n";
    const std::string written = guide.substr(from + begin.size(), to - from - begin.size());
    const char* write = std::getenv("TUMBLET_WRITE_GUIDE");
    if (written != tables && write && std::string(write) == "1") {
        guide.replace(from + begin.size(), written.size(), tables);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << guide;
        return;
    }
    EXPECT_EQ(written, tables) << "run the test with TUMBLET_WRITE_GUIDE=1 to write the catalog's tables";
}

}  // namespace
