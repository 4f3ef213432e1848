#pragma once
// A CoD4 melee swing: a fan of seven short rays from the player's eye (the
// centre and the four corners of a 20 by 20 square 64 units ahead, then the
// square's top and bottom edges) finds what the knife touches, the nearest
// acceptable hit of the first ray that has one wins, the impact is
// broadcast and the target takes the weapon's melee damage plus a small
// random amount (never scaled by where it struck).
//
// `melee_cod4` is the search of one ray, which vehicle turrets' bullets use
// alone: the nearest of the players' hit boxes (with the world as their
// limit), the entity bounds, the other collision shapes and the brush
// models. The entity bounds and other shapes come in through
// `MeleeShapesCod4`, the level's own by default. Main thread only.

#include <cstdint>
#include <optional>
#include <vector>

#include "game/cod4/antilag.h"
#include "game/cod4/entity_hits.h"
#include "game/cod4/weapon_fire.h"
#include "game/script/load.h"
#include "math/vec3.h"

namespace brov::game::cod4 {

inline constexpr std::uint32_t MELEE_MASK_COD4 = 0x2806891;
inline constexpr float MELEE_RANGE_COD4 = 64.0f;
inline constexpr std::int32_t EV_MELEE_HIT_PLAYER_COD4 = 35;
inline constexpr std::int32_t EV_MELEE_HIT_OTHER_COD4 = 36;
inline constexpr std::int32_t EV_MELEE_HIT_CONFIRM_COD4 = 37;
// A hit on a surface with this flag does not count.
inline constexpr std::uint32_t SURF_MELEE_MISS_COD4 = 0x10;

enum class MeleeHitKindCod4 : std::uint8_t { None = 0, Player = 1, Other = 2 };

// The best hit of one ray.
struct MeleeHitCod4 {
    MeleeHitKindCod4 kind = MeleeHitKindCod4::None;
    float fraction = 1.0f;
    // 1022 the world, 1023 nothing.
    std::uint32_t entity = ENTITY_NONE_COD4;
    std::uint32_t hit_location = 0;
    std::uint32_t surface_flags = 0;
    bool start_solid = false;
    math::Vec3 normal{};
};

// An entity's model collision with its number, for the entity stage.
struct MeleeEntityBoundsCod4 {
    std::uint32_t entity = 0;
    EntityCollisionCod4 collision;
};

// The shapes a ray is tried against besides the players and the brush
// models: the entity bounds of the live entities for a mask and the other
// collision shapes.
class MeleeShapesCod4 {
public:
    virtual ~MeleeShapesCod4() = default;
    virtual std::vector<MeleeEntityBoundsCod4> entity_bounds(script::Level&, std::uint32_t mask) = 0;
    // The nearest other-shape hit before `fraction`, not the world.
    virtual std::optional<MeleeHitCod4> other_shapes(script::Level&, const math::Vec3& start, const math::Vec3& end,
                                                     float fraction, std::uint32_t mask) = 0;
};
// The shapes of a running level, gathered at the first `entity_bounds`
// call, for its mask, and kept for the rest of the swing: the model collision of the entities the bullet
// search traces as bodies (those whose contents meet the mask and those
// that take damage) and of the hittable missiles, in that order.
class LevelMeleeShapesCod4 final : public MeleeShapesCod4 {
public:
    std::vector<MeleeEntityBoundsCod4> entity_bounds(script::Level& level, std::uint32_t mask) override;
    // A CoD4 level keeps no collision shapes beside its world, its brush
    // models and its entities' models, so this stage finds nothing.
    std::optional<MeleeHitCod4> other_shapes(script::Level& level, const math::Vec3& start, const math::Vec3& end,
                                             float fraction, std::uint32_t mask) override;

private:
    std::optional<std::vector<MeleeEntityBoundsCod4>> gathered_;
};

// The nearest hit of the ray from `start` to `end`, `pass` passed over.
// Without `shapes` the level's own are gathered for this ray.
MeleeHitCod4 melee_cod4(script::Level& level, const math::Vec3& start, const math::Vec3& end, std::uint32_t pass,
                        std::uint32_t mask, WeaponFireServicesCod4& services = default_weapon_fire_services_cod4(),
                        MeleeShapesCod4* shapes = nullptr, const AntilagTableCod4& antilag = {});

// One melee event of `client` at `shot_time`, against `shapes`, or the
// level's own shapes when none are given.
void melee_attack_cod4(script::Level& level, std::uint32_t client, std::int32_t shot_time,
                       WeaponFireServicesCod4& services = default_weapon_fire_services_cod4(),
                       MeleeShapesCod4* shapes = nullptr);

}  // namespace brov::game::cod4
