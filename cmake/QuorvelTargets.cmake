# Helpers shared by the subsystem folders, the tests, the fuzz targets and the benchmarks.
# Sources are globbed per folder so that new class files need no CMake edit.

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

# quorvel_test_suite(<name> LIBS targets... [TIMEOUT seconds] [ENV k=v...])
# Every *.cpp of the calling tests/<folder> becomes one GoogleTest program,
# registered test by test with ctest.
function(quorvel_test_suite name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LIBS;ENV" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  set(target ${name}_tests)
  add_executable(${target} ${sources})
  target_compile_options(${target} PRIVATE ${QUORVEL_WARNINGS})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} quorvel_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${ARG_ENV}")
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
  # One folder for every target, so `make fuzz T=name` finds it whatever subsystem it tests.
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  if(QUORVEL_FUZZ)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/SeedRunner.cpp)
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
# file's own folder only: a copy of it goes into the calling folder, where <target> (a test, a
# benchmark or a tool that plays full-window movies) is built, and is made anew with the module.
function(quorvel_video_module_beside target)
  set(copy ${CMAKE_CURRENT_BINARY_DIR}/libquorvelvideo.so)
  add_custom_command(OUTPUT ${copy}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:quorvelvideo> ${copy}
    DEPENDS quorvelvideo VERBATIM)
  add_custom_target(${target}_video_module DEPENDS ${copy})
  add_dependencies(${target} ${target}_video_module)
endfunction()
