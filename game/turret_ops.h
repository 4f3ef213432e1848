#pragma once
// Turrets in play: the start of a use by the useby method, the per-frame
// update of every turret (heat and overheating, the fire sound of a turret
// nobody uses, the return of its aim to rest), the sound indexes of its
// fire sounds, the tags of a turret model that spawning reads, and the
// removal of a turret's record when its entity is freed.
//
// Aim and view angles are in degrees; main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/configstrings.h"
#include "game/entity/table.h"
#include "game/host_types/game_host_fwd.h"
#include "game/turret.h"
#include "gsc/vm/ctx.h"
#include "math/vec3.h"
#include "world/xmodel.h"

namespace brov::game {

// The angle brought into -180..180: a value beyond 131072 in magnitude is
// first reduced modulo 360, a non-finite one becomes 0.
float wrap_turret_angle(float degrees);

// `v` held to the limits: below the minimum it becomes the minimum, then
// above the maximum the maximum. Limits whose min is above their max (a
// turret file's or a map's arcs can say so) give the max; a NaN bound
// limits nothing.
float hold_to_limits(float v, const AngleLimits& limits);

// Attaches the client to the record and gives the angles the user's view
// takes: in use 1, the user, his origin and flag byte stored, the aim the
// wrapped difference of view and turret angles held to the limits.
math::Vec3 attach_turret_user(TurretRecord& record, std::uint32_t client, const math::Vec3& user_origin,
                              std::uint8_t client_flag, float view_pitch, float view_yaw,
                              const math::Vec3& turret_angles);

// False when the turret has no record (useby then tries its other uses);
// true otherwise. A live user in a client slot is attached, his "angles"
// written and the client operation of kind 5 queued; a user that is no
// client slot is not attached.
bool turret_use(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle turret,
                entity::EntityHandle user);

// The idle aim step: rest pitch and zero yaw approached by at most 10
// degrees a frame.
void relax_turret_aim(TurretRecord& record);
// The same step as the CoD4 profile runs it, in the x87's extended
// arithmetic (`math::vector_op_x87_a` over the rest pitch, the aim pitch,
// the aim yaw and the pitch remainder): the pitch's goal and the yaw move by
// at most the extended product 0.05f * 200, the pitch by at most 10.
void relax_turret_aim_x87(TurretRecord& record);

// The 1-based positions of the loop and stop fire sounds in the sound alias
// range; 0 for a sound the record lacks or the range does not hold.
std::pair<std::uint32_t, std::uint32_t> turret_sound_indexes(const TurretRecord& record,
                                                             const engine::ConfigStringAllocator& alloc,
                                                             const engine::ConfigStrings& cs);

// Once a frame for every entity; nothing for one without a turret record.
void update_turret_overheating(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle entity);

// The offsets of the first parts named "tag_aim", "tag_player", "tag_flash",
// "tag_aim_animated" and "tag_weapon" (exact names); none when one is
// missing.
std::optional<TurretTagPositions> turret_tag_positions(std::span<const world::ModelBone> parts);

// The skeleton of the parts alone under `skeleton_name`, with the bones of
// "tag_aim", "tag_aim_animated", "tag_flash" and "tag_player"; null when one
// is missing.
std::shared_ptr<const TurretSkeleton> resolve_turret_tags(std::string_view skeleton_name,
                                                          std::span<const world::ModelBone> parts);

// Gives the record the tags of its model's parts (none: the model did not
// load): the five tag offsets, the tag skeleton, and, found when all five
// tags are there, the points the CoD 1.1 muzzle turns about: the gun pivots
// on "tag_aim" and its barrel reaches "tag_flash", so a shot leaves the
// barrel's length from the pivot along its direction. A model without them
// leaves the record without tags: the turret then fires no bullet.
// Besides, the first part named "tag_flash" (ASCII case ignored) gives the
// flash word 1 and its offset as the first two flash points, the last two
// zero; without one the flash word is 0 and the points zero (only a CoD4
// gunner reads them).
void set_turret_model_tags(TurretRecord& record, const std::optional<std::vector<world::ModelBone>>& parts);

// The turret map step of freeing an entity: drops its record and, when a
// player used it on a CoD1-family host, puts the player back 1 unit above
// the position the record kept and hands the rest of his release to the
// services.
void remove_turret_record(host::GameHost& host, entity::EntityHandle handle);

}  // namespace brov::game
