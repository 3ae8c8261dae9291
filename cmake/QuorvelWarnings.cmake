# Warnings for our own targets; third-party headers come in as SYSTEM includes.
set(QUORVEL_WARNINGS -Wall -Wextra -Wshadow=local -Wnon-virtual-dtor -Wno-unused-parameter)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  list(APPEND QUORVEL_WARNINGS -Wno-unknown-warning-option)
endif()
# A unity build includes each source file into a joined one, where GCC takes a test fixture in an
# anonymous namespace for one a header shares with other files and warns about the tests derived from it.
if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND QUORVEL_WARNINGS -Wno-subobject-linkage)
endif()
