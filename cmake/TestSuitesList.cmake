# Run by CTest (see TestSuites.cmake): lists the suites of one test program
# and writes one add_test per suite into ${list_file}.
execute_process(COMMAND "${executable}" --gtest_list_tests
  WORKING_DIRECTORY "${vorlen_suite_workdir}"
  OUTPUT_VARIABLE listing ERROR_VARIABLE listing_error RESULT_VARIABLE result TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${executable} could not list its tests (${result}):\n${listing}${listing_error}")
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
list(JOIN vorlen_suite_properties " " properties)
set(content "")
foreach(line IN LISTS lines)
  # A suite's line starts at the margin and ends with a dot, perhaps followed
  # by a "# TypeParam = ..." comment; its tests are indented under it.
  if(line MATCHES "^([^ #][^ ]*)\\.( +#.*)?$")
    set(suite "${CMAKE_MATCH_1}")
    if(suite MATCHES "^DISABLED_" OR suite MATCHES "/DISABLED_")
      continue()
    endif()
    set(name "${vorlen_suite_prefix}${suite}")
    string(APPEND content "add_test([==[${name}]==] [==[${executable}]==] [==[--gtest_filter=${suite}.*]==])\n")
    string(APPEND content "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${vorlen_suite_workdir}]==] ${properties})\n")
  endif()
endforeach()
file(WRITE "${list_file}" "${content}")
