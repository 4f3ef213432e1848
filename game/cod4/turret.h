#pragma once
// The CoD4 side of mounted turrets: the turret list the snapshots and the
// bots walk, the per-entity event rings the turret shots announce on, the
// rewrite of every turret's network state as kind 11, and the gunner's end
// frame step with the dismount. The turret records
// are the level's shared turret table (`host.linking.turrets`); of a record
// this code reads the user, the toggle state and the fired flag (the two
// state flags the client shows), the aim angles and the weapon name. Main
// thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "cod4/net/wire.h"
#include "game/cod4/antilag.h"
#include "game/cod4/bullet.h"
#include "game/cod4/host_state.h"
#include "game/entity/table.h"
#include "game/host_types/game_host_fwd.h"
#include "game/script/load.h"
#include "game/turret.h"
#include "math/vec3.h"
#include "world/xmodel.h"

namespace brov::game::cod4 {

// The kind of a turret's network state.
inline constexpr std::uint32_t TURRET_ETYPE_COD4 = 11;
// `lerp.eFlags` of a turret: toggle state and fired.
inline constexpr std::uint32_t TURRET_TOGGLE_EFLAG_COD4 = 2;
inline constexpr std::uint32_t TURRET_FIRED_EFLAG_COD4 = 64;

// The turret entities of the table, in the table's own order.
std::vector<entity::EntityHandle> turret_list_cod4(const TurretMap& turrets);

// Word `k` (0 to 2; anything else is an internal error) of
// `lerp.pos.trBase` or `lerp.apos.trBase`, read by name in the table of the
// state's kind; 0 when the kind lacks it.
std::uint32_t turret_state_origin_component(const brov::cod4::EntityStateCod4& state, std::size_t k);
std::uint32_t turret_state_angle_component(const brov::cod4::EntityStateCod4& state, std::size_t k);

// The index of the weapon `name` names among the level's registered weapons
// (1 on), ignoring ASCII case; 0 when none has that name.
std::uint32_t turret_weapon_index_cod4(const HostState& cod4, std::string_view name);

// The event ring of an entity, created empty on first use; it replaces the
// ring of an earlier entity of the same number.
EntityEventRingCod4& entity_event_ring_entry(HostState& cod4, entity::EntityHandle entity);
// The entity's ring, none before its first event.
const EntityEventRingCod4* find_entity_event_ring_cod4(const HostState& cod4, entity::EntityHandle entity);

// Rewrites the state of every turret of the list that has one in `states`:
// 61 zero words with the kind 11 fields, keeping the old state's index,
// angle trajectory type, origin and angles. A turret without a state is
// skipped. Raises the internal error "no entry found for key" for a listed
// turret the table lacks; a CoD1 or CoD2 host is the internal error "CoD4
// host state on a non-CoD4 host".
void write_turret_entity_states_cod4(host::GameHost& host, brov::cod4::EntityMapCod4& states);

// The same over an explicit list, for a caller that holds one.
void write_turret_entity_states_cod4(host::GameHost& host, std::span<const entity::EntityHandle> turrets,
                                     brov::cod4::EntityMapCod4& states);

// The turret's weapon: its index in the level's weapon list and the cached
// parameters of that index; none when the turret is not in the table, its
// weapon is not registered or the cache has no parameters for it.
struct TurretWeaponCod4 {
    std::uint32_t index = 0;
    const brov::cod4::WeaponMoveParamsCod4* params = nullptr;
};
std::optional<TurretWeaponCod4> turret_weapon_cod4(host::GameHost& host, entity::EntityHandle turret);
// The weapon table's entry of the turret's weapon; none without one.
const Cod4WeaponDef* turret_weapon_entry_cod4(host::GameHost& host, entity::EntityHandle turret);

// The tags of a model of the level's tables (by its lower-cased name), as a
// turret spawn reads them: every bone in order with its name, parent and
// stored offset, placed where the model's rest pose puts it, the gun's aim
// bones and flash tag unturned. None when the tables lack the model's bone
// names or its bone hierarchy.
std::optional<std::vector<world::ModelBone>> turret_model_tags_cod4(const HostState& cod4,
                                                                    std::string_view model);

// Appends a shot, dropping the oldest when the history holds
// `TURRET_SHOT_HISTORY_COD4`.
void record_turret_shot_cod4(std::deque<TurretShotCod4>& history, const TurretShotCod4& shot);

// Event 38 (a turret shot) with the gunner's number on the turret's ring.
inline constexpr std::uint8_t MOUNTED_TURRET_FIRE_EVENT_COD4 = 38;
void add_turret_entity_event_cod4(EntityEventRingCod4& ring, std::uint8_t event, std::uint8_t parm);

// The muzzle of a shot: the first two flash tag points taken from the
// turret's frame to the world (turned by the aim, then by the turret's
// angles, then moved to its origin), and the first of them moved along the
// unit `direction` by the distance between the two.
math::Vec3 turret_muzzle_point(const std::array<math::Vec3, 4>& flash_tag, const math::Vec3& turret_origin,
                               const math::Vec3& turret_angles, const math::Vec3& aim_angles,
                               const math::Vec3& direction);

// What the gunner step reaches beyond the turret records.
class MountedTurretServicesCod4 {
public:
    virtual ~MountedTurretServicesCod4() = default;
    // One bullet of the turret's weapon, skipping the turret and counted for
    // the gunner.
    virtual void fire_bullet(script::Level& level, std::uint32_t turret, std::uint32_t client,
                             const BulletWeaponCod4& weapon, const math::Vec3& start, const math::Vec3& end,
                             std::int32_t shot_time, const AntilagTableCod4& antilag) = 0;
};
// The running level's: the level's bullet.
MountedTurretServicesCod4& default_mounted_turret_services_cod4();

// The turret the client uses: of two the one with the lower entity number.
std::optional<entity::EntityHandle> turret_of_client_cod4(const TurretMap& turrets, std::uint32_t client);

// The end frame's step for a gunner on `turret`: leaving when the client is
// no longer playing, asked to leave or entered last stand; otherwise the
// view locked to the turret, its aim clamped to the arcs, and its weapon
// fired on the turret's timer while attack is held (once per press for a
// single-shot weapon). A turret whose weapon is unknown cannot fire; a
// turret without an origin is neither aimed nor fired.
void mounted_turret_step_cod4(script::Level& level, std::uint32_t client, entity::EntityHandle turret,
                              MountedTurretServicesCod4& services = default_mounted_turret_services_cod4());

// Places the gunner of `turret` (at `turret_origin`, turned by
// `turret_angles`) by the turret's posed skeleton and his turret anims: the
// gun posed at its aim, the gunner's height along the turret's up axis
// choosing among his anims, then let down onto the ground below. Writes the
// client's origin, his entity's position and the entity state the
// snapshots send for him. False, with nothing changed, when the turret's
// model lacks a tag, the turret's flash tag is not known, the level has no
// player anims or no turret anim for the gunner's legs, or the anims do not
// place him.
bool place_turret_gunner_cod4(script::Level& level, std::uint32_t client, entity::EntityHandle turret,
                              const math::Vec3& turret_origin, const math::Vec3& turret_angles);

// Takes the turret's user off it: the user back at the stored dismount
// position one unit up, in the stored stance, the view unlocked. A turret
// not in the table or without a user changes nothing.
void dismount_turret_cod4(script::Level& level, entity::EntityHandle turret);

}  // namespace brov::game::cod4
