find_package(GTest REQUIRED)
include(GoogleTest)

# Each unit-test binary runs as BROV_TEST_SHARDS processes, gtest's own
# sharding splitting its tests between them, rather than one process per
# test: a sanitized binary spends about a second of CPU starting and leaving
# (its globals registered, its leak scan), which over some 4,700 tests cost
# more than the whole build. The shards still run side by side under ctest -j,
# and a failing shard's output names the failing test.
set(BROV_TEST_SHARDS 4 CACHE STRING "Processes each unit-test binary's tests are split between")

# One unit-test binary per library, from the *_test.cpp files beside its code.
function(brov_unit_tests target folder lib)
  cmake_parse_arguments(ARG "" "" "LINK" ${ARGN})
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*_test.cpp)
  if(NOT tests)
    return()
  endif()
  add_executable(${target} ${tests})
  target_link_libraries(${target} PRIVATE ${lib} ${ARG_LINK} brov_testing GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE
    BROV_SOURCE_DIR="${CMAKE_SOURCE_DIR}" BROV_BINARY_DIR="${CMAKE_BINARY_DIR}")
  brov_build_settings(${target} TESTS)
  brov_precompiled_headers(${target} test)
  math(EXPR last_shard "${BROV_TEST_SHARDS} - 1")
  foreach(shard RANGE 0 ${last_shard})
    add_test(NAME ${target}.shard${shard}of${BROV_TEST_SHARDS} COMMAND ${target})
    set_tests_properties(${target}.shard${shard}of${BROV_TEST_SHARDS} PROPERTIES LABELS unit
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${BROV_TEST_SHARDS};GTEST_SHARD_INDEX=${shard}")
  endforeach()
endfunction()

brov_unit_tests(brov_base_tests base brov_base LINK brov_fixtures brov_counting_allocator)
brov_unit_tests(brov_math_tests math brov_math)
brov_unit_tests(brov_platform_tests platform brov_platform)
brov_unit_tests(brov_fs_tests fs brov_fs LINK brov_fixtures)
brov_unit_tests(brov_net_tests net brov_net LINK brov_fixtures)
brov_unit_tests(brov_world_tests world brov_world LINK brov_fixtures brov_counting_allocator)
brov_unit_tests(brov_cod1_tests cod1 brov_cod1 LINK brov_fixtures)
brov_unit_tests(brov_cod2_tests cod2 brov_cod2 LINK brov_fixtures)
brov_unit_tests(brov_cod4_tests cod4 brov_cod4 LINK brov_fixtures)
brov_unit_tests(brov_gsc_tests gsc brov_gsc)
brov_unit_tests(brov_engine_tests engine brov_engine LINK brov_fixtures)
brov_unit_tests(brov_nav_tests nav brov_nav LINK brov_fixtures brov_counting_allocator)
brov_unit_tests(brov_game_tests game brov_game LINK brov_fixtures)
brov_unit_tests(brov_bots_tests bots brov_bots LINK brov_fixtures)
brov_unit_tests(brov_hosts_tests hosts brov_hosts LINK brov_fixtures)
brov_unit_tests(brov_server_tests server brov_server LINK brov_fixtures)
brov_unit_tests(brov_fixtures_tests tools/fixtures brov_fixtures)

# A test-only program the navigation cache kill test runs and kills; never
# installed.
add_executable(nav_cache_saver ${CMAKE_SOURCE_DIR}/tests/helpers/nav_cache_saver.cpp)
target_link_libraries(nav_cache_saver PRIVATE brov_nav)
brov_build_settings(nav_cache_saver TESTS)

# Process-level tests: they start the built brov-server on loopback.
file(GLOB e2e_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*.cpp)
if(e2e_tests)
  add_executable(brov_e2e_tests ${e2e_tests})
  target_link_libraries(brov_e2e_tests PRIVATE brov_fixtures brov_testing brov_gsc brov_engine brov_nav GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(brov_e2e_tests PRIVATE
    BROV_SERVER_PATH="$<TARGET_FILE:brov-server>"
    BROV_NAV_CACHE_SAVER_PATH="$<TARGET_FILE:nav_cache_saver>"
    BROV_TOOLS_DIR="$<TARGET_FILE_DIR:brov-server>"
    BROV_SOURCE_DIR="${CMAKE_SOURCE_DIR}" BROV_BINARY_DIR="${CMAKE_BINARY_DIR}")
  add_dependencies(brov_e2e_tests brov-server gscc make_demo_install cod1_testclient cod2_testclient cod4_testclient nav_cache_saver)
  brov_build_settings(brov_e2e_tests TESTS)
  brov_precompiled_headers(brov_e2e_tests test)
  gtest_discover_tests(brov_e2e_tests PROPERTIES LABELS e2e DISCOVERY_TIMEOUT 60)
endif()

# The flood test: a server flooded with junk while a client plays, its
# property the timing of the client's snapshots. Its own binary and label,
# so that `ctest -L flood` runs it alone, and never beside other tests
# (RUN_SERIAL), whose CPU it would measure. It is bounded (three floods of 20
# seconds, under half a CPU-minute with the sanitized server) and runs in
# `make test` too.
file(GLOB flood_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/flood/*.cpp)
if(flood_tests)
  add_executable(brov_flood_tests ${flood_tests} ${CMAKE_SOURCE_DIR}/tests/server_process.cpp)
  target_link_libraries(brov_flood_tests PRIVATE brov_fixtures brov_testing brov_gsc brov_engine GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(brov_flood_tests PRIVATE
    BROV_SERVER_PATH="$<TARGET_FILE:brov-server>"
    BROV_TOOLS_DIR="$<TARGET_FILE_DIR:brov-server>"
    BROV_SOURCE_DIR="${CMAKE_SOURCE_DIR}" BROV_BINARY_DIR="${CMAKE_BINARY_DIR}")
  add_dependencies(brov_flood_tests brov-server)
  brov_build_settings(brov_flood_tests TESTS)
  brov_precompiled_headers(brov_flood_tests test)
  gtest_discover_tests(brov_flood_tests PROPERTIES LABELS flood RUN_SERIAL TRUE TIMEOUT 300 DISCOVERY_TIMEOUT 60)
endif()

# The include checker on the real tree, and on scratch trees that show it
# fails on a wrong arrow.
add_test(NAME include_arrows COMMAND include_arrows ${CMAKE_SOURCE_DIR})
set_tests_properties(include_arrows PROPERTIES LABELS unit)
add_test(NAME include_arrows_fixture COMMAND ${CMAKE_COMMAND}
  -DCHECKER=$<TARGET_FILE:include_arrows> -DWORK_DIR=${CMAKE_BINARY_DIR}
  -P ${CMAKE_SOURCE_DIR}/cmake/include_arrows_fixture.cmake)
set_tests_properties(include_arrows_fixture PROPERTIES LABELS unit)
# The hook body checker on the real tree, and on scratch trees that show it
# fails on a default body.
add_test(NAME hook_bodies COMMAND hook_bodies ${CMAKE_SOURCE_DIR})
set_tests_properties(hook_bodies PROPERTIES LABELS unit)
add_test(NAME hook_bodies_fixture COMMAND ${CMAKE_COMMAND}
  -DCHECKER=$<TARGET_FILE:hook_bodies> -DWORK_DIR=${CMAKE_BINARY_DIR}
  -P ${CMAKE_SOURCE_DIR}/cmake/hook_bodies_fixture.cmake)
set_tests_properties(hook_bodies_fixture PROPERTIES LABELS unit)
# The entity number checker on the real tree, and on scratch trees that show
# it fails on a constant holding 1022 or 1023 of its own.
add_test(NAME entity_numbers COMMAND entity_numbers ${CMAKE_SOURCE_DIR})
set_tests_properties(entity_numbers PROPERTIES LABELS unit)
add_test(NAME entity_numbers_fixture COMMAND ${CMAKE_COMMAND}
  -DCHECKER=$<TARGET_FILE:entity_numbers> -DWORK_DIR=${CMAKE_BINARY_DIR}
  -P ${CMAKE_SOURCE_DIR}/cmake/entity_numbers_fixture.cmake)
set_tests_properties(entity_numbers_fixture PROPERTIES LABELS unit)
