/*
 * Carries out a press of the use key on a live entity. The linking and item tables decide the
 * path: a turret record leads to mounting, an item record to a weapon pickup, and other entities
 * just get a queued script event. A pickup that needs room drops the current primary through an
 * abstract swap host, then gives the new weapon, settles the ammo and removes the item. Permission
 * checks read weapon bits from the player state, while giving and taking work on the separate
 * motion inventory. Script events are appended to the level's pending list, in the order of the
 * calls.
 */
#include "game/cod4/use_key.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "base/command_text.h"
#include "base/internal_error.h"
#include "game/builtins/client.h"
#include "game/cod4/client_move.h"
#include "game/cod4/collision_world.h"
#include "game/cod4/frame_routines.h"
#include "game/cod4/host_state.h"
#include "game/cod4/inventory.h"
#include "game/cod4/pmove_wire.h"
#include "game/cod4/turret.h"
#include "game/cod4/weapon_drop.h"
#include "game/cod4/turret_math.h"
#include "game/host/client_fields.h"
#include "game/host/game_host.h"
#include "game/host/level_state.h"
#include "game/script/context.h"
#include "game/turret.h"
#include "gsc/vm/throwaway_ctx.h"
#include "math/math.h"
#include "world/entity_numbers.h"

namespace brov::game::cod4 {
namespace {

constexpr math::Vec3 BOX_MINS{-1.0f, -1.0f, -1.0f};
constexpr math::Vec3 BOX_MAXS{1.0f, 1.0f, 1.0f};
constexpr std::uint32_t SWAP_MASK = 0x491;

// A box that starts in solid has no useful fraction, so both traces below give up on either flag
// and keep the item's own origin.
bool in_solid(const host::Cod4TraceResult& r) { return r.all_solid || r.start_solid; }

}  // namespace

math::Vec3 swapped_item_position_cod4(const BoxTraceCod4* trace, const math::Vec3& o) {
    if (!trace) return o;
    const math::Vec3 top{o[0], o[1], o[2] + 2.0f};
    const host::Cod4TraceResult up = (*trace)(o, top, BOX_MINS, BOX_MAXS, world::ENTITY_NUM_NONE, SWAP_MASK);
    if (in_solid(up)) return o;
    const double oz = o[2];
    // The fraction scales the climb of 2 units: from z 10 with fraction 0.5 the box reaches 10 + 2
    // * 0.5 = 11. The sum is done in double and rounded to float once.
    const auto z1 = static_cast<float>(oz + (static_cast<double>(top[2]) - oz) * static_cast<double>(up.fraction));
    const math::Vec3 lifted{o[0], o[1], z1};
    // The second trace ends at the original origin, so the weapon can come to rest on something
    // above that point but does not sink below it. From 11 towards 10 with fraction 0.25 it rests
    // at 10.75.
    const host::Cod4TraceResult down = (*trace)(lifted, o, BOX_MINS, BOX_MAXS, world::ENTITY_NUM_NONE, SWAP_MASK);
    if (in_solid(down)) return o;
    const auto z = static_cast<float>(static_cast<double>(z1) +
                                      (oz - static_cast<double>(z1)) * static_cast<double>(down.fraction));
    return {o[0], o[1], z};
}

// The sequence is drop, take, place. The take does not depend on the drop's outcome, so an empty
// result does not mean that the client kept the weapon.
std::optional<entity::EntityHandle> cod4_use_key_update(UseKeySwapHostCod4& host, std::uint32_t client,
                                                        const PickedUpItemCod4& item, std::uint32_t weapon) {
    const UseKeySwapHostCod4::Drop drop = host.drop_weapon(client, weapon, item.entity);
    // An item handle counts only together with `ok`; a drop that reports failure is treated as
    // having made no item.
    const std::optional<entity::EntityHandle> dropped = drop.ok ? drop.item : std::nullopt;

    // The queue is moved out so that `take_weapon` writes to a local and not to a reference into
    // the host's own member. A moved-from vector has unspecified contents, hence the `clear`.
    // Events the host puts in its own queue during the take would be overwritten by the move back.
    WeaponEventQueueCod4 queue = std::move(host.pending_weapon_events());
    host.pending_weapon_events().clear();
    host.take_weapon(client, weapon, queue);
    host.pending_weapon_events() = std::move(queue);

    if (!dropped) return std::nullopt;
    const math::Vec3 position = swapped_item_position_cod4(host.world_trace(), item.origin);
    // Without an item record to write, the caller is told of no exchange, although the weapon is
    // already taken by then.
    if (!host.place_item(*dropped, position, item.angles, item.value)) return std::nullopt;
    return dropped;
}

namespace {

// The player state is an array of 32-bit slots addressed by index. These indices are resolved from
// field names in constant expressions, so no lookup by name happens when a key is pressed.
constexpr std::size_t GRENADE_TIME_LEFT = ps_slot_cod4("grenadeTimeLeft");
constexpr std::size_t GROUND_ENTITY = ps_slot_cod4("groundEntityNum");
constexpr std::array<std::size_t, 2> CLAMP_BASE{ps_slot_cod4("viewAngleClampBase[0]"),
                                                   ps_slot_cod4("viewAngleClampBase[1]")};
constexpr std::array<std::size_t, 2> CLAMP_RANGE{ps_slot_cod4("viewAngleClampRange[0]"),
                                                    ps_slot_cod4("viewAngleClampRange[1]")};
constexpr std::size_t WEAP_FLAGS = ps_slot_cod4("weapFlags");
constexpr std::size_t OFFHAND_SECONDARY = ps_slot_cod4("offhandSecondary");
constexpr std::size_t CURSOR_HINT_ENTITY = ps_slot_cod4("cursorHintEntIndex");
constexpr std::array<std::size_t, 4> HELD_WEAPONS{ps_slot_cod4("weapons[0]"), ps_slot_cod4("weapons[1]"),
                                                     ps_slot_cod4("weapons[2]"), ps_slot_cod4("weapons[3]")};
constexpr std::uint32_t UK_NO_GROUND = world::ENTITY_NUM_NONE;
constexpr std::uint32_t UK_NO_ENTITY = world::ENTITY_NUM_NONE;
constexpr std::uint32_t WEAPONS_DISABLED = 0x80;
constexpr std::uint32_t PICKUP_PMF_MANTLE = 0x100000;
// The values 0, 3 and 1 here are compared with a weapon's `inventory_type`; `offhand_class` is a
// separate numbering, used by the rules below.
constexpr std::uint32_t PRIMARY = 0;
constexpr std::uint32_t ALT_MODE = 3;
constexpr std::uint32_t OFFHAND = 1;
constexpr std::uint8_t PICKUP_EVENT = 9;

// The offhand classes a player's `offhandSecondary` decides: a weapon of the
// class is taken only with that secondary; other classes always pass.
struct OffhandRuleCod4 {
    std::uint32_t offhand_class;
    std::uint32_t secondary;
};
constexpr std::array<OffhandRuleCod4, 2> OFFHAND_RULES{{{2, 0}, {3, 1}}};

// The first rule for the class decides. Class 2 with secondary 1 is refused, class 3 with
// secondary 1 passes, and class 1 has no rule and passes with any secondary.
bool offhand_pickup_allowed(std::uint32_t offhand_class, std::uint32_t secondary) {
    for (const OffhandRuleCod4& rule : OFFHAND_RULES) {
        if (rule.offhand_class == offhand_class) return secondary == rule.secondary;
    }
    return true;
}

// 1/360 as the single the game multiplies by, widened.
constexpr double INV_360 = 0.0027777778450399637;

// An angle wrapped to -180 .. 180, and to 0 .. 360.
double wrap_degrees_centred(double x) {
    // Subtracting the nearest whole turn leaves the remainder: 270 is 0.75 turns, nearest whole 1,
    // so -0.25 turns or about -90.
    const double y = x * INV_360;
    return (y - std::floor(y + 0.5)) * 360.0;
}
double wrap_degrees_positive(double x) {
    // Subtracting the turn below makes the remainder positive: -90 is -0.25 turns, floor -1, so
    // 0.75 turns or about 270.
    const double y = x * INV_360;
    return (y - std::floor(y)) * 360.0;
}

// The angle as the 16-bit short the game keeps it in, back in degrees
// above -180 .. 180.
double short_angle_degrees(float degrees) {
    // Scaling truncates towards zero, so a little precision is lost: -90 scales to -16383.9996,
    // becomes -16383, wraps to 49153 as an unsigned short, and returns as 270.0055 - 360, about
    // -89.9945. The loss is part of the result that the turret's arc test uses.
    const double scaled = static_cast<double>(degrees) * 182.04444;
    std::int32_t whole = 0;
    if (!std::isnan(scaled)) {
        // Converting NaN or an out-of-range double to an integer is undefined in C++, so NaN
        // leaves `whole` at 0 and larger values are clamped before the cast.
        whole = static_cast<std::int32_t>(std::clamp(std::trunc(scaled), -2147483648.0, 2147483647.0));
    }
    double a = static_cast<double>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(whole))) * 0.0054931640625;
    if (a > 180.0) a -= 360.0;
    return a;
}

