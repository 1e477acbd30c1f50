# One CTest entry per GoogleTest suite of a test program, not one per test: a
# sanitized test program takes a good part of a second to start and to check
# for leaks at its end, which per test adds minutes to a suite of thousands of
# tests. The suites are listed when the program is built (as CMake's own
# gtest_discover_tests lists its tests); each entry runs its suite's tests in
# one process, named "<program>:<Suite>", and its output on failure names the
# failed tests. `<program> --gtest_filter=Suite.Test` runs a single one.

set(OHMRIX_SUITES_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/OhmrixSuitesList.cmake")

# ohmrix_test_suites(<target> [TIMEOUT <seconds per test>] [ENVIRONMENT <var=value>...])
function(ohmrix_test_suites target)
  cmake_parse_arguments(A "" "TIMEOUT" "ENVIRONMENT" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
  string(REPLACE ";" "|" env "${A_ENVIRONMENT}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${CMAKE_COMMAND}" "-DPROGRAM=$<TARGET_FILE:${target}>" "-DNAME=${target}" "-DOUT=${list_file}"
            "-DTIMEOUT=${A_TIMEOUT}" "-DENV=${env}" -P "${OHMRIX_SUITES_SCRIPT}"
    BYPRODUCTS "${list_file}"
    VERBATIM)
  file(WRITE "${include_file}"
    "if(EXISTS \"${list_file}\")\n"
    "  include(\"${list_file}\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
