# Run by ctest before the tests (from <program>_suites_include.cmake): lists a test program's tests and
# writes one ctest test per GoogleTest suite into CTEST_FILE. A suite's tests run in one process, as
# GoogleTest runs them anyway; starting a sanitizer-built process for every single test cost the suite
# more time than most of the tests themselves.
#
# Input variables: TEST_EXECUTABLE, TEST_WORKING_DIR, TEST_PROPERTIES (a list of property/value pairs),
# CTEST_FILE.
execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${TEST_WORKING_DIR}"
  TIMEOUT 60
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${result}):\n${output}\n${errors}")
endif()

# A suite line is its name and a dot, possibly followed by a comment ("Suite.  # TypeParam = int"); test
# lines are indented. Anything else (GoogleTest's own "Running main() from ..." line) is not a suite.
string(REPLACE ";" "\\;" output "${output}")
string(REPLACE "\n" ";" lines "${output}")
set(script "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #]+)\\.( +#.*)?$")
    set(suite "${CMAKE_MATCH_1}")
    string(APPEND script "add_test([==[${suite}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n")
    string(APPEND script "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==]")
    foreach(item IN LISTS TEST_PROPERTIES)
      string(APPEND script " [==[${item}]==]")
    endforeach()
    string(APPEND script ")\n")
  endif()
endforeach()
file(WRITE "${CTEST_FILE}" "${script}")