void notify_use_event(level::LevelState& state, std::string event, entity::EntityHandle receiver,
               std::vector<gsc::Value> args) {
    state.script.pending_notifies.push_back(host::PendingNotify{std::move(event), receiver, std::move(args)});
}

// Expects `can_use_turret_cod4` to have agreed already, since it does not check again whether the
// gun is taken. It updates three places that must match: the gun's record, the player state slots
// and the client's own turret state. Without a player or a gun record it changes nothing.
void mount_turret(script::Level& level, std::uint32_t client, entity::EntityHandle turret) {
    level::LevelState& state = *level.state;
    ClientRecordCod4& record = cod4_host_state(state).client_records.at(client);
    const auto found = state.linking.turrets.find(turret);
    if (!record.player || found == state.linking.turrets.end()) return;
    TurretRecord& gun = found->second;
    brov::cod4::PlayerStateSlots& ps = record.player->ps;
    const math::Vec3 angles = script::read_origin_angles_for_turret(level.vm, state, turret).second;
    // The gun's starting aim comes from where the player is looking at this moment, passed through
    // the clamp with the gun's record and angles.
    const math::Vec3 aim = turret_aim_clamp_cod4(gun, slot_vec3(ps, PS_SLOTS_VIEWANGLES), angles);
    gun.aim_pitch = aim[0];
    gun.aim_yaw = aim[1];
    const std::uint32_t pm_flags = ps[PS_SLOT_PM_FLAGS];
    // Prone is tested first, so it wins if both stance bits are set.
    gun.user_stance = (pm_flags & 0x1) != 0   ? world::Stance::Prone
                      : (pm_flags & 0x2) != 0 ? world::Stance::Crouch
                                              : world::Stance::Stand;
    gun.user_position = slot_vec3(ps, PS_SLOTS_ORIGIN);
    gun.toggle[0] = 1;
    // Either this latch or `in_use` is enough to make `can_use_turret_cod4` refuse the next
    // client.
    gun.mount_latch = true;
    gun.in_use = TurretUse::InUse;
    gun.user = client;
    // The view clamp is stored as a centre and a half width, while the gun keeps a minimum and
    // maximum relative to its angles. With yaw 340 and limits -40 to 60, the half width is 50 and
    // the centre 340 + 60 - 50 = 350, which spans 300 to 400, the latter being 40 after a full
    // turn.
    const double half_pitch =
        wrap_degrees_centred(static_cast<double>(gun.pitch_limits.max) - static_cast<double>(gun.pitch_limits.min)) / 2.0;
    const double half_yaw =
        wrap_degrees_centred(static_cast<double>(gun.yaw_limits.max) - static_cast<double>(gun.yaw_limits.min)) / 2.0;
    // Slots hold raw 32-bit words, so a float goes in by its bit pattern; a plain assignment would
    // convert it to an integer.
    const auto put = [&ps](std::size_t slot, double v) { ps[slot] = std::bit_cast<std::uint32_t>(static_cast<float>(v)); };
    put(CLAMP_BASE[0], wrap_degrees_positive(static_cast<double>(angles[0]) + gun.pitch_limits.max - half_pitch));
    put(CLAMP_RANGE[0], half_pitch);
    put(CLAMP_BASE[1], wrap_degrees_positive(static_cast<double>(angles[1]) + gun.yaw_limits.max - half_yaw));
    put(CLAMP_RANGE[1], half_yaw);
    // Setting both bits of 0x300 before subtracting keeps the borrow inside those two bits for
    // poses 0 to 3: pose 0 leaves 0x300, pose 1 leaves 0x200, pose 2 leaves 0x100. The other flags
    // keep their values.
    ps[PS_SLOT_E_FLAGS] = (ps[PS_SLOT_E_FLAGS] | 0x300u) - 256u * gun.mount_pose;
    ps[PS_SLOT_VIEWLOCKED] = 1;
    ps[PS_SLOT_VIEWLOCKED_ENTNUM] = turret.number;
    record.turret = ClientTurretCod4::OnTurret;
}

