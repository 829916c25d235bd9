# Run as a script (cmake -P) at every build: the engine's folders form layers,
# lowest first, and a file may include headers of its own folder and of the
# folders below it, never of one above. An include that reaches up fails the
# build with the file and the line.
#   -DSOURCE_DIR=<the tree>  -DSTAMP=<file touched when the check passes>
set(layers base win32 package settings sound dialogs hooklib engine)
list(LENGTH layers count)
set(failures "")
foreach(folder IN LISTS layers)
  list(FIND layers "${folder}" level)
  file(GLOB_RECURSE files "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[A-Za-z0-9_]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([A-Za-z0-9_]+)/.*" "\\1" target "${line}")
      list(FIND layers "${target}" targetLevel)
      if(targetLevel GREATER level)
        file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
        string(APPEND failures "  ${shown}: ${line}  (${folder} is below ${target})\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "A lower folder includes a higher one:\n${failures}")
endif()
file(TOUCH "${STAMP}")
