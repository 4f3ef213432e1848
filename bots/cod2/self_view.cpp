/*
 * Builds one bot's view of itself from its client record, keeping nothing between calls. Both
 * public functions begin with the same slot check and give an empty result when it fails. The view
 * then takes in the projectile search, the weapon scan, the body facts and the ladder, target and
 * stranded fields. The order matters in places, since later fields read earlier ones from the
 * view. Weapon definitions are read by field name, with a fixed fallback where a field has no
 * value.
 */
#include "bots/cod2/self_view.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "cod2/weapon.h"

namespace brov::bots::cod2 {
namespace {

using game::cod2::Cod2ClientRecord;
using game::cod2::Cod2WeaponEntry;

constexpr std::int32_t WEAPON_CLASS_RIFLE = 0;
constexpr std::int32_t WEAPON_CLASS_PISTOL = 4;
constexpr std::int32_t WEAPON_TYPE_BULLET = 0;
constexpr std::int32_t OFFHAND_CLASS_FRAG = 1;
constexpr std::int32_t WEAPON_STATE_OFFHAND = 14;
// The pm flag the bots read both as the ladder and as the movement flag:
// the lob trigger, the noticed-point rule and the idle counts test it.
constexpr std::int32_t PM_FLAG_LADDER = 0x20;

// Null for a number past the end as well as for a free slot. The pointer leads into the host's own
// records, so it is good only as long as they are.
const Cod2ClientRecord* client_in_use(const Cod2SelfViewHost& host, std::uint64_t client) {
    if (client >= host.clients.size() || !host.clients[client]) return nullptr;
    return &*host.clients[client];
}

std::int32_t def_int(const Cod2WeaponEntry& w, std::string_view field) {
    return brov::cod2::weapon_int(*w.def, field).value_or(0);
}
// The fallback is -1 because 0 is a real value here, the rifle class and the bullet type; a
// missing field must match neither.
std::int32_t def_enum(const Cod2WeaponEntry& w, std::string_view field) {
    return brov::cod2::weapon_enum(*w.def, field).value_or(-1);
}
bool def_bool(const Cod2WeaponEntry& w, std::string_view field) {
    return brov::cod2::weapon_bool(*w.def, field).value_or(false);
}

std::int32_t ammo_at(const std::array<std::int32_t, 128>& slots, std::int32_t index) {
    // An index outside the 128 slots counts as no rounds instead of reading past the array.
    if (index < 0 || index > 127) return 0;
    return slots[static_cast<std::size_t>(index)];
}

// Reserve (none for a clip-only weapon) plus clip.
std::int64_t weapon_ammo(const Cod2ClientRecord& c, const Cod2WeaponEntry& w) {
    // Held in 64 bits so that adding two 32-bit counts cannot overflow.
    const std::int64_t reserve = def_bool(w, "clipOnly") ? 0 : ammo_at(c.weapons.ammo, w.ammo_slot);
    return reserve + ammo_at(c.weapons.ammoClip, w.clip_slot);
}

bool owns(const Cod2ClientRecord& c, std::int32_t index) {
    if (index < 0 || index > 127) return false;
    // One bit per weapon in 32-bit words: weapon 37 is bit 5 of word 1.
    return (c.weapons.weapons[static_cast<std::size_t>(index) / 32] >> (index % 32)) & 1u;
}

std::optional<Cod2WeaponEntry> weapon_at(const Cod2SelfViewHost& host, std::int32_t index) {
    // A host without a weapon table looks the same as an unknown weapon, so callers have one case
    // to handle.
    if (host.weapons == nullptr) return std::nullopt;
    return host.weapons->weapon(index);
}

bots::BotWeaponFacts weapon_facts(const Cod2WeaponEntry& w) {
    bots::BotWeaponFacts f;
    f.clip_size = def_int(w, "clipSize");
    f.fire_time = def_int(w, "fireTime");
    f.rechamber_time = def_int(w, "rechamberTime");
    const bool bolt = def_bool(w, "boltAction");
    // Being bolt-action is not enough: the rechamber time counts only for the rifle class.
    f.rechamber_counts = bolt && def_enum(w, "weaponClass") == WEAPON_CLASS_RIFLE;
    f.reload_time = def_int(w, "reloadTime");
    f.reload_empty_time = def_int(w, "reloadEmptyTime");
    f.reload_start_time = def_int(w, "reloadStartTime");
    f.segmented_reload = def_bool(w, "segmentedReload");
    f.drop_time = def_int(w, "dropTime");
    f.raise_time = def_int(w, "raiseTime");
    f.move_speed_scale = brov::cod2::weapon_float(*w.def, "moveSpeedScale").value_or(0.0f);
    // A bolt-action weapon is not full auto even when its definition does not call it
    // semi-automatic.
    f.full_auto = !def_bool(w, "semiAuto") && !bolt;
    f.aims_down_sight = def_bool(w, "aimDownSight");
    const std::string& name = w.def->name;
    // Decided by the weapon's name alone, and the match is case-sensitive.
    f.scoped = name.find("sniper") != std::string::npos || name.find("scope") != std::string::npos;
    return f;
}

const world::CollisionWorld* level_world(const Cod2SelfViewHost& host) {
    return host.level ? host.level->collision.get() : nullptr;
}

math::Vec3 vec(const std::array<float, 3>& a) { return {a[0], a[1], a[2]}; }

void fill_weapons(bots::BotSelfView& view, const bots::BotSelfViewWorld& world, const Cod2SelfViewHost& host,
                  const Cod2ClientRecord& c, std::uint64_t client) {
    std::optional<Cod2WeaponEntry> pistol;
    std::optional<Cod2WeaponEntry> frag;
    // Stops at 63, the last bit the 64-bit masks can hold, and never looks at index 0. Going
    // upwards means the lowest matching index wins for the pistol, the primary and the frag.
    for (std::int32_t i = 1; i <= 63; ++i) {
        const auto w = weapon_at(host, i);
        if (!w || !owns(c, i)) continue;
        const std::uint64_t bit = std::uint64_t{1} << i;
        view.owned_weapons |= bit;
        const bool usable = weapon_ammo(c, *w) > 0;
        if (usable) view.usable_weapons |= bit;
        const std::int32_t cls = def_enum(*w, "weaponClass");
        // An empty pistol still counts, unlike the primary and the frag, which need ammunition.
        if (!view.has_pistol && cls == WEAPON_CLASS_PISTOL) {
            view.has_pistol = true;
            view.pistol_weapon = static_cast<std::uint8_t>(i);
            pistol = w;
        }
        if (!view.has_primary && usable && def_enum(*w, "weaponType") == WEAPON_TYPE_BULLET &&
            cls != WEAPON_CLASS_PISTOL) {
            view.has_primary = true;
            view.primary_weapon = static_cast<std::uint8_t>(i);
        }
        if (!view.has_frag && usable && def_enum(*w, "offhandClass") == OFFHAND_CLASS_FRAG) {
            view.has_frag = true;
            view.frag_weapon = static_cast<std::uint8_t>(i);
            frag = w;
        }
    }
    // Read from the very frag picked above; with none, the view keeps its default.
    if (frag) view.frag_cook_hold = def_bool(*frag, "cookOffHold");

    const std::int32_t current_index = c.weapons.weapon;
    const auto current = weapon_at(host, current_index);
    // Stays empty when the current weapon is not in the table, which keeps "no weapon" apart from
    // "clip empty".
    std::optional<std::uint16_t> current_clip;
    if (current) current_clip = static_cast<std::uint16_t>(ammo_at(c.weapons.ammoClip, current->clip_slot));
    bots::fill_weapon_fields(view, current ? std::optional(weapon_facts(*current)) : std::nullopt,
                             current_clip, pistol ? std::optional(weapon_facts(*pistol)) : std::nullopt);
    // The frag is selected only while the bot has a usable one and a grenade entry; otherwise the
    // current weapon is simply named again.
    view.select_weapon = view.has_frag && world.has_grenade_entry(client) ? view.frag_weapon
                                                                         : static_cast<std::uint8_t>(current_index);
}

}  // namespace

std::optional<math::Vec3> cod2_seen_entry_point(const Cod2SelfViewHost& host, std::uint64_t client) {
    const Cod2ClientRecord* c = client_in_use(host, client);
    if (c == nullptr) return std::nullopt;
    std::vector<bots::ProjectileSighting> sightings;
    sightings.reserve(host.missiles.size());
    for (const game::cod2::Cod2Missile& m : host.missiles) {
        bots::ProjectileSighting s;
        s.position = m.current_origin;
        // A missile that is not flying keeps its place in the list and is only marked to be
        // skipped.
        s.skip = m.state != game::cod2::Cod2MissileState::Flying;
        // Explosive needs both a radius and an inner damage of at least 1, so a radius of 200 with
        // no damage does not count. A weapon missing from the table leaves the mark at its
        // default.
        if (const auto w = weapon_at(host, m.weapon))
            s.explosive = def_int(*w, "explosionRadius") >= 1 && def_int(*w, "explosionInnerDamage") >= 1;
        s.own = m.owner && *m.owner == client;
        sightings.push_back(s);
    }
    const math::Vec3 origin = vec(c->ps.origin);
    // Uses the current view height, not the target one, so the eye is right in the middle of a
    // stance change too.
    const math::Vec3 eye{origin[0], origin[1], origin[2] + c->ps.viewHeightCurrent};
    return bots::nearest_visible_projectile(eye, origin, c->ps.viewangles[1], level_world(host), sightings);
}

bots::BotSelfView build_bot_self_view_cod2(const bots::BotSelfViewWorld& world, const Cod2SelfViewHost& host,
                                           std::uint64_t client, const bots::BotTargetRecord& target) {
    const Cod2ClientRecord* c = client_in_use(host, client);
    if (c == nullptr) return bots::no_bot_self_view();
    const brov::cod2::Cod2PlayerState& ps = c->ps;
    // The game states are a separate span, so the client check does not cover them; a slot past
    // their end gets a default state.
    const bots::BotGameState game = client < host.game.size() ? host.game[client] : bots::BotGameState{};
    const nav::NavGraph* graph = world.nav.nav_graph.get();

    bots::BotSelfView view;
    view.target = target;
    view.pending_order = world.order_for(client);
    view.projectile_point = cod2_seen_entry_point(host, client);
    if (const bots::CommandedView* commanded = world.commanded_view(client))
        view.view_drift = bots::wrapped_view_drift(c->weapon_angles, commanded->angles);
    fill_weapons(view, world, host, *c, client);

    bots::BotBodyFacts body;
    body.origin = vec(ps.origin);
    body.velocity = vec(ps.velocity);
    body.view_angles = vec(ps.viewangles);
    body.view_height = ps.viewHeightCurrent;
    body.target_view_height = ps.viewHeightTarget;
    body.lean = ps.leanf;
    body.busy = c->weapons.weaponTime;
    body.ads_frac = c->weapons.fWeaponPosFrac;
    body.unnamed_scalar = c->aim_spread_fraction;
    body.unnamed_vector = vec(c->damage_dir);
    body.ground_entity = ps.groundEntityNum;
    // Has to come before the ladder and stranded lookups, which read `view.origin`; nothing else
    // in this function assigns it directly.
    bots::fill_body_fields(view, body, game);
    view.delta_angles = ps.delta_angles;
    view.on_ladder = (ps.pm_flags & PM_FLAG_LADDER) != 0;
    view.flag_b10 = view.on_ladder;
    view.ladder_foot = bots::bot_ladder_foot(graph, view.origin, view.on_ladder);
    // Only a target with tag 1 is looked up as a client. If that slot is free, the eye is left
    // unset.
    if (target.tag == 1) {
        if (const Cod2ClientRecord* t = client_in_use(host, target.client))
            view.target_eye = math::Vec3{t->ps.origin[0], t->ps.origin[1], t->ps.origin[2] + t->ps.viewHeightCurrent};
    }
    // Either sign is enough: the bot's own game flag, or any movement type from PM_DEAD upwards.
    view.dead = (game.flags & 1u) != 0 || ps.pm_type >= game::cod2::PM_DEAD;
    // Needs `view.dead` settled first, since a bot flagged dead may still have a normal movement
    // type.
    view.alive_and_moving = (ps.pm_type == game::cod2::PM_NORMAL || ps.pm_type == game::cod2::PM_NORMAL_LINKED) &&
                            !view.dead;
    view.holding_offhand = c->weapons.weaponstate == WEAPON_STATE_OFFHAND;
    view.pm_normal_linked = ps.pm_type == game::cod2::PM_NORMAL_LINKED;
    // Without a level the seed points are an empty span; with one, the span looks straight at the
    // level's own points without copying them.
    view.stranded = bots::bot_is_stranded(
        graph, view.origin,
        host.level ? std::span<const math::Vec3>(host.level->seed_points) : std::span<const math::Vec3>());
    // Without a cvar store the answer is false.
    view.gametype_sd = host.cvars != nullptr && bots::gametype_is_sd(*host.cvars);
    return view;
}

}  // namespace brov::bots::cod2
