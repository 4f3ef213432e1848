/*
 * Turns a press of the use button into an action on whatever the player faces, and works out the
 * cursor hint for that same view. use_key_cod1 and update_cursor_hint_cod1 both find their target
 * through the steps object and put movers through the same usability test. Vehicle handling and
 * the outward effects pass through two interfaces, whose default implementations are shared static
 * objects. Scripts are not run from here: notifies and turret requests are queued in the level
 * state for later.
 */
#include "game/script/use_key.h"

#include <cmath>

#include "game/area/area_tree.h"
#include "game/fields/read.h"
#include "game/host/game_host.h"
#include "game/item.h"
#include "game/mover/binary_mover.h"
#include "game/mover/mover_motion.h"
#include "game/pickup_item.h"
#include "game/script/clients.h"
#include "game/script/touch.h"
#include "game/spawn.h"
#include "game/teams.h"
#include "game/vehicle/seat.h"
#include "math/math.h"
#include "world/collision/query.h"

namespace brov::game::script {

namespace {

using entity::EntityHandle;

// Length of the run of configstrings that holds hint texts, so a hint index found here lies
// between 0 and 31.
constexpr std::uint32_t HINT_STRING_SLOTS = 32;
// The client state word from which the player uses nothing.
constexpr std::uint32_t STATE_NO_USE = 2;

// A client's number is also his entity slot. The range test comes before the narrowing cast, so a
// huge number cannot wrap onto a real slot, and a slot held by something other than a client gives
// nothing.
std::optional<EntityHandle> client_slot_entity(level::LevelState& state, std::uint64_t client) {
    if (client >= entity::SLAB_SIZE) return std::nullopt;
    const std::optional<EntityHandle> h = state.table().entity_handle_at(static_cast<std::uint32_t>(client));
    if (!h) return std::nullopt;
    const entity::GameEntity* e = state.table().get(h->number, h->generation);
    if (e == nullptr || !e->is_client()) return std::nullopt;
    return h;
}

// Only Free is passed over, so a turret marked LettingGo still counts as used by its player. The
// pointer leads into the turret map and is good only while that record stays there.
TurretRecord* turret_used_by(level::LevelState& state, std::uint64_t client) {
    for (auto& [handle, record] : state.linking.turrets) {
        if (record.in_use != game::TurretUse::Free && record.user == client) return &record;
    }
    return nullptr;
}

// The faces belong to the box. The negated form also puts a NaN coordinate outside, since each
// comparison with it is false.
bool inside(const ContentBox& box, const math::Vec3& p) {
    for (int i = 0; i < 3; ++i) {
        if (!(p[i] >= box.mins[i] && p[i] <= box.maxs[i])) return false;
    }
    return true;
}

// The client's weapons as the spawn services read them; none for a client
// without a record.
class ClientWeapons final : public UseSearchWeapons {
  public:
    // Keeps references and reads nothing yet, so the object must not outlive the services or the
    // state.
    ClientWeapons(SpawnServices& services, level::LevelState& state, std::uint32_t client)
        : services_(services), state_(state), client_(client) {}
    WeaponState read() const override {
        return services_.client_weapons(state_, client_).value_or(WeaponState{});
    }

