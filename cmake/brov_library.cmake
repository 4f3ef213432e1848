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

# A sanitized test batch needs up to about 3 GB to compile, so a machine with
# many cores and less memory than that per core would have its compilers
# killed at `-j$(nproc)`. The compiles share a ninja pool sized by the
# machine's memory; where memory is not the limit, -j is.
set(BROV_COMPILE_MEMORY_MB 3200 CACHE STRING "Memory one compile is assumed to need, for the compile pool")
cmake_host_system_information(RESULT BROV_MEMORY_MB QUERY TOTAL_PHYSICAL_MEMORY)
math(EXPR BROV_COMPILE_POOL "${BROV_MEMORY_MB} / ${BROV_COMPILE_MEMORY_MB}")
if(BROV_COMPILE_POOL LESS 1)
  set(BROV_COMPILE_POOL 1)
endif()
set_property(GLOBAL APPEND PROPERTY JOB_POOLS brov_compile=${BROV_COMPILE_POOL})
set(CMAKE_JOB_POOL_COMPILE brov_compile)

# The test binaries' own code is compiled without optimisation: the code under
# test is the libraries', built as the tree says, and a test body is run once,
# while optimising the expanded assertion macros of 32 test files costs more
# than the rest of their compile. The sanitizers check the same either way.
set(BROV_TEST_OPTIMIZE -O0 CACHE STRING "Optimisation flag of the test binaries' own sources")

# The small libraries the tests spend their run time in (reading and hashing
# whole files, the maths under everything) take this flag after the tree's
# own. The test tree builds its libraries with -Og, cheaper to compile, which
# leaves the standard library's stream iterators and the hash's rotations
# out of line: a start that reads and hashes an install then runs twice as
# long as under -O1. The engine is among them because the server links its
# out-of-line copy of the stream iterators, which every file read then runs.
# Empty: the tree's own.
set(BROV_HOT_OPTIMIZE "" CACHE STRING "Optimisation flag of the libraries the tests spend their run time in")

# AddressSanitizer checks each memory access of the test binaries' own code
# through a call into its runtime rather than inline: the same checks, with a
# seventh less code for the compiler to build from the expanded assertion
# macros, and a test body is run once. The libraries keep the inline checks,
# which their hot loops run.
set(BROV_TEST_ASAN_CALLS ON CACHE BOOL "Check the test binaries' memory accesses through calls")

# Precompiled headers: the standard library and fmt, parsed once per set of
# flags rather than once per unity batch (and GoogleTest for the test
# binaries). The project's own headers stay out of them, so every batch sees
# those as it would on its own, and no library reaches a header above it.
# g++ takes a precompiled header's optimisation settings over the command
# line's, so each header is built by a target of its own with exactly the
# flags of the targets that use it (brov_precompiled_headers below).
option(BROV_PCH "Start each unity batch from a precompiled header of the standard library" ON)
set(BROV_PCH_HEADERS
  <algorithm> <array> <atomic> <bit> <chrono> <cmath> <cstddef> <cstdint> <cstdio>
  <cstdlib> <cstring> <deque> <filesystem> <fstream> <functional> <limits> <map>
  <memory> <mutex> <optional> <random> <set> <span> <string> <string_view>
  <system_error> <thread> <unordered_map> <utility> <variant> <vector>
  <fmt/format.h>)

# brov_build_settings(<target> [TESTS]): TESTS takes the test binaries' batch
# and their optimisation flag.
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
  if(ARG_TESTS AND BROV_TEST_OPTIMIZE)
    target_compile_options(${target} PRIVATE ${BROV_TEST_OPTIMIZE})
  endif()
  # UBSan's null, alignment and pointer-overflow checks instrument every
  # access of the expanded assertion macros and cost a test batch a quarter
  # of its compile. The libraries keep them; a null access in test code is
  # still an AddressSanitizer SEGV report.
  if(ARG_TESTS AND BROV_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=alignment,null,pointer-overflow)
    if(BROV_TEST_ASAN_CALLS AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE --param=asan-instrumentation-with-call-threshold=0)
    endif()
  endif()
endfunction()

# brov_precompiled_headers(<target> <group>): the target starts its batches
# from the precompiled header of <group>: "lib" (a library, or a program built
# with the libraries' flags), "hot" (a HOT library) or "test" (a test binary
# linking GoogleTest). The header belongs to an object library
# brov_pch_<group> built from an empty file with the group's own settings, so
# its flags are the users' by construction.
function(brov_precompiled_headers target group)
  if(NOT BROV_PCH)
    return()
  endif()
  set(owner brov_pch_${group})
  if(NOT TARGET ${owner})
    add_library(${owner} OBJECT ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
    target_include_directories(${owner} PRIVATE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${owner} PRIVATE fmt::fmt spdlog::spdlog)
    target_compile_definitions(${owner} PRIVATE SPDLOG_FMT_EXTERNAL)
    set(headers ${BROV_PCH_HEADERS})
    if(group STREQUAL "test")
      brov_build_settings(${owner} TESTS)
      target_link_libraries(${owner} PRIVATE GTest::gtest)
      list(APPEND headers <gtest/gtest.h>)
    else()
      brov_build_settings(${owner})
      if(group STREQUAL "hot" AND BROV_HOT_OPTIMIZE)
        target_compile_options(${owner} PRIVATE ${BROV_HOT_OPTIMIZE})
      endif()
    endif()
    target_precompile_headers(${owner} PRIVATE ${headers})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${owner})
endfunction()

# brov_library(<target> <folder> [HOT] [EXCLUDE files...]): one static library
# per folder, every .cpp under it except the unit tests (*_test.cpp). HOT takes
# BROV_HOT_OPTIMIZE.
function(brov_library target folder)
  cmake_parse_arguments(ARG "HOT" "" "EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "_test\\.cpp$")
  foreach(ex ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/${ex})
  endforeach()
  add_library(${target} STATIC ${sources} ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  brov_build_settings(${target})
  if(ARG_HOT AND BROV_HOT_OPTIMIZE)
    target_compile_options(${target} PRIVATE ${BROV_HOT_OPTIMIZE})
    brov_precompiled_headers(${target} hot)
  else()
    brov_precompiled_headers(${target} lib)
  endif()
endfunction()
