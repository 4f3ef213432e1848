/*
 * Runs one user command through a fixed chain of steps over the client record, its host entry and
 * its client game state. Time and buttons are settled first, and a stale command or a following
 * spectator ends there. Otherwise weapon values are copied in, the move runs, and they are copied
 * back. Comparing the event sequence before and after the move yields the new events, which drive
 * recoil, notifies and attacks. Service calls may empty the slot, so it is tested again between
 * steps.
 */
#include "game/cod2/think.h"

#include <algorithm>
#include <limits>

#include "base/internal_error.h"
#include "game/anim/player_anim.h"
#include "game/anim/player_anim_lookup.h"
#include "game/cod2/end_frame.h"
#include "game/cod2/weapon_records.h"
#include "game/host/game_host.h"
#include "game/level/level_records.h"
#include "platform/tick_trace.h"

namespace brov::game::cod2 {

namespace {

constexpr std::uint32_t BUTTONS_USE = 0x08 | 0x20;
constexpr std::uint32_t DEATH_PLAY_FLAGS = 0x10001;

std::int64_t clamp64(std::int64_t v, std::int64_t lo, std::int64_t hi) { return std::clamp(v, lo, hi); }

// Times are added and subtracted in 64 bits and narrowed here, so a level time near the 32-bit
// limits saturates instead of overflowing.
std::int32_t clamp_to_i32(std::int64_t v) {
    return static_cast<std::int32_t>(
        clamp64(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// A slot past the end counts as empty, so this test must come before any use of
// `*world.records[c]`.
bool slot_holds_client(const Cod2ThinkWorld& world, std::size_t c) {
    return c < world.records.size() && world.records[c].has_value();
}

// The top of a player's box: lower while prone or ducked.
float box_top(const Cod2PlayerState& ps) {
    // The first flag wins: with both bits set the top is 30, not 50.
    if ((ps.pm_flags & 0x1) != 0) return 30.0f;
    if ((ps.pm_flags & 0x2) != 0) return 50.0f;
    return ps.maxs[2];
}

void load_weapon_copies(Cod2WeaponState& ws, const host::ClientGameState* client, const cod2::Cod2ClientEntry& entry) {
    const std::uint64_t owned = client ? client->weapons : 0;
    // Low word first: owned weapon bit 33 becomes bit 1 of the second word. Without a game state
    // no weapon is owned.
    ws.weapons = {static_cast<std::uint32_t>(owned), static_cast<std::uint32_t>(owned >> 32), 0, 0};
    ws.weaponrechamber = {};
    ws.weapon = client ? static_cast<std::int32_t>(client->weapon) : 0;
    // The game state holds the first slots of each list; the move's slots
    // past them keep what they held. Copied as blocks: the two records may
    // alias for all the compiler knows, which keeps a loop to one word a turn.
    if (client) {
        static_assert(std::tuple_size_v<decltype(client->ammo)> <= std::tuple_size_v<decltype(ws.ammo)>);
        static_assert(std::tuple_size_v<decltype(client->ammo_in_clip)> <= std::tuple_size_v<decltype(ws.ammoClip)>);
        std::copy(client->ammo.begin(), client->ammo.end(), ws.ammo.begin());
        std::copy(client->ammo_in_clip.begin(), client->ammo_in_clip.end(), ws.ammoClip.begin());
    }
    ws.offhandWeapon = static_cast<std::int32_t>(entry.offhand);
}

// The move's record and the game state's are two objects, never parts of
// one: told so, the compiler clamps several words a turn.
template <std::size_t N>
void store_saturated_words(const std::int32_t* __restrict from, std::int32_t* __restrict to) {
    for (std::size_t i = 0; i < N; ++i) to[i] = saturate_ammo16(from[i]);
}

// N comes from the destination, so just the first N words of the longer working list are written
// back.
template <std::size_t N, std::size_t M>
void store_saturated(const std::array<std::int32_t, M>& from, std::array<std::int32_t, N>& to) {
    static_assert(N <= M);
    store_saturated_words<N>(from.data(), to.data());
}

void store_weapon_copies(const Cod2WeaponState& ws, host::ClientGameState* client, cod2::Cod2ClientEntry& entry) {
    // The offhand weapon lives in the host entry, so it is kept even when there is no client game
    // state.
    entry.offhand = static_cast<std::uint32_t>(ws.offhandWeapon);
    if (client == nullptr) return;
    client->weapon = static_cast<std::uint32_t>(ws.weapon);
    // The move only takes weapons away.
    const std::uint64_t moved = static_cast<std::uint64_t>(ws.weapons[0]) | static_cast<std::uint64_t>(ws.weapons[1]) << 32;
    // Owned bits 0110 and moved bits 0011 leave 0010: a bit the game state lacks is not added.
    client->weapons &= moved;
    store_saturated(ws.ammo, client->ammo);
    store_saturated(ws.ammoClip, client->ammo_in_clip);
}

bool is_fire_event(std::int32_t event) {
    return event == EV_FIRE_WEAPON || event == EV_FIRE_WEAPONB || event == EV_FIRE_WEAPON_LASTSHOT ||
           event == EV_FIRE_WEAPON_MG42;
}

// Indexed by an event's distance from EV_BINOCULAR_ENTER, so the order here must follow the event
// numbers.
constexpr std::array<std::string_view, 5> BINOCULAR_NOTIFIES = {
    "binocular_enter", "binocular_exit", "binocular_fire", "binocular_release", "binocular_drop",
};

}  // namespace

Cod2MoveBoxes cod2_move_boxes_into(const Cod2ThinkWorld& world, const cod2::Cod2HostState& state,
                                   std::vector<world::EntityBox>& storage) {
    // Every move of every client makes the list, so it is written through
    // a pointer into room made once, not pushed box by box: a push stores
    // the list's end again for each box, the records being free to alias
    // it. The storage keeps the length of the longest list, so no later
    // list fills fresh room first.
    const std::size_t blocks = state.mantle_blocks.size();
    // The upper bound, with a player in every slot, so the writes through `out` below need no
    // check of their own.
    const std::size_t most = world.records.size() + blocks;
    if (storage.size() < most) storage.resize(most);
    world::EntityBox* out = storage.data();
    const std::optional<Cod2ClientRecord>* const records = world.records.data();
    const std::size_t slots = world.records.size();
    std::size_t players = 0;
    for (std::size_t slot = 0; slot < slots; ++slot) {
        const std::optional<Cod2ClientRecord>& rec = records[slot];
        // Skipped slots leave no gap: `players` counts boxes written, while `entity_num` keeps the
        // real slot.
        if (!rec || rec->contents == 0) continue;
        const Cod2PlayerState& ps = rec->ps;
        world::EntityBox& box = out[players++];
        box.entity_num = static_cast<std::uint32_t>(slot);
        box.owner = world::ENTITY_NUM_NONE;
        box.absmin = {ps.origin[0] + ps.mins[0], ps.origin[1] + ps.mins[1], ps.origin[2] + ps.mins[2]};
        box.absmax = {ps.origin[0] + ps.maxs[0], ps.origin[1] + ps.maxs[1], ps.origin[2] + box_top(ps)};
        box.contents = rec->contents;
    }
    const MantleBlock* const block = state.mantle_blocks.data();
    for (std::size_t i = 0; i < blocks; ++i) {
        const MantleObstacle& o = block[i].obstacle;
        out[players + i] =
            world::EntityBox{o.entity_number, o.client, o.first_corner, o.second_corner, o.flags};
    }
    // Cut to the boxes written now, since entries behind them may be left from a longer list. With
    // 64 slots, 3 solid players and 2 blocks, the storage has at least 66 entries and the views
    // have 3 and 2. Resizing the storage would invalidate both views.
    const std::span<const world::EntityBox> all(storage.data(), players + blocks);
    return {all.first(players), all.subspan(players)};
}

void advance_command_time_cod2(Cod2ClientRecord& record, const Cod2UserCmd& cmd) {
    record.ps.commandTime = std::max(record.ps.commandTime, cmd.server_time);
    // Replaced even when the command is older and the time above stays as it was.
    record.last_cmd = cmd;
}

std::int32_t cod2_command_time_mark(std::int32_t mark, std::int32_t server_time, std::int32_t level_time) {
    const std::int64_t behind = static_cast<std::int64_t>(level_time) - server_time;
    // At level time 5000, a stamp of 4900 gives 4900, and one of 3500 gives the bound 4000.
    const std::int32_t m = behind <= 1000 ? server_time : clamp_to_i32(static_cast<std::int64_t>(level_time) - 1000);
    // A stamp at or ahead of the level time skips the maximum below, so it can also lower the
    // mark: at level 5000, stamp 5100 replaces a mark of 6000.
    if (m >= level_time) return m;
    return std::max(mark, m);
}

std::int32_t cod2_clamp_command_time(std::int32_t server_time, std::int32_t level_time) {
    // At level time 5000, a stamp of 3500 becomes 4000 and one of 5300 becomes 5200.
    return clamp_to_i32(clamp64(server_time, static_cast<std::int64_t>(level_time) - 1000,
                                static_cast<std::int64_t>(level_time) + 200));
}

std::size_t collect_new_events_into(const Cod2PlayerState& ps, std::int32_t before,
                                    std::span<Cod2ThinkEvent, MAX_THINK_EVENTS> out) {
    std::size_t n = 0;
    const std::int64_t s = ps.eventSequence;
    // The ring holds four events, so older ones are already overwritten. From sequence 7 to 13, k
    // runs from 9 to 12 and reads places 1, 2, 3 and 0. If the sequence did not grow, nothing is
    // collected.
    for (std::int64_t k = std::max<std::int64_t>(before, s - 4); k < s; ++k) {
        // Going through unsigned keeps the place in 0..3 for a negative k too: -1 gives 3.
        const std::size_t i = static_cast<std::size_t>(static_cast<std::uint64_t>(k) % 4);
        out[n++] = {ps.events[i], ps.eventParms[i]};
    }
    return n;
}

std::vector<Cod2ThinkEvent> collect_new_events(const Cod2PlayerState& ps, std::int32_t before) {
    std::array<Cod2ThinkEvent, MAX_THINK_EVENTS> events{};
    const std::size_t n = collect_new_events_into(ps, before, events);
    return {events.begin(), events.begin() + static_cast<std::ptrdiff_t>(n)};
}

std::int32_t saturate_ammo16(std::int32_t count) { return std::clamp(count, -32768, 32767); }

std::size_t cod2_death_anim_variants_into(const Cod2PlayerState& ps, Cod2AnimContext* anim_ctx,
                                          std::int32_t anim_weapon, std::int32_t anim_weapon_class,
                                          std::span<cod2::Cod2DeathAnim, MAX_DEATH_VARIANTS> out) {
    std::size_t count = 0;
    if (anim_ctx == nullptr || anim_ctx->script == nullptr) return count;
    const anim::ScriptEntry* death = anim::find_anim_by_name(anim_ctx->script->parsed, "death");
    if (death == nullptr) return count;
    // Set before the script search, and left set in the caller's context on return.
    anim_ctx->anim_weapon = anim_weapon;
    anim_ctx->anim_weapon_class = anim_weapon_class;
    // One turn is allowed at first, just to find the item; its longer command list then sets the
    // real count. Three legs and two torso commands give three turns, and more than eight stop at
    // eight.
    std::size_t n = 1;
    for (std::size_t l = 0; l < std::min(n, MAX_DEATH_VARIANTS); ++l) {
        // A fresh copy each turn, so that playing a variant changes neither the live player state
        // nor the next variant.
        Cod2PlayerState scratch = ps;
        const anim::ScriptClause* item = anim_ctx->find_anim_script_item(scratch, 0, death->clauses);
        if (item == nullptr) break;
        n = std::max(item->legs.size(), item->torso.size());
        // Leaves before `n - 1` could wrap around.
        if (n == 0) break;
        const std::int32_t duration = anim_ctx->play_anim_script_item(
            scratch, *item, static_cast<std::int32_t>(std::min(l, n - 1)), DEATH_PLAY_FLAGS);
        // Bit 0x200 is taken out of the stored number: 0x245 is kept as 0x45.
        out[count++] = {scratch.legsAnim & ~0x200, duration};
    }
    return count;
}

std::vector<cod2::Cod2DeathAnim> cod2_death_anim_variants(const Cod2PlayerState& ps,
                                                          Cod2AnimContext* anim_ctx, std::int32_t anim_weapon,
                                                          std::int32_t anim_weapon_class) {
    std::array<cod2::Cod2DeathAnim, MAX_DEATH_VARIANTS> variants{};
    const std::size_t n =
        cod2_death_anim_variants_into(ps, anim_ctx, anim_weapon, anim_weapon_class, variants);
    return {variants.begin(), variants.begin() + static_cast<std::ptrdiff_t>(n)};
}

void cod2_client_think(const Cod2ThinkWorld& world, Cod2ThinkServices& services, std::size_t c,
                       const Cod2UserCmd& cmd) {
    host::GameHost& host = world.host;
    const std::int32_t L = world.level_time;
    platform::tick_trace("ClientThink slot {} cmd {}", c, cmd.server_time);
    const auto number = static_cast<std::uint32_t>(c);

    if (slot_holds_client(world, c)) {
        cod2::Cod2ClientEntry& entry = brov::at(cod2_host_state(host).client_entries, c);
        // Uses the stamp as sent, before the clamp, and also runs for a command that the stale
        // check below turns away.
        entry.command_time_mark = cod2_command_time_mark(entry.command_time_mark, cmd.server_time, L);
    }
    Cod2UserCmd working = cmd;
    working.server_time = cod2_clamp_command_time(cmd.server_time, L);

    if (slot_holds_client(world, c)) {
        Cod2ClientRecord& rec = *world.records[c];
        // A command no newer than the player's time is remembered but not run. A record whose
        // clientNum is not this slot goes on regardless of time.
        if (working.server_time <= rec.ps.commandTime && rec.ps.clientNum == static_cast<std::int32_t>(c)) {
            rec.last_cmd = working;
            return;
        }
        const std::uint32_t buttons = working.buttons;
        // Adds the bits that were up until now: held 0x1 and buttons 0x9 latch 0x8. It has to run
        // before `held_buttons` is overwritten.
        rec.latched_buttons |= buttons & ~rec.held_buttons;
        rec.held_buttons = buttons;
        if (host::ClientGameState* client = host.client_record(number)) {
            // With the latched bits included, a press already released again still shows in the
            // game state's buttons.
            const std::uint32_t b = rec.latched_buttons | rec.held_buttons;
            std::uint8_t script = (b & BUTTON_ATTACK) != 0 ? 0x01 : 0;
            if ((b & BUTTONS_USE) != 0) script |= 0x40;
            client->buttons = script;
        }
        // `last_cmd` still holds the previous command here, which gives the spectator step its old
        // buttons.
        if (rec.ps.pm_type == PM_SPECTATOR &&
            !services.spectator_think_cod2(c, working.buttons, rec.last_cmd.buttons)) {
            rec.last_cmd = working;
            // Moves the time on although no move ran, so the same command would count as stale if
            // it came again.
            rec.ps.commandTime = working.server_time;
            return;
        }
    }

    cod2_sync_weapon_records(host, world.weapons);
    // The spectator step may have emptied the slot, and a slot empty from the start ends here as
    // well.
    if (!slot_holds_client(world, c)) return;
    cod2::Cod2HostState& state = cod2_host_state(host);
    const Cod2MoveBoxes boxes = cod2_move_boxes_into(world, state, state.move_boxes);

    Cod2ClientRecord& rec = *world.records[c];
    cod2::Cod2ClientEntry& entry = brov::at(state.client_entries, c);
    Cod2PlayerState& ps = rec.ps;
    load_weapon_copies(rec.weapons, host.client_record(number), entry);
    // This and the next two values are taken before the move, which changes the player state and
    // replaces the last command.
    const std::int32_t sequence_before = ps.eventSequence;
    const std::int32_t flags_before = ps.pm_flags;
    const Cod2UserCmd old_cmd = rec.last_cmd;
    // Between 0 and 200: from command time 4000 to 4950, just 200 ms of view motion are applied.
    const std::int32_t msec = static_cast<std::int32_t>(
        clamp64(static_cast<std::int64_t>(working.server_time) - ps.commandTime, 0, 200));
    rec.weapon_angles = services.update_view_motion(rec, L, msec);
    services.pmove_cod2(c, rec, working, boxes);
    std::optional<Cod2MantleStart> mantle;
    // Only the change from clear to set counts, so a mantle already under way does not start
    // again.
    if ((flags_before & 0x4) == 0 && (ps.pm_flags & 0x4) != 0) mantle = services.mantle_anim_offset_cod2(ps);
    // Written back before recoil and attacks, so those steps find the ammo as the move left it.
    store_weapon_copies(rec.weapons, host.client_record(number), entry);
    std::array<Cod2ThinkEvent, MAX_THINK_EVENTS> event_room{};
    const std::span<const Cod2ThinkEvent> events(event_room.data(),
                                                 collect_new_events_into(ps, sequence_before, event_room));
    // One kick for each fire event, so two shots in one move kick twice.
    for (const Cod2ThinkEvent& e : events)
        if (is_fire_event(e.event)) services.add_recoil_kick(c, rec);
    if (mantle) services.update_mantle_block(L, *mantle, c, ps);

    // The record again: a step above may have emptied the slot.
    if (!slot_holds_client(world, c)) return;
    entry.view_angles = ps.viewangles;
    entry.hit_test = hit_test_record(ps);
    if (host::ClientGameState* client = host.client_record(number)) {
        client->pm_type = static_cast<std::uint8_t>(ps.pm_type);
        client->on_ground = ps.groundEntityNum != world::ENTITY_NUM_NONE;
        client->lookat_eye = {ps.origin[0], ps.origin[1], ps.origin[2] + ps.viewHeightCurrent};
        client->lookat_view_angles = {ps.viewangles[0], ps.viewangles[1], 0.0f};
    }
    services.set_entity_origin_angles(c, ps.origin, {0.0f, ps.viewangles[1], 0.0f});

    const Cod2WeaponRecord* weapon = world.weapons.record(rec.weapons.weapon);
    std::array<cod2::Cod2DeathAnim, MAX_DEATH_VARIANTS> variants{};
    // Without a weapon record, type and class are passed as 0 and the search still runs.
    const std::size_t variant_count = cod2_death_anim_variants_into(
        ps, services.death_anim_context(rec), weapon ? weapon->playerAnimType : 0,
        weapon ? weapon->weaponClass : 0, variants);
    // The whole array is stored; entries from the count on are zeroed and must not be read as
    // variants.
    entry.death_anims = variants;
    entry.death_anim_count = static_cast<std::uint32_t>(variant_count);

    services.build_client_entity_state(c, rec);
    for (const Cod2ThinkEvent& e : events) {
        // The range test keeps other events away from the table index.
        if (e.event >= EV_BINOCULAR_ENTER && e.event <= EV_BINOCULAR_DROP)
            services.notify_client_event(c, BINOCULAR_NOTIFIES[static_cast<std::size_t>(e.event - EV_BINOCULAR_ENTER)]);
    }
    services.attack_entry(c, rec, events);
    // The attack step may have emptied the slot, so the record is tested and then read afresh for
    // its current `pm_type`.
    if (!slot_holds_client(world, c)) return;
    if (world.records[c]->ps.pm_type < PM_SPECTATOR) services.run_entity_touch(c, L);
    // Gets the clamped command together with the one before the move, so the two sets of buttons
    // can be compared.
    services.use_key(c, working, old_cmd);
}

}  // namespace brov::game::cod2
