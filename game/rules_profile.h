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
