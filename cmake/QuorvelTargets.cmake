# Helpers shared by the subsystem folders, the tests, the fuzz targets and the benchmarks.
# Sources are globbed per folder so that new class files need no CMake edit.

# quorvel_link_leak_check_suppressions(<target>)
# Every program of the build carries the leak checker's one list of what system libraries lose on
# their own (platform/LeakCheckSuppressions.cpp).
function(quorvel_link_leak_check_suppressions target)
  target_link_libraries(${target} PRIVATE quorvel_leak_check_suppressions)
endfunction()

# quorvel_subsystem(<name> [DEPENDS targets...] [PRIVATE_DEPENDS targets...])
# One library target per subsystem folder (quorvel_<name>, alias quorvel::<name>).
# A folder with no sources yet becomes an INTERFACE target.
function(quorvel_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;PRIVATE_DEPENDS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  set(target quorvel_${name})
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_options(${target} PRIVATE ${QUORVEL_WARNINGS})
    target_link_libraries(${target} PUBLIC ${ARG_DEPENDS} PRIVATE ${ARG_PRIVATE_DEPENDS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPENDS})
  endif()
  add_library(quorvel::${name} ALIAS ${target})
endfunction()

# The sanitizer builds compile the tests' own code unoptimised: the code under test keeps its
# optimisation, and test programs, mostly assertion macros, compile in about 60% of the time.
set(QUORVEL_TEST_COMPILE_OPTIONS "")
if(QUORVEL_SANITIZE OR QUORVEL_TSAN)
  set(QUORVEL_TEST_COMPILE_OPTIONS -O0)
endif()

# quorvel_test_suite(<name> LIBS targets... [TIMEOUT seconds] [ENV k=v...] [THREADED patterns...]
#                    [APART patterns...])
# Every *.cpp of the calling tests/<folder> becomes one GoogleTest program. Its tests are registered
# with ctest one test suite at a time (cmake/QuorvelTestGroups.cmake, run after each build): the
# tests of a suite share a process. TIMEOUT bounds one test on a slow, loaded machine in the default
# build; a suite gets it once per test, and the sanitizer builds multiply it by their own slowdown.
# THREADED names, as GoogleTest filter patterns (Suite.Test, Suite.*), the tests that start threads,
# directly or through the code under test (loading workers, audio threads, save writers, decoders,
# child-process waiters). They carry the ctest label "threads" (ctest -L threads), their programs
# are what the target threaded_tests builds, and the ThreadSanitizer build registers only them.
# APART names, as patterns too, the tests that each run as a ctest test of their own, named
# Suite.Test: tests that take long enough (whole-program runs) for ctest to schedule them side by
# side and to time each alone, rather than one slow test eating the limit of the others.
function(quorvel_test_suite name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LIBS;ENV;THREADED;APART" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  # A limit bounds a hang. The thread checker runs the code several times slower; the address and
  # undefined-behaviour checkers about twice as slow, and a sanitized program starts slowly.
  if(QUORVEL_TSAN)
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 4")
  elseif(QUORVEL_SANITIZE)
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 2")
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  set(target ${name}_tests)
  add_executable(${target} ${sources})
  target_compile_options(${target} PRIVATE ${QUORVEL_WARNINGS} ${QUORVEL_TEST_COMPILE_OPTIONS})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} quorvel_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  quorvel_link_leak_check_suppressions(${target})
  if(ARG_THREADED)
    if(NOT TARGET threaded_tests)
      add_custom_target(threaded_tests)
    endif()
    add_dependencies(threaded_tests ${target})
  elseif(QUORVEL_TSAN)
    return()
  endif()
  set(parameters ${CMAKE_CURRENT_BINARY_DIR}/${target}_group_parameters.cmake)
  set(groups ${CMAKE_CURRENT_BINARY_DIR}/${target}_groups.cmake)
  set(only_threaded OFF)
  if(QUORVEL_TSAN)
    set(only_threaded ON)
  endif()
  file(GENERATE OUTPUT ${parameters} CONTENT
    "set(TEST_EXECUTABLE [==[$<TARGET_FILE:${target}>]==])
set(TEST_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(OUTPUT [==[${groups}]==])
set(TIMEOUT ${ARG_TIMEOUT})
set(ENVIRONMENT [==[${ARG_ENV}]==])
set(THREADED [==[${ARG_THREADED}]==])
set(APART [==[${ARG_APART}]==])
set(ONLY_THREADED ${only_threaded})
")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D PARAMETERS=${parameters} -P ${PROJECT_SOURCE_DIR}/cmake/QuorvelTestGroups.cmake
    BYPRODUCTS ${groups}
    VERBATIM)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  file(WRITE ${include_file}
    "if(EXISTS [==[${groups}]==])\n"
    "  include([==[${groups}]==])\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# quorvel_fuzzer(<name> SOURCES files... LIBS targets... [SEEDS dir])
# With QUORVEL_FUZZ the target links libFuzzer; otherwise it links a small driver
# that runs every file of the seed folder once, registered as a ctest test, so
# each target keeps building and its seeds keep passing in ordinary builds.
function(quorvel_fuzzer name)
  cmake_parse_arguments(ARG "" "SEEDS" "SOURCES;LIBS" ${ARGN})
  set(target fuzz_${name})
  add_executable(${target} ${ARG_SOURCES})
  target_compile_options(${target} PRIVATE ${QUORVEL_WARNINGS})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  quorvel_link_leak_check_suppressions(${target})
  # One folder for every target, so `make fuzz T=name` finds it whatever subsystem it tests.
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  if(QUORVEL_FUZZ)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  else()
    # One copy of the driver serves every target.
    if(NOT TARGET quorvel_seed_runner)
      add_library(quorvel_seed_runner OBJECT ${PROJECT_SOURCE_DIR}/fuzz/SeedRunner.cpp)
      target_compile_options(quorvel_seed_runner PRIVATE ${QUORVEL_WARNINGS})
    endif()
    target_link_libraries(${target} PRIVATE quorvel_seed_runner)
    if(ARG_SEEDS)
      add_test(NAME fuzz_seeds.${name} COMMAND ${target} ${ARG_SEEDS})
      set_tests_properties(fuzz_seeds.${name} PROPERTIES TIMEOUT 300)
    endif()
  endif()
endfunction()

# quorvel_benchmark(<name> SOURCES files... LIBS targets...)
function(quorvel_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  set(target bench_${name})
  add_executable(${target} ${ARG_SOURCES})
  target_compile_options(${target} PRIVATE ${QUORVEL_WARNINGS})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
  quorvel_link_leak_check_suppressions(${target})
  set_property(GLOBAL APPEND PROPERTY QUORVEL_BENCHMARKS ${target})
endfunction()

# Adds every child folder of the calling folder that has a CMakeLists.txt, so a new
# subsystem's tests, fuzz targets or benchmarks need no edit of the parent.
macro(quorvel_add_child_folders)
  file(GLOB _quorvel_children LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(_quorvel_child ${_quorvel_children})
    if(IS_DIRECTORY ${_quorvel_child} AND EXISTS ${_quorvel_child}/CMakeLists.txt)
      add_subdirectory(${_quorvel_child})
    endif()
  endforeach()
endmacro()

# quorvel_video_module_beside(<target>)
# The full-window movie's decoder module (platform/CMakeLists.txt) is loaded from the program
# file's own folder only: a copy of it goes into the folder where <target> (a test, a benchmark or
# a tool that plays full-window movies) is built, and is made anew with the module.
function(quorvel_video_module_beside target)
  get_target_property(folder ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT folder)
    set(folder ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  set(copy ${folder}/libquorvelvideo.so)
  add_custom_command(OUTPUT ${copy}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:quorvelvideo> ${copy}
    DEPENDS quorvelvideo VERBATIM)
  add_custom_target(${target}_video_module DEPENDS ${copy})
  add_dependencies(${target} ${target}_video_module)
endfunction()