// The level's side of the weapon swap: the drop without a throw, the
// inventory's take, and the item list.
class LevelSwapHostCod4 final : public UseKeySwapHostCod4 {
  public:
    // The trace closure captures `this`, so the object has to stay where it was built: a copy
    // would carry a closure that still points at the first one. Without a collision world the
    // closure stays empty, which `world_trace` reports as null.
    explicit LevelSwapHostCod4(script::Level& level) : level_(level), cod4_(cod4_host_state(*level.state)) {
        if (cod4_.trace_world) {
            trace_ = [this](const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
                            const math::Vec3& maxs, std::uint32_t pass, std::uint32_t mask) {
                // Shapes and brush models are collected again for every trace, and these locals
                // keep them alive until the trace returns.
                const std::vector<host::Cod4EntityShape> shapes = trace_shapes_cod4(cod4_.frame.trace_bodies);
                const std::vector<host::Cod4BrushModelRef> models = brush_model_refs_cod4(cod4_.brush_models);
                return host::cod4_trace({*cod4_.trace_world, shapes, models}, start, end, mins, maxs, pass, mask);
            };
        }
    }
    Drop drop_weapon(std::uint32_t client, std::uint32_t weapon, entity::EntityHandle replace) override {
        gsc::vm::ThrowawayCtx scratch(level_.vm);
        const gsc::VmResult<std::optional<entity::EntityHandle>> made =
            cod4_drop_weapon(*level_.state, scratch.ctx, client, weapon, std::nullopt, replace);
        // A script error from the drop is reduced to a result with `ok` false, so it does not
        // travel further up the use key's path.
        if (!made) return {};
        return {true, *made};
    }
    void take_weapon(std::uint32_t client, std::uint32_t weapon, WeaponEventQueueCod4&) override {
        take_weapon_cod4(brov::at(cod4_.motion.inventory, client), cod4_.weapon_table.records, weapon);
    }
    WeaponEventQueueCod4& pending_weapon_events() override { return events_; }
    const BoxTraceCod4* world_trace() override { return trace_ ? &trace_ : nullptr; }
    bool place_item(entity::EntityHandle item, const math::Vec3& position, const math::Vec3& angles,
                    std::uint32_t value) override {
        // `second_position` is what `pick_up_weapon` later reads as the item's origin, so writing
        // it here lets a further swap on the same spot start from this resting place.
        for (ItemRecordCod4& r : cod4_.items) {
            if (r.entity != item) continue;
            r.first_position = position;
            r.second_position = position;
            r.first_vector = {};
            r.second_vector = {};
            r.angles = angles;
            r.value = value;
            return true;
        }
        return false;
    }

