# Sound: wave volume and mixer muting, the MCI media player, MIDI playback.
list(APPEND TUMBLET_ENGINE_SOURCES
  ${CMAKE_SOURCE_DIR}/sound/Volume.cpp
  ${CMAKE_SOURCE_DIR}/sound/mplayer.cpp
  ${CMAKE_SOURCE_DIR}/sound/Midi.cpp
)
