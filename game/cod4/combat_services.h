#pragma once
// Services of CoD4 combat: the box radius damage tests an entity by, the
// five points a flashbang tests on a player,
// the impact event the server sends for a bullet when the clients do not
// draw impacts themselves, the random gun kick of one shot, the origin of a
// playing client (for the weapon drop), and the visibility callbacks of the
// CoD2 radius damage. Main thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "game/cod4/view_geometry.h"
#include "game/link_services.h"
#include "gsc/atom.h"
#include "math/game_random.h"
#include "math/vec3.h"

namespace brov::game::host {
class GameHost;
}
namespace brov::gsc::vm {
class ScriptCtx;
}

namespace brov::game::cod4 {

// The box radius damage tests an entity by, in world space.
struct DamageBoundsCod4 {
    math::Vec3 origin{};
    math::Vec3 mins{};
    math::Vec3 maxs{};
    friend bool operator==(const DamageBoundsCod4&, const DamageBoundsCod4&) = default;
};
// A missile still in the host's list, neither removed nor exploded, is a
// cube around its origin: 1.5 + 1 units each way, 1 + 1 in flight. Else the
// entity's trace body, when it has one, by the body's box. Else a live
// model-shaped entity that is no client and not deleted, by its box around
// its "origin" field (a Vector), one unit wider each way. Anything else, a
// stale handle and a HUD number among them, has none. On a host that is not
// CoD4: the internal error "CoD4 host state on a non-CoD4 host".
std::optional<DamageBoundsCod4> entity_damage_bounds_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                          std::uint32_t number, std::uint32_t generation);

// The flashbang's sample points on a player with origin `origin` and eye
// `eye`, the bang at `bang`: the middle C, then C plus the side offset P
// raised and lowered by half the eye height, then C minus P raised and
// lowered. P is 15 units across the line from the player to the bang, zero
// when the bang is straight above or below.
std::array<math::Vec3, 5> flashbang_sample_points_cod4(const math::Vec3& origin, const math::Vec3& eye,
                                                       const math::Vec3& bang);

// What a flashbang step hands on: the player's state at the level time and
// the bang's position; the rest of the step is the radius damage's.
struct FlashbangStepCod4 {
    ViewFieldsCod4 player;
    std::int32_t level_time = 0;
    math::Vec3 position{};
};
// The radius damage of CoD4 combat over the target's sample points; its
// value (for a flashbang, the share of the points it sees).
using RadiusDamagePointsCod4 = std::function<float(std::span<const math::Vec3> points)>;
float flashbang_radius_step_cod4(const FlashbangStepCod4& step, const RadiusDamagePointsCod4& radius_damage);

// The parts of a bullet trace the impact event reads.
struct BulletTraceCod4 {
    // Both 0 when no entity was hit.
    std::uint32_t entity_tag = 0;
    std::uint32_t entity_number = 0;
    float fraction = 1.0f;
    // Bit 0x4: no impact mark; bits 20 to 24: the surface type.
    std::uint32_t surface_flags = 0;
    math::Vec3 point{};
};
inline constexpr std::int32_t EVENT_BULLET_IMPACT_COD4 = 41;

// Queues event 41 at the hit point unless "sv_clientSideBullets" is set (a
// missing cvar counts as 0), the trace went the whole way, the surface takes
// no mark or an entity was hit. The weapon is the index of the first of
// `weapon_names` equal to `weapon` byte for byte, 0 when none is.
void client_side_bullet_event(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t shooter,
                              std::string_view weapon, const BulletTraceCod4& trace, const math::Vec3& normal,
                              std::int32_t event_value, std::span<const std::string> weapon_names);

// The kick values of a weapon record.
struct GunKickParamsCod4 {
    float adsGunKickPitchMin = 0.0f;
    float adsGunKickPitchMax = 0.0f;
    float adsGunKickYawMin = 0.0f;
    float adsGunKickYawMax = 0.0f;
    float hipGunKickPitchMin = 0.0f;
    float hipGunKickPitchMax = 0.0f;
    float hipGunKickYawMin = 0.0f;
    float hipGunKickYawMax = 0.0f;
    float adsGunKickReducedKickPercent = 0.0f;
    float hipGunKickReducedKickPercent = 0.0f;
};
// One client's accumulated kick.
struct GunKickCod4 {
    float pitch = 0.0f;
    float yaw = 0.0f;
};
// Adds one shot's kick: four draws, the first two discarded; the ADS ranges
// once the ADS fraction is above 0, scaled by the reduced-kick percent while
// reduced-kick bullets are left.
void add_gun_kick_cod4(GunKickCod4& kick, float ads_fraction, std::int32_t reduced_kick_bullets,
                       const GunKickParamsCod4& weapon, math::LaggedState& random);

// The "origin" of a live client entity below 1024 whose "sessionstate" is
// the String "playing"; none otherwise (fields read by the atoms given).
std::optional<math::Vec3> playing_client_origin(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                gsc::Atom sessionstate, gsc::Atom origin, std::uint32_t number);

// The line-of-sight test the CoD2 radius damage calls: the world and entity
// trace of the captured host with the captured filter.
class Cod2BlastVisibility {
public:
    Cod2BlastVisibility(host::GameHost& host, gsc::vm::ScriptCtx& ctx, const PassRecord& filter)
        : host_(host), ctx_(ctx), filter_(filter) {}
    // The per-entity callback: the filter of tag 1 on the entity.
    static Cod2BlastVisibility for_entity(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t number);
    bool operator()(const math::Vec3& start, const math::Vec3& end, bool world_only) const;
    const PassRecord& filter() const { return filter_; }

private:
    host::GameHost& host_;
    gsc::vm::ScriptCtx& ctx_;
    PassRecord filter_;
};

}  // namespace brov::game::cod4
