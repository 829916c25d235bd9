# Package: the format, the reader and extractor, the writer (platform-free),
# and the two sides of the file seam.
list(APPEND TUMBLET_CORE_SOURCES
  ${CMAKE_SOURCE_DIR}/package/PackageFormat.cpp
  ${CMAKE_SOURCE_DIR}/package/PackageReader.cpp
  ${CMAKE_SOURCE_DIR}/package/LumoExeApp.cpp
  ${CMAKE_SOURCE_DIR}/package/PackageWriter.cpp)
list(APPEND TUMBLET_POSIX_SOURCES
  ${CMAKE_SOURCE_DIR}/package/FileAccess_posix.cpp)
list(APPEND TUMBLET_WIN_SOURCES
  ${CMAKE_SOURCE_DIR}/package/FileAccess_win.cpp)
