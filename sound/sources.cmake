# Sound: wave volume and mixer muting, the MCI media player.
list(APPEND TUMBLET_ENGINE_SOURCES
  ${CMAKE_SOURCE_DIR}/sound/Volume.cpp
  ${CMAKE_SOURCE_DIR}/sound/mplayer.cpp
)
