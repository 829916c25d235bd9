# Windows targets: static executables that need only system DLLs.
add_compile_definitions(NOMINMAX _WIN32_WINNT=0x0601 WINVER=0x0601)
add_compile_options(-Wall -Wextra -Wno-cast-function-type)
add_link_options(-static -static-libgcc -static-libstdc++)
# Reproducible products: the same sources give the same bytes whatever the
# folder and the time of the build: no build path in the code, no time stamp
# in the PE headers (the shipped programs carry no symbol table either).
add_compile_options("-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=" "-ffile-prefix-map=${CMAKE_BINARY_DIR}/=")
add_link_options(-Wl,--no-insert-timestamp)

find_library(TUMBLET_ZLIB NAMES libz.a z REQUIRED)

# The system libraries that each folder's code calls, beyond kernel32,
# user32, advapi32 and shell32, which the compiler always links.
set(tumblet_system_libs_package ${TUMBLET_ZLIB})
# winmm is not among them: it is not a known library of the system, so it
# is loaded from the system folder at run time (sound/Winmm.h).
set(tumblet_system_libs_sound ole32)
set(tumblet_system_libs_dialogs gdi32)
set(tumblet_system_libs_engine gdi32)

# One static library per folder, linked against the one just below it and so
# against all the lower ones. The include check stops a lower folder from
# naming a higher one, but not a function declared below and defined above:
# that still links wherever the engine brings both. So each folder's objects
# are also linked alone into a DLL with only the lower folders at hand. The
# PE linker allows no undefined symbol in a DLL: a call upward fails the
# build there, and cmake/LinkDownward.cmake says so. The DLLs go nowhere.
set(below "")
foreach(folder IN LISTS TUMBLET_FOLDERS)
  string(TOUPPER "${folder}" key)
  set(lib tumblet_${folder})
  add_library(${lib}_objects OBJECT ${TUMBLET_${key}_SOURCES} ${TUMBLET_${key}_WIN_SOURCES})
  add_dependencies(${lib}_objects tumblet_layers)

  add_library(${lib} STATIC $<TARGET_OBJECTS:${lib}_objects>)
  set_target_properties(${lib} PROPERTIES LINKER_LANGUAGE CXX)
  target_link_libraries(${lib} PUBLIC ${below} ${tumblet_system_libs_${folder}})

  set(check ${folder}_calls_only_lower_folders)
  add_library(${check} SHARED $<TARGET_OBJECTS:${lib}_objects>)
  target_link_libraries(${check} PRIVATE ${below} ${tumblet_system_libs_${folder}})
  set_target_properties(${check} PROPERTIES
    LINKER_LANGUAGE CXX
    CXX_LINKER_LAUNCHER "${CMAKE_COMMAND};-DFOLDER=${folder};-P;${CMAKE_SOURCE_DIR}/cmake/LinkDownward.cmake;--"
    RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/layer-check"
    ARCHIVE_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/layer-check")

  set(below ${lib})
endforeach()

add_executable(tumblet WIN32 engine/Entry.cpp engine/tumblet.rc)
target_link_libraries(tumblet PRIVATE tumblet_engine)
target_link_options(tumblet PRIVATE -s)

# GoogleTest, cross-built from Debian's sources for the Windows test programs.
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