  private:
    SpawnServices& services_;
    level::LevelState& state_;
    std::uint32_t client_;
};

// The argument carries the generation along with the number, which tells this entity from a later
// one in the same slot.
void queue_use_notify(level::LevelState& state, std::string event, EntityHandle receiver, EntityHandle arg) {
    state.script.pending_notifies.push_back(
        host::PendingNotify{std::move(event), receiver, {gsc::Value::entity({arg.number, arg.generation})}});
}

}  // namespace

// The exit flags are bits 16 to 23 of the vehicle's contents: 0x00030000 gives 3. The lookup by
// at() relies on a seat naming a vehicle that has a record.
std::optional<VehicleSeat> UseKeyVehiclesCod1::seat_of(level::LevelState& state, std::uint64_t client) {
    const auto seat = vehicle::seat_of_client(state.vehicles, client);
    if (!seat) return std::nullopt;
    const std::uint32_t contents = state.vehicles.vehicles.at(seat->first).contents;
    return VehicleSeat{seat->first, static_cast<std::uint8_t>((contents >> 16) & 0xFFu)};
}

std::optional<std::int32_t> UseKeyVehiclesCod1::hint_string(level::LevelState& state, EntityHandle vehicle) {
    const auto it = state.vehicles.vehicles.find(vehicle);
    if (it == state.vehicles.vehicles.end()) return std::nullopt;
    return static_cast<std::int32_t>(it->second.hint_index);
}

void UseKeyVehiclesCod1::vehicle_exit_by_use(Level& level, std::uint64_t client) {
    level::LevelState& state = *level.state;
    const std::optional<EntityHandle> me = client_slot_entity(state, client);
    if (!me) return;
    ThrowawayCtx scratch(level.vm);
    const std::optional<gsc::Value> origin =
        fields::read_script_field(state, scratch.ctx, me->number, me->generation, scratch.ctx.intern_exact("origin"));
    // The exit needs a position even when the field is missing or holds no vector; the default
    // vector then stands in.
    const math::Vec3 at = origin && origin->kind() == gsc::ValueKind::Vector ? origin->as_vector() : math::Vec3{};
    vehicle::vehicle_exit_seat(state, scratch.ctx, client, true, at, vehicle::USE_EXIT_BOX);
}

void UseKeyVehiclesCod1::link_player(Level& level, EntityHandle vehicle, std::uint64_t client, std::uint8_t) {
    ThrowawayCtx scratch(level.vm);
    vehicle::VEH_LinkPlayer(*level.state, scratch.ctx, vehicle, client, 0);
}

void UseKeyVehiclesCod1::clear_client_entry(level::LevelState& state, std::uint64_t client) {
    state.vehicles.use_records[client].switch_count = 0;
}

// Built on the first call and shared by all levels, so data of one level belongs in the LevelState
// that is passed in, not in this object.
UseKeyVehicles& use_key_vehicles_cod1() {
    static UseKeyVehiclesCod1 vehicles;
    return vehicles;
}

UseTarget UseKeyStepsCod1::find_use_target(level::LevelState& state, gsc::vm::ScriptCtx& ctx, std::uint32_t client,
                                       const math::Vec3& eye, const math::Vec3& view_angles) {
    SpawnServices& services = spawn_services(state);
    // Every player searches every frame for his cursor hint, and few
    // searches weigh an item, the one thing that reads his weapons.
    const ClientWeapons weapons(services, state, client);
    UseSearchPlayer player;
    player.weapons_source = &weapons;
    // Neither caller in this file searches for a player who is on a turret: the press that lets go
    // returns first, and the cursor hint returns early.
    player.turret_allowed = true;
    return game::find_use_target(state, ctx, client, eye, view_angles, player, services.weapon_defs(state));
}

void UseKeyStepsCod1::pickup_item(level::LevelState& state, gsc::vm::ScriptCtx& ctx, EntityHandle item,
                              std::uint32_t client) {
    game::pickup_item(state, ctx, item, client, false);
}

void UseKeyStepsCod1::play_mover_sound(level::LevelState& state, EntityHandle mover, std::uint8_t slot) {
    // The event carries the slot's sound index, which the clients look up.
    mover::play_door_sound(state, mover, slot);
}

// Goes through the level's hooks, so what the chain does depends on the hooks this state holds.
void UseKeyStepsCod1::trigger_mover_chain(level::LevelState& state, gsc::vm::ScriptCtx& ctx, EntityHandle mover,
                                      EntityHandle activator) {
    state.hooks().trigger_mover_chain(state, ctx, mover, activator);
}

// Position and angles have separate trajectories, and either one in motion is enough: a door
// turning in place is moving. An entity without a mover record counts as still.
bool UseKeyStepsCod1::mover_moving(const level::LevelState& state, EntityHandle mover) {
    const mover::MoverRecord* r = mover::mover_state_for_entity(state.movers, mover);
    if (r == nullptr) return false;
    const auto moving = [](const net::Trajectory& t) { return t.trType != net::TrajectoryType::Stationary; };
    return moving(r->pos.trajectory) || moving(r->apos.trajectory);
}

UseKeySteps& use_key_steps_cod1() {
    static UseKeyStepsCod1 steps;
    return steps;
}

ItemData item_data_cod1(const level::LevelState& state) {
    const RulesProfile& rules = state.rules();
    // The initialiser goes by position, so this order must follow the fields of ItemData.
    return ItemData{rules.use_key_weapon_slots, rules.use_key_health_hint, rules.use_key_first_weapon_hint,
                    rules.cod1_protocol};
}

// Expects a call for frames without the button too, because each call stores the buttons the next
// one compares against. A press is spent on the first thing that takes it: leaving a seat, letting
// go of a turret, then the target in view.
void use_key_cod1(Level& level, std::uint64_t client, std::uint8_t buttons, const math::Vec3& eye,
                  const math::Vec3& view_angles, UseKeyVehicles& vehicles, UseKeySteps& steps) {
    level::LevelState& state = *level.state;
    // Makes the later casts of client to 32 bits lossless.
    if (client >= (std::uint64_t{1} << 32)) return;
    const std::optional<EntityHandle> me = client_slot_entity(state, client);
    if (!me) return;
    host::ClientGameState* record = state.client_record(static_cast<std::uint32_t>(client));
    if (record == nullptr) return;
    // Only the change from up to down counts: over calls with the button up, down, down, up, down,
    // the second and the fifth are presses.
    const bool pressed = (buttons & ~record->previous_buttons & USE_BUTTON) != 0;
    // Stored before the returns below, so a press that comes to nothing is used up and does not
    // fire later while the key is still held.
    record->previous_buttons = buttons;

    if (pressed) {
        if (const std::optional<VehicleSeat> seat = vehicles.seat_of(state, client)) {
            // Without this flag the press does not end at the seat but goes on to the turret and
            // target steps.
            if ((seat->exit_flags & VEHICLE_EXIT_BY_USE) != 0) {
                vehicles.vehicle_exit_by_use(level, client);
                return;
            }
        }
    }
    bool released = false;
    if (pressed) {
        if (TurretRecord* turret = turret_used_by(state, client)) {
            // The turret is only marked here, not freed. The press ends with it, so the same press
            // cannot take the turret again.
            turret->in_use = game::TurretUse::LettingGo;
            released = true;
        }
    }
    // The steps above may have changed the records.
    record = state.client_record(static_cast<std::uint32_t>(client));
    if (record == nullptr || record->state >= STATE_NO_USE) return;
    // Any bit of no_use stops a press, while the cursor hint tests bit 0 alone.
    if (!pressed || released || record->health <= 0 || record->no_use != 0) return;

    ThrowawayCtx scratch(level.vm);
    const UseTarget target =
        steps.find_use_target(state, scratch.ctx, static_cast<std::uint32_t>(client), eye, view_angles);
    switch (target.kind) {
    case UseTarget::Kind::Turret:
        // Mounting is only requested; the turret's record does not change here.
        state.linking.turret_use_requests.push_back(host::TurretUseRequest{host::TurretUseKind::Use, client, target.entity});
        break;
    case UseTarget::Kind::Trigger:
        queue_use_notify(state, "trigger", target.entity, *me);
        break;
    case UseTarget::Kind::Vehicle:
        enter_vehicle_by_use(level, target.entity, client, record->team, vehicles);
        break;
    case UseTarget::Kind::Mover:
        // The search can return a mover that is in no state to be used. A locked one passes this
        // test, and use_mover answers it with the locked sound.
        if (const std::optional<MoverUseState> use = mover_use_state(state, target.entity); use && mover_usable(*use)) {
            use_mover(level, scratch.ctx, target.entity, *me, steps);
        }
        break;
    case UseTarget::Kind::None:
        break;
    case UseTarget::Kind::Item:
        // Queued before the pickup, so it stands ahead of any notify the pickup may add.
        queue_use_notify(state, "touch", target.entity, *me);
        steps.pickup_item(state, scratch.ctx, target.entity, static_cast<std::uint32_t>(client));
        break;
    }
}

// Copies the few fields the decision needs, so mover_usable works on plain values with no level at
// hand.
std::optional<MoverUseState> mover_use_state(const level::LevelState& state, EntityHandle mover) {
    const mover::MoverRecord* r = mover::use_key_mover_record(state.movers, mover);
    if (r == nullptr) return std::nullopt;
    return MoverUseState{r->usable_when_open != 0, r->kind, r->state, r->locked != 0};
}

// Two-position movers are judged by Closed and Open, all other kinds by the rotator states. Any
// other state is refused, and an open mover needs usable_when_open. The lock plays no part here.
bool mover_usable(const MoverUseState& use) {
    using mover::DoorState;
    if (use.kind == mover::MoverKind::TwoPosition) {
        return use.state == DoorState::Closed || (use.state == DoorState::Open && use.usable_when_open);
    }
    return use.state == DoorState::RotatorClosed ||
           (use.state == DoorState::RotatorOpen && use.usable_when_open);
}

void use_mover(Level& level, gsc::vm::ScriptCtx& ctx, EntityHandle mover, EntityHandle user, UseKeySteps& steps) {
    level::LevelState& state = *level.state;
    mover::MoverRecord* r = mover::mover_state_for_entity(state.movers, mover);
    // These refusals are silent. The activated test ignores a further use of a mover already set
    // going, even before its trajectory starts.
    if (r == nullptr || r->absent != 0 || steps.mover_moving(state, mover) || r->activated != 0) return;
    if (r->locked != 0) {
        steps.play_mover_sound(state, mover, DOOR_LOCKED_SOUND);
        return;
    }
    // The notify goes to the mover the player used, even when its team master is the one set in
    // motion below.
    queue_use_notify(state, "trigger", mover, user);
    EntityHandle target = mover;
    const std::optional<gsc::Value> teamname =
        fields::read_script_field(state, ctx, mover.number, mover.generation, ctx.intern_exact("teamname"));
    // The master is followed only if the mover also has a string teamname. For mover 12 with
    // master 10, the notify stays on 12 while the flag and the chain go to 10. An empty master
    // slot leaves the mover itself as target.
    if (teamname && teamname->kind() == gsc::ValueKind::String) {
        const entity::GameEntity* e = state.table().get(mover.number, mover.generation);
        if (e != nullptr && e->team_master) {
            if (const std::optional<EntityHandle> master = state.table().entity_handle_at(*e->team_master)) {
                target = *master;
            }
        }
    }
    if (mover::MoverRecord* t = mover::mover_state_for_entity(state.movers, target); t != nullptr && t->absent == 0) {
        // Set before the chain is triggered, so the hook already finds the flag up.
        t->activated = 1;
    }
    steps.trigger_mover_chain(state, ctx, target, user);
}

// The count is cleared after linking, so it ends at zero whatever the link did to it.
void enter_vehicle_by_use(Level& level, EntityHandle vehicle, std::uint64_t client, std::uint8_t team,
                          UseKeyVehicles& vehicles) {
    vehicles.link_player(level, vehicle, client, team);
    vehicles.clear_client_entry(*level.state, client);
}

// The result is relative to base: with base 1000, a text in slot 1003 gives 3. The first match
// wins, and slots past the end of the table are skipped.
std::optional<std::int32_t> find_hint_string(const engine::ConfigStrings& cs, std::uint32_t base,
                                             std::string_view text) {
    for (std::uint32_t i = 0; i < HINT_STRING_SLOTS; ++i) {
        // Added in 64 bits so that a large base cannot wrap round to low slots.
        const std::uint64_t slot = std::uint64_t{base} + i;
        if (slot >= cs.table.size()) continue;
        if (cs.table[slot] == text) return static_cast<std::int32_t>(i);
    }
    return std::nullopt;
}

// An empty result means no mount spot; 0 is a real answer, so callers must test for presence and
// not for the value. World and box contents are tried first, and only if they fail are mount
// triggers looked for.
std::optional<std::int32_t> mount_spot_check(level::LevelState& state, std::span<const ContentBox> boxes,
                                             const math::Vec3& p) {
    std::uint32_t contents = state.geometry.collision_world != nullptr ? world::point_contents(*state.geometry.collision_world, p) : 0;
    for (const ContentBox& box : boxes) {
        if (inside(box, p)) contents |= box.contents;
    }
    if ((contents & MOUNT_CONTENTS) != 0) return 0;
    if (state.geometry.area_tree.nodes.empty()) return std::nullopt;
    std::vector<std::uint32_t> found;
    // The area query takes a volume, so the point grows by 0.1 each way: x = 100 becomes 99.9 to
    // 100.1.
    const math::Vec3 lo{p[0] - 0.1f, p[1] - 0.1f, p[2] - 0.1f};
    const math::Vec3 hi{p[0] + 0.1f, p[1] + 0.1f, p[2] + 0.1f};
    area::area_entities_in_box(state.geometry.area_tree, 0, lo, hi, MOUNT_QUERY_CONTENTS, found);
    for (const std::uint32_t n : found) {
        const std::optional<EntityHandle> h = state.table().entity_handle_at(n);
        if (!h) continue;
        const trigger::TriggerRecord* t = trigger_record(state, *h);
        // If several mount triggers overlap the point, the first in query order decides.
        if (t != nullptr && t->kind == trigger::TriggerKind::Mount) return t->kind_flag;
    }
    return std::nullopt;
}

// Builds the hint in two layers: a mount spot fills the base, then a target in view replaces the
// icon but carries the mount's value along. Without a target that gives a hint, the base is
// returned.
CursorHint update_cursor_hint_cod1(Level& level, std::uint64_t client, const math::Vec3& eye,
                                   const math::Vec3& view_angles, const MountInput& mount, UseKeyVehicles& vehicles,
                                   UseKeySteps& steps) {
    level::LevelState& state = *level.state;
    const CursorHint unset{};
    // Must come before the records are indexed by client below.
    if (client >= state.clients.records.size() || client >= (std::uint64_t{1} << 32)) return unset;
    const std::optional<EntityHandle> me = client_slot_entity(state, client);
    const host::ClientGameState& record = state.clients.records[client];
    if (!me || record.health <= 0 || (record.no_use & 1) != 0) return unset;
    if (turret_used_by(state, client) != nullptr) return unset;
    // Unlike unset, this answer has 1 in its first field, with no text, icon or value. Seated
    // players get it, as do those whose state word rules out use.
    const CursorHint cleared{1, -1, 0, 0};
    if (vehicles.seat_of(state, client) || record.state >= STATE_NO_USE) return cleared;

    CursorHint hint = cleared;
    const std::uint32_t hint_base = state.configstring_layout().hint_strings_first;
    const auto hint_index = [&](const std::optional<std::string_view>& text) {
        if (!text) return std::int32_t{-1};
        return find_hint_string(state.configstrings(), hint_base, *text).value_or(-1);
    };
    if (mount.mount_state != MountState::Skipped) {
        // Returns before the target search, so no target hint shows in this state either.
        if (mount.mount_state == MountState::SightUp) return cleared;
        const float yaw = mount.yaw * 0.017453292f;
        // Probes 15 units ahead along the yaw, turned from degrees to radians, and one unit up:
        // from the origin at yaw 90 that is about (0, 15, 1).
        const math::Vec3 spot{mount.origin[0] + 15.0f * math::cosf(yaw), mount.origin[1] + 15.0f * math::sinf(yaw),
                              mount.origin[2] + 1.0f};
        if (const std::optional<std::int32_t> flag = mount_spot_check(state, mount.boxes, spot)) {
            hint.value = *flag;
            hint.cursor_hint = 7;
            hint.hint_string = hint_index(mount.weapon_hint);
        }
    }

    ThrowawayCtx scratch(level.vm);
    const UseTarget target =
        steps.find_use_target(state, scratch.ctx, static_cast<std::uint32_t>(client), eye, view_angles);
    switch (target.kind) {
    case UseTarget::Kind::Turret: {
        const auto it = state.linking.turrets.find(target.entity);
        std::optional<std::string_view> text;
        if (it != state.linking.turrets.end() && it->second.use_hint) text = *it->second.use_hint;
        return CursorHint{1, hint_index(text), 6, hint.value};
    }
    case UseTarget::Kind::Trigger:
        if (const trigger::TriggerRecord* t = trigger_record(state, target.entity)) {
            return CursorHint{1, t->hint_string, static_cast<std::int32_t>(t->cursor_hint), hint.value};
        }
        return hint;
    case UseTarget::Kind::Vehicle:
        return CursorHint{1, vehicles.hint_string(state, target.entity).value_or(-1), 2, hint.value};
    case UseTarget::Kind::Mover:
        if (const std::optional<MoverUseState> use = mover_use_state(state, target.entity); use && mover_usable(*use)) {
            // A usable mover shows 4, a locked one 5.
            return CursorHint{1, -1, 4 + (use->locked ? 1 : 0), hint.value};
        }
        return hint;
    case UseTarget::Kind::None:
        return hint;
    case UseTarget::Kind::Item: {
        const entity::GameEntity* e = state.table().get(target.entity.number, target.entity.generation);
        if (e == nullptr || !e->kind_state) return hint;
        const ItemData data = item_data_cod1(state);
        const std::uint32_t i = item_index_of(*e->kind_state);
        // Stays empty for items with no icon, among them index 0 and weapon slots whose item is
        // not a weapon; the base hint is then kept.
        std::optional<std::int32_t> icon;
        const std::uint32_t w = data.weapon_slots;
        if (i >= 1 && i <= w && item_kind(state.weapon_list, i) == ItemKind::Weapon) {
            // The bound keeps the shift in range; weapons above 63 count as not held.
            const bool held = i <= 63 && ((record.weapons >> i) & 1u) != 0;
            // Held weapons use a second run of icons, w further on: with a first hint of 10 and 64
            // slots, weapon 3 shows 13, or 77 when held.
            icon = data.first_weapon_hint + static_cast<std::int32_t>(i) + (held ? static_cast<std::int32_t>(w) : 0);
        } else if (i == w + 1 || i == w + 2) {
            // With 64 slots, items 65 and 66 come here, and 67 to 69 get the health icon.
            icon = 0;
        } else if (i >= w + 3 && i <= w + 5) {
            icon = data.health_hint;
        }
        if (!icon) return hint;
        return CursorHint{1, hint.hint_string, *icon, hint.value};
    }
    }
    return hint;
}

}  // namespace brov::game::script
