# Read by CTest in the native tree on hosts that cannot execute 32-bit code:
# the 32-bit (i686) Windows test programs run in a guest machine
# (scripts/guest/run-i686-tests.sh, the test i686.guest-stage), after the
# x86_64 suite. Each of their tests then appears here as i686.<label>.<test>
# and reports what the guest found. The names come from the x86_64 test
# programs' listings, made by the same sources, which CTest has just read.
#   TUMBLET_GUEST_ROOT      the source tree
#   TUMBLET_WIN_TEST_DIR    the x86_64 tree whose tests run on the host
#   TUMBLET_GUEST_RESULTS   where the guest leaves its results
set(guest_script "${TUMBLET_GUEST_ROOT}/scripts/guest")
add_test(i686.guest-stage "${guest_script}/run-i686-tests.sh")
set(host_tests)
set(guest_tests)
file(GLOB listings "${TUMBLET_WIN_TEST_DIR}/tests/win/*_tests.cmake")
foreach(listing IN LISTS listings)
  file(STRINGS "${listing}" lines REGEX "^add_test\\(")
  foreach(line IN LISTS lines)
    if(line MATCHES "^add_test\\( *\\[=*\\[((win|e2e)\\.[^]]*)\\]=*\\].*--gtest_filter=([^]]+)\\]")
      set(host_name "${CMAKE_MATCH_1}")
      set(label "${CMAKE_MATCH_2}")
      set(filter "${CMAKE_MATCH_3}")
      list(APPEND host_tests "${host_name}")
      if(NOT filter MATCHES "DISABLED_")
        set(name "i686.${label}.${filter}")
        add_test("${name}" python3 "${guest_script}/result.py" "${TUMBLET_GUEST_RESULTS}" "${label}" "${filter}")
        set_tests_properties("${name}" PROPERTIES FIXTURES_REQUIRED i686guest SKIP_RETURN_CODE 77)
      endif()
    endif()
  endforeach()
endforeach()
set_tests_properties(i686.guest-stage PROPERTIES FIXTURES_SETUP i686guest TIMEOUT 5400
  RUN_SERIAL TRUE DEPENDS "${host_tests}")
