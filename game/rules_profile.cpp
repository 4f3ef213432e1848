/*
 * Defines the constant rule records of the served games and two lookups that hand out references
 * to them, one by network protocol and one by profile. A member that a record does not name keeps
 * its default from the struct, so changing a default there changes the behaviour of each record
 * that is silent about it. Designated initialisers have to follow the order in which the struct
 * declares its members. The layout and builtin set entries are function addresses, so filling in a
 * record calls neither of them.
 */
#include "game/rules_profile.h"

#include "engine/configstrings.h"
#include "game/builtins/set.h"

namespace brov::game {

// Also the fallback of both lookups, so an unknown protocol or profile plays by these rules. Its
// inverted draws, double-precision clip draw, sound broadcast flag and raw pickup log are set in
// no other record.
const RulesProfile RULES_COD1_1_1{
    .profile = GameProfile::Cod1_1_1,
    .game = GameKind::Cod1,
    .configstring_layout = engine::cs_layout_cod11,
    .builtin_set = builtins::builtin_set_cod1_1,
    .hurt_trigger_sound = true,
    .restart_command = "map_restart",
    .marker_mode = 0,
    .spawn_builds_items = true,
    .sound_broadcast_flag = true,
    .hit_direction_in_double = true,
    .inverted_random_draws = true,
    .clip_draw_in_double = true,
    .slots_live_by_number = true,
    .raw_pickup_log = true,
    .client_angles_in_player_record = true,
    .links_in_double = true,
    .link_angles_with_roll = true,
    .tags_from_cod1_rigs = true,
    .models_from_level_files = true,
    .means_of_death = MeansOfDeathNames::Cod1,
    .turret_removal_raises_user = true,
    .cod1_wire_numbers = true,
    .trigger_flags_mode = 0,
};

// Shares the configstring layout with 1.1 but has its own builtin set. It leaves
// inverted_random_draws and link_angles_with_roll at false, so code that reads those switches must
// not treat the two CoD1 versions as one.
const RulesProfile RULES_COD1_1_5{
    .profile = GameProfile::Cod1_1_5,
    .game = GameKind::Cod1,
    .configstring_layout = engine::cs_layout_cod11,
    .builtin_set = builtins::builtin_set_cod1_5,
    .hurt_trigger_sound = true,
    .client_speed_and_squad = true,
    .restart_command = "map_restart",
    .marker_mode = 0,
    .spawn_builds_items = true,
    .setcvar_archive_arg = true,
    .math_mode = 1,
    .capped_drops = true,
    .client_angles_in_player_record = true,
    .links_in_double = true,
    .tags_from_cod1_rigs = true,
    .player_tags_in_double = true,
    .models_from_level_files = true,
    .means_of_death = MeansOfDeathNames::Cod1,
    .turret_removal_raises_user = true,
    .cod1_wire_numbers = true,
    .trigger_flags_mode = 0,
};

// Its game kind is Cod1 as well, so the kind cannot tell it from 1.1 or 1.5; code has to read a
// switch or the profile. Each switch that 1.5 turns on is on here too, with further ones for
// pickups, damage and vehicles. obituary_at_victim is written out because its default is true.
const RulesProfile RULES_UO{
    .profile = GameProfile::UnitedOffensive,
    .game = GameKind::Cod1,
    .configstring_layout = engine::cs_layout_uo,
    .builtin_set = builtins::builtin_set_uo,
    .vehicle_type_read_only = true,
    .damage_notify_callback_args = true,
    .damage_trigger_teamname = true,
    .hurt_trigger_sound = true,
    .hud_shader_texcoords = true,
    .client_speed_and_squad = true,
    .strict_head_icon_team = true,
    .restart_command = "map_restart",
    .marker_mode = 0,
    .spawn_builds_items = true,
    .setcvar_archive_arg = true,
    .math_mode = 1,
    .attach_updates_client_model = true,
    .obituary_cvar = true,
    .obituary_at_victim = false,
    .radius_damage_attacker_args = true,
    .radius_damage_blockers_only = true,
    .capped_drops = true,
    .drop_place_keeps_origin = true,
    .pickup_into_own_slot = true,
    .honours_do_not_drop = true,
    .client_angles_in_player_record = true,
    .links_in_double = true,
    .tags_from_cod1_rigs = true,
    .player_tags_in_double = true,
    .models_from_level_files = true,
    .means_of_death = MeansOfDeathNames::UnitedOffensive,
    .turret_removal_raises_user = true,
    .turret_overheats = true,
    .map_vehicles = true,
    .cod1_wire_numbers = true,
    .trigger_flags_mode = 0,
};

// Freed entity numbers wait 500 ms here, while the CoD1-family records leave the delay empty and
// reuse them at once. The switches for CoD1 wire numbers, rigs and item spawning stay off by being
// left out.
const RulesProfile RULES_COD2{
    .profile = GameProfile::Cod2,
    .game = GameKind::Cod2,
    .configstring_layout = engine::cs_layout_cod2,
    .builtin_set = builtins::builtin_set_cod2,
    .entity_reuse_delay_ms = 500u,
    .entity_fields = EntityFieldView::Cod2,
    .hud_fields = HudFieldMap::Cod2,
    .extra_callback_args = true,
    .keep_unsnapped_angles = true,
    .hud_shader_texcoords = true,
    .fold_material_names = true,
    .script_voting = true,
    .restart_command = "fast_restart",
    .marker_mode = 1,
    .cod2_model_format = true,
    .tracks_voice_time = true,
    .team_colour_cvars = TeamColourCvars::Cod2,
    .math_mode = 2,
    .cod2_weapon_rules = true,
    .items_as_cod2_weapons = true,
    .cod2_dropped_item_launch = true,
    .slots_live_by_number = true,
    .weapon_item_classnames = true,
    .link_angles_with_roll = true,
    .means_of_death = MeansOfDeathNames::Cod2,
    .turret_weapon = TurretWeaponRegistration::LookUp,
    .turret_player_fire_sounds = true,
    .turret_limits_from_definition = true,
    .turret_weapons_from_cod2_table = true,
    .keep_alive_counts = true,
    .trigger_flags_mode = 1,
};

// Uses the Cod2 entity field view, as that enum has no value of its own for this game.
// hud_colour_fields is set apart from hud_fields because it does not follow it and would otherwise
// stay at Cod1. script_test_clients and setmodel_relinks default to true, so turning them off has
// to be spelled out.
const RulesProfile RULES_COD4{
    .profile = GameProfile::Cod4,
    .game = GameKind::Cod4,
    .configstring_layout = engine::cs_layout_cod4,
    .builtin_set = builtins::builtin_set_cod4,
    .entity_reuse_delay_ms = 500u,
    .hud_fontscale_default = 0.0f,
    .entity_fields = EntityFieldView::Cod2,
    .hud_fields = HudFieldMap::Cod4,
    .extra_callback_args = true,
    .snap_angles_by_floor = true,
    .keep_unsnapped_angles = true,
    .cod4_link_rules = true,
    .hud_shader_texcoords = true,
    .fold_material_names = true,
    .script_voting = true,
    .script_vote_min_players = 2,
    .restart_command = "fast_restart",
    .marker_mode = 1,
    .ambient_index = 821,
    .team_colour_cvars = TeamColourCvars::Cod4,
    .math_mode = 3,
    .script_test_clients = false,
    .telefrag_move_type_limit = 7,
    .spawn_cylinder_args = true,
    .setmodel_relinks = false,
    .delete_refuses_clients = true,
    .delete_frees_number_early = true,
    .spawn_resets_move_type = true,
    .slots_live_by_number = true,
    .weapon_item_classnames = true,
    .chat_guid = true,
    .axis_chat_colour = "^8",
    .enemy_chat_recoloured = true,
    .clientless_fields_in_struct = true,
    .hud_colour_fields = HudFieldMap::Cod4,
    .hud_glow = true,
    .hud_colour_ties_even = true,
    .killcamentity_checked = true,
    .link_angles_with_roll = true,
    .model_tags_from_zones = true,
    .radiant_keys_from_zones = true,
    .means_of_death = MeansOfDeathNames::None,
    .turret_weapon = TurretWeaponRegistration::Register,
    .turret_player_fire_sounds = true,
    .turret_relax_x87 = true,
    .objective_active_state = true,
    .keep_alive_counts = true,
    .trigger_flags_mode = 2,
};

// Does not fail on an unknown number, so a caller cannot tell from the result whether the protocol
// was recognised. Keep the result as a reference: a copy would have another address, and caches
// identify the game by that address.
const RulesProfile& rules_profile_cod1(std::int32_t protocol) {
    switch (protocol) {
        case 22: return RULES_UO;
        case 6: return RULES_COD1_1_5;
        default: return RULES_COD1_1_1;
    }
}

const RulesProfile& rules_profile_of(GameProfile profile) {
    // Has no default label, so a compiler that checks enum switches can warn when a new profile is
    // added without a case here.
    switch (profile) {
        case GameProfile::Cod1_1_1: return RULES_COD1_1_1;
        case GameProfile::Cod1_1_5: return RULES_COD1_1_5;
        case GameProfile::UnitedOffensive: return RULES_UO;
        case GameProfile::Cod2: return RULES_COD2;
        case GameProfile::Cod4: return RULES_COD4;
    }
    // Reached when the value is none of the named profiles, for example 5 cast from a raw byte,
    // which the enum's type can hold. Without this return the function would run off its end,
    // which is undefined behaviour.
    return RULES_COD1_1_1;
}

}  // namespace brov::game
