# Dialogs: the password digest is platform-free (shared with tumblet-pack).
list(APPEND TUMBLET_CORE_SOURCES
  ${CMAKE_SOURCE_DIR}/dialogs/Digest.cpp)
list(APPEND TUMBLET_CORE_SOURCES ${CMAKE_SOURCE_DIR}/dialogs/BoxPlacement.cpp)
list(APPEND TUMBLET_ENGINE_SOURCES ${CMAKE_SOURCE_DIR}/dialogs/pwDialog.cpp ${CMAKE_SOURCE_DIR}/dialogs/Setup.cpp)
