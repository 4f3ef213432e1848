#pragma once
// A CoD1-family player on a mounted gun, once per client and frame: the gun
// follows the player's view within its arcs (CoD 1.1 turns it at most 15
// degrees a frame and forces the view back into the arcs; 1.5 and UO take
// the held view at once), the player sits at the gunner position, and fire
// shoots from the muzzle at the gun's rate. A player who becomes a
// spectator, loses his body or lets go of the gun leaves it and is put back
// into the world.
//
// The client's fields live in the host's player record; the caller lends
// them as a `TurretUser` and copies them back. What the game frame and the
// animation code own (the release, the view limit, the gunner pose, the gun
// pose of 1.5 and UO) goes through `TurretSteps`.
//
// Angles in degrees, times in ms. Main thread only.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "engine/configstrings.h"
#include "game/entity/table.h"
#include "game/cod1/pmove_core.h"
#include "game/script/load.h"
#include "game/temp_entity/temp_entity_event.h"
#include "game/turret.h"
#include "math/quat.h"
#include "math/vec3.h"

namespace brov::game::cod1 {

// The turret slot byte of a client that uses no turret.
inline constexpr std::uint8_t NO_TURRET_SLOT = 255;
// A turret shot's bullet: a pistol or a rifle bullet, or no shot this frame.
enum class TurretBulletKindCod1 : std::uint8_t { Pistol = 0, Rifle = 1, NoShot = 2 };
inline constexpr TurretBulletKindCod1 NO_SHOT = TurretBulletKindCod1::NoShot;

// The client's fields the turret use reads and writes.
struct TurretUser {
    std::uint8_t turret_slot = NO_TURRET_SLOT;
    math::Vec3 view_angles{};
    math::Vec3 origin{};
    std::uint8_t viewlocked = 0;
    std::uint8_t gunfx = 0;
    std::int32_t viewlocked_ent = 0;
    bool turret_firing = false;
    // Both 0 while the client plays and lives.
    brov::cod1::LifeState spectator_state = brov::cod1::LifeState::Playing;
    bool no_body = false;
    // The relink's box and origin rounding.
    bool small_box = false;
    std::array<std::uint8_t, 2> no_truncation{};
    // The client's movement record: its stance gives the box height, its
    // delta angles carry a forced view. None: no CoD1 player record.
    ClientMoveCod1* move = nullptr;
};

// A shot of the frame: bullet kind `NO_SHOT` when nothing fires.
struct TurretFire {
    std::uint64_t client = 0;
    std::int32_t turret = 0;
    math::Vec3 muzzle{};
    math::Vec3 direction{};
    std::int32_t damage = 0;
    TurretBulletKindCod1 bullet_kind = NO_SHOT;
};

// The gunner's place and rotation for the frame.
struct GunnerPose {
    math::Vec3 position{};
    math::Quat rotation{};
};

class TurretSteps {
public:
    virtual ~TurretSteps() = default;
    // Lets go of the turret the client uses; the temp-entity events to
    // queue, in order, or none when the client used none.
    virtual std::optional<std::vector<temp_entity::TempEntityEvent>> turret_release(level::LevelState& state,
                                                                                    std::uint64_t client,
                                                                                    TurretUser& user) = 0;
    // The angles, held to the movement state's view limit (unchanged unless
    // that state limits the view).
    virtual math::Vec3 limit_view_angles(const ClientMoveCod1& move, const math::Vec3& angles) = 0;
    // The gunner pose for the aim; none without animation data.
    virtual std::optional<GunnerPose> gunner_pose(level::LevelState& state, std::uint64_t client,
                                                  const TurretRecord& record, const math::Vec3& turret_origin,
                                                  const math::Vec3& turret_angles, const TurretUser& user) = 0;
    // The gunner's animations take the pose, or drop the turret override
    // without one.
    virtual void apply_gunner_anims(level::LevelState& state, std::uint64_t client,
                                    const std::optional<GunnerPose>& pose) = 0;
    // The two gun points (muzzle tag, then the second tag) of 1.5 and UO;
    // none without a gun pose.
    virtual std::optional<std::pair<math::Vec3, math::Vec3>> gun_points(const TurretRecord& record,
                                                                        const math::Vec3& origin,
                                                                        const math::Vec3& angles) = 0;
    // Queues one temp-entity event of the release.
    virtual void emit_temp_entity(script::Level& level, const temp_entity::TempEntityEvent& event) = 0;
};

// The network protocol of the level's game: 1 CoD 1.1, 6 CoD 1.5, 22 UO.
std::int32_t cod1_protocol(const level::LevelState& state);

// The frame of client `client` on its turret; see the file comment.
TurretFire turret_use_update(script::Level& level, std::uint64_t client, TurretUser& user, bool fire_held,
                             TurretSteps& steps);

// Aims the record at the view: mode 0 (CoD 1.1) at most 15 degrees a call,
// any other mode at once; both held to the arcs. Mode 0 returns the view the
// player must take when a limit acted. Any input has a result: non-finite
// differences count as 0.
std::optional<math::Vec3> aim_turret(TurretRecord& record, std::uint32_t mode, const math::Vec3& view_angles,
                                     const math::Vec3& turret_angles);

// Makes `angles` the client's view: held to the view limit, then the delta
// angles set so the current command reads as them (saturated 16-bit
// conversions, NaN as 0), the view angles and the stored angle pair.
void set_client_view_angles(TurretUser& user, const math::Vec3& angles, TurretSteps& steps);

// The muzzle of a shot along the unit `direction`; none when the gun's
// points are unknown (no tags, or no gun pose on 1.5 and UO).
std::optional<math::Vec3> turret_muzzle(const TurretRecord& record, std::int32_t protocol,
                                        const math::Vec3& turret_origin, const math::Vec3& turret_angles,
                                        const math::Vec3& direction, TurretSteps& steps);

// Relinks a linked client's entity after he left the turret; nothing while
// it is not linked.
void relink_client_after_turret(level::LevelState& state, std::uint64_t client, const TurretUser& user);

// `atan2f(y, x) * 57.29578` of the unit x axis turned by `q`.
float yaw_of_axis_degrees(const math::Quat& q);
// `pivot + q (point - pivot) q^-1`.
math::Vec3 rotate_point_about(const math::Quat& q, const math::Vec3& pivot, const math::Vec3& point);

}  // namespace brov::game::cod1
