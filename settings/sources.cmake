# Settings: the value rules, the settings file and its key catalog
# (platform-free), the registry preference store and the profile reader.
set(TUMBLET_SETTINGS_SOURCES
  ${CMAKE_SOURCE_DIR}/settings/SettingsText.cpp
  ${CMAKE_SOURCE_DIR}/settings/SettingsFile.cpp
  ${CMAKE_SOURCE_DIR}/settings/SettingsCatalog.cpp
)
set(TUMBLET_SETTINGS_WIN_SOURCES
  ${CMAKE_SOURCE_DIR}/settings/Prefs.cpp
  ${CMAKE_SOURCE_DIR}/settings/ProfileFile.cpp
)
