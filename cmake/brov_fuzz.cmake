# Every fuzz/<name>.cpp defines LLVMFuzzerTestOneInput. Under BROV_FUZZ it links
# libFuzzer; otherwise it links a replay main, and the test run feeds it the
# seed corpus in fuzz/corpus/<name>/.
file(GLOB BROV_FUZZERS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*.cpp)
list(REMOVE_ITEM BROV_FUZZERS ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
foreach(fuzz_src ${BROV_FUZZERS})
  get_filename_component(fuzz_name ${fuzz_src} NAME_WE)
  if(BROV_FUZZ)
    add_executable(fuzz_${fuzz_name} ${fuzz_src})
    target_link_options(fuzz_${fuzz_name} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(fuzz_${fuzz_name} ${fuzz_src} ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
  endif()
  target_link_libraries(fuzz_${fuzz_name} PRIVATE brov_server brov_fixtures brov_testing)
  if(BROV_TESTS AND NOT BROV_FUZZ AND EXISTS ${CMAKE_SOURCE_DIR}/fuzz/corpus/${fuzz_name})
    add_test(NAME fuzz_replay.${fuzz_name}
      COMMAND fuzz_${fuzz_name} ${CMAKE_SOURCE_DIR}/fuzz/corpus/${fuzz_name})
    set_tests_properties(fuzz_replay.${fuzz_name} PROPERTIES LABELS unit)
  endif()
endforeach()
