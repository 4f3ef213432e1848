#include "game/script/load.h"

#include <fmt/format.h>

#include "base/internal_error.h"

namespace brov::game::script {

namespace {

// The option bytes, by the games' settings: 2 waittill wake order, 3 killed
// threads recorded, 4 != as the negation of ==, 5 frame-rounded waits, 6
// endons unwinding to their caller, 7 struct index undefined, 8 single
// precision compares, 9 threaded call results, 10 switch key mode. The
// errors-run-on byte is the load's, from `developer`.
constexpr gsc::vm::GameOptions options_of(std::uint8_t s2, std::uint8_t s3, std::uint8_t s4, std::uint8_t s5,
                                          std::uint8_t s6, std::uint8_t s7, std::uint8_t s8, std::uint8_t s9,
                                          std::uint8_t s10) {
    gsc::vm::GameOptions o{};
    o.waittill_wake_in_wait_order = s2;
    o.record_killed_threads = s3;
    o.ne_is_not_equal = s4;
    o.frame_rounded_waits = s5;
    o.endon_unwinds_to_caller = s6;
    o.struct_index_undefined = s7;
    o.single_precision_compare = s8;
    o.thread_call_result = s9;
    o.switch_key_mode = s10;
    return o;
}

constexpr LevelLoadRow ROW_COD1_1_1{
    .vector_text_numbers = 0,
    .options = options_of(0, 0, 0, 0, 0, 0, 0, 0, 0),
    .switch_key_min = -8257536,
    .dialect = gsc::ScriptDialect::Cod1,
    .find_teams = true,
    .winner_index = 20,
    .zero_at_load_index = 12,
    .level_switches = {false, false, false},
};
constexpr LevelLoadRow ROW_COD1_1_5{
    .vector_text_numbers = 0,
    .options = options_of(0, 0, 0, 0, 0, 1, 1, 0, 2),
    .switch_key_min = std::nullopt,
    .dialect = gsc::ScriptDialect::Cod1,
    .find_teams = true,
    .winner_index = 20,
    .zero_at_load_index = 12,
    .level_switches = {false, true, true},
};
constexpr LevelLoadRow ROW_UO{
    .vector_text_numbers = 0,
    .options = options_of(0, 0, 0, 0, 0, 0, 1, 0, 0),
    .switch_key_min = -8257536,
    .dialect = gsc::ScriptDialect::Cod1,
    .find_teams = true,
    .winner_index = 21,
    .zero_at_load_index = 13,
    .level_switches = {true, true, true},
};
constexpr LevelLoadRow ROW_COD2{
    .vector_text_numbers = 1,
    .options = options_of(1, 1, 1, 0, 0, 0, 1, 1, 1),
    .switch_key_min = -8257538,
    .dialect = gsc::ScriptDialect::Cod2,
    .builtin_name_predicate = true,
    .struct_script = true,
    .radiant_keys = true,
    .default_weapon = true,
    .winner_configstring = true,
    .winner_index = 22,
    .zero_at_load_index = 12,
    .level_switches = {false, false, false},
};
constexpr LevelLoadRow ROW_COD4{
    .vector_text_numbers = 1,
    .options = options_of(1, 1, 1, 1, 1, 0, 1, 1, 1),
    .switch_key_min = -8290304,
    .dialect = gsc::ScriptDialect::Cod4,
    .builtin_name_predicate = true,
    .struct_script = true,
    .radiant_keys = true,
    .winner_configstring = true,
    .winner_index = 19,
    .zero_at_load_index = 9,
    .level_switches = {false, false, true},
};

}  // namespace

const LevelLoadRow& level_load_row(const level::GameProfile& profile) {
    if (&profile == &level::GAME_PROFILE_COD1_1_1) return ROW_COD1_1_1;
    if (&profile == &level::GAME_PROFILE_COD1_1_5) return ROW_COD1_1_5;
    if (&profile == &level::GAME_PROFILE_UO) return ROW_UO;
    if (&profile == &level::GAME_PROFILE_COD2) return ROW_COD2;
    if (&profile == &level::GAME_PROFILE_COD4) return ROW_COD4;
    internal_error("a level load for a profile that is none of the five games'");
}

std::string map_script_path(std::string_view map) { return fmt::format("maps/mp/{}", map); }
std::string gametype_script_path(std::string_view gametype) { return fmt::format("maps/mp/gametypes/{}", gametype); }

}  // namespace brov::game::script
