# Engine: layout arithmetic and the title command test are platform-free;
# the engine object and window, main loop, session, workspace, window
# procedure, layout and file rules (the program entry is the executable's).
set(TUMBLET_ENGINE_SOURCES
  ${CMAKE_SOURCE_DIR}/engine/LayoutMath.cpp
  ${CMAKE_SOURCE_DIR}/engine/TitleCommand.cpp
  ${CMAKE_SOURCE_DIR}/engine/GiveBackRecord.cpp
)
set(TUMBLET_ENGINE_WIN_SOURCES
  ${CMAKE_SOURCE_DIR}/engine/Main.cpp
  ${CMAKE_SOURCE_DIR}/engine/FileRules.cpp
  ${CMAKE_SOURCE_DIR}/engine/CommandChannel.cpp
  ${CMAKE_SOURCE_DIR}/engine/GuardedCall.cpp
  ${CMAKE_SOURCE_DIR}/engine/Workspace.cpp
  ${CMAKE_SOURCE_DIR}/engine/GiveBack.cpp
  ${CMAKE_SOURCE_DIR}/engine/HookSession.cpp
  ${CMAKE_SOURCE_DIR}/engine/WindowProc.cpp
  ${CMAKE_SOURCE_DIR}/engine/Session.cpp
  ${CMAKE_SOURCE_DIR}/engine/Layout.cpp
  ${CMAKE_SOURCE_DIR}/engine/SettingsPass.cpp
  ${CMAKE_SOURCE_DIR}/engine/MidiPlayback.cpp
  ${CMAKE_SOURCE_DIR}/engine/Prompts.cpp
)
