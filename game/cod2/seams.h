#pragma once
// The combat services that the look-at, the identify and the turrets take
// from the CoD2 weapon code: the eye with the view bob, the bullet line of
// the look-at and the weapon fire of a turret. The defaults stand in until
// the combat code gives its own: the eye at the view height, a bullet line
// that stops at the world and takes the first player box it crosses, and a
// fire that does nothing; the gunner stands at the model's
// player tag and fires from its flash tag. Main thread only.

#include <cstdint>
#include <optional>

#include "cod2/player_state.h"
#include "cod2/weapon.h"
#include "math/vec3.h"
#include "math/x87.h"

namespace brov::game {
struct TurretRecord;
}

namespace brov::game::cod2 {

struct Cod2GameView;

// One turret shot: who fires (the gunner's slot), the turret's entity
// number, the weapon file and index the turret fires, the gunner's current weapon,
// the fire axis, the muzzle point, the spread and the shot time.
struct TurretShot {
    std::uint64_t attacker = 0;
    std::uint32_t shooter = 0;
    const brov::cod2::Cod2WeaponDef* weapon = nullptr;
    // The turret's own weapon, whose record the shot fires.
    std::uint32_t turret_weapon = 0;
    std::uint32_t weapon_index = 0;
    math::Axis axis{};
    math::Vec3 muzzle{};
    float spread = 0.0f;
    std::int32_t time = 0;
};

// Where the gunner of a turret stands and the yaw he faces.
struct GunnerPlacement {
    math::Vec3 point{};
    float yaw = 0.0f;
};

class Cod2CombatSeams {
public:
    virtual ~Cod2CombatSeams() = default;
    // The view origin of a player state at `level_time`, before the lean.
    virtual math::Vec3 view_origin(const brov::cod2::Cod2PlayerState& ps, std::int32_t level_time) const = 0;
    // The client the look-at's bullet line from `start` to `end` hits
    // first, skipping client `pass`; none for the world, an entity or
    // nothing. `rifle` picks the rifle hit priorities.
    virtual std::optional<std::uint64_t> look_at_client(const Cod2GameView& game, const math::Vec3& start,
                                                        const math::Vec3& end, std::uint64_t pass,
                                                        bool rifle) const = 0;
    // The gunner of a posable turret at `origin` and `angles` with its
    // current aim; none when the pose cannot be made.
    virtual std::optional<GunnerPlacement> place_gunner(const Cod2GameView& game, const TurretRecord& record,
                                                        const math::Vec3& origin, const math::Vec3& angles) const = 0;
    // The point a posable turret fires from along `axis`.
    virtual math::Vec3 muzzle_point(const Cod2GameView& game, const TurretRecord& record, const math::Vec3& origin,
                                    const math::Vec3& angles, const math::Axis& axis) const = 0;
    // Fires a posable turret's shot through the level's weapon fire.
    virtual void fire_weapon(const Cod2GameView& game, const TurretShot& shot) const = 0;
};

// The CoD2 level's answers but the shot, which its host fires through the
// level's weapon fire: the view origin is the origin raised by the current
// view height; the look-at traces the bullet line through the world, then
// the players (the rifle flag changes nothing); the gunner stands at the
// model's "tag_player" offset turned by the turret's yaw and the aim's, and
// the muzzle is the "tag_flash" offset turned by the turret's angles and
// the aim (the turret's origin when it has no tag positions).
class Cod2LevelSeams : public Cod2CombatSeams {
public:
    math::Vec3 view_origin(const brov::cod2::Cod2PlayerState& ps, std::int32_t level_time) const override;
    std::optional<std::uint64_t> look_at_client(const Cod2GameView& game, const math::Vec3& start,
                                                const math::Vec3& end, std::uint64_t pass, bool rifle) const override;
    std::optional<GunnerPlacement> place_gunner(const Cod2GameView& game, const TurretRecord& record,
                                                const math::Vec3& origin, const math::Vec3& angles) const override;
    math::Vec3 muzzle_point(const Cod2GameView& game, const TurretRecord& record, const math::Vec3& origin,
                            const math::Vec3& angles, const math::Axis& axis) const override;
};

// The seams of the view. A view is made only by its level, which always
// gives them: one without is the internal error "CoD2 game view without
// combat seams".
const Cod2CombatSeams& seams_of_view(const Cod2GameView& game);

}  // namespace brov::game::cod2
