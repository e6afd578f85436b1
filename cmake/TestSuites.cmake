# One CTest entry per GoogleTest suite (fixture or parameterised family), not
# per test: under the sanitizers a test process spends most of a short test's
# time starting (dynamic linking, sanitizer set-up, Qt), so a process per test
# made start-up the larger part of `make test`. The suites are listed when
# CTest runs, so a test added to a suite needs no configure.
#
# vorlen_add_test_suites(target [PREFIX name_prefix] PROPERTIES prop value ...)
# PREFIX tells apart suites of one name in two programs (offscreen and X11).

function(vorlen_add_test_suites target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PREFIX" "PROPERTIES")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(executable [==[$<TARGET_FILE:${target}>]==])
set(list_file [==[${list_file}]==])
if(NOT EXISTS \"\${executable}\")
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
  return()
endif()
if(NOT EXISTS \"\${list_file}\" OR NOT \"\${list_file}\" IS_NEWER_THAN \"\${executable}\"
   OR NOT \"\${list_file}\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")
  set(vorlen_suite_target [==[${target}]==])
  set(vorlen_suite_properties [==[${arg_PROPERTIES}]==])
  set(vorlen_suite_prefix [==[${arg_PREFIX}]==])
  set(vorlen_suite_workdir [==[${CMAKE_CURRENT_BINARY_DIR}]==])
  include([==[${CMAKE_SOURCE_DIR}/cmake/TestSuitesList.cmake]==])
endif()
include(\"\${list_file}\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
