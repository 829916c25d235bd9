# Windows targets: static executables that need only system DLLs.
add_compile_definitions(NOMINMAX _WIN32_WINNT=0x0601 WINVER=0x0601)
add_compile_options(-Wall -Wextra -Wno-cast-function-type)
add_link_options(-static -static-libgcc -static-libstdc++)

find_library(TUMBLET_ZLIB NAMES libz.a z REQUIRED)

add_library(tumblet_core STATIC ${TUMBLET_CORE_SOURCES} ${TUMBLET_WIN_SOURCES})
add_dependencies(tumblet_core tumblet_layers)
target_link_libraries(tumblet_core PUBLIC ${TUMBLET_ZLIB})

add_library(tumblet_engine STATIC ${TUMBLET_ENGINE_SOURCES})
target_link_libraries(tumblet_engine PUBLIC tumblet_core winmm shlwapi shell32 comctl32 gdi32 user32 advapi32)

add_executable(tumblet WIN32 engine/Entry.cpp engine/tumblet.rc)
target_link_libraries(tumblet PRIVATE tumblet_engine)

# GoogleTest, cross-built from Debian's sources for the Windows test programs.
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
