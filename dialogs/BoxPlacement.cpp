#include "dialogs/BoxPlacement.h"

void CloseBoxGaps(SetupBoxSpots& spots) {
    // The steps run in this order and each sees the results of the ones
    // before it: the keyboard box first takes the right-click row, and then,
    // if the right-click box is hidden too, whatever row that box holds by
    // then.
    if (!spots.Interaction.Shown && !spots.RightClickMenu.Shown && !spots.KeyInteraction.Shown) {
        spots.Midi.Left = spots.Interaction.Left;
        spots.Sound.Left = spots.RightClickMenu.Left;
    }
    if (!spots.Interaction.Shown) {
        spots.KeyInteraction.Top = spots.RightClickMenu.Top;
        spots.RightClickMenu.Top = spots.Interaction.Top;
    }
    if (!spots.RightClickMenu.Shown) {
        spots.KeyInteraction.Top = spots.RightClickMenu.Top;
    }
    if (!spots.Sound.Shown) {
        spots.Midi.Top = spots.Sound.Top;
    }
}
