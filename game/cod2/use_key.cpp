/*
 * Runs the use key of CoD2 players, from the search for something usable to the use itself. Once
 * for each update, cod2_update_use_hint searches around the player, sorts by key, picks the first
 * candidate he qualifies for and stores hint, kind and target in his client record.
 * cod2_use_button reads that stored pick when the key goes down, so a press acts on the latest
 * update and does no search of its own. It keeps the pick as a pending use until the hold time is
 * over and then calls cod2_use_target, which picks up the item or queues the trigger notify and
 * mounts a turret.
 */
#include "game/cod2/use_key.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/log.h"
#include "base/text.h"
#include "game/cod2/commands.h"
#include "game/cod2/stable_sort_room.h"
#include "game/cod2/turret.h"
#include "game/cod2/view_axis.h"
#include "game/cod2/weapon_files.h"
#include "game/host/client_fields.h"
#include "game/host/game_host.h"
#include "game/movement/lean.h"
#include "game/movement/mantle_table.h"
#include "game/pickup_item.h"
#include "game/script/context.h"
#include "gsc/vm/throwaway_ctx.h"
#include "math/math.h"
#include "math/x87.h"

namespace brov::game::cod2 {

namespace {

constexpr std::string_view USE_TARGET = "brov_server::game::cod2_use";
// Either button starts a use and either keeps the hold going, but giving up on release and
// PMF_USE_BLOCKED depend on BUTTON_USE alone.
constexpr std::uint32_t USE_BUTTONS = BUTTON_USE | BUTTON_USE_ALT;

// Both ends count: 17 and 22 are busy, 16 and 23 are not. In these states the player gets no hint
// and his use buttons are not acted on.
bool weapon_busy(std::int32_t weaponstate) { return weaponstate >= 17 && weaponstate <= 22; }

// Shifting a 64-bit value by 64 or more is undefined in C++, so the range test must come first;
// such an index counts as not owned.
bool owns_bit(std::uint64_t set, std::uint32_t w) { return w < 64 && ((set >> w) & 1u) != 0; }

// A use trigger's record, none for any other entity.
const trigger::TriggerRecord* use_trigger(const level::LevelState& state, entity::EntityHandle h) {
    const auto it = state.triggers.find(h.packed());
    if (it == state.triggers.end() || it->second.kind != trigger::TriggerKind::Use) return nullptr;
    return &it->second;
}

}  // namespace

// Without a store, the cvar or a value in it, the hold time is 0 and a use happens in the same
// command as the press. The number is narrowed to float before its fraction is cut off.
std::int32_t use_hold_time(const CvarStore* cvars) {
    const Cvar* cvar = cvars ? cvar_find(*cvars, "g_useholdtime") : nullptr;
    if (cvar == nullptr || cvar->value.empty()) return 0;
    return truncate_f32_saturated(static_cast<float>(parse_float_lenient(cvar->value)));
}

std::vector<UseCandidate> cod2_use_candidates(const Cod2GameView& game, std::uint64_t client) {
    std::vector<UseCandidate> out;
    cod2_use_candidates_into(game, client, out);
    return out;
}

void cod2_use_candidates_into(const Cod2GameView& game, std::uint64_t client,
                              std::vector<UseCandidate>& out) {
    // Cleared before the client is looked up, so an unknown client gets an empty list and not the
    // candidates of the player handled before.
    out.clear();
    const Cod2ClientRecord* rec = game.record(client);
    if (rec == nullptr) return;
    level::LevelState& state = game.state();
    const brov::cod2::Cod2PlayerState& ps = rec->ps;
    math::Vec3 eye = {ps.origin[0], ps.origin[1], ps.origin[2] + ps.viewHeightCurrent};
    // With a live entity, x and y come from the entity's origin, while the height stays that of
    // the player state plus its current view height.
    if (const auto h = host::live_client_handle(state, static_cast<std::uint32_t>(client))) {
        const math::Vec3 at = script::read_entity_origin(game.level.vm, state, *h);
        eye[0] = at[0];
        eye[1] = at[1];
    }
    // The lean moves the eye sideways to the yaw and must be applied before the search, which
    // measures from this point.
    eye = movement::apply_lean_offset(eye, math::deg_to_rad_x87(ps.viewangles[1]), ps.leanf, 1);
    const ViewSinesDouble pitch = view_sines_double(ps.viewangles[0]);
    const ViewSinesDouble yaw = view_sines_double(ps.viewangles[1]);
    // A positive pitch looks down, hence the minus: pitch 90 gives z -1, and pitch 0 with yaw 90
    // gives (0, 1, 0) up to rounding. Each product is narrowed to float once, at the end.
    const math::Vec3 forward = {static_cast<float>(yaw.cos * pitch.cos),
                                static_cast<float>(yaw.sin * pitch.cos), static_cast<float>(-pitch.sin)};
    const math::Vec3 mins = {ps.origin[0] + ps.mins[0], ps.origin[1] + ps.mins[1], ps.origin[2] + ps.mins[2]};
    const math::Vec3 maxs = {ps.origin[0] + ps.maxs[0], ps.origin[1] + ps.maxs[1], ps.origin[2] + ps.maxs[2]};
    // Plain function pointers cannot capture, so the level state travels through `context`. It is
    // needed only during the call below.
    UseCandidateLookups lookups;
    lookups.context = &state;
    lookups.use_record = [](const void* context, entity::EntityHandle h) -> std::optional<EntityUseRecord> {
        const trigger::TriggerRecord* t = use_trigger(*static_cast<const level::LevelState*>(context), h);
        if (t == nullptr) return std::nullopt;
        EntityUseRecord r;
        // Must stay clear of 2 and 3, which the pick reads as item and turret. It also tells a
        // claim by client 0 from no claim, since `second` is 0 in both cases.
        r.kind = t->claimed_by ? 1 : 0;
        r.second = t->claimed_by.value_or(0);
        r.value = t->cursor_hint;
        r.extra = t->team;
        r.offered = true;
        return r;
    };
    lookups.turret_use_offset = [](const void* context, entity::EntityHandle h) -> std::optional<math::Vec3> {
        if (static_cast<const level::LevelState*>(context)->linking.turrets.count(h) == 0) return std::nullopt;
        // A zero offset puts the use point at the turret's origin. Returning none instead would
        // say that the entity has no turret offset at all.
        return math::Vec3{};
    };
    use_candidates_cod2_into(game.level, static_cast<std::uint32_t>(client), eye, mins, maxs, forward,
                             lookups, out);
    // The search gives each a ranking key, smaller first; the pick takes the
    // first that qualifies in that order. The merge room is kept on the
    // thread, as this runs for every player every frame.
    thread_local std::vector<UseCandidate> room;
    // The room grows to the largest list met on this thread and is not shrunk, so later frames
    // seldom allocate.
    if (room.size() < stable_sort_room_size(out.size())) room.resize(stable_sort_room_size(out.size()));
    // Candidates with equal keys keep the order in which the area query found them, so a tie is
    // settled the same way for the same list.
    stable_sort_in_room(std::span<UseCandidate>(out), std::span<UseCandidate>(room),
                        [](const UseCandidate& a, const UseCandidate& b) { return a.key < b.key; });
}

// Expects the candidates sorted by key. Each `continue` passes the turn to the next one, so a near
// thing the player may not use does not hide a farther one he may. With nothing left the pick is
// empty.
UsePick cod2_pick_use_candidate(const Cod2GameView& game, std::span<const UseCandidate> candidates,
                                const UseViewer& viewer) {
    const level::LevelState& state = game.state();
    // What makes every turret unusable to this player, and a turret's own
    // record, are looked at before the usable test reads the turret's and
    // the player's places: they give that test's answer when they refuse.
    const Cod2ClientRecord* me = game.record(viewer.client);
    const bool turrets_refused =
        me == nullptr || me->weapons.grenadeTimeLeft != 0 || me->ps.groundEntityNum == world::ENTITY_NUM_NONE;
    for (const UseCandidate& c : candidates) {
        if (c.kind == UseCandidateKind::Turret) {
            if (turrets_refused) continue;
            const auto record = state.linking.turrets.find(c.entity);
            if (record == state.linking.turrets.end() || record->second.in_use != game::TurretUse::Free) continue;
            if (!cod2_turret_usable(game, viewer.client, c.entity)) continue;
            const std::optional<Cod2TurretWeaponInfo> info = cod2_turret_weapon_info(game, c.entity);
            if (!info) continue;
            // Turrets and items share one hint numbering, the weapon index plus 4: weapon 1 gives
            // hint 5. Triggers bring their own hint number.
            return UsePick{info->weapon_index + 4, info->use_hint, 1, c.entity};
        }
        if (c.kind == UseCandidateKind::Item) {
            // The search lists unusable items too, only ranked later, so they have to be dropped
            // here.
            if (c.value == 0) continue;
            const std::uint32_t w = c.second;
            // Bit 0x40 of the index chooses the set and the low six bits the place in it: weapon
            // 70 is 0x46 and tests bit 6 of `second_set`.
            const std::uint64_t set = (w & 0x40) != 0 ? viewer.second_set : viewer.owned;
            if (owns_bit(set, w & 0x3f)) continue;
            // Grenades on the ground give no hint and cannot be picked by key. An index past the
            // list counts as no grenade, and the size test keeps the read inside it.
            if (w < viewer.grenade.size() && viewer.grenade[w]) continue;
            return UsePick{static_cast<std::int32_t>(w) + 4, -1, 1, c.entity};
        }
        // All other kinds are judged by the trigger record itself and not by the copy in the
        // candidate; an entity that is no use trigger is passed over.
        const trigger::TriggerRecord* t = use_trigger(state, c.entity);
        if (t == nullptr) continue;
        const bool for_one = t->claimed_by.has_value();
        const bool mine = for_one && *t->claimed_by == viewer.client;
        bool qualifies = false;
        // Team 0 is open to every team, and a claim narrows the trigger to one client. A trigger
        // of team 2 claimed by client 3 is thus usable by client 3 alone, and only while he is on
        // team 2.
        if (t->team == 0) {
            qualifies = !for_one || mine;
        } else if (!for_one) {
            qualifies = t->team == viewer.team;
        } else {
            qualifies = t->team == viewer.team && mine;
        }
        if (!qualifies) continue;
        // This ends the search and does not move on: a trigger the player qualifies for but which
        // has no cursor hint also hides everything ranked after it.
        if (t->cursor_hint == 0) return UsePick{};
        return UsePick{static_cast<std::int32_t>(t->cursor_hint), t->hint_string, 1, c.entity};
    }
    return UsePick{};
}

namespace {

void use_hint_grenades_into(const Cod2GameView& game, std::vector<bool>& out) {
    const cod2::Cod2HostState& host_state = cod2_host_state(game.state());
    // Weapon indices start at 1, so three names make a list of four whose entry 0 stays false.
    // Without weapon files no weapon counts as a grenade.
    out.assign(host_state.weapon_names.size() + 1, false);
    if (game.weapon_files == nullptr) return;
    for (std::uint32_t w = 1; w < out.size(); ++w) out[w] = game.weapon_files->traits_by_index(host_state, w).grenade;
}

}  // namespace

void cod2_update_use_hint(const Cod2GameView& game, std::uint64_t client) {
    cod2_update_use_hint(game, client, Cod2FrameTeams{}, nullptr);
}

// `grenades` lets the players of one frame share a single grenade list; with null the list is
// built for this player alone. Whatever the path, the record is written at the end, so a dead or
// busy player loses his old hint and stored pick.
void cod2_update_use_hint(const Cod2GameView& game, std::uint64_t client, const Cod2FrameTeams& teams,
                          UseHintGrenades* grenades) {
    Cod2ClientRecord* rec = game.record(client);
    if (rec == nullptr) return;
    level::LevelState& state = game.state();
    const host::ClientGameState* cgs = state.client_record(static_cast<std::uint32_t>(client));
    // The branch below reads `cgs` without a test of its own and relies on `alive` being false
    // when it is null.
    const bool alive = cgs != nullptr && cgs->health >= 1;
    UsePick pick;
    const brov::cod2::Cod2PlayerState& ps = rec->ps;
    if (alive && !weapon_busy(ps.weaponstate)) {
        if (rec->turret_state == TurretSeat::Off && (ps.pm_flags & movement::PMF_MANTLE) == 0 && ps.pm_type <= PM_UFO) {
            gsc::vm::ThrowawayCtx scratch(game.level.vm);
            // The viewer's grenade list and the candidates are refilled for
            // every player every frame; both keep their room on the thread.
            thread_local UseViewer viewer;
            thread_local std::vector<UseCandidate> candidates;
            viewer.client = client;
            viewer.team = teams.of(state, scratch.ctx, client);
            viewer.owned = cgs->weapons;
            viewer.second_set = cgs->weapons;
            if (grenades == nullptr) {
                use_hint_grenades_into(game, viewer.grenade);
            } else {
                // The first player to need the list builds it and the others copy it. Once `made`
                // is set the list is taken as it stands, so a changed weapon table needs a fresh
                // one.
                if (!grenades->made) use_hint_grenades_into(game, grenades->list);
                grenades->made = true;
                viewer.grenade = grenades->list;
            }
            cod2_use_candidates_into(game, client, candidates);
            pick = cod2_pick_use_candidate(game, candidates, viewer);
        } else if (rec->turret_state != TurretSeat::Off && (ps.eFlags & EF_TURRET) != 0) {
            // A seated player is offered no candidates, only the drop hint of the turret he uses.
            // A negative drop hint leaves the pick's hint as it was.
            for (const auto& [handle, record] : state.linking.turrets) {
                if (record.in_use == game::TurretUse::Free || record.user != client) continue;
                const std::optional<Cod2TurretWeaponInfo> info = cod2_turret_weapon_info(game, handle);
                if (info && info->drop_hint >= 0) {
                    pick.hint = info->weapon_index + 4;
                    pick.hint_string = info->drop_hint;
                }
                break;
            }
            // Kind 0 means there is nothing to start: the hint is shown, but a press leaves the
            // turret through `turret_state` in cod2_use_button.
            pick.kind = 0;
            pick.target = {};
        }
    }
    // The record is looked up again and not carried across the search and the pick; `ps` from
    // above is not used past this point.
    rec = game.record(client);
    if (rec == nullptr) return;
    rec->ps.cursorHint = pick.hint;
    rec->ps.cursorHintString = pick.hint_string;
    rec->use_candidate = pick.kind;
    rec->use_candidate_target = pick.target;
}

// `previous` must be the command just before `command`, since presses and releases are found by
// comparing the two. A nonzero `pending_use` means that a hold is running, counted from
// `use_press_time`.
void cod2_use_button(const Cod2GameView& game, std::uint64_t client, const brov::cod2::Cod2UserCmd& command,
                     const brov::cod2::Cod2UserCmd& previous) {
    const std::int32_t now = game.level_time;
    Cod2ClientRecord* rec = game.record(client);
    if (rec == nullptr) return;
    brov::cod2::Cod2PlayerState& ps = rec->ps;
    const std::int32_t old_flags = ps.pm_flags;
    // The block flag lasts for one command unless a branch below sets it again.
    ps.pm_flags &= ~PMF_USE_BLOCKED;
    if (weapon_busy(ps.weaponstate)) return;
    if ((command.buttons & BUTTON_USE) == 0 && rec->pending_use != 0 && (previous.buttons & BUTTON_USE) != 0) {
        // Released before the hold time: the use is given up.
        rec->pending_use = 0;
        ps.pm_flags |= PMF_USE_BLOCKED;
        return;
    }
    // Only buttons that went down with this command: one already held in `previous` does not count
    // as a new press.
    const std::uint32_t pressed = command.buttons & ~previous.buttons;
    if ((pressed & USE_BUTTONS) != 0) {
        rec->pending_use = 0;
        // For a seated player the press only gets him off the turret and starts no use: through
        // Leaving when EF_TURRET is set, else straight to Off.
        if (rec->turret_state != TurretSeat::Off) {
            rec->turret_state = (ps.eFlags & EF_TURRET) != 0 ? TurretSeat::Leaving : TurretSeat::Off;
            return;
        }
        if ((old_flags & movement::PMF_MANTLE) != 0) return;
        // The offer is copied at the moment of the press, so the hold ends on that target even if
        // the player looks elsewhere and the hint changes meanwhile.
        rec->pending_use = rec->use_candidate;
        rec->pending_use_target = rec->use_candidate_target;
        rec->use_press_time = now;
        if (rec->pending_use == 0) {
            if ((pressed & BUTTON_USE) != 0) ps.pm_flags |= PMF_USE_BLOCKED;
            return;
        }
    } else if (rec->pending_use == 0) {
        return;
    }
    if ((command.buttons & USE_BUTTONS) == 0) return;
    // Read only for a use held down, not on every usercmd.
    const std::int32_t hold = use_hold_time(game.state().server.cvars);
    // Widened to 64 bits so that the difference cannot overflow. With a hold of 250 and a press at
    // 1000, time 1249 still waits and 1250 uses.
    if (std::int64_t{now} - rec->use_press_time < hold) return;
    // Cleared before the use, so a key kept down does not use the target again; that takes a new
    // press.
    rec->pending_use = 0;
    cod2_use_target(game, client, rec->pending_use_target);
}

void cod2_use_target(const Cod2GameView& game, std::uint64_t client, entity::EntityHandle target) {
    level::LevelState& state = game.state();
    const std::optional<entity::EntityHandle> player = host::live_client_handle(state, static_cast<std::uint32_t>(client));
    if (!player) return;
    // The target was chosen at the press and may have gone during the hold, so the entity can be
    // null here.
    const entity::GameEntity* e = state.table().get(target.number, target.generation);
    if (e != nullptr && e->kind_state) {
        gsc::vm::ScriptCtx ctx(game.level.vm.atoms(), game.level.vm.heap(), state.script.deferred_notifies, state.script.deferred_calls,
                               game.level.vm.level(), game.level.vm.game());
        pickup_item(state, ctx, target, static_cast<std::uint32_t>(client), false);
        // An item ends here: it is picked up and gets no "trigger" notify.
        return;
    }
    const bool turret = state.linking.turrets.count(target) != 0;
    // Asked again because the turret may have become unusable since the pick. It comes before the
    // notify, so a refused turret does not trigger scripts.
    if (turret && !cod2_turret_usable(game, client, target)) return;
    if (!state.table().alive(target.number, target.generation)) return;
    // The notify is only queued here, with the player's entity as its argument.
    state.script.pending_notifies.push_back(host::PendingNotify{"trigger", target, {gsc::Value::entity(player->ent_id())}});
    log::debug(USE_TARGET, "client {} uses entity {}", client, target.number);
    if (turret) cod2_mount_turret(game, client, target);
}

}  // namespace brov::game::cod2
