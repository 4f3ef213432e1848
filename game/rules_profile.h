#pragma once
// The static record of one served game profile (CoD1 1.1, CoD1 1.5, United
// Offensive, CoD2, CoD4): its per-game tables, its builtin set accessor, and
// the behaviour switches and constants in which the profiles differ inside the
// game code written once for all of them. Shared code reads a switch from the
// host's profile instead of testing the game kind, so a difference lives in
// one record.
//
// The records are fixed for the life of the process; a host keeps a reference
// to the one it was built with, and its caches take the record's address as
// the game's identity.

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/game_kind.h"

namespace brov::engine {
struct ConfigStringLayout;
}

namespace brov::game::host {
class BuiltinSet;
}

namespace brov::game {

enum class GameProfile : std::uint8_t {
    Cod1_1_1 = 0,
    Cod1_1_5 = 1,
    UnitedOffensive = 2,
    Cod2 = 3,
    Cod4 = 4,
};

// Which view of the entity and client field-name map a host resolves names
// through: the full map (the CoD1 family), or the CoD2 and CoD4 view that keeps
// only the engine-read entity fields.
enum class EntityFieldView : std::uint8_t { Cod1 = 0, Cod2 = 1 };

// Which HUD element field-name map a host resolves names through.
enum class HudFieldMap : std::uint8_t { Cod1 = 0, Cod2 = 1, Cod4 = 2 };

// Which list of means-of-death names the damage triggers read.
enum class MeansOfDeathNames : std::uint8_t { None = 0, Cod1 = 1, UnitedOffensive = 2, Cod2 = 3 };

// Which cvars `setcvar` writes as team colours.
// The arithmetic of the math builtins; CoD 1.5 and UO share one.
enum class MathMode : std::uint8_t { Cod1_1_1 = 0, Cod1_1_5 = 1, Cod2 = 2, Cod4 = 3 };

// Which fields of the entity state carry a trigger's flags.
enum class TriggerFlags : std::uint8_t { Cod1 = 0, Cod2 = 1, Cod4 = 2 };

enum class TeamColourCvars : std::uint8_t { None = 0, Cod2 = 1, Cod4 = 2 };

// What a turret spawn does with its weapon before reading the weapon file:
// nothing, look its index up, or register it (which may fail).
enum class TurretWeaponRegistration : std::uint8_t { None = 0, LookUp = 1, Register = 2 };

// What spawning a level's entities does differently per profile; the
// defaults are the CoD1 1.1 and 1.5 rules.
struct SpawnRules {
    // The text configstring 2 takes, when the game has one.
    std::optional<std::string_view> game_text = std::nullopt;
    // The configstrings the worldspawn keys and the level's start time go
    // into.
    std::uint32_t message = 4;
    std::uint32_t north_yaw = 11;
    std::uint32_t music = 3;
    std::uint32_t level_start_time = 13;
    std::uint32_t motd = 14;
    // Triggers are classified and spawned by the CoD2 rules.
    bool cod2_triggers = false;
    // "trigger_mount" spawns a mount trigger.
    bool mount_trigger = false;
    // A "script_struct" block becomes a script-struct block, not an entity.
    bool script_structs = false;
    // The CoD1 family's movers and misc spawners are spawned.
    bool cod1_movers = true;
    // A "weapon_" classname goes through the weapon hook.
    bool weapon_hook = false;
    // A map item gets its drop shape and is dropped to the floor.
    bool item_drop_at_spawn = false;
};

struct RulesProfile {
    GameProfile profile = GameProfile::Cod1_1_1;
    GameKind game = GameKind::Cod1;
    // The game's configstring layout.
    const engine::ConfigStringLayout& (*configstring_layout)() = nullptr;
    // The game's builtin set (built on the first call); a level state given
    // another set uses that one instead.
    const host::BuiltinSet* (*builtin_set)() = nullptr;
    // Minimum age of a freed entity number before a spawn may take it again,
    // while never-used numbers remain; none reuses at once.
    std::optional<std::uint32_t> entity_reuse_delay_ms = std::nullopt;
    // The `fontscale` a new HUD element starts with.
    float hud_fontscale_default = 1.0f;
    EntityFieldView entity_fields = EntityFieldView::Cod1;
    HudFieldMap hud_fields = HudFieldMap::Cod1;
    // Scripts may not write `vehicletype` of an entity.
    bool vehicle_type_read_only = false;
    // The player damage and death code callbacks get the damage code's extra
    // integers appended to their arguments.
    bool extra_callback_args = false;
    // Angles snap to whole degrees by floor (CoD4) rather than by truncation.
    bool snap_angles_by_floor = false;
    // A snap that changes the angles keeps the angles it was given.
    bool keep_unsnapped_angles = false;
    // CoD4 linking: rotated brushes keep their height, clients and models
    // are placed by model radius, and `solid` gives models contents.
    bool cod4_link_rules = false;
    // The "damage" notify of an entity carries the six callback arguments.
    bool damage_notify_callback_args = false;
    // Damage triggers honour their "teamname" key.
    bool damage_trigger_teamname = false;
    // Hurt triggers register their "sound" key.
    bool hurt_trigger_sound = false;
    // `setshader` takes the two texture coordinates after the size.
    bool hud_shader_texcoords = false;
    // Material names are looked up ASCII-lower-cased.
    bool fold_material_names = false;
    // "maxspeed" and "sessionsquad" of a client live in its game record
    // rather than in plain script fields.
    bool client_speed_and_squad = false;
    // "headiconteam" refuses a text that is none of its four names.
    bool strict_head_icon_team = false;
    // The scripts may run the votes (when "g_oldVoting" reads 0), and a
    // script vote needs this many client slots in use.
    bool script_voting = false;
    std::uint32_t script_vote_min_players = 0;

