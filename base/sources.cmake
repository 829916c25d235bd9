# The platform-free base under every subsystem: text of names and paths,
# ASCII case folding and the system's integer arithmetic.
set(TUMBLET_BASE_SOURCES ${CMAKE_SOURCE_DIR}/base/Text.cpp)
