# The sanitizer presets build with CMAKE_UNITY_BUILD: each target's sources are joined into
# compile units of CMAKE_UNITY_BUILD_BATCH_SIZE files, so the headers (GoogleTest, the standard
# library, SDL, luabind's preprocessor-generated templates) are parsed and their inline functions
# compiled once per unit instead of once per file. File-local names (anonymous namespaces, statics)
# then share a unit with the other files of the batch; the files below keep a name another file of
# their target uses as well, or leak macros into the files after them, and compile on their own.
set(quorvel_unity_build_alone
  # Path helpers under the same names as the file system's, until both share one lookup.
  platform/PosixFolderWall.cpp
  # toInt() as the Lua binding's.
  live2d/Live2dModelClass.cpp
  # The overlays' colours and sizes under the dialog's names; ScrollBar's inside() as the dialog's.
  ui/ImeCandidatesOverlay.cpp
  ui/TextFieldOverlay.cpp
  ui/ScrollBar.cpp
  # TOO_WIDE_MESSAGE as the font tags'; INTERNAL_MARK as the executor's.
  engine/tags/QuorvelTextTags.cpp
  engine/QuorvelParser.cpp
  # FONT_PARAMS as the font tags'.
  engine/tags/VarStateModes.cpp
  # Includes Lua's internal headers, whose macros (cast, ...) break luabind's headers after it.
  tests/lua/LuaHaltTest.cpp
  # Test helpers under the names other test files of the same program use for theirs.
  tests/display/StageRedrawTest.cpp
  tests/display/TransitionFramesTest.cpp
  tests/engine/SoundTagsTest.cpp
  tests/engine/SaveWindowTagsTest.cpp
  tests/engine/DebugServerBrowserTest.cpp
  tests/movie/TheoraTest.cpp
  tests/platform/SharedMemoryTest.cpp
  tests/render/PsdLoaderTest.cpp
  tests/render/GpuTextTest.cpp
  tests/render/PixelOperationsTest.cpp
  tests/shell/KeyRolesTest.cpp)

foreach(file ${quorvel_unity_build_alone})
  # A build without the tests (the release preset) has no folder under tests/ to hold the property.
  if(NOT QUORVEL_TESTS AND file MATCHES "^tests/")
    continue()
  endif()
  # The property belongs to the folder whose CMakeLists.txt adds the file to a target: the nearest
  # one above the file.
  get_filename_component(folder ${PROJECT_SOURCE_DIR}/${file} DIRECTORY)
  while(NOT EXISTS ${folder}/CMakeLists.txt)
    get_filename_component(folder ${folder} DIRECTORY)
  endwhile()
  set_source_files_properties(${PROJECT_SOURCE_DIR}/${file} DIRECTORY ${folder}
                              PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endforeach()
