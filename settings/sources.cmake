# Settings: the value rules (platform-free), the settings file, the registry
# preference store.
list(APPEND TUMBLET_CORE_SOURCES
  ${CMAKE_SOURCE_DIR}/settings/SettingsText.cpp
  ${CMAKE_SOURCE_DIR}/settings/SettingsFile.cpp
)
list(APPEND TUMBLET_ENGINE_SOURCES
  ${CMAKE_SOURCE_DIR}/settings/Prefs.cpp
  ${CMAKE_SOURCE_DIR}/settings/ProfileFile.cpp
)
