/*
 * Puts a client's weapon into the world as a dropped item, queues the grenades a dying player lets
 * go, and answers whether a client has ammunition for a weapon. A drop spawns an entity, claims
 * one of a limited number of slots (removing an older weapon if need be), works out a start point
 * and a random velocity, and then stores an item record with the ammunition that goes along. The
 * slots, item records, inventories and random ring all live in the shared host state. A dropped
 * weapon counts as live only while both its entity and its item record exist, so the two are
 * removed together.
 */
#include "game/cod4/weapon_drop.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/internal_error.h"
#include "base/log.h"
#include "base/text.h"
#include "cod4/weapon_move_params.h"
#include "game/cod4/client_move.h"
#include "game/cod4/collision_world.h"
#include "game/cod4/dropped_weapons.h"
#include "game/cod4/finish_damage.h"
#include "game/cod4/frame_routines.h"
#include "game/cod4/inventory.h"
#include "game/cod4/perks.h"
#include "game/cod4/tags.h"
#include "game/fields/read.h"
#include "game/fields/write.h"
#include "game/host/client_fields.h"
#include "game/host/game_host.h"
#include "game/host/world_record_hooks.h"
#include "game/item_drop.h"
#include "game/script/context.h"
#include "math/game_random.h"
#include "math/math.h"