  private:
    script::Level& level_;
    HostState& cod4_;
    BoxTraceCod4 trace_;
    WeaponEventQueueCod4 events_;
};

bool is_primary_weapon(std::span<const WeaponDefCod4> list, std::uint64_t w) {
    // Since `PRIMARY` is 0, the separate test of `w` keeps weapon 0, which stands for no weapon,
    // from passing on a zero type.
    return w != 0 && w < list.size() && list[w].inventory_type == PRIMARY;
}

// The result points into the item list, so look it up again after items are added or erased.
ItemRecordCod4* item_record_of(HostState& cod4, entity::EntityHandle h) {
    for (ItemRecordCod4& r : cod4.items) {
        if (r.entity == h) return &r;
    }
    return nullptr;
}

// What the player's other weapon on the item's pool takes of the item's
// stock, taken off the item.
void share_item_ammo(WeaponInventoryCod4& inv, std::span<const WeaponDefCod4> list, std::uint32_t weapon,
                   std::int32_t& stock) {
    if (weapon == 0 || weapon >= list.size()) return;
    const std::uint64_t pool = list[weapon].ammo_index;
    // The first owned weapon that shares the pool takes the ammo, and the search ends there.
    for (std::uint64_t x = 1; x < std::min<std::size_t>(list.size(), INVENTORY_SLOTS_COD4); ++x) {
        if (!owns_weapon_cod4(inv, x) || list[x].ammo_index != pool) continue;
        const std::int64_t pool_before = brov::at(inv.ammo, static_cast<std::size_t>(pool));
        const std::int64_t clip_before = brov::at(inv.ammoclip, static_cast<std::size_t>(list[x].clip_index));
        (void)add_ammo_cod4(inv, list, x, stock, false);
        const std::int64_t pool_after = brov::at(inv.ammo, static_cast<std::size_t>(pool));
        const std::int64_t clip_after = brov::at(inv.ammoclip, static_cast<std::size_t>(list[x].clip_index));
        // The item loses exactly what the player gained, counted over pool and clip together
        // because the ammo may land in either. With stock 50, pool 30 to 60 and clip unchanged at
        // 10, the item keeps 50 + 10 + 30 - 60 - 10 = 20.
        stock = static_cast<std::int32_t>(stock + clip_before + pool_before - pool_after - clip_after);
        return;
    }
}

