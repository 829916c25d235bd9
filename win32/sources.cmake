# The thin Win32 layer under the engine's subsystems: owners of the system's
# handles and the guard of every callback that the system calls.
list(APPEND TUMBLET_ENGINE_SOURCES
  ${CMAKE_SOURCE_DIR}/win32/CallbackGuard.cpp
)
