# Settings: the value rules and the settings file (platform-free), the
# registry preference store and the profile reader.
set(TUMBLET_SETTINGS_SOURCES
  ${CMAKE_SOURCE_DIR}/settings/SettingsText.cpp
  ${CMAKE_SOURCE_DIR}/settings/SettingsFile.cpp
)
set(TUMBLET_SETTINGS_WIN_SOURCES
  ${CMAKE_SOURCE_DIR}/settings/Prefs.cpp
  ${CMAKE_SOURCE_DIR}/settings/ProfileFile.cpp
)
