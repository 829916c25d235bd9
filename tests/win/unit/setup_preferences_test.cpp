// The setup dialog's saving of the five preferences: what is written, and
// when it counts as a change.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "dialogs/Setup.h"
#include "settings/Prefs.h"

namespace {

// These tests write to the real registry under HKEY_CURRENT_USER. A test builds a dialog with
// DialogWith, saves it, then looks at its Changed flag or reads the result back with StoredString.
// Store, section, cleanup and readback all use these two names, so they have to stay in step.
constexpr const char* TestKey = "Software\\Halvane Labs";
constexpr const char* TestSection = "SetupPreferencesUnit";

// Reads the registry directly, not through Prefs, so the check does not rest on the store's own
// reading. Any failure gives "<missing>", also for data too long for the buffer, and then leaves
// *type untouched.
std::string StoredString(const char* name, DWORD* type = nullptr) {
    const std::string path = std::string(TestKey) + "\\" + TestSection;
    char data[64] = {};
    // The byte held back keeps the zero-filled buffer terminated even when the data is not a
    // string.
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
    // The key is deleted before a test as well as after, since a run that broke off may have left
    // values behind.
    void SetUp() override {
        RegDeleteTreeA(HKEY_CURRENT_USER, (std::string(TestKey) + "\\" + TestSection).c_str());
        host = std::make_unique<TestHost>();
    }
    void TearDown() override {
        // Dialogs are built on *host, so they must be gone by now; as locals of the test body they
        // are.
        host.reset();
        RegDeleteTreeA(HKEY_CURRENT_USER, (std::string(TestKey) + "\\" + TestSection).c_str());
    }

    // A dialog that opened with the given values (mouse, keyboard, sound,
    // MIDI, right-click menu), as the settings and the stored preferences
    // gave them.
    std::unique_ptr<TfrmSetup> DialogWith(bool mouse, bool keyboard, bool sound, bool midi, bool rightClick) {
        auto d = std::make_unique<TfrmSetup>(*host);
        d->Interaction.Value = mouse;
        d->KeyInteraction.Value = keyboard;
        d->Sound.Value = sound;
        d->Midi.Value = midi;
        d->RightClickMenu.Value = rightClick;
        // Has to follow the five assignments: these are the values SavePreferences later compares
        // with to set Changed.
        d->RememberOpeningValues();
        return d;
    }

    std::unique_ptr<TestHost> host;
};

TEST_F(SetupPreferences, ASaveWritesAllFiveAndAnUntouchedDialogChangesNothing) {
    // The two exit values are stored inverted, the other three as they are: true, false, true,
    // false, true becomes 0, 1, 1, 0, 1.
    auto d = DialogWith(true, false, true, false, true);
    d->SavePreferences();
    EXPECT_FALSE(d->Changed);
    DWORD type = 0;
    EXPECT_EQ(StoredString("MouseExit", &type), "0");  // mouse interaction on: no exit on mouse
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(StoredString("AnyKeyExit"), "1");        // keyboard interaction off: any key exits
    EXPECT_EQ(StoredString("Mute"), "1");
    EXPECT_EQ(StoredString("MidiMute"), "0");
    EXPECT_EQ(StoredString("DisplayRightClickMenu"), "1");
}

// Each of the five on its own counts as a change, also the very first
// change, with nothing stored yet for the executable.
TEST_F(SetupPreferences, AChangeIsAValueOtherThanTheOneTheDialogOpenedWith) {
    // base, names and boxes share one order, so flip picks the same preference in all three.
    const bool base[5] = {false, true, false, true, false};
    const char* names[5] = {"MouseExit", "AnyKeyExit", "Mute", "MidiMute", "DisplayRightClickMenu"};
    for (bool stored : {false, true}) {
        for (int flip = 0; flip < 5; ++flip) {
            SCOPED_TRACE(std::string(names[flip]) + (stored ? ", preferences stored" : ", nothing stored"));
            // The previous round's saves left all five values, which would spoil the "nothing
            // stored" case.
            RegDeleteTreeA(HKEY_CURRENT_USER, (std::string(TestKey) + "\\" + TestSection).c_str());
            if (stored) DialogWith(base[0], base[1], base[2], base[3], base[4])->SavePreferences();
            auto d = DialogWith(base[0], base[1], base[2], base[3], base[4]);
            bool* boxes[5] = {&d->Interaction.Value, &d->KeyInteraction.Value, &d->Sound.Value, &d->Midi.Value,
                              &d->RightClickMenu.Value};
            *boxes[flip] = !*boxes[flip];
            d->SavePreferences();
            EXPECT_TRUE(d->Changed);
            // Toggled back before closing: no change.
            auto back = DialogWith(base[0], base[1], base[2], base[3], base[4]);
            // The registry still holds the flipped value here. With flip 2, Mute goes from "1"
            // back to "0", yet Changed stays false because only the opening values count.
            back->SavePreferences();
            EXPECT_FALSE(back->Changed);
        }
    }
}

TEST_F(SetupPreferences, StoredTextsAreRewrittenAsZeroOrOne) {
    Prefs store(TestKey);
    store.WriteString(TestSection, "Mute", "0x1");
    store.WriteString(TestSection, "MidiMute", "7");
    store.WriteString(TestSection, "MouseExit", "abc");
    // The results come from these values, not from the stored texts: "abc" becomes "0" because
    // mouse interaction is on.
    auto d = DialogWith(true, true, true, true, false);
    d->SavePreferences();
    EXPECT_FALSE(d->Changed);
    EXPECT_EQ(StoredString("Mute"), "1");
    EXPECT_EQ(StoredString("MidiMute"), "1");
    EXPECT_EQ(StoredString("MouseExit"), "0");
}

TEST_F(SetupPreferences, AStoredValueOfAnotherTypeRaises) {
    const std::string path = std::string(TestKey) + "\\" + TestSection;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // A number where the save expects text; TearDown removes it with the section, so later tests
    // do not meet it.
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
