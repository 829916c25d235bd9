# Package: the format, the reader and extractor, the writer (platform-free),
# and the two sides of the file seam. The fuzz targets build the platform-free
# part again with coverage instrumentation.
set(TUMBLET_PACKAGE_SOURCES
  ${CMAKE_SOURCE_DIR}/package/FileAccess.cpp
  ${CMAKE_SOURCE_DIR}/package/PackageFormat.cpp
  ${CMAKE_SOURCE_DIR}/package/PackageReader.cpp
  ${CMAKE_SOURCE_DIR}/package/LumoExeApp.cpp
  ${CMAKE_SOURCE_DIR}/package/RecordData.cpp
  ${CMAKE_SOURCE_DIR}/package/ExtractPool.cpp
  ${CMAKE_SOURCE_DIR}/package/PackageWriter.cpp
  ${CMAKE_SOURCE_DIR}/package/PeResources.cpp)
set(TUMBLET_PACKAGE_POSIX_SOURCES ${CMAKE_SOURCE_DIR}/package/FileAccess_posix.cpp)
set(TUMBLET_PACKAGE_WIN_SOURCES ${CMAKE_SOURCE_DIR}/package/FileAccess_win.cpp)
