# Warnings for our own targets; third-party headers come in as SYSTEM includes.
set(QUORVEL_WARNINGS -Wall -Wextra -Wshadow=local -Wnon-virtual-dtor -Wno-unused-parameter)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  list(APPEND QUORVEL_WARNINGS -Wno-unknown-warning-option)
endif()
