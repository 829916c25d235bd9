// The setup dialog's saving of the five preferences: what is written, and
// when it counts as a change.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "dialogs/Setup.h"
#include "settings/Prefs.h"

namespace {

constexpr const char* TestKey = "Software\\Halvane Labs";
constexpr const char* TestSection = "SetupPreferencesUnit";

std::string StoredString(const char* name, DWORD* type = nullptr) {
    const std::string path = std::string(TestKey) + "\\" + TestSection;
    char data[64] = {};
    DWORD size = sizeof data - 1, kind = 0;
    if (RegGetValueA(HKEY_CURRENT_USER, path.c_str(), name, RRF_RT_ANY, &kind, data, &size) != ERROR_SUCCESS)
        return "<missing>";
    if (type) *type = kind;
    return std::string(data);
}

// The store and section that the engine would hand the dialog.
class TestHost final : public SetupHost {
public:
    void ProcessMessages() override {}
    bool Quitting() const override { return false; }
    Prefs& PreferenceStore() override { return store_; }
    const std::string& PreferenceSection() const override { return section_; }
    void ReloadSettings(EngineSettings&) override {}
    bool CheckPassword() override { return true; }

private:
    Prefs store_{TestKey};
    std::string section_ = TestSection;
};

class SetupPreferences : public testing::Test {
protected:
    void SetUp() override {
        RegDeleteTreeA(HKEY_CURRENT_USER, (std::string(TestKey) + "\\" + TestSection).c_str());
        host = std::make_unique<TestHost>();
    }
    void TearDown() override {
        host.reset();
        RegDeleteTreeA(HKEY_CURRENT_USER, (std::string(TestKey) + "\\" + TestSection).c_str());
    }

    // A dialog whose boxes hold the given values.
    std::unique_ptr<TfrmSetup> DialogWith(bool mouse, bool keyboard, bool sound, bool midi, bool rightClick) {
        auto d = std::make_unique<TfrmSetup>(*host);
        d->Interaction.Value = mouse;
        d->KeyInteraction.Value = keyboard;
        d->Sound.Value = sound;
        d->Midi.Value = midi;
        d->RightClickMenu.Value = rightClick;
        return d;
    }

    std::unique_ptr<TestHost> host;
};

TEST_F(SetupPreferences, FirstSaveCreatesAllFiveWithoutChange) {
    auto d = DialogWith(true, false, true, false, true);
    d->SavePreferences();
    EXPECT_FALSE(d->Changed) << "a missing value never counts as a change";
    DWORD type = 0;
    EXPECT_EQ(StoredString("MouseExit", &type), "0");  // mouse interaction on: no exit on mouse
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(StoredString("AnyKeyExit"), "1");        // keyboard interaction off: any key exits
    EXPECT_EQ(StoredString("Mute"), "1");
    EXPECT_EQ(StoredString("MidiMute"), "0");
    EXPECT_EQ(StoredString("DisplayRightClickMenu"), "1");
}

TEST_F(SetupPreferences, ChangedOnlyWhenAStoredValueDiffers) {
    DialogWith(false, true, false, true, false)->SavePreferences();

    auto same = DialogWith(false, true, false, true, false);
    same->SavePreferences();
    EXPECT_FALSE(same->Changed);

    // Each of the five on its own counts as a change.
    const bool base[5] = {false, true, false, true, false};
    const char* names[5] = {"MouseExit", "AnyKeyExit", "Mute", "MidiMute", "DisplayRightClickMenu"};
    for (int flip = 0; flip < 5; ++flip) {
        bool v[5];
        for (int i = 0; i < 5; ++i) v[i] = base[i] != (i == flip);
        auto d = DialogWith(v[0], v[1], v[2], v[3], v[4]);
        d->SavePreferences();
        EXPECT_TRUE(d->Changed) << names[flip];
        DialogWith(base[0], base[1], base[2], base[3], base[4])->SavePreferences();  // back again
    }
}

TEST_F(SetupPreferences, StoredTextsAreReadAsNumbers) {
    // "0x1" reads as true and "7" as true too, so neither differs from a
    // new value of true; "abc" does not read and gives the new value.
    Prefs store(TestKey);
    store.WriteString(TestSection, "Mute", "0x1");
    store.WriteString(TestSection, "MidiMute", "7");
    store.WriteString(TestSection, "MouseExit", "abc");
    auto d = DialogWith(true, true, true, true, false);
    d->SavePreferences();
    EXPECT_FALSE(d->Changed);
    EXPECT_EQ(StoredString("Mute"), "1");
    EXPECT_EQ(StoredString("MidiMute"), "1");
}

TEST_F(SetupPreferences, AStoredValueOfAnotherTypeRaises) {
    const std::string path = std::string(TestKey) + "\\" + TestSection;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD one = 1;
    RegSetValueExA(key, "AnyKeyExit", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
    RegCloseKey(key);

    auto d = DialogWith(true, true, false, false, false);
    try {
        d->SavePreferences();
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid data type for 'AnyKeyExit'");
    }
}

}  // namespace