// The caller must have found an item record for `target`, because the lookup below is dereferenced
// unchecked. "touch" is queued before the permission checks, so a refused pickup still produces
// it. The early returns leave the item on the ground.
void pick_up_weapon(script::Level& level, std::uint32_t client, entity::EntityHandle user,
                    entity::EntityHandle target) {
    level::LevelState& state = *level.state;
    HostState& cod4 = cod4_host_state(state);
    notify_use_event(state, "touch", target, {script::entity_value(user)});
    // Taken by value: the swap can change the item list and the erase further down removes this
    // very record, while its fields are still needed in between.
    const ItemRecordCod4 picked = *item_record_of(cod4, target);
    ClientRecordCod4& record = brov::at(cod4.client_records, client);
    if (!record.player) return;
    brov::cod4::PlayerStateSlots& ps = record.player->ps;
    if (!can_pick_up_weapon_cod4(state.rules().game, cod4, client, ps, target, picked.weapon)) return;

    const std::span<const WeaponDefCod4> list = cod4.weapon_table.records;
    const std::uint32_t w = picked.weapon;
    if (w != 0 && w < list.size()) {
        const std::string name = clean_text_63(state.clients.records.at(client).name);
        state.outgoing.game_log.push_back(engine::PendingLogLine{
            state.level_clock.time, fmt::format("Weapon;{};{};{};{}\n", cod4.client_weapons.at(client).log_identity,
                                                client, name, list[w].name)});
    }

    WeaponInventoryCod4& inv = brov::at(cod4.motion.inventory, client);
    std::optional<entity::EntityHandle> exchanged;
    if (is_primary_weapon(list, w)) {
        std::uint64_t current = inv.weapon;
        if (current != 0 && !owns_weapon_cod4(inv, current)) return;
        std::uint32_t primaries = 0;
        for (std::uint64_t x = 1; x < std::min<std::size_t>(list.size(), INVENTORY_SLOTS_COD4); ++x) {
            if (owns_weapon_cod4(inv, x) && list[x].inventory_type == PRIMARY) ++primaries;
        }
        // A third primary has to replace one of the two held. Fewer than two means there is room
        // and no swap takes place.
        if (primaries >= 2) {
            // With an alternate mode in hand, the swap must name the weapon it belongs to, so the
            // index is exchanged for its counterpart before the primary test.
            if (current != 0 && current < list.size() && list[current].inventory_type == ALT_MODE) {
                current = list[current].alt_weapon_index;
            }
            // With two primaries owned, the one in hand is what gets exchanged. Holding nothing or
            // a weapon of another type therefore ends the pickup here.
            if (current == 0 || current >= INVENTORY_SLOTS_COD4 || !owns_weapon_cod4(inv, current) ||
                !is_primary_weapon(list, current)) {
                return;
            }
            // The swap runs before the give so that the old primary has left the inventory when
            // the new weapon arrives.
            LevelSwapHostCod4 swap(level);
            exchanged = cod4_use_key_update(
                swap, client, PickedUpItemCod4{target, picked.second_position, picked.angles, picked.value},
                static_cast<std::uint32_t>(current));
        }
    }

    if (w != 0 && give_weapon_cod4(inv, list, w, picked.weapon_model) != 2) {
        const auto give_ammo = [&](std::uint64_t weapon, std::int32_t clip, std::int32_t stock) {
            // A negative clip count leaves the player's clip as it is; the stock is still added.
            if (clip >= 0) brov::at(inv.ammoclip, static_cast<std::size_t>(list[weapon].clip_index)) = clip;
            (void)add_ammo_cod4(inv, list, weapon, stock, false);
        };
        give_ammo(w, picked.clip, picked.stock);
        if (picked.alternate_weapon != 0 && picked.alternate_weapon < list.size()) {
            give_ammo(picked.alternate_weapon, picked.alternate_clip, picked.alternate_stock);
        }
    }
    // This follows the give on purpose: the new weapon must already be owned to be found as a user
    // of the dropped weapon's pool. The record is looked up afresh because the swap may have added
    // it to the list.
    if (exchanged) {
        if (ItemRecordCod4* dropped = item_record_of(cod4, *exchanged)) {
            share_item_ammo(inv, list, dropped->weapon, dropped->stock);
            share_item_ammo(inv, list, dropped->alternate_weapon, dropped->alternate_stock);
        }
    }

    std::erase_if(cod4.items, [&](const ItemRecordCod4& r) { return r.entity == target; });
    cod4.frame.entities_to_free.push_back(target);
    // The entity is about to be freed, so any player whose cursor hint still names its number is
    // reset to the "no entity" number.
    for (ClientRecordCod4& other : cod4.client_records) {
        if (other.player && other.player->ps[CURSOR_HINT_ENTITY] == target.number) {
            other.player->ps[CURSOR_HINT_ENTITY] = UK_NO_ENTITY;
        }
    }
    add_turret_entity_event_cod4(entity_event_ring_entry(cod4, user), PICKUP_EVENT, static_cast<std::uint8_t>(w));
    // A grenade or another offhand of a class is thrown, never switched
    // to, so the client is not told to take it in hand.
    const bool offhand = w < list.size() && list[w].inventory_type == OFFHAND && list[w].offhand_class != 0;
    if (!offhand) builtins::queue_client_command(state, client, fmt::format("a {}", w));
    std::vector<gsc::Value> args{script::entity_value(user)};
    if (exchanged) args.push_back(script::entity_value(*exchanged));
    notify_use_event(state, "trigger", target, std::move(args));
}

}  // namespace

