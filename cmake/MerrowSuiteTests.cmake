# Included by CTest for a test executable added with merrow_add_test(BY_SUITE):
# registers one test per GoogleTest suite, named after the suite, running
# the suite's cases in one process, and sets <target>_TESTS to their names
# for the include files that follow (labels, environment, serial runs).
#
# In: MERROW_SUITE_TARGET, MERROW_SUITE_EXECUTABLE, MERROW_SUITE_DIRECTORY,
# MERROW_SUITE_TIMEOUT. The list is read from the executable again only when
# it was built after the last reading.

set(_listing "${MERROW_SUITE_DIRECTORY}/${MERROW_SUITE_TARGET}_suites.cmake")

if(NOT EXISTS "${MERROW_SUITE_EXECUTABLE}")
  # Not built: one test that fails and says so, as CTest does for a missing
  # executable.
  add_test([==[${MERROW_SUITE_TARGET}_NOT_BUILT]==] [==[${MERROW_SUITE_TARGET}_NOT_BUILT]==])
  set(${MERROW_SUITE_TARGET}_TESTS "${MERROW_SUITE_TARGET}_NOT_BUILT")
  return()
endif()

if(NOT EXISTS "${_listing}" OR "${MERROW_SUITE_EXECUTABLE}" IS_NEWER_THAN "${_listing}")
  execute_process(
    COMMAND "${MERROW_SUITE_EXECUTABLE}" --gtest_list_tests
    WORKING_DIRECTORY "${MERROW_SUITE_DIRECTORY}"
    TIMEOUT 120
    OUTPUT_VARIABLE _output
    ERROR_VARIABLE _errors
    RESULT_VARIABLE _result)
  if(NOT _result EQUAL 0)
    message(FATAL_ERROR "${MERROW_SUITE_EXECUTABLE} --gtest_list_tests failed (${_result}):\n${_output}\n${_errors}")
  endif()
  # Suite lines start in the first column ("Suite." or "Prefix/Suite/0.  #
  # TypeParam = ..."); case lines are indented.
  string(REPLACE "\n" ";" _lines "${_output}")
  set(_text "")
  set(_names "")
  foreach(_line IN LISTS _lines)
    if(_line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      set(_suite "${CMAKE_MATCH_1}")
      string(APPEND _text
        "add_test([==[${_suite}]==] [==[${MERROW_SUITE_EXECUTABLE}]==] [==[--gtest_filter=${_suite}.*]==] --gtest_also_run_disabled_tests)\n"
        "set_tests_properties([==[${_suite}]==] PROPERTIES WORKING_DIRECTORY [==[${MERROW_SUITE_DIRECTORY}]==] TIMEOUT ${MERROW_SUITE_TIMEOUT})\n")
      list(APPEND _names "${_suite}")
    endif()
  endforeach()
  string(APPEND _text "set(${MERROW_SUITE_TARGET}_TESTS [==[${_names}]==])\n")
  file(WRITE "${_listing}" "${_text}")
endif()

include("${_listing}")
