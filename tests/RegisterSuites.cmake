# Runs at CTest time (included from each test executable's include file): lists
# the executable's test suites and writes one CTest entry per suite, named
# "<executable>.<Suite>" and running the filter "<Suite>.*", so a suite's cases
# share one process instead of starting one sanitized process each.

function(earlink_register_suites)
  cmake_parse_arguments(ARG "" "NAME;EXECUTABLE;OUTPUT;TIMEOUT;WORKING_DIRECTORY" "" ${ARGN})
  execute_process(
    COMMAND "${ARG_EXECUTABLE}" --gtest_list_tests
    WORKING_DIRECTORY "${ARG_WORKING_DIRECTORY}"
    TIMEOUT 60
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    file(REMOVE "${ARG_OUTPUT}")
    message(FATAL_ERROR "Listing the tests of ${ARG_EXECUTABLE} failed (${result}):\n${listing}\n${errors}")
  endif()
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(content "")
  foreach(line IN LISTS lines)
    # A suite line starts in the first column and ends with a dot, perhaps
    # followed by a comment naming its type parameter; case lines are indented.
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      set(suite "${CMAKE_MATCH_1}")
      if(suite MATCHES "^DISABLED_|/DISABLED_")
        continue()
      endif()
      set(test "${ARG_NAME}.${suite}")
      string(APPEND content
        "add_test([==[${test}]==] [==[${ARG_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
        "set_tests_properties([==[${test}]==] PROPERTIES TIMEOUT ${ARG_TIMEOUT}"
        " WORKING_DIRECTORY [==[${ARG_WORKING_DIRECTORY}]==])\n")
    endif()
  endforeach()
  file(WRITE "${ARG_OUTPUT}" "${content}")
endfunction()