bool holds_weapon_cod4(const brov::cod4::PlayerStateSlots& ps, std::uint64_t w) {
    if (w >= INVENTORY_SLOTS_COD4) return false;
    // Four words of 32 bits cover weapons 0 to 127. Weapon 70 is bit 6 of word 2.
    return (ps[HELD_WEAPONS[w / 32]] >> (w % 32) & 1u) != 0;
}

bool can_pick_up_weapon_cod4(GameKind game, const HostState& cod4, std::uint32_t client,
                             const brov::cod4::PlayerStateSlots& ps, entity::EntityHandle item,
                             std::uint32_t weapon) {
    if (game != GameKind::Cod4) internal_error("CoD4 weapon pickup on a non-CoD4 host");
    if ((ps[WEAP_FLAGS] & WEAPONS_DISABLED) != 0 || (ps[PS_SLOT_PM_FLAGS] & PICKUP_PMF_MANTLE) != 0) return false;
    // The dropper recorded on the item is barred from it, whatever the weapon is.
    for (const ItemRecordCod4& r : cod4.items) {
        if (r.entity == item && r.dropper == client) return false;
    }
    const std::span<const WeaponDefCod4> list = cod4.weapon_table.records;
    if (weapon == 0 || weapon >= list.size()) return false;
    const std::uint32_t secondary = ps[OFFHAND_SECONDARY];
    // Failing either half, ruled out by class or already held, does not refuse yet; the alternate
    // mode gets its own chance below.
    if (offhand_pickup_allowed(list[weapon].offhand_class, secondary) && !holds_weapon_cod4(ps, weapon)) return true;
    const std::uint64_t alternate = list[weapon].alt_weapon_index;
    if (alternate == 0 || alternate >= list.size() || !offhand_pickup_allowed(list[alternate].offhand_class, secondary)) {
        return false;
    }
    // An alternate beyond the inventory's slots has no bit in the player state, so it counts as
    // not held.
    return alternate >= INVENTORY_SLOTS_COD4 || !holds_weapon_cod4(ps, alternate);
}

