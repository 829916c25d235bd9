// Names that the engine and the hook library must spell alike.
#pragma once

// The environment variable through which a projector (and every program
// started from it) knows the process id of its engine.
constexpr const char* EngineIdVariable = "TumbletEngine_ID";
// The class name of the projector's window, compared without regard to ASCII
// case.
constexpr const char* ProjectorClassName = "shockwaveflash";
