# The linker launcher of a folder's layer check (cmake/windows.cmake): runs
# the link command that follows "--" and, when it fails, says what that
# means for the folders.   -DFOLDER=<the folder whose objects are linked>
set(command "")
set(in_command OFF)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  if(in_command)
    list(APPEND command "${CMAKE_ARGV${i}}")
  elseif(CMAKE_ARGV${i} STREQUAL "--")
    set(in_command ON)
  endif()
endforeach()
execute_process(COMMAND ${command} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${FOLDER}/ does not link with only the folders below it: each undefined "
    "reference above is a call from ${FOLDER}/ into a higher folder (or into a system library "
    "missing from its list in cmake/windows.cmake). Move the code down, or pass in what it needs.")
endif()
