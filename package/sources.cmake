# Package: the format, the reader and extractor, the writer (platform-free),
# and the two sides of the file seam. The fuzz targets build the platform-free
# part again with coverage instrumentation.
set(TUMBLET_PACKAGE_SOURCES
  ${CMAKE_SOURCE_DIR}/package/PackageFormat.cpp
  ${CMAKE_SOURCE_DIR}/package/PackageReader.cpp
  ${CMAKE_SOURCE_DIR}/package/LumoExeApp.cpp
  ${CMAKE_SOURCE_DIR}/package/PackageWriter.cpp
  ${CMAKE_SOURCE_DIR}/package/PeResources.cpp)
list(APPEND TUMBLET_CORE_SOURCES ${TUMBLET_PACKAGE_SOURCES})
list(APPEND TUMBLET_POSIX_SOURCES
  ${CMAKE_SOURCE_DIR}/package/FileAccess_posix.cpp)
list(APPEND TUMBLET_WIN_SOURCES
  ${CMAKE_SOURCE_DIR}/package/FileAccess_win.cpp)