bool can_use_turret_cod4(script::Level& level, std::uint32_t client, entity::EntityHandle turret) {
    level::LevelState& state = *level.state;
    if (!script::entity_origin_if_live(level, turret.number, turret.generation)) return false;
    const HostState& cod4 = cod4_host_state(state);
    if (client >= cod4.client_records.size() || !cod4.client_records[client].player) return false;
    const auto found = state.linking.turrets.find(turret);
    if (found == state.linking.turrets.end()) return false;
    const TurretRecord& gun = found->second;
    const brov::cod4::PlayerStateSlots& ps = cod4.client_records[client].player->ps;
    if (gun.in_use != TurretUse::Free || ps[GRENADE_TIME_LEFT] != 0 ||
        ps[GROUND_ENTITY] == UK_NO_GROUND || gun.mount_latch) {
        return false;
    }
    const auto [origin, angles] = script::read_origin_angles_for_turret(level.vm, state, turret);
    const math::Vec3 player = slot_vec3(ps, PS_SLOTS_ORIGIN);
    const float dx = origin[0] - player[0];
    const float dy = origin[1] - player[1];
    const float d = math::hypotf(dx, dy);
    // Standing exactly on the turret's centre gives no direction and would divide by zero below,
    // so the arc test is skipped and the mount allowed.
    if (d == 0.0f) return true;
    // For limits on both sides of zero this is half the arc, and minimum plus `e` is its centre.
    // Limits -40 and 60 give 50 and a centre 10 degrees off the gun's yaw. At gun yaw 0, a client
    // whose direction to the turret is 45 degrees is 35 off and passes; at 70 degrees he is 60 off
    // and is refused.
    const float e = (std::fabs(gun.yaw_limits.min) + std::fabs(gun.yaw_limits.max)) / 2.0f;
    const double a = short_angle_degrees(angles[1] + gun.yaw_limits.min + e) * (3.14159265358979323846 / 180.0);
    // Cosine of the angle between the arc's centre and the direction to the turret. Rounding can
    // push it slightly past 1, where `acos` would yield NaN and the comparison would refuse a
    // client standing in line.
    const double c = std::clamp((dx * math::cos(a) + dy * math::sin(a)) / d, -1.0, 1.0);
    return static_cast<double>(e) >= static_cast<double>(static_cast<float>(math::acos(c) * 57.29578));
}

void use_key_cod4(script::Level& level, std::uint32_t client, entity::EntityHandle target) {
    level::LevelState& state = *level.state;
    const std::optional<entity::EntityHandle> user = host::live_client_handle(state, client);
    if (!user || !script::resolve_entity_or_hud_handle(level, target.number, target.generation)) return;
    const gsc::Value user_value = script::entity_value(*user);
    // Turrets are tested before items, and a refused turret ends the press without a "trigger".
    if (state.linking.turrets.contains(target)) {
        if (!can_use_turret_cod4(level, client, target)) return;
        notify_use_event(state, "trigger", target, {user_value});
        mount_turret(level, client, target);
        return;
    }
    // This check is what entitles `pick_up_weapon` to dereference its own lookup; keep the two
    // together.
    if (item_record_of(cod4_host_state(state), target) != nullptr) {
        pick_up_weapon(level, client, *user, target);
        return;
    }
    notify_use_event(state, "trigger", target, {user_value});
}

}  // namespace brov::game::cod4
