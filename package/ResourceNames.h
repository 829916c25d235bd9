// Names of the engine executable's own resources, shared by the engine, its
// dialogs and the packing tool that brands a copy of it. The resource script
// (engine/tumblet.rc) spells them the same way.
#pragma once

// The icon group of the movie's windows and of the executable's file.
constexpr const char* MainIconName = "MAINICON";
