# Run after a test program is built (cmake -P): lists its tests and writes the ctest file that
# registers them one test suite at a time, so that a suite's tests share one process. A program
# built with the sanitizers spends most of a second starting (relocations, shadow memory, the leak
# check at exit), longer than most tests take.
#
# -D PARAMETERS=file  set()s written when the build was configured:
#    TEST_EXECUTABLE, TEST_DIRECTORY, OUTPUT, TIMEOUT (one test's limit), ENVIRONMENT (list),
#    THREADED (GoogleTest filter patterns of the tests that start threads), ONLY_THREADED (bool),
#    APART (patterns of the tests registered one by one).
# A suite whose tests are partly threaded is registered twice: "<suite>" for the others and
# "<suite>:threads" for the threaded ones, labelled "threads". A test APART names is registered
# alone, as "<suite>.<test>", and left out of its suite's groups.
include(${PARAMETERS})

execute_process(COMMAND ${TEST_EXECUTABLE} --gtest_list_tests
  WORKING_DIRECTORY ${TEST_DIRECTORY}
  TIMEOUT 120
  RESULT_VARIABLE result
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${result}):\n${listing}\n${errors}")
endif()

# GoogleTest filter patterns (* and ?) as anchored regular expressions.
function(filter_regexes output)
  set(regexes "")
  foreach(pattern ${ARGN})
    foreach(special "\\" "." "+" "^" "$" "(" ")" "[" "]" "|")
      string(REPLACE "${special}" "\\${special}" pattern "${pattern}")
    endforeach()
    string(REPLACE "*" ".*" pattern "${pattern}")
    string(REPLACE "?" "." pattern "${pattern}")
    list(APPEND regexes "^${pattern}$")
  endforeach()
  set(${output} "${regexes}" PARENT_SCOPE)
endfunction()
filter_regexes(threaded_regexes ${THREADED})
filter_regexes(apart_regexes ${APART})
# True when test matches one of the regular expressions.
function(matches_any output test)
  set(${output} FALSE PARENT_SCOPE)
  foreach(regex IN LISTS ARGN)
    if(test MATCHES "${regex}")
      set(${output} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

# The listing: "Suite." lines, each followed by its "  Test" lines; parameters come after a "#".
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
set(apart_tests "")
set(apart_threaded "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE " *#.*$" "" line "${line}")
  if(line STREQUAL "")
    continue()
  endif()
  if(line MATCHES "^  +(.+)$")
    if(suite STREQUAL "")
      continue()
    endif()
    set(test "${suite}.${CMAKE_MATCH_1}")
    matches_any(threaded "${test}" ${threaded_regexes})
    matches_any(apart "${test}" ${apart_regexes})
    if(apart)
      list(APPEND apart_${suite_key} "${test}")
      list(APPEND apart_tests "${test}")
      if(threaded)
        list(APPEND apart_threaded "${test}")
      endif()
    elseif(threaded)
      list(APPEND threaded_${suite_key} "${test}")
    else()
      list(APPEND plain_${suite_key} "${test}")
    endif()
  elseif(line MATCHES "^([^ ].*)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    string(MAKE_C_IDENTIFIER "${suite}" suite_key)
    list(APPEND suites "${suite}")
    set(threaded_${suite_key} "")
    set(plain_${suite_key} "")
    set(apart_${suite_key} "")
  endif()
endforeach()

set(script "# Written by QuorvelTestGroups.cmake from ${TEST_EXECUTABLE} --gtest_list_tests\n")
set(names "")
# add_group(<ctest name> <suite> <tests...>): one ctest test running those tests in one process.
function(add_group name suite count_all)
  set(tests ${ARGN})
  list(LENGTH tests count)
  if(count EQUAL count_all)
    set(filter "${suite}.*")
  else()
    list(JOIN tests ":" filter)
  endif()
  math(EXPR limit "${TIMEOUT} * ${count}")
  string(APPEND script "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${TEST_DIRECTORY}]==] TIMEOUT ${limit}")
  if(ENVIRONMENT)
    string(APPEND script " ENVIRONMENT [==[${ENVIRONMENT}]==]")
  endif()
  if(name MATCHES ":threads$" OR THREADED_GROUP)
    string(APPEND script " LABELS threads")
  endif()
  string(APPEND script ")\n")
  set(script "${script}" PARENT_SCOPE)
endfunction()

foreach(suite IN LISTS suites)
  string(MAKE_C_IDENTIFIER "${suite}" suite_key)
  set(threaded ${threaded_${suite_key}})
  set(plain ${plain_${suite_key}})
  list(LENGTH threaded threaded_count)
  list(LENGTH plain plain_count)
  list(LENGTH apart_${suite_key} apart_count)
  # Every test of the suite, those registered alone too: a group of them all is "Suite.*".
  math(EXPR all "${threaded_count} + ${plain_count} + ${apart_count}")
  if(plain_count GREATER 0 AND NOT ONLY_THREADED)
    set(THREADED_GROUP FALSE)
    add_group("${suite}" "${suite}" ${all} ${plain})
  endif()
  if(threaded_count GREATER 0)
    if(plain_count GREATER 0)
      set(THREADED_GROUP FALSE)
      add_group("${suite}:threads" "${suite}" ${all} ${threaded})
    else()
      set(THREADED_GROUP TRUE)
      add_group("${suite}" "${suite}" ${all} ${threaded})
    endif()
  endif()
endforeach()

foreach(test IN LISTS apart_tests)
  list(FIND apart_threaded "${test}" threaded_at)
  if(threaded_at LESS 0 AND ONLY_THREADED)
    continue()
  endif()
  set(THREADED_GROUP FALSE)
  if(threaded_at GREATER_EQUAL 0)
    set(THREADED_GROUP TRUE)
  endif()
  add_group("${test}" "" 0 "${test}")
endforeach()

file(WRITE "${OUTPUT}" "${script}")
