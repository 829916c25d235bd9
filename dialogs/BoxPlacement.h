// Where the setup dialog's check boxes go once the boxes of options that the
// package fixes are hidden. Platform-free so that the arithmetic is testable
// on its own; the dialog feeds it the boxes' template positions.
//
// The template has two columns: mouse, right-click and keyboard boxes on the
// left from top to bottom, sound and MIDI boxes on the right. Shown boxes of
// the left column move up into the rows of hidden boxes above them, the MIDI
// box moves up into the sound box's row when that box is hidden, and when the
// whole left column is hidden the right column takes its place.
#pragma once

#include <cstdint>

struct BoxSpot {
    bool Shown = false;  // the option is left to the user
    int32_t Left = 0;    // client position of the box's top-left corner
    int32_t Top = 0;
};

struct SetupBoxSpots {
    BoxSpot Interaction;
    BoxSpot RightClickMenu;
    BoxSpot KeyInteraction;
    BoxSpot Sound;
    BoxSpot Midi;
};

// Moves the spots of the shown boxes into the gaps left by hidden ones.
void CloseBoxGaps(SetupBoxSpots& spots);
