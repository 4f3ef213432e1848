# The build settings every target of the project's own code takes, so that a
# new library or test binary gets them by calling brov_build_settings, not by
# hand.
#
# Unity (jumbo) builds: a library's sources are compiled BROV_UNITY_BATCH at a
# time in one translation unit, so the project's heavy headers are parsed and
# their inline code compiled once per batch instead of once per file. The batch
# is kept small enough that touching one file recompiles a few neighbours only.
# Names at namespace scope must therefore be unique within a library, even in
# anonymous namespaces.
# Test binaries take larger batches: their files are many, each small beside
# the headers it pulls in, and rarely the one a change touches.
option(BROV_UNITY "Compile each library's sources in small unity batches" ON)
set(BROV_UNITY_BATCH 16 CACHE STRING "Source files per unity batch of a library")
set(BROV_UNITY_TEST_BATCH 32 CACHE STRING "Source files per unity batch of a test binary")

# brov_build_settings(<target> [TESTS]): TESTS takes the test binaries' batch.
function(brov_build_settings target)
  cmake_parse_arguments(ARG "TESTS" "" "" ${ARGN})
  set(batch ${BROV_UNITY_BATCH})
  if(ARG_TESTS)
    set(batch ${BROV_UNITY_TEST_BATCH})
  endif()
  if(BROV_UNITY)
    set_target_properties(${target} PROPERTIES
      UNITY_BUILD ON UNITY_BUILD_MODE BATCH UNITY_BUILD_BATCH_SIZE ${batch})
  endif()
endfunction()

# brov_library(<target> <folder> [EXCLUDE files...]): one static library per
# folder, every .cpp under it except the unit tests (*_test.cpp).
function(brov_library target folder)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "_test\\.cpp$")
  foreach(ex ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/${ex})
  endforeach()
  add_library(${target} STATIC ${sources} ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  brov_build_settings(${target})
endfunction()
