# Native (Linux) targets: the platform-free core under the sanitizers.
option(TUMBLET_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" ON)
option(TUMBLET_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
add_compile_options(-Wall -Wextra)
if(TUMBLET_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)
# Natively one library holds every folder's platform-free code and the POSIX
# side of its seams; the Windows build, where each folder is a library of its
# own, checks that the folders call only downward.
set(core_sources)
foreach(folder IN LISTS TUMBLET_FOLDERS)
  string(TOUPPER "${folder}" key)
  list(APPEND core_sources ${TUMBLET_${key}_SOURCES} ${TUMBLET_${key}_POSIX_SOURCES})
endforeach()
add_library(tumblet_core STATIC ${core_sources})
add_dependencies(tumblet_core tumblet_layers)
target_link_libraries(tumblet_core PUBLIC ZLIB::ZLIB Threads::Threads)

find_package(GTest REQUIRED)
include(GoogleTest)

# The Windows test programs join this tree's test run (see the Makefile).
if(TUMBLET_WIN_TEST_DIR)
  file(WRITE "${CMAKE_BINARY_DIR}/windows-tests.cmake" "subdirs(\"${TUMBLET_WIN_TEST_DIR}\")\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${CMAKE_BINARY_DIR}/windows-tests.cmake")
endif()

# The shipped 32-bit build's test programs run a second time, under a second
# Wine, after the host's suite and in the same CTest run: in the newer Wine's
# root where the host runs 32-bit code, else in a guest machine.
option(TUMBLET_GUEST_STAGE "Run the 32-bit Windows tests under a second Wine" OFF)
if(TUMBLET_GUEST_STAGE AND TUMBLET_WIN_TEST_DIR)
  file(WRITE "${CMAKE_BINARY_DIR}/guest-tests.cmake"
    "set(TUMBLET_GUEST_ROOT \"${CMAKE_SOURCE_DIR}\")\n"
    "set(TUMBLET_WIN_TEST_DIR \"${TUMBLET_WIN_TEST_DIR}\")\n"
    "set(TUMBLET_GUEST_RESULTS \"${TUMBLET_OUT_DIR}/../guest-results\")\n"
    "include(\"${CMAKE_SOURCE_DIR}/cmake/guest-tests.cmake\")\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${CMAKE_BINARY_DIR}/guest-tests.cmake")
endif()

# The release archive is reproducible: the shipped programs built again from
# a copy of the sources in another folder give the same archive.
if(TUMBLET_WIN_TEST_DIR)
  add_test(NAME release.reproducible COMMAND "${CMAKE_SOURCE_DIR}/scripts/check-release.sh")
  set_tests_properties(release.reproducible PROPERTIES TIMEOUT 1800 RUN_SERIAL TRUE
    ENVIRONMENT "TUMBLET_BUILD=${TUMBLET_OUT_DIR}/..")
  # What users see: the demo movie, played under the newer Wine, shows the
  # projector's picture inside the engine window (the demo checks its own
  # screenshot) and ends on Escape leaving nothing behind.
  add_test(NAME demo.movie-shows COMMAND "${CMAKE_SOURCE_DIR}/scripts/demo.sh")
  set_tests_properties(demo.movie-shows PROPERTIES TIMEOUT 1200
    ENVIRONMENT "TUMBLET_BUILD=${TUMBLET_OUT_DIR}/..")
endif()
