# Engine: program entry and main loop, engine object and window, session,
# workspace, window procedure, layout, file rules.
list(APPEND TUMBLET_ENGINE_SOURCES
  ${CMAKE_SOURCE_DIR}/engine/Main.cpp
  ${CMAKE_SOURCE_DIR}/engine/FileRules.cpp
  ${CMAKE_SOURCE_DIR}/engine/WindowProc.cpp
)
