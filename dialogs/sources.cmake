# Dialogs: the password digest (shared with tumblet-pack) and the placement
# of the setup dialog's boxes are platform-free; the password prompt, the
# setup dialog and the extraction's progress window.
set(TUMBLET_DIALOGS_SOURCES
  ${CMAKE_SOURCE_DIR}/dialogs/Digest.cpp
  ${CMAKE_SOURCE_DIR}/dialogs/BoxPlacement.cpp
)
set(TUMBLET_DIALOGS_WIN_SOURCES
  ${CMAKE_SOURCE_DIR}/dialogs/pwDialog.cpp
  ${CMAKE_SOURCE_DIR}/dialogs/Setup.cpp
  ${CMAKE_SOURCE_DIR}/dialogs/ProgressDialog.cpp
)
