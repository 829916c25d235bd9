# Sound: wave volume and mixer muting, audio session muting, the MCI media
# player.
set(TUMBLET_SOUND_WIN_SOURCES
  ${CMAKE_SOURCE_DIR}/sound/Volume.cpp
  ${CMAKE_SOURCE_DIR}/sound/SystemMixer.cpp
  ${CMAKE_SOURCE_DIR}/sound/AudioSessions.cpp
  ${CMAKE_SOURCE_DIR}/sound/CoreAudio.cpp
  ${CMAKE_SOURCE_DIR}/sound/mplayer.cpp
  ${CMAKE_SOURCE_DIR}/sound/Winmm.cpp
)
