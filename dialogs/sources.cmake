# Dialogs: the password digest is platform-free (shared with tumblet-pack).
list(APPEND TUMBLET_CORE_SOURCES
  ${CMAKE_SOURCE_DIR}/dialogs/Digest.cpp)
