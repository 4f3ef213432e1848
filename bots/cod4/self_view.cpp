/*
 * Builds one bot's view of itself for a tick from the host's snapshots and weapon table. The entry
 * function first makes sure a snapshot and a navigation source exist, then fills projectile,
 * weapon, body, target and state fields in turn. Weapons are looked up by weapon index but
 * reported by slot number, where 0 means no slot. The helpers keep no state; they hand back
 * pointers into the host's spans, which must stay unchanged during the build.
 */
#include "bots/cod4/self_view.h"

#include "game/cod4/nav_inputs.h"

namespace brov::bots::cod4 {
namespace {

constexpr std::uint32_t CLASS_PISTOL = 4;
constexpr std::uint32_t CLASS_ITEM = 9;
constexpr std::uint32_t TYPE_BULLET = 0;
constexpr std::uint32_t OFFHAND_NONE = 0;
constexpr std::uint32_t OFFHAND_FRAG = 1;
constexpr std::int32_t PM_FLAG_BIT_4 = 0x4;
constexpr std::int32_t PM_FLAG_LADDER = 0x8;
// The movement flag the usercmd cut reads shares the ladder bit.
constexpr std::int32_t PM_FLAG_MOVEMENT = 0x8;
constexpr std::int32_t WEAPON_STATE_OFFHAND = 18;
constexpr std::int32_t PM_NORMAL_LINKED = 1;
constexpr std::int32_t PM_DEAD = 7;

const Cod4ClientSnapshot* snapshot_of(const Cod4SelfViewHost& host, std::uint64_t client) {
    // The range check has to come first, since the second test indexes the span.
    if (client >= host.snapshots.size() || !host.snapshots[client]) return nullptr;
    return &*host.snapshots[client];
}

const Cod4BotWeapon* weapon_at(const Cod4SelfViewHost& host, std::int32_t index) {
    // Zero and negative indices are refused before the cast, which would turn a negative one into
    // a huge unsigned number.
    if (index <= 0 || static_cast<std::size_t>(index) >= host.weapons.size()) return nullptr;
    const Cod4BotWeapon& w = host.weapons[static_cast<std::size_t>(index)];
    return w.present ? &w : nullptr;
}

// The slot number of the weapon (0 when it stands in no slot).
std::uint8_t slot_of(const Cod4ClientSnapshot& s, std::int32_t index) {
    // Stopping at position 254 keeps the slot number within eight bits, at most 255. If a weapon
    // is listed twice, the first position wins.
    for (std::size_t p = 0; p < s.weapon_slots.size() && p < 255; ++p)
        if (s.weapon_slots[p] == index) return static_cast<std::uint8_t>(p + 1);
    return 0;
}

std::int64_t weapon_ammo(const Cod4ClientSnapshot& s, const Cod4BotWeapon& w) {
    // Reserve indices above 63 count as no reserve, although the array has 128 entries. The sum is
    // made in 64 bits, so two large counts cannot overflow it.
    const std::int64_t reserve = w.clip_only || w.ammo_index > 63 ? 0 : s.reserve_ammo[w.ammo_index];
    const std::int64_t clip = w.clip_index > 127 ? 0 : s.clip_ammo[w.clip_index];
    return reserve + clip;
}

bots::BotWeaponFacts weapon_facts(const Cod4BotWeapon& w) {
    bots::BotWeaponFacts f;
    f.clip_size = w.clip_size;
    f.fire_time = w.fire_time;
    f.rechamber_time = w.rechamber_time;
    f.rechamber_counts = w.bolt_action;
    f.reload_time = w.reload_time;
    f.reload_empty_time = w.reload_empty_time;
    f.reload_start_time = w.reload_start_time;
    f.segmented_reload = w.segmented_reload;
    f.drop_time = w.drop_time;
    f.raise_time = w.raise_time;
    f.full_auto = w.fire_mode == 0;
    f.aims_down_sight = w.aims_down_sight;
    f.scoped = w.scope != 0;
    return f;
}

// Walks the weapons in index order, not slot order, so the lowest weapon index of each kind is
// chosen whatever slot it stands in. A weapon must be present, owned and in a slot to count at
// all.
void fill_weapons(bots::BotSelfView& view, const Cod4SelfViewHost& host, const Cod4ClientSnapshot& s) {
    const Cod4BotWeapon* pistol = nullptr;
    const Cod4BotWeapon* frag = nullptr;
    for (std::int32_t j = 1; j <= 127; ++j) {
        const Cod4BotWeapon* w = weapon_at(host, j);
        // Ownership is one bit per weapon index over four 32-bit words: index 37 is bit 5 of word
        // 1.
        if (w == nullptr || !((s.owned[static_cast<std::size_t>(j) / 32] >> (j % 32)) & 1u)) continue;
        const std::uint8_t slot = slot_of(s, j);
        if (slot == 0) continue;
        // Shifting by 64 or more is undefined, so slots from 64 up set no bit in the masks. Such a
        // weapon can still become the pistol, frag or primary choice.
        const std::uint64_t bit = slot < 64 ? std::uint64_t{1} << slot : 0;
        view.owned_weapons |= bit;
        const bool usable = weapon_ammo(s, *w) > 0;
        if (usable) view.usable_weapons |= bit;
        // The pistol is picked before the ammunition test below, so an empty pistol is still
        // reported; a frag or primary needs at least one round.
        const bool is_pistol = w->offhand_class == OFFHAND_NONE && w->weapon_class == CLASS_PISTOL;
        if (!view.has_pistol && is_pistol) {
            view.has_pistol = true;
            view.pistol_weapon = slot;
            pistol = w;
        }
        if (!usable) continue;
        if (!view.has_frag && w->offhand_class == OFFHAND_FRAG) {
            view.has_frag = true;
            view.frag_weapon = slot;
            frag = w;
        }
        if (!view.has_primary && w->offhand_class == OFFHAND_NONE && w->weapon_class != CLASS_PISTOL &&
            w->weapon_class != CLASS_ITEM && w->weapon_type == TYPE_BULLET) {
            view.has_primary = true;
            view.primary_weapon = slot;
        }
    }
    if (frag) view.frag_cook_hold = frag->cook_off_hold;
    const Cod4BotWeapon* current = weapon_at(host, s.current_weapon);
    std::optional<std::uint16_t> current_clip;
    if (current) {
        // A clip index past the array reads as an empty clip. Without a current weapon the clip
        // stays unset, which is distinct from a clip holding 0.
        current_clip = static_cast<std::uint16_t>(current->clip_index > 127 ? 0 : s.clip_ammo[current->clip_index]);
    }
    bots::fill_weapon_fields(view, current ? std::optional(weapon_facts(*current)) : std::nullopt,
                             current_clip, pistol ? std::optional(weapon_facts(*pistol)) : std::nullopt);
    view.select_weapon = current ? slot_of(s, s.current_weapon) : 0;
}

// Makes one sighting per projectile, with its explosive and own-projectile marks, and leaves the
// choice among them to the shared search.
std::optional<math::Vec3> seen_projectile(const Cod4SelfViewHost& host, const Cod4ClientSnapshot& s,
                                          std::uint64_t client, const world::CollisionWorld* world) {
    std::vector<bots::ProjectileSighting> sightings;
    sightings.reserve(host.projectiles.size());
    for (const Cod4Projectile& p : host.projectiles) {
        const Cod4BotWeapon* w = weapon_at(host, p.weapon);
        // A projectile whose weapon index has no entry is still listed, but not as an explosive.
        sightings.push_back({p.position, p.skip,
                             w != nullptr && w->offhand_class == OFFHAND_FRAG && w->projectile_value > 0.0f,
                             p.owner && *p.owner == client});
    }
    const math::Vec3& origin = s.body.origin;
    // The eye is the body's origin raised by the view height on the third axis.
    const math::Vec3 eye{origin[0], origin[1], origin[2] + s.body.view_height};
    return bots::nearest_visible_projectile(eye, origin, s.body.view_angles[1], world, sightings);
}

}  // namespace

bots::BotSelfView build_bot_self_view_cod4(const bots::BotSelfViewWorld& world, const Cod4SelfViewHost& host,
                                           std::uint64_t client, const bots::BotTargetRecord& target) {
    const Cod4ClientSnapshot* s = snapshot_of(host, client);
    const nav::LevelNavSource* source = world.nav.cod4_nav_source.get();
    // Both pointers are dereferenced from here on, so this return must stay ahead of the filling
    // steps.
    if (s == nullptr || source == nullptr) return bots::no_bot_self_view();
    // The game list may be shorter than the snapshot list; a client past its end gets the default
    // state.
    const bots::BotGameState game = client < host.game.size() ? host.game[client] : bots::BotGameState{};
    const nav::NavGraph* graph = world.nav.nav_graph.get();

    bots::BotSelfView view;
    view.target = target;
    view.pending_order = world.order_for(client);
    view.delta_angles_deg = s->delta_angles_deg;
    view.projectile_point = seen_projectile(host, *s, client, source->collision.get());
    fill_weapons(view, host, *s);
    // Must precede the ladder-foot and stranded lookups, which read the view's origin; no other
    // step here passes the body facts to the view.
    bots::fill_body_fields(view, s->body, game);
    for (std::size_t i = 0; i < 3; ++i) view.delta_angles[i] = game::cod4::yaw_to_usercmd_angle(s->delta_angles_deg[i]);
    view.on_ladder = (s->pm_flags & PM_FLAG_LADDER) != 0;
    view.ladder_foot = bots::bot_ladder_foot(graph, view.origin, view.on_ladder);
    // The target's eye stays unset when the tag is 0 or the target's client has no snapshot.
    if (target.tag != 0) {
        if (const Cod4ClientSnapshot* t = snapshot_of(host, target.client)) {
            const math::Vec3& o = t->body.origin;
            view.target_eye = math::Vec3{o[0], o[1], o[2] + t->body.view_height};
        }
    }
    // Either the game state's lowest flag or a movement type of 7 or more means dead. Movement
    // types 2 to 6 with that flag clear give a bot that is neither dead nor alive and moving.
    view.dead = (game.flags & 1u) != 0 || s->pm_type >= PM_DEAD;
    view.alive_and_moving = (s->pm_type == 0 || s->pm_type == PM_NORMAL_LINKED) && (s->flags & 0x4) != 0 &&
                            (game.flags & 1u) == 0 && !view.dead;
    // In play: a living player in the game, not a spectator.
    view.alive_playing = view.alive_and_moving;
    view.flag_b10 = (s->pm_flags & PM_FLAG_MOVEMENT) != 0;
    view.holding_offhand = s->weapon_state == WEAPON_STATE_OFFHAND;
    view.pm_normal_linked = s->pm_type == PM_NORMAL_LINKED;
    view.stranded = bots::bot_is_stranded(graph, view.origin, source->seed_points);
    view.pm_flag_4 = (s->pm_flags & PM_FLAG_BIT_4) != 0 ? 1 : 0;
    // Without a cvar store the answer is false.
    view.gametype_sd = host.cvars != nullptr && bots::gametype_is_sd(*host.cvars);
    return view;
}

}  // namespace brov::bots::cod4
