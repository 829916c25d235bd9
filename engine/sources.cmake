# Engine: program entry and main loop, engine object and window, session,
# workspace, window procedure, layout, file rules.
list(APPEND TUMBLET_ENGINE_SOURCES
  ${CMAKE_SOURCE_DIR}/engine/Main.cpp
  ${CMAKE_SOURCE_DIR}/engine/FileRules.cpp
  ${CMAKE_SOURCE_DIR}/engine/CommandChannel.cpp
  ${CMAKE_SOURCE_DIR}/engine/GuardedCall.cpp
  ${CMAKE_SOURCE_DIR}/engine/Workspace.cpp
  ${CMAKE_SOURCE_DIR}/engine/HookSession.cpp
  ${CMAKE_SOURCE_DIR}/engine/WindowProc.cpp
  ${CMAKE_SOURCE_DIR}/engine/Session.cpp
  ${CMAKE_SOURCE_DIR}/engine/Layout.cpp
  ${CMAKE_SOURCE_DIR}/engine/SettingsPass.cpp
  ${CMAKE_SOURCE_DIR}/engine/MidiPlayback.cpp
  ${CMAKE_SOURCE_DIR}/engine/Prompts.cpp
)
# Layout arithmetic and the title command test: platform-free.
list(APPEND TUMBLET_CORE_SOURCES ${CMAKE_SOURCE_DIR}/engine/LayoutMath.cpp
  ${CMAKE_SOURCE_DIR}/engine/TitleCommand.cpp)