    // Builtins.
    // The console command a level restart by the scripts ends the level with.
    std::string_view restart_command = "map_restart";
    // Lettered pieces of a printed text are marked as localisation keys.
    bool marks_lettered_keys = true;
    // The configstring of the ambient sound.
    std::uint32_t ambient_index = 3;
    // `spawn` of an item's classname makes the item.
    bool spawn_builds_items = false;
    // A level's models are of the CoD2 format, registered before a model is
    // read.
    bool cod2_model_format = false;
    // The client record keeps the time of the last voice packet, which
    // `istalking` reads.
    bool tracks_voice_time = false;

    // `setcvar` reads a third argument as the archive flag.
    bool setcvar_archive_arg = false;
    TeamColourCvars team_colour_cvars = TeamColourCvars::None;
    MathMode math_mode = MathMode::Cod1_1_1;
    // A sound played on an entity sets its broadcast flag rather than a send
    // time.
    bool sound_broadcast_flag = false;
    // The scripts may add test clients.
    bool script_test_clients = true;
    // `positionwouldtelefrag`: a player whose move type is below this holds
    // his place.
    std::int32_t telefrag_move_type_limit = 6;
    // `spawn` takes spawnflags and a cylinder's radius and height.
    bool spawn_cylinder_args = false;
    // `setmodel` relinks an entity above the client slots.
    bool setmodel_relinks = true;
    // `delete` refuses a client's entity.
    bool delete_refuses_clients = false;
    // `delete` frees the entity's number without the reuse delay.
    bool delete_frees_number_early = false;
    // An attachment change on a player (and setmodel) sends his model
    // update, from which his hit boxes are built: every CoD1-family game,
    // so that 1.1 and 1.5 hits read their locations too.
    bool attach_updates_client_model = false;
    // A spawn into play clears the player's move type.
    bool spawn_resets_move_type = false;
    // The unit direction of a hit is computed in double precision.
    bool hit_direction_in_double = false;
    // `obituary` runs only while "sv_obituary" is set.
    bool obituary_cvar = false;
    // The obituary event is placed at its victim (else at the origin).
    bool obituary_at_victim = true;
    // `radiusdamage` takes an attacker and an inflictor.
    bool radius_damage_attacker_args = false;
    // `radiusdamage` judges its blockers alone, without the bullet scene.
    bool radius_damage_blockers_only = false;

    // Items and pickups.
    // The weapon builtins follow the CoD2 rules: weapons named from the CoD2
    // level's list, no turret class, start ammo topped up on a give.
    bool cod2_weapon_rules = false;
    // The draws of the game's random source are inverted.
    bool inverted_random_draws = false;
    // A drawn clip is rounded in double precision.
    bool clip_draw_in_double = false;
    // Items resolve as CoD2 weapons, registered by name, not as items.
    bool items_as_cod2_weapons = false;
    // A dropped item is launched by the CoD2 drop.
    bool cod2_dropped_item_launch = false;
    // The number of dropped items is capped.
    bool capped_drops = false;
    // A weapon slot is live by its weapon number.
    bool slots_live_by_number = false;
    // A dropped weapon's classname is "weapon_" and its name.
    bool weapon_item_classnames = false;
    // Writing a player's weapons back after a pickup clears the weapon in
    // hand when he no longer holds it.
    bool clears_stale_weapon_in_hand = false;
    // A placed drop that was not dropped before keeps its own origin.
    bool drop_place_keeps_origin = false;
    // A pickup takes the weapon into its own slot when that slot is free.
    bool pickup_into_own_slot = false;
    // A weapon marked "doNotDrop" is never dropped.
    bool honours_do_not_drop = false;
    // A pickup's game log line keeps the raw form.
    bool raw_pickup_log = false;

