// The setup dialog's check boxes close the gaps of hidden ones.
#include <gtest/gtest.h>

#include <vector>

#include "dialogs/BoxPlacement.h"

namespace {

// The template's positions (dialog units; the arithmetic is the same in pixels).
constexpr int32_t LeftX = 11, RightX = 146;
constexpr int32_t Row1 = 34, Row2 = 45, Row3 = 56;

SetupBoxSpots TemplateSpots(bool mouse, bool rightClick, bool keyboard, bool sound, bool midi) {
    SetupBoxSpots s;
    s.Interaction = {mouse, LeftX, Row1};
    s.RightClickMenu = {rightClick, LeftX, Row2};
    s.KeyInteraction = {keyboard, LeftX, Row3};
    s.Sound = {sound, RightX, Row1};
    s.Midi = {midi, RightX, Row2};
    return s;
}

struct Spot {
    int32_t Left, Top;
};

void ExpectAt(const BoxSpot& box, Spot want, const char* name) {
    EXPECT_EQ(box.Left, want.Left) << name;
    EXPECT_EQ(box.Top, want.Top) << name;
}

}  // namespace

TEST(BoxPlacement, NamedCombinations) {
    // Only the shown boxes' places matter; hidden ones are never seen.
    {
        SCOPED_TRACE("everything left to the user: nothing moves");
        auto s = TemplateSpots(true, true, true, true, true);
        CloseBoxGaps(s);
        ExpectAt(s.Interaction, {LeftX, Row1}, "mouse");
        ExpectAt(s.RightClickMenu, {LeftX, Row2}, "right-click");
        ExpectAt(s.KeyInteraction, {LeftX, Row3}, "keyboard");
        ExpectAt(s.Sound, {RightX, Row1}, "sound");
        ExpectAt(s.Midi, {RightX, Row2}, "midi");
    }
    {
        SCOPED_TRACE("only sound and MIDI: they take the left column's x in their own rows");
        auto s = TemplateSpots(false, false, false, true, true);
        CloseBoxGaps(s);
        ExpectAt(s.Sound, {LeftX, Row1}, "sound");
        ExpectAt(s.Midi, {LeftX, Row2}, "midi");
    }
    {
        SCOPED_TRACE("mouse fixed: right-click takes the first row, keyboard the second");
        auto s = TemplateSpots(false, true, true, true, true);
        CloseBoxGaps(s);
        ExpectAt(s.RightClickMenu, {LeftX, Row1}, "right-click");
        ExpectAt(s.KeyInteraction, {LeftX, Row2}, "keyboard");
        ExpectAt(s.Sound, {RightX, Row1}, "sound");
    }
    {
        SCOPED_TRACE("right-click fixed: keyboard moves up one row");
        auto s = TemplateSpots(true, false, true, false, true);
        CloseBoxGaps(s);
        ExpectAt(s.Interaction, {LeftX, Row1}, "mouse");
        ExpectAt(s.KeyInteraction, {LeftX, Row2}, "keyboard");
        ExpectAt(s.Midi, {RightX, Row1}, "midi");
    }
    {
        SCOPED_TRACE("only keyboard and MIDI: both in the first row");
        auto s = TemplateSpots(false, false, true, false, true);
        CloseBoxGaps(s);
        ExpectAt(s.KeyInteraction, {LeftX, Row1}, "keyboard");
        ExpectAt(s.Midi, {RightX, Row1}, "midi");
    }
    {
        SCOPED_TRACE("only MIDI: top left");
        auto s = TemplateSpots(false, false, false, false, true);
        CloseBoxGaps(s);
        ExpectAt(s.Midi, {LeftX, Row1}, "midi");
    }
}

TEST(BoxPlacement, EveryCombinationPacksTheShownBoxes) {
    // For all 32 combinations: the shown boxes of the left column fill its
    // top rows in their fixed order; the right column keeps its x unless the
    // left column is empty, and MIDI moves up when sound is hidden.
    const int32_t rows[] = {Row1, Row2, Row3};
    for (int mask = 0; mask < 32; ++mask) {
        bool shown[5];
        for (int i = 0; i < 5; ++i) shown[i] = (mask >> i) & 1;
        auto s = TemplateSpots(shown[0], shown[1], shown[2], shown[3], shown[4]);
        CloseBoxGaps(s);
        SCOPED_TRACE(testing::Message() << "mask " << mask);

        const BoxSpot* left[] = {&s.Interaction, &s.RightClickMenu, &s.KeyInteraction};
        int next = 0;
        for (int i = 0; i < 3; ++i) {
            if (!shown[i]) continue;
            EXPECT_EQ(left[i]->Left, LeftX) << "left box " << i;
            EXPECT_EQ(left[i]->Top, rows[next]) << "left box " << i;
            ++next;
        }
        const int32_t rightX = next == 0 ? LeftX : RightX;
        if (shown[3]) ExpectAt(s.Sound, {rightX, Row1}, "sound");
        if (shown[4]) ExpectAt(s.Midi, {rightX, shown[3] ? Row2 : Row1}, "midi");
    }
}
