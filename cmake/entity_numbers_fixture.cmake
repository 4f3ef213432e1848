# Runs the entity number checker on scratch trees: one whose 1022 and 1023
# are counts, test values, comments, masks, negative numbers or taken from
# world/entity_numbers.h must pass; one with a constant of each kind the
# checker refuses must fail and name each file, line and constant.
set(tree ${WORK_DIR}/entity_numbers_fixture)
file(REMOVE_RECURSE ${tree})
file(WRITE ${tree}/good/world/entity_numbers.h [=[
#pragma once
inline constexpr std::uint32_t ENTITY_NUM_WORLD = 1022;
inline constexpr std::uint32_t ENTITY_NUM_NONE = 1023;
]=])
file(WRITE ${tree}/good/game/cod4/turret.cpp [=[
#include "world/entity_numbers.h"
constexpr std::uint32_t NO_ENTITY = world::ENTITY_NUM_NONE;
constexpr std::size_t LONGEST = 1023;
inline constexpr size_t LIMIT = 1023;
constexpr std::int32_t REACH_LOW = -1022;
constexpr std::uint32_t MASK = 1023 | 1024;
// constexpr std::uint32_t OLD_NONE = 1023;
/* constexpr std::uint32_t OLDER_NONE = 1023; */
bool grounded(std::uint32_t n) { return (n & 1023) != 1023; }
]=])
file(WRITE ${tree}/good/game/cod4/turret_test.cpp "constexpr std::uint32_t WIRE_NONE = 1023;\n")
execute_process(COMMAND ${CHECKER} ${tree}/good RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "a tree with one source of the entity numbers was refused (${rc}): ${out}${err}")
endif()
file(WRITE ${tree}/bad/world/entity_numbers.h [=[
#pragma once
inline constexpr std::uint32_t ENTITY_NUM_NONE = 1023;
]=])
file(WRITE ${tree}/bad/game/cod4/use_key.cpp [=[
namespace {
constexpr std::uint32_t UK_NO_ENTITY = 1023;
static const std::int32_t NO_GROUND{1023u};
}
]=])
file(WRITE ${tree}/bad/bots/cod2/adapter.h [=[
#pragma once
#define BOT_WORLD 1022
enum Numbers {
    FIRST = 0,
    NO_TARGET = 1023,
};
inline constexpr std::uint32_t WORLD_COD2 = 1022U;
]=])
execute_process(COMMAND ${CHECKER} ${tree}/bad RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
foreach(expected "game/cod4/use_key.cpp:2: UK_NO_ENTITY holds 1023 of its own"
        "game/cod4/use_key.cpp:3: NO_GROUND holds 1023 of its own"
        "bots/cod2/adapter.h:2: BOT_WORLD holds 1022 of its own"
        "bots/cod2/adapter.h:5: NO_TARGET holds 1023 of its own"
        "bots/cod2/adapter.h:7: WORLD_COD2 holds 1022 of its own")
  string(FIND "${out}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the checker did not report '${expected}': ${out}")
  endif()
endforeach()
string(FIND "${out}" "entity_numbers.h:" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "the checker reported the numbers' own header: ${out}")
endif()
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "the checker exited ${rc} on a constant of its own")
endif()
execute_process(COMMAND ${CHECKER} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
if(NOT rc EQUAL 2)
  message(FATAL_ERROR "the checker exited ${rc} without a root")
endif()