    // Chat.
    // Chat log lines and chat identities carry the client's guid.
    bool chat_guid = false;
    // The colour code of an axis sender's prefix.
    std::string_view axis_chat_colour = "^9";
    // A team chat line's sender colour is swapped for recipients of the other
    // team.
    bool enemy_chat_recoloured = false;

    // Fields.
    // A client's view angles live in its player record, not in the "angles"
    // cell.
    bool client_angles_in_player_record = false;
    // Client fields of an entity without a client read and write its script
    // struct instead of failing.
    bool clientless_fields_in_struct = false;
    // The map the packed HUD colours and the label are looked up in.
    HudFieldMap hud_colour_fields = HudFieldMap::Cod1;
    // HUD elements have "glowcolor" and "glowalpha".
    bool hud_glow = false;
    // A colour channel rounds ties to even rather than half up.
    bool hud_colour_ties_even = false;
    // "killcamentity" takes only -1 or an entity number.
    bool killcamentity_checked = false;

    // Links and tags.
    // A link's offset and a linked child's placement are computed in double
    // precision.
    bool links_in_double = false;
    // A linked child's angles keep the roll of its axis.
    bool link_angles_with_roll = false;
    // Tags come from the CoD1-family rigs (the player's and the models').
    bool tags_from_cod1_rigs = false;
    // A player's tags are placed in double precision first.
    bool player_tags_in_double = false;
    // Model tags come from the zones' models.
    bool model_tags_from_zones = false;

    // Level load and spawning.
    SpawnRules spawn{};
    // A map item or turret weapon is registered by name as it spawns.
    bool registers_map_items = true;
    // A spawn's settling move collides with the level's collision world
    // (else with the obstacles it is given only).
    bool spawn_move_in_collision_world = true;
    // The models posed are read from the level's own files.
    bool models_from_level_files = false;
    // The radiant keys are read from the zones' source when there is one.
    bool radiant_keys_from_zones = false;
    MeansOfDeathNames means_of_death = MeansOfDeathNames::None;

    // The CoD1 family's network protocol number, by which the turret and
    // use-key code pick their data; profiles outside the family keep 1 and
    // never read it.
    std::int32_t cod1_protocol = 1;
    // The use key's item data: the player's weapon slots, and the item hint
    // numbers of health and of the first weapon.
    std::uint32_t use_key_weapon_slots = 64;
    std::int32_t use_key_health_hint = 7;
    std::int32_t use_key_first_weapon_hint = 9;

    // Turrets.
    TurretWeaponRegistration turret_weapon = TurretWeaponRegistration::None;
    // A turret's weapon file names the player's fire sounds too.
    bool turret_player_fire_sounds = false;
    // A turret's aim limits and fire sounds come from its own definition.
    bool turret_limits_from_definition = false;
    // Removing a turret in use raises its user and releases him.
    bool turret_removal_raises_user = false;
    // A turret heats up as it fires and overheats.
    bool turret_overheats = false;
    // A turret's aim relaxes in the x87 arithmetic.
    bool turret_relax_x87 = false;
    // Objectives.
    // The objective state "active" exists.
    bool objective_active_state = false;
    // The level spawns the map's vehicles.
    bool map_vehicles = false;

    // Entity states.
    // The entity state pass numbers eTypes, eFlags and events as the CoD1
    // family does (else as CoD2 and CoD4 do).
    bool cod1_wire_numbers = false;
    // A turret's weapon is named from the CoD2 table, not the weapon list.
    bool turret_weapons_from_cod2_table = false;
    // A non-zero keep-alive time keeps an entity in snapshots.
    bool keep_alive_counts = false;
    TriggerFlags trigger_flags_mode = TriggerFlags::Cod1;
};

extern const RulesProfile RULES_COD1_1_1;
extern const RulesProfile RULES_COD1_1_5;
extern const RulesProfile RULES_UO;
extern const RulesProfile RULES_COD2;
extern const RulesProfile RULES_COD4;

// The CoD1-family profile a server of network protocol `protocol` serves: 22
// United Offensive, 6 CoD1 1.5, any other number (1 included) CoD1 1.1.
const RulesProfile& rules_profile_cod1(std::int32_t protocol);
// The record of the given profile.
const RulesProfile& rules_profile_of(GameProfile profile);

}  // namespace brov::game
