# Lua 5.1 (with our halt and stop patches), luabind and LuaSocket.
#
# Lua and luabind come from the Debian source packages that scripts/fetch-sources
# puts in third_party/; they are unpacked into the build tree at configure time,
# patched, and compiled as ordinary targets of this project, so the preset's
# flags (sanitizers, fuzzer coverage, clang) apply to them as to our own code.
# LuaSocket is linked from Debian's static library; its pkg-config file is not
# used because it drags in the distribution's own Lua.

set(QUORVEL_THIRD_PARTY_DIR ${PROJECT_SOURCE_DIR}/third_party)
set(QUORVEL_PATCH_DIR ${PROJECT_SOURCE_DIR}/cmake/patches)

find_program(QUORVEL_DPKG_SOURCE dpkg-source REQUIRED)
find_program(QUORVEL_PATCH patch REQUIRED)

# quorvel_unpack_source(<package> <dir> PATCHES files...)
# Unpacks the newest .dsc of <package> into <dir> without Debian's own patch
# series, then applies the listed patches in order. A stamp records the .dsc
# and the patches' hashes, so editing a patch re-unpacks on the next configure.
function(quorvel_unpack_source package dir)
  cmake_parse_arguments(ARG "" "" "PATCHES" ${ARGN})
  file(GLOB dscs ${QUORVEL_THIRD_PARTY_DIR}/${package}_*.dsc)
  if(NOT dscs)
    message(FATAL_ERROR "Source package ${package} not found in ${QUORVEL_THIRD_PARTY_DIR}; "
                        "run scripts/setup-deps (or `make deps`) first.")
  endif()
  list(SORT dscs COMPARE NATURAL)
  list(GET dscs -1 dsc)

  set(stamp_text "${dsc}")
  foreach(p ${ARG_PATCHES})
    file(SHA256 ${p} h)
    string(APPEND stamp_text "\n${p} ${h}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${p})
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${dsc})

  set(stamp_file ${dir}.stamp)
  if(EXISTS ${stamp_file} AND EXISTS ${dir})
    file(READ ${stamp_file} old_stamp)
    if(old_stamp STREQUAL stamp_text)
      return()
    endif()
  endif()

  file(REMOVE_RECURSE ${dir})
  get_filename_component(parent ${dir} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  execute_process(
    COMMAND ${QUORVEL_DPKG_SOURCE} --skip-patches -x ${dsc} ${dir}
    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-source could not unpack ${dsc}:\n${err}")
  endif()
  foreach(p ${ARG_PATCHES})
    execute_process(
      COMMAND ${QUORVEL_PATCH} -p1 --batch --forward -i ${p}
      WORKING_DIRECTORY ${dir}
      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "Patch ${p} does not apply to ${package}:\n${out}${err}")
    endif()
  endforeach()
  file(WRITE ${stamp_file} "${stamp_text}")
endfunction()

set(deps_dir ${CMAKE_BINARY_DIR}/third_party)

# Of Debian's Lua patches only two matter here: the C++ linkage guards of
# luaconf.h and the stack check of vararg calls in ldo.c (a security fix). The
# others concern Debian's own shared library build and module search paths.
# Our alignment and table-size patches go with them into both builds of Lua.
set(lua_debian_patches_dir ${deps_dir}/lua5.1-debian-patches)
set(lua_debian_patches
    ${lua_debian_patches_dir}/0003-extern_C.patch
    ${lua_debian_patches_dir}/0004-Fix-stack-overflow-in-vararg-functions.patch
    ${QUORVEL_PATCH_DIR}/lua-align.patch
    ${QUORVEL_PATCH_DIR}/lua-fb2int.patch)

# The Debian patches live inside the source package; unpack a pristine copy
# once to take them from it.
quorvel_unpack_source(lua5.1 ${deps_dir}/lua5.1-pristine)
file(COPY ${deps_dir}/lua5.1-pristine/debian/patches/ DESTINATION ${lua_debian_patches_dir})

quorvel_unpack_source(lua5.1 ${deps_dir}/lua5.1
  PATCHES ${lua_debian_patches} ${QUORVEL_PATCH_DIR}/lua-halt.patch
          ${QUORVEL_PATCH_DIR}/lua-stop.patch)

set(lua_core_names
    lapi lcode ldebug ldo ldump lfunc lgc llex lmem lobject lopcodes lparser
    lstate lstring ltable ltm lundump lvm lzio
    lauxlib lbaselib ldblib liolib lmathlib loslib ltablib lstrlib loadlib linit)

# quorvel_lua_library(<target> <source dir>)
function(quorvel_lua_library target dir)
  set(sources)
  foreach(n ${lua_core_names})
    list(APPEND sources ${dir}/src/${n}.c)
  endforeach()
  add_library(${target} STATIC ${sources})
  # Lua's files share static names (they are meant to be joined only in the order of its etc/all.c);
  # they are small C and compile quickly one by one.
  set_target_properties(${target} PROPERTIES LINKER_LANGUAGE C UNITY_BUILD OFF)
  # POSIX gives mkstemp and popen to the io and os libraries; dynamic loading of
  # C modules stays off, as the engine loads no Lua modules from disk.
  target_compile_definitions(${target} PUBLIC LUA_USE_POSIX)
  target_compile_options(${target} PRIVATE -w)
  if(QUORVEL_FUZZ)
    # Lua 5.1 turns any number into an int with a plain cast before it checks
    # that the number is an integer (table keys, string.rep counts, ...); the
    # x86-64 conversion yields INT_MIN for the rest, which Lua then rejects.
    # clang's UBSan reports every large key otherwise, burying real findings.
    target_compile_options(${target} PRIVATE -fno-sanitize=float-cast-overflow)
  endif()
  target_include_directories(${target} SYSTEM PUBLIC ${dir}/src)
  target_link_libraries(${target} PUBLIC m)
endfunction()

quorvel_lua_library(quorvel_lua51 ${deps_dir}/lua5.1)
add_library(quorvel::lua51 ALIAS quorvel_lua51)

# The same Lua without the halt patch, only to measure what the patch costs.
if(QUORVEL_BENCH AND NOT QUORVEL_FUZZ AND NOT QUORVEL_SANITIZE)
  quorvel_unpack_source(lua5.1 ${deps_dir}/lua5.1-stock PATCHES ${lua_debian_patches})
  quorvel_lua_library(quorvel_lua51_stock ${deps_dir}/lua5.1-stock)
endif()

# luabind against our Lua. The build-information header is what its own build
# would generate with every option off (static, exceptions on, Lua built as C).
quorvel_unpack_source(luabind ${deps_dir}/luabind)
set(luabind_dir ${deps_dir}/luabind)
file(WRITE ${deps_dir}/luabind-config/luabind/build_information.hpp.tmp
     "#ifndef LUABIND_BUILD_INFORMATION_HPP\n#define LUABIND_BUILD_INFORMATION_HPP\n#endif\n")
file(COPY_FILE ${deps_dir}/luabind-config/luabind/build_information.hpp.tmp
     ${deps_dir}/luabind-config/luabind/build_information.hpp ONLY_IF_DIFFERENT)
find_package(Boost REQUIRED)
file(GLOB luabind_sources ${luabind_dir}/src/*.cpp)
add_library(quorvel_luabind STATIC ${luabind_sources})
target_include_directories(quorvel_luabind SYSTEM PUBLIC ${luabind_dir} ${deps_dir}/luabind-config)
target_compile_definitions(quorvel_luabind PUBLIC LUABIND_USE_CXX11)
target_compile_options(quorvel_luabind PRIVATE -w)
target_link_libraries(quorvel_luabind PUBLIC quorvel::lua51 Boost::headers)
add_library(quorvel::luabind ALIAS quorvel_luabind)

# LuaSocket's core, built by Debian for Lua 5.1 (C ABI, so our Lua serves it).
find_library(QUORVEL_LUASOCKET_LIB NAMES liblua5.1-socket.a REQUIRED)
add_library(quorvel_luasocket STATIC IMPORTED GLOBAL)
set_target_properties(quorvel_luasocket PROPERTIES IMPORTED_LOCATION ${QUORVEL_LUASOCKET_LIB})
target_link_libraries(quorvel_luasocket INTERFACE quorvel::lua51)
add_library(quorvel::luasocket ALIAS quorvel_luasocket)
