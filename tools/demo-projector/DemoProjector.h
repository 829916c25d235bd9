// The stand-in projector: a small movie player that behaves towards the
// engine as a projector does. These names are shared with the tests that
// drive it.
#pragma once

namespace DemoProjector {

// The window class the engine looks for.
constexpr const char* WindowClass = "ShockwaveFlash";
constexpr const char* WindowTitle = "Tumblet demo";

// Menu commands. The engine finds the full-screen command through the menu
// ("&View", "Full &Screen\tCtrl+F") and sends 20048 when it cannot read the
// menu (Wine cannot read the menu of another process), so the item carries
// that same id. The command toggles between the normal window and the full
// view.
constexpr unsigned ExitCommand = 40001;
constexpr unsigned FullScreenCommand = 20048;

// The movie's client size unless TUMBLET_PROJECTOR_SIZE says otherwise.
constexpr int DefaultMovieWidth = 400;
constexpr int DefaultMovieHeight = 300;

// Environment variables read at start:
//   TUMBLET_PROJECTOR_LOG       a file to which one line per event is appended
//   TUMBLET_PROJECTOR_NO_WINDOW "1": never create a window
//   TUMBLET_PROJECTOR_NO_FRAME  "1": a plain pop-up window without frame or menu
//   TUMBLET_PROJECTOR_SIZE      "WIDTHxHEIGHT": the movie's client size
//   TUMBLET_PROJECTOR_LIFETIME  milliseconds after which the projector closes
//                               itself (default: none, or 20 s without a window)
//   TUMBLET_PROJECTOR_BUSY      milliseconds the projector is busy at start,
//                               before its window and its first message loop
//   TUMBLET_PROJECTOR_CLOSE_DELAY  milliseconds between a close request and
//                               the end, as a movie that finishes something first
//   TUMBLET_PROJECTOR_AUDIO     "LIBRARY|SOUND,SOUND...": sounds played through
//                               a sound library of the tests, each SOUND
//                               "DELAY@ENDPOINT" (ms after the first instruction,
//                               the endpoint's number); the library's function
//                               TumbletStandInPlay(endpoint, hearAfterMs) plays one
constexpr const char* LogVariable = "TUMBLET_PROJECTOR_LOG";
constexpr const char* NoWindowVariable = "TUMBLET_PROJECTOR_NO_WINDOW";
constexpr const char* NoFrameVariable = "TUMBLET_PROJECTOR_NO_FRAME";
constexpr const char* SizeVariable = "TUMBLET_PROJECTOR_SIZE";
constexpr const char* LifetimeVariable = "TUMBLET_PROJECTOR_LIFETIME";
constexpr const char* BusyVariable = "TUMBLET_PROJECTOR_BUSY";
constexpr const char* CloseDelayVariable = "TUMBLET_PROJECTOR_CLOSE_DELAY";
constexpr const char* AudioVariable = "TUMBLET_PROJECTOR_AUDIO";
// How long after a sound starts it reaches the listener.
constexpr unsigned SoundLatency = 250;
constexpr unsigned NoWindowLifetime = 20000;

// Log lines, one per event, fields separated by single blanks:
//   start <command line>          first line; then "cwd <current directory>"
//   env <name>=<value>            TumbletEngine_ID, TumbletEngine_WH, TumbletLocalDir_Engine
//   window <handle>               the main window was created (decimal handle)
//   menu <menu>/<item>=<id>       each item of the menu bar, as read back
//                                 from the menu (item text with its tab)
//   command <id>                  WM_COMMAND
//   fullscreen <0|1>              the view changed
//   size <width> <height>         WM_SIZE
//   move <x> <y>                  WM_MOVE: the client area's new origin
//   activate <0|1>                WM_ACTIVATE: the window became active / inactive
//   shown / hidden                the window became visible / invisible
//   key <vk>                      WM_KEYDOWN; char <code> for WM_CHAR
//   mouse <button> <down|up|dblclk>  button is left, right or middle
//   message <name> <wParam> <lParam>  a registered message (by its name) or
//                                 a custom one (WM_USER and up, by number)
//   sound <endpoint> <serial>     a sound was played (serial 0: it could not be)
//   close                         WM_CLOSE
//   quit <code>                   WM_QUIT reached the message loop
//   exit <code>                   last line

} // namespace DemoProjector
