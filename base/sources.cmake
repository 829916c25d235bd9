# The platform-free base under every subsystem: text of names and paths,
# ASCII case folding, UTF-8 and UTF-16, and the system's integer arithmetic.
set(TUMBLET_BASE_SOURCES ${CMAKE_SOURCE_DIR}/base/Text.cpp ${CMAKE_SOURCE_DIR}/base/Unicode.cpp)
