#pragma once
// The pieces of the CoD4 cursor hint that say what the use key would act
// on: the candidates around a player (turrets, weapons on the ground,
// grenades to throw back, use triggers) ranked by a score, lower being
// better; the radii the search reads from its cvars; the grenades that may
// be thrown back; the ranking with its sight tests; and the hint written
// into the player state. Main thread only.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "game/cod4/host_state.h"
#include "game/entity/table.h"
#include "game/script/load.h"
#include "math/vec3.h"

namespace brov::game::cod4 {

enum class UseCandidateKindCod4 : std::uint8_t { UseEntity = 0, DroppedWeapon = 1, Grenade = 2, Turret = 3 };

struct UseCandidateCod4 {
    // A line-of-sight trace from the eye to `point` decides.
    bool needs_sight = false;
    math::Vec3 point{};
    UseCandidateKindCod4 kind = UseCandidateKindCod4::UseEntity;
    // 0 any team.
    std::uint8_t team = 0;
    // 1: only the client the item word names.
    std::uint16_t restriction = 0;
    // A weapon index, or the client of a restriction.
    std::uint32_t item = 0;
    // A grenade's explosion time.
    std::int32_t time = 0;
    entity::EntityHandle entity{};
    float score = 0.0f;
};

// The search's reach from its cvars, each the trimmed text read as a float;
// a missing cvar or a text that is no float keeps the default.
struct UseHintRadiiCod4 {
    // `player_throwbackOuterRadius`: a grenade's largest distance from the eye.
    float throwback_outer = 160.0f;
    // `player_throwbackInnerRadius`: the largest horizontal distance from the
    // player for a new throwback target.
    float throwback_inner = 90.0f;
    // `player_MGUseRadius`: a turret's largest distance from the eye.
    float mg_use = 128.0f;
    // `bg_maxGrenadeIndicatorSpeed`: a grenade's largest speed.
    float max_grenade_speed = 20.0f;
};
UseHintRadiiCod4 use_hint_radii_cod4(const CvarStore& cvars);

// A grenade that may be thrown back.
struct ThrowbackGrenadeCod4 {
    entity::EntityHandle entity{};
    std::uint32_t weapon = 0;
    std::int32_t explosion_time = 0;
    math::Vec3 position{};
};

// The flying grenades within (192, 192, 96) of `eye`, no faster than the
// radii's speed, that are the player's current hint entity or lie within
// the inner radius of `origin` horizontally; in list order.
std::vector<ThrowbackGrenadeCod4> collect_throwback_grenades(std::span<const MissileRecordCod4> missiles,
                                                            const math::Vec3& eye, const math::Vec3& origin,
                                                            std::uint32_t hint_entity,
                                                            const UseHintRadiiCod4& radii);

// The fraction a sight trace from `from` to `to` gets through.
using SightTraceCod4 = std::function<float(const math::Vec3& from, const math::Vec3& to)>;

// Ranks the candidates: sorted by score (scores less than 1 apart keep
// their order), the last `unusable` dropped when there are as many, then
// each candidate with a sight test whose trace from `eye` stops short is
// pushed back by 10000, the list sorted again and as many dropped from its
// end as were hidden. Without a trace nothing counts as hidden.
void filter_use_candidates_cod4(std::vector<UseCandidateCod4>& candidates, std::size_t unusable,
                                const SightTraceCod4* sight, const math::Vec3& eye);

enum class UseHintKindCod4 : std::uint8_t { Hint = 0, Throwback = 1, None = 2 };

struct UseHintResultCod4 {
    UseHintKindCod4 kind = UseHintKindCod4::None;
    std::int32_t throwback_time_left = 0;
    entity::EntityHandle entity{};
    std::int32_t hint = 0;
    std::int32_t hint_string = -1;
};

// Writes `result` into client `client`'s player state: a throwback's time
// left first; the entity, hint and hint string for a hint or throwback
// whose hint is not 0; else only the hint entity 1023. A record without a
// player state is left alone.
void write_use_hint_cod4(std::span<ClientRecordCod4> records, std::uint32_t client,
                         const UseHintResultCod4& result);

// The candidates of client `client` ranked best first: use triggers and
// turrets the area query finds around the eye, grenades to throw back and
// weapons at rest on the ground, each scored by its distance and how far it
// lies off the view, the weapons the client may not take and those behind
// a wall dropped. None for a client without a player state.
std::vector<UseCandidateCod4> gather_use_candidates_cod4(script::Level& level, std::uint32_t client);

// The end frame's cursor hint of client `client`: cleared, then the drop
// hint of the turret a gunner sits on, or the best candidate the client may
// use. A dead client, one mantling or changing weapons, in last stand or
// with frozen controls gets no new hint.
void update_use_hints_cod4(script::Level& level, std::uint32_t client);

}  // namespace brov::game::cod4
