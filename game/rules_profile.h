#pragma once
// The behaviour switches and constants in which the five served game profiles
// (CoD1 1.1, CoD1 1.5, United Offensive, CoD2, CoD4) differ inside the game
// code written once for all of them. Shared code reads a switch from the
// host's profile instead of testing the game kind, so a difference lives in
// one table.
//
// The records are fixed for the life of the process; a host keeps a reference
// to the one it was built with.

#include <cstdint>
#include <optional>

#include "base/game_kind.h"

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
    GameProfile profile;
    GameKind game;
    // Minimum age of a freed entity number before a spawn may take it again,
    // while never-used numbers remain; none reuses at once.
    std::optional<std::uint32_t> entity_reuse_delay_ms;
    // The `fontscale` a new HUD element starts with.
    float hud_fontscale_default;
    EntityFieldView entity_fields;
    HudFieldMap hud_fields;
    // Scripts may not write `vehicletype` of an entity.
    bool vehicle_type_read_only;
    // The player damage and death code callbacks get the damage code's extra
    // integers appended to their arguments.
    bool extra_callback_args;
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
};

inline constexpr RulesProfile RULES_COD1_1_1{
    GameProfile::Cod1_1_1, GameKind::Cod1, std::nullopt, 1.0f, EntityFieldView::Cod1, HudFieldMap::Cod1,
    false,                 false,      false, false, false, false, false, true,
};
inline constexpr RulesProfile RULES_COD1_1_5{
    GameProfile::Cod1_1_5, GameKind::Cod1, std::nullopt, 1.0f, EntityFieldView::Cod1, HudFieldMap::Cod1,
    false,                 false,      false, false, false, false, false, true,
};
inline constexpr RulesProfile RULES_UO{
    GameProfile::UnitedOffensive, GameKind::Cod1, std::nullopt, 1.0f, EntityFieldView::Cod1, HudFieldMap::Cod1,
    true,                         false,  false, false, false, true, true, true,
    true,                         false,
};
inline constexpr RulesProfile RULES_COD2{
    GameProfile::Cod2, GameKind::Cod2, 500u, 1.0f, EntityFieldView::Cod2, HudFieldMap::Cod2, false, true,
    false,             true,  false, false, false, false,
    true,              true,
};
inline constexpr RulesProfile RULES_COD4{
    GameProfile::Cod4, GameKind::Cod4, 500u, 0.0f, EntityFieldView::Cod2, HudFieldMap::Cod4, false, true,
    true,              true,  true,  false, false, false,
    true,              true,
};

// The CoD1-family profile a server of network protocol `protocol` serves: 22
// United Offensive, 6 CoD1 1.5, any other number CoD1 1.1.
const RulesProfile& rules_profile_cod1(std::int32_t protocol);

}  // namespace brov::game