namespace brov::game::cod4 {

// Two constants give the slot count, and dropped_weapon_limit_cod4 clamps to this one; changing
// either alone stops the build.
static_assert(DROPPED_WEAPON_SLOT_COUNT_COD4 == DROPPED_WEAPON_SLOTS);

namespace {

constexpr std::uint32_t DEFAULT_DROPPED_WEAPONS = 16;
constexpr std::uint32_t DROP_TRACE_MASK = 0x491;
constexpr std::int32_t DROP_OWNER_MS = 1000;
constexpr std::uint32_t DROP_TRAJECTORY = 5;
// The starting value for the search for the nearest player, about 999999 units squared. It is the
// score when nobody is playing, and it also caps larger distances.
constexpr float NOBODY_PLAYING_DISTANCE_SQ = 999998029824.0f;
constexpr float DEATH_GRENADE_RAISE = 40.0f;
constexpr double DEATH_GRENADE_SPEED = 160.0;
constexpr std::uint32_t GRENADE_PULL_DEATH_PERK = 1u << 6;

// The fallback serves a missing or empty cvar only; a cvar set to "0" yields 0.
float cvar_float_or(const CvarStore& cvars, std::string_view name, float fallback) {
    const Cvar* c = cvar_find(cvars, name);
    if (c == nullptr || c->value.empty()) return fallback;
    return static_cast<float>(parse_float_lenient(c->value));
}

// Index 0 means no weapon. The upper limit is inclusive, matching the WEAPON_LIMIT_COD4 + 1 end of
// the loop in kept_ammo_reserve_cod4. The 64-bit parameter takes an alternate weapon index without
// narrowing it first.
bool valid_weapon(const HostState& cod4, std::uint64_t w) {
    return w != 0 && w < cod4.weapon_table.records.size() && w <= WEAPON_LIMIT_COD4;
}

// Null when the entity has no item record. The pointer goes into cod4.items, so adding or erasing
// a record can invalidate it.
const ItemRecordCod4* item_of(const HostState& cod4, entity::EntityHandle h) {
    for (const ItemRecordCod4& item : cod4.items) {
        if (item.entity == h) return &item;
    }
    return nullptr;
}

// Reads the origin through the script field. is_vector tells a missing or non-vector origin from a
// real one at 0, 0, 0, since both return zeros.
math::Vec3 drop_origin_field(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle h,
                             bool& is_vector) {
    const std::optional<gsc::Value> v =
        fields::read_script_field(host, ctx, h.number, h.generation, script::intern(ctx, "origin"));
    is_vector = v && v->kind() == gsc::ValueKind::Vector;
    return is_vector ? v->as_vector() : math::Vec3{};
}

// The origins of the clients whose "sessionstate" is "playing".
std::vector<math::Vec3> playing_origins(host::GameHost& host, gsc::vm::ScriptCtx& ctx) {
    std::vector<math::Vec3> out;
    for (std::uint32_t c = 0; c < entity::CLIENT_SLOT_COUNT; ++c) {
        const std::optional<entity::EntityHandle> h = host.table().entity_handle_at(c);
        if (!h) continue;
        const entity::GameEntity* e = host.table().get(h->number, h->generation);
        if (e == nullptr || !e->is_client()) continue;
        if (host::read_client_session_state(host, ctx, c).state != entity::SessionState::Playing) continue;
        bool is_vector = false;
        out.push_back(drop_origin_field(host, ctx, *h, is_vector));
    }
    return out;
}

// The slot the new weapon takes, its old weapon removed.
std::uint32_t take_dropped_slot(host::GameHost& host, gsc::vm::ScriptCtx& ctx, HostState& cod4,
                                std::optional<entity::EntityHandle> spared) {
    const std::uint32_t limit = dropped_weapon_limit_cod4(host.cvars());
    // A slot can still hold the handle of a weapon that is gone, so the handle alone proves
    // nothing.
    const auto live = [&](entity::EntityHandle h) {
        return host.table().alive(h.number, h.generation) && item_of(cod4, h) != nullptr;
    };
    std::vector<math::Vec3> players;
    bool players_read = false;
    // Squared distance from the weapon to the nearest playing client, or none for a weapon that
    // must not be picked for removal: the spared one, or one whose definition sets
    // avoid_drop_cleanup.
    const auto score = [&](entity::EntityHandle h) -> std::optional<float> {
        const ItemRecordCod4* item = item_of(cod4, h);
        if (item == nullptr || (spared && *spared == h)) return std::nullopt;
        if (item->weapon < cod4.weapon_table.records.size() &&
            cod4.weapon_table.records[item->weapon].avoid_drop_cleanup) {
            return std::nullopt;
        }
        // Player origins are read at most once per drop, and not at all if no weapon needs a
        // score.
        if (!players_read) {
            players = playing_origins(host, ctx);
            players_read = true;
        }
        float nearest = NOBODY_PLAYING_DISTANCE_SQ;
        for (const math::Vec3& p : players) {
            const float dx = item->second_position[0] - p[0];
            const float dy = item->second_position[1] - p[1];
            const float dz = item->second_position[2] - p[2];
            // Squares are enough for comparing: players 300 and 400 units away give 90000 and
            // 160000, and 90000 is kept.
            nearest = std::min(nearest, dx * dx + dy * dy + dz * dz);
        }
        return nearest;
    };
    const std::optional<DroppedSlotChoice> choice =
        choose_dropped_weapon_slot(cod4.dropped_weapon_slots, limit, live, score);
    const DroppedSlotChoice chosen = choice.value_or(DroppedSlotChoice{0, true, false});
    if (chosen.fallback) {
        log::warn(COMBAT_BUILTINS_TARGET_COD4,
                  "Could not find a suitable weapon entity to free out of {} possible.  Using index zero.",
                  limit);
    }
    const std::optional<entity::EntityHandle> old = cod4.dropped_weapon_slots[chosen.slot];
    // Only a slot that still holds a live weapon needs clearing. The test has to come before the
    // erase, because live is false once the item record is gone.
    if (!chosen.free && old && live(*old)) {
        std::erase_if(cod4.items, [&](const ItemRecordCod4& r) { return r.entity == *old; });
        host::WorldRecordHooks hooks(host);
        entity::free_entity(host.table(), hooks, old->number, old->generation);
    }
    return chosen.slot;
}

// Where the weapon leaves the body: the body's middle, pulled toward the
// tag up to the first solid.
math::Vec3 drop_start(host::GameHost& host, gsc::vm::ScriptCtx& ctx, HostState& cod4, std::uint32_t client,
                      std::optional<std::string_view> tag) {
    const ClientBodyCod4& body = cod4.motion.bodies[client];
    const math::Vec3 p = drop_start_position(cod4, client);
    // The middle is half the body height above its position: a height of 70 adds 35. It stays in
    // double for the final blend, while the trace takes the float copy.
    const double base[3] = {p[0], p[1], static_cast<double>(p[2]) + 0.5 * static_cast<double>(body.height)};
    const math::Vec3 base_f{static_cast<float>(base[0]), static_cast<float>(base[1]),
                            static_cast<float>(base[2])};
    // With no tag, no collision world or no transform for the tag, the weapon simply starts at the
    // body's middle.
    if (!tag || !cod4.trace_world) return base_f;
    ScriptPoseHostCod4 poser(host, ctx);
    const std::optional<TagAxisTransform> at = player_tag_transform(poser, cod4, client, *tag);
    if (!at) return base_f;
    const std::vector<host::Cod4EntityShape> shapes = trace_shapes_cod4(cod4.frame.trace_bodies);
    const std::vector<host::Cod4BrushModelRef> models = brush_model_refs_cod4(cod4.brush_models);
    const host::Cod4TraceContext context{*cod4.trace_world, shapes, models};
    // Sweeps a box 2 units wide toward the tag, so that a tag reaching into a wall does not put
    // the weapon inside it.
    const host::Cod4TraceResult r =
        host::cod4_trace(context, base_f, at->origin, {-1, -1, -1}, {1, 1, 1}, client, DROP_TRACE_MASK);
    math::Vec3 out{};
    for (std::size_t i = 0; i < 3; ++i) {
        // A fraction of 1 reaches the tag. With the tag 20 units away and a fraction of 0.25, the
        // weapon starts 5 units from the middle.
        out[i] = static_cast<float>(base[i] + static_cast<double>(r.fraction) * (at->origin[i] - base[i]));
    }
    return out;
}

}  // namespace

// A missing or empty cvar gives 16. Other values are clamped, so 1 or -5 gives 2, and a large
// number gives the full slot count.
std::uint32_t dropped_weapon_limit_cod4(const CvarStore& cvars) {
    const Cvar* c = cvar_find(cvars, "g_maxDroppedWeapons");
    const std::int32_t n = c == nullptr || c->value.empty()
                               ? static_cast<std::int32_t>(DEFAULT_DROPPED_WEAPONS)
                               : parse_int_lenient(c->value);
    return static_cast<std::uint32_t>(std::clamp<std::int32_t>(n, 2, DROPPED_WEAPON_SLOT_COUNT_COD4));
}

// Maps a 31-bit random number to the range from -1 up to, but not including, 1: 0 gives -1 and
// 0x40000000 gives 0.
double lagged_unit_cod4(std::uint32_t r) { return 2.0 * static_cast<double>(r) * 0x1p-31 - 1.0; }

// How much of the weapon's ammunition pool stays behind for the dropper's other weapons;
// cod4_drop_weapon sends only the excess along. The weapon must be a valid index, since
// list[weapon] is not checked here.
std::int64_t kept_ammo_reserve_cod4(std::span<const WeaponDefCod4> list, const WeaponInventoryCod4& inv,
                                    std::uint64_t weapon) {
    const WeaponDefCod4& x = list[weapon];
    if (x.has_shared_ammo_cap) return x.shared_ammo_cap;
    if (x.clip_only) return x.clip_size;
    std::int64_t sum = 0;
    const std::size_t end = std::min<std::size_t>(list.size(), WEAPON_LIMIT_COD4 + 1);
    for (std::size_t y = 1; y < end; ++y) {
        // Only other owned weapons that draw on the same pool have a claim to it.
        if (y == weapon || !owns_weapon_cod4(inv, y) || list[y].ammo_index != x.ammo_index) continue;
        // The first shared cap met in index order replaces whatever has been summed so far.
        if (list[y].has_shared_ammo_cap) return list[y].shared_ammo_cap;
        // Two such weapons with maximums of 90 and 120 keep 210. With none the sum stays 0 and the
        // whole pool goes along.
        sum += list[y].max_ammo;
    }
    return sum;
}

// Returns no entity for a client without a body in use, and a script error when no entity is free.
// The client's inventory is only read: nothing here takes the weapon or its ammunition away.
gsc::VmResult<std::optional<entity::EntityHandle>> cod4_drop_weapon(
    host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t client, std::uint32_t weapon,
    std::optional<std::string_view> tag, std::optional<entity::EntityHandle> spared) {
    HostState& cod4 = cod4_host_state(host);
    if (client >= cod4.motion.bodies.size() || !cod4.motion.bodies[client].in_use) {
        return std::optional<entity::EntityHandle>();
    }
    // Spawning comes before the slot is claimed, so a failure here leaves the older dropped
    // weapons and their slots untouched.
    Result<entity::EntityHandle> spawned = host.table().spawn_entity(ctx);
    if (!spawned) return gsc::VmError::custom("G_Spawn: no free entities");
    const entity::EntityHandle made = *spawned;

    const std::uint32_t slot = take_dropped_slot(host, ctx, cod4, spared);
    cod4.dropped_weapon_slots[slot] = made;

    // An index past the list gives an empty name, and the classname is then just "weapon_".
    const std::string name =
        weapon < cod4.weapon_table.records.size() ? cod4.weapon_table.records[weapon].name : std::string();
    (void)fields::host_set_field_unchecked(host, ctx, made.number, made.generation,
                                           script::intern(ctx, "classname"),
                                           gsc::Value::string(ctx.intern_exact("weapon_" + name)));

    const ClientBodyCod4& body = cod4.motion.bodies[client];
    const float radians = body.yaw * 0.0174532924f;
    const float cos_yaw = math::cosf(radians);
    const float sin_yaw = math::sinf(radians);
    const math::Vec3 start = drop_start(host, ctx, cod4, client, tag);

    const CvarStore& cvars = host.cvars();
    const float forward_speed = cvar_float_or(cvars, "g_dropForwardSpeed", 10.0f);
    const float up_base = cvar_float_or(cvars, "g_dropUpSpeedBase", 10.0f);
    const float up_rand = cvar_float_or(cvars, "g_dropUpSpeedRand", 5.0f);
    const float horz_rand = cvar_float_or(cvars, "g_dropHorzSpeedRand", 100.0f);
    // Each draw advances the shared ring. The first goes to the vertical speed and the next two to
    // x and y, so reordering them changes the throw for the same ring state.
    const double u1 = lagged_unit_cod4(math::random_next_lagged(cod4.random_ring));
    const double u2 = lagged_unit_cod4(math::random_next_lagged(cod4.random_ring));
    const double u3 = lagged_unit_cod4(math::random_next_lagged(cod4.random_ring));
    // With the default speeds and a yaw of 0, u2 = 0.5 gives x = 10 + 50 = 60. The vertical speed
    // lies between 5 and 15.
    const math::Vec3 velocity{
        static_cast<float>(static_cast<double>(cos_yaw * forward_speed) + u2 * horz_rand),
        static_cast<float>(static_cast<double>(sin_yaw * forward_speed) + u3 * horz_rand),
        static_cast<float>(static_cast<double>(0.0f * forward_speed + up_base) + up_rand * u1),
    };

    ItemRecordCod4 item;
    item.entity = made;
    item.weapon = weapon;
    item.dropper = client;
    // A weapon dropped at time 5000 gets 6000 here.
    item.dropper_bar_end = host.level_clock.time + DROP_OWNER_MS;
    item.trType = DROP_TRAJECTORY;
    item.trTime = host.level_clock.time;
    item.trDuration = 0;
    item.first_position = start;
    item.first_vector = velocity;
    // This is the position that take_dropped_slot later measures player distances from.
    item.second_position = start;
    item.angles = {0.0f, body.yaw, 0.0f};
    item.ground = 0;
    const std::span<const WeaponDefCod4> list = cod4.weapon_table.records;
    const ClientInventoryCod4& inv = cod4.motion.inventory[client];
    // The clip goes along whole, but the stock is only what the pool holds above the reserve. A
    // pool of 150 with 90 reserved sends 60; a reserve of 210 sends 0, not a negative count. The
    // subtraction is done in 64 bits so it cannot overflow.
    const auto ammo_of = [&](std::uint64_t w, std::int32_t& clip, std::int32_t& stock) {
        const WeaponDefCod4& def = list[w];
        clip = brov::at(inv.ammoclip, static_cast<std::size_t>(def.clip_index));
        const std::int64_t left = std::int64_t{brov::at(inv.ammo, static_cast<std::size_t>(def.ammo_index))} -
                                  kept_ammo_reserve_cod4(list, inv, w);
        stock = static_cast<std::int32_t>(std::clamp<std::int64_t>(left, 0, INT32_MAX));
    };
    // For an invalid index the record keeps its default ammunition, alternate weapon and model,
    // and the inventory and the list are not indexed.
    if (valid_weapon(cod4, weapon)) {
        ammo_of(weapon, item.clip, item.stock);
        item.alternate_weapon = static_cast<std::uint32_t>(list[weapon].alt_weapon_index);
        if (valid_weapon(cod4, item.alternate_weapon)) {
            ammo_of(item.alternate_weapon, item.alternate_clip, item.alternate_stock);
        }
        item.weapon_model = inv.weapon_models[weapon];
    }
    write_dropped_weapon_place_cod4(host, ctx, item);
    // From here on the weapon counts as live for take_dropped_slot; the slot was already pointed
    // at the entity above.
    cod4.items.push_back(item);
    return std::optional<entity::EntityHandle>(made);
}

// Queues up to two grenades: the one the player is holding live, and one for the perk. Nothing is
// thrown here; they wait in pending_grenades. Without an entity or a vector origin, nothing is
// queued.
void drop_death_grenade(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t client,
                        gsc::Receiver self, std::string_view means_of_death) {
    if (!self.is_entity()) return;
    const entity::EntityHandle h = entity::EntityHandle::of(self.entity_id());
    bool is_vector = false;
    math::Vec3 point = drop_origin_field(host, ctx, h, is_vector);
    if (!is_vector) return;
    point[2] += DEATH_GRENADE_RAISE;
    HostState& cod4 = cod4_host_state(host);
    if (client >= cod4.motion.inventory.size() || client >= cod4.client_records.size()) return;
    // Every grenade leaves from the same raised point but draws its own velocity, with each axis
    // between -160 and 160.
    const auto queue = [&](std::uint32_t weapon, std::int32_t fuse) {
        math::Vec3 velocity{};
        for (float& v : velocity) {
            v = static_cast<float>(lagged_unit_cod4(math::random_next_lagged(cod4.random_ring)) *
                                   DEATH_GRENADE_SPEED);
        }
        cod4.pending_grenades.push_back(PendingGrenadeCod4{h, weapon, point, velocity, fuse});
    };
    const ClientInventoryCod4& inv = cod4.motion.inventory[client];
    // A live grenade keeps the time left on its fuse instead of starting afresh. This comes before
    // the perk test, so it also applies to suicides and to players without the perk.
    if ((inv.grenade_live & 1u) != 0) queue(inv.active_item, inv.grenade_time_left);

    if ((cod4.client_records[client].perks & GRENADE_PULL_DEATH_PERK) == 0 || means_of_death == "MOD_SUICIDE")
        return;
    const Cvar* c = cvar_find(host.cvars(), "perk_grenadeDeath");
    const std::string name =
        c == nullptr || c->value.empty() ? std::string(DEFAULT_GRENADE_DEATH_COD4) : c->value;
    const std::optional<std::uint32_t> index = find_weapon_index_cod4(cod4.weapon_table, name);
    if (!index) {
        log::warn(COMBAT_BUILTINS_TARGET_COD4, "cod4: perk_grenadeDeath {} is no weapon", name);
        return;
    }
    // The fuse stays 0 when the weapon has no table entry or its entry has no movement parameters.
    // The table is keyed by folded name, hence fold_name in the lookup.
    std::int32_t fuse = 0;
    if (const auto it = cod4.weapon_defs.find(fold_name(name));
        it != cod4.weapon_defs.end() && it->second && it->second->move_params) {
        fuse = it->second->move_params->i32(brov::cod4::weapon_move_param_cod4("fuseTime"));
    }
    queue(*index, fuse);
}

// True only for an owned weapon with a round in its clip or its pool; the alternate weapon is not
// considered.
bool weapon_has_ammo(const HostState& cod4, std::uint32_t client, std::uint32_t weapon) {
    if (!valid_weapon(cod4, weapon) || client >= cod4.motion.inventory.size()) return false;
    const ClientInventoryCod4& inv = cod4.motion.inventory[client];
    if (!owns_weapon_cod4(inv, weapon)) return false;
    const WeaponDefCod4& def = cod4.weapon_table.records[weapon];
    return brov::at(inv.ammoclip, static_cast<std::size_t>(def.clip_index)) > 0 ||
           brov::at(inv.ammo, static_cast<std::size_t>(def.ammo_index)) > 0;
}

// Unlike weapon_has_ammo, this follows the alternate weapons and does not ask whether the client
// owns any of them.
bool any_ammo_for_weapon_modes(const HostState& cod4, std::uint32_t client, std::uint32_t weapon) {
    if (weapon == 0 || weapon >= cod4.weapon_table.records.size() || client >= cod4.motion.inventory.size()) {
        return false;
    }
    const ClientInventoryCod4& inv = cod4.motion.inventory[client];
    std::uint64_t w = weapon;
    // A pair such as 1 to 2 and back to 1 ends when the first weapon comes round again. The cap of
    // four also ends a loop that never returns to it, such as 1, 2, 3, 2.
    for (int examined = 0; examined < 4; ++examined) {
        const WeaponDefCod4& def = cod4.weapon_table.records[w];
        if (brov::at(inv.ammoclip, static_cast<std::size_t>(def.clip_index)) >= 1 ||
            brov::at(inv.ammo, static_cast<std::size_t>(def.ammo_index)) >= 1) {
            return true;
        }
        w = def.alt_weapon_index;
        if (w == 0 || w == weapon || w >= cod4.weapon_table.records.size()) return false;
    }
    return false;
}

}  // namespace brov::game::cod4
