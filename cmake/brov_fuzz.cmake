# Every fuzz/<name>.cpp defines LLVMFuzzerTestOneInput. Under BROV_FUZZ each
# links libFuzzer as its own program fuzz_<name>. Otherwise they all go into
# one replay program, fuzz_replay, each entry point renamed to
# brov_fuzz_target_<name> and found by its name, and the test run feeds every
# target its seed corpus in fuzz/corpus/<name>/: one link of the server instead
# of one per target.
file(GLOB BROV_FUZZERS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*.cpp)
list(REMOVE_ITEM BROV_FUZZERS ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
if(BROV_FUZZ)
  foreach(fuzz_src ${BROV_FUZZERS})
    get_filename_component(fuzz_name ${fuzz_src} NAME_WE)
    add_executable(fuzz_${fuzz_name} ${fuzz_src})
    target_link_options(fuzz_${fuzz_name} PRIVATE -fsanitize=fuzzer)
    # What only a libFuzzer program compiles (fuzz/kept_state.h).
    target_compile_definitions(fuzz_${fuzz_name} PRIVATE BROV_LIBFUZZER)
    target_link_libraries(fuzz_${fuzz_name} PRIVATE brov_server brov_fixtures brov_testing)
  endforeach()
  return()
endif()

# Each target is compiled through a small wrapper that renames its entry point,
# so that the replay program can take unity batches like the rest of the tree.
set(fuzz_declarations "")
set(fuzz_rows "")
set(fuzz_wrappers "")
foreach(fuzz_src ${BROV_FUZZERS})
  get_filename_component(fuzz_name ${fuzz_src} NAME_WE)
  set(wrapper ${CMAKE_BINARY_DIR}/fuzz_replay_sources/${fuzz_name}.cpp)
  file(CONFIGURE OUTPUT ${wrapper} CONTENT
"// Made by cmake/brov_fuzz.cmake: fuzz/${fuzz_name}.cpp under its replay name.
#define LLVMFuzzerTestOneInput brov_fuzz_target_${fuzz_name}
#include \"fuzz/${fuzz_name}.cpp\"
#undef LLVMFuzzerTestOneInput
")
  list(APPEND fuzz_wrappers ${wrapper})
  string(APPEND fuzz_declarations
    "extern \"C\" int brov_fuzz_target_${fuzz_name}(const std::uint8_t* data, std::size_t size);\n")
  string(APPEND fuzz_rows "    {\"${fuzz_name}\", &brov_fuzz_target_${fuzz_name}},\n")
endforeach()
set(fuzz_table ${CMAKE_BINARY_DIR}/fuzz_targets.cpp)
file(CONFIGURE OUTPUT ${fuzz_table} CONTENT
"// Made by cmake/brov_fuzz.cmake from the files in fuzz/.
#include <cstddef>
#include <cstdint>

#include \"fuzz/replay_targets.h\"

${fuzz_declarations}
const brov::fuzz::ReplayTarget brov::fuzz::REPLAY_TARGETS[] = {
${fuzz_rows}};
const std::size_t brov::fuzz::REPLAY_TARGET_COUNT = sizeof(REPLAY_TARGETS) / sizeof(REPLAY_TARGETS[0]);
")

# Built with the tests only: the release tree has no use for it.
if(BROV_TESTS)
  add_executable(fuzz_replay ${fuzz_wrappers} ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp ${fuzz_table})
  target_link_libraries(fuzz_replay PRIVATE brov_server brov_fixtures brov_testing)
  brov_build_settings(fuzz_replay TESTS)
  foreach(fuzz_src ${BROV_FUZZERS})
    get_filename_component(fuzz_name ${fuzz_src} NAME_WE)
    if(EXISTS ${CMAKE_SOURCE_DIR}/fuzz/corpus/${fuzz_name})
      add_test(NAME fuzz_replay.${fuzz_name}
        COMMAND fuzz_replay ${fuzz_name} ${CMAKE_SOURCE_DIR}/fuzz/corpus/${fuzz_name})
      set_tests_properties(fuzz_replay.${fuzz_name} PROPERTIES LABELS unit)
    endif()
  endforeach()
endif()
