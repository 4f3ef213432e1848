/*
 * Turns the running game into what each client receives for a frame. The first client served in a
 * frame triggers the shared build: client entries, then entity states merged from several sources
 * in a fixed order, then the visibility list, then a copy for the archive. Later clients of that
 * frame reuse the result through the `built` flag. Each client then gets a view, current or
 * archived, whose restricted entities are tested against its viewer number, and only the numbers
 * to hide are passed on with the shared states. The visibility list and the archive live in the
 * host, so both must be written before a view is taken.
 */
#include "hosts/cod4/snapshots.h"

#include <algorithm>

#include "base/internal_error.h"
#include "base/text.h"
#include "engine/connect.h"
#include "game/cod1/attachments.h"
#include "game/cod4/entity_state.h"
#include "game/cod4/host_state.h"
#include "game/cod4/pmove_wire.h"
#include "game/cod4/snapshot_states.h"
#include "game/cod4/turret.h"
#include "game/cod4/vehicle.h"
#include "game/entity_states/entity_state_pass.h"
#include "game/host/client_fields.h"
#include "game/host/level_state.h"
#include "game/wire/wire_protocol.h"
#include "gsc/vm/throwaway_ctx.h"
#include "hosts/cod4/client_msg.h"
#include "hosts/cod4/client_reliable.h"
#include "hosts/cod4/cycle/level_start.h"
#include "hosts/cod4/host.h"
#include "hosts/cod4/voice.h"
#include "platform/tick_profile.h"
#include "world/entity_numbers.h"

namespace brov::hosts::cod4 {

namespace {

using brov::cod4::ClientStateCod4;
using brov::cod4::EntityMapCod4;
using brov::game::cod4::ps_slot_cod4;

constexpr std::size_t SORT_ABOVE_COD4 = 20;
// Includes the closing zero byte, so a name has 15 usable bytes.
constexpr std::size_t NAME_BYTES_COD4 = 16;
constexpr std::uint32_t ENTITY_NONE_COD4 = world::ENTITY_NUM_NONE;
// The time span the archive covers; divided by the frame length it gives the number of entries
// kept.
constexpr std::int32_t ARCHIVE_MS_COD4 = 10000;
constexpr std::int32_t ATTACHMENT_PROTOCOL_COD4 = 6;
// Indexed by position in the event ring, so these lists must be at least as long as the ring's
// events and parameters.
constexpr std::array<std::string_view, 4> EVENT_NAMES_COD4{"events[0]", "events[1]", "events[2]", "events[3]"};
constexpr std::array<std::string_view, 4> EVENT_PARM_NAMES_COD4{"eventParms[0]", "eventParms[1]", "eventParms[2]",
                                                               "eventParms[3]"};

bool visible_to_cod4(const VisibilityEntryCod4& entry, std::uint32_t viewer) {
    switch (entry.kind) {
        case VisibilityKindCod4::HiddenFromOne:
            return entry.client != viewer;
        case VisibilityKindCod4::ShownOnlyToOne:
            return entry.client == viewer;
        case VisibilityKindCod4::ShownToMask:
            // The range test has to come first: shifting a 64-bit mask by 64 or more is undefined
            // in C++.
            return viewer < 64 && ((entry.mask >> viewer) & 1u) != 0;
    }
    // Reached only by a value outside the enum, which restricts nothing.
    return true;
}

void put_name_cod4(ClientStateCod4& entry, std::string_view name) {
    const std::string latin1 = encode_latin1(name);
    std::array<std::uint8_t, NAME_BYTES_COD4> bytes{};
    // Stops one byte early, so the last byte stays zero even for a name that fills the field.
    for (std::size_t i = 0; i < latin1.size() && i + 1 < NAME_BYTES_COD4; ++i) {
        bytes[i] = static_cast<std::uint8_t>(latin1[i]);
    }
    for (std::size_t word = 0; word < NAME_BYTES_COD4 / 4; ++word) {
        std::uint32_t value = 0;
        // The first character lands in the lowest byte of the word: "ABCD" becomes 0x44434241.
        for (std::size_t b = 0; b < 4; ++b) value |= std::uint32_t{bytes[word * 4 + b]} << (8 * b);
        entry[CLIENT_ENTRY_NAME_WORD_COD4 + word] = value;
    }
}

// What the player entity gives its client entry: the team code of its
// "sessionteam" (3 without a live entity), its model index and its
// attachments' model and tag indexes.
void player_entry_words_cod4(brov::game::level::LevelState& level, gsc::vm::ScriptCtx& ctx, std::size_t slot,
                             ClientStateCod4& entry) {
    const auto number = static_cast<std::uint32_t>(slot);
    entry[CLIENT_ENTRY_TEAM_WORD_COD4] = brov::game::host::read_client_session_team(level, ctx, number);
    if (const std::optional<brov::game::entity::EntityHandle> client = brov::game::host::live_client_handle(level, number)) {
        // The word keeps the 0 of the bare entry when the entity is not live, and also becomes 0
        // when no model index is found.
        entry[CLIENT_ENTRY_MODEL_WORD_COD4] = brov::game::entity_states::model_index_of(level, ctx, *client).value_or(0);
    }
    // The attachment code registers models under any protocol but CoD1's 1.
    const std::vector<brov::game::entity::Attachment> attachments =
        brov::game::cod1::attachment_config_indices(level, ctx, number, ATTACHMENT_PROTOCOL_COD4);
    // Attachments past the sixth are dropped, since the words after them belong to other fields.
    for (std::size_t i = 0; i < attachments.size() && i < CLIENT_ENTRY_ATTACHMENTS_COD4; ++i) {
        entry[CLIENT_ENTRY_ATTACHED_MODEL_WORD_COD4 + i] = attachments[i].model;
        entry[CLIENT_ENTRY_ATTACHED_TAG_WORD_COD4 + i] = attachments[i].tag;
    }
}

// The frame-wide part: the client entries, the game's queued commands and,
// with a level, the captured states archived for the archived views.
void build_world_cod4(Cod4Host& host, SnapshotWorldCod4& world) {
    platform::ProfileScope span("messages/snapshot world");
    // Set with or without a level, so the other clients of a frame without one do not repeat the
    // build either.
    world.built = true;
    // Null exactly when no level runs. A non-null `record` below therefore implies both a running
    // level and an engaged `scratch`, which is what lets them be dereferenced unchecked.
    const brov::game::cod4::HostState* state =
        host.running_level ? &brov::game::cod4::cod4_host_state(*host.running_level->state) : nullptr;
    std::optional<gsc::vm::ThrowawayCtx> scratch;
    if (host.running_level) scratch.emplace(host.running_level->vm);
    for (std::size_t slot = 0; slot < host.engine.clients.size(); ++slot) {
        const engine::ClientConn& conn = host.engine.clients[slot];
        // Skipped slots leave no gap, so an index into `world.clients` is not a slot number; the
        // slot is in word 0 of the entry. With clients 1 and 2 active, index 1 holds slot 2.
        if (!conn.in_use || conn.state == engine::ConnState::Connecting) continue;
        // A slot beyond the game's records is handled like one without a level and keeps its bare
        // entry, named from the userinfo.
        const brov::game::cod4::ClientRecordCod4* record =
            state && slot < state->client_records.size() ? &state->client_records[slot] : nullptr;
        ClientStateCod4 entry =
            bare_client_entry_cod4(slot, record ? std::string_view(record->name) : engine::userinfo_name(conn.userinfo));
        if (record) {
            player_entry_words_cod4(*host.running_level->state, scratch->ctx, slot, entry);
            entry[CLIENT_ENTRY_RANK_WORD_COD4] = record->rank;
            entry[CLIENT_ENTRY_PRESTIGE_WORD_COD4] = record->prestige;
            // A record without a player state leaves the perks word at 0.
            if (record->player) entry[CLIENT_ENTRY_PERKS_WORD_COD4] = client_perks_word_cod4(record->player->ps);
            entry[CLIENT_ENTRY_NONE_WORD_COD4] = ENTITY_NONE_COD4;
        }
        world.clients.push_back(entry);
    }
    // Comes before the return below, so it also runs without a level, and before the first message
    // of this frame is sent.
    host.flush_game_commands_cod4();
    if (!host.running_level) return;
    brov::game::script::Level& level = *host.running_level;
    brov::game::level::LevelState& level_state = *level.state;
    const brov::game::cod4::HostState& cod4 = brov::game::cod4::cod4_host_state(level_state);
    // The rows are gathered under the CoD2 protocol and become CoD4 states only in the collect
    // call below.
    const brov::game::wire::EntityStateMap rows = brov::game::entity_states::run_entity_state_pass(
        level.vm.atoms(), level.vm.heap(), level_state, brov::game::wire::cod2_wire_protocol());
    std::vector<brov::game::wire::EntityStateRecord> list;
    list.reserve(rows.size());
    for (const auto& [number, row] : rows) list.push_back(row);
    const brov::game::cod4::EntityStateWorldCod4 entity_world{level_state.table(), cod4.hidden_parts};
    std::vector<PlayerCaptureCod4> players;
    for (std::size_t slot = 0; slot < cod4.client_records.size() && slot < host.engine.clients.size(); ++slot) {
        // Unlike the entry loop above, this one keeps clients that are still connecting.
        if (!host.engine.clients[slot].in_use) continue;
        PlayerCaptureCod4 player;
        player.number = static_cast<std::uint32_t>(slot);
        if (const auto& wire = cod4.client_records[slot].player) {
            player.other_flags = wire->ps[ps_slot_cod4("otherFlags")];
            player.pm_type = wire->ps[ps_slot_cod4("pm_type")];
            player.state = player_capture_state_cod4(cod4, slot, *wire);
        }
        // Pushed even without a player state. Its flags are then 0, so the capture shows nothing
        // for it but still removes an ordinary state under its number.
        players.push_back(player);
    }
    // From here on each source writes over the ones before it: ordinary states, players, event
    // requests, the frame's added states, vehicles, turrets. Moving a step changes which state
    // wins for a number that two sources share.
    world.entities = capture_entity_states_cod4(
        brov::game::cod4::collect_snapshot_entity_states_cod4(list, entity_world), players,
        event_request_states_cod4(cod4.event_requests, entity_world));
    const std::vector<brov::game::cod4::TempEventStateCod4> temps = brov::game::cod4::add_frame_entity_states_cod4(
        world.entities, brov::game::cod4::cod4_host_state(level_state), level_state.temp_events.entities,
        level_state.table());
    for (auto& [number, state] : brov::game::cod4::live_vehicle_states_cod4(cod4.vehicles, level_state.table())) {
        world.entities.insert_or_assign(number, std::move(state));
    }
    brov::game::cod4::write_turret_entity_states_cod4(level_state, world.entities);
    // Has to follow the last writer of `world.entities`, because only numbers already in the map
    // are looked up. The assignment also discards the previous frame's list before the aimed temp
    // events are appended.
    host.restricted_visibility = shown_only_entries_cod4(level_state.table(), world.entities);
    const std::vector<VisibilityEntryCod4> aimed = temp_event_visibility_cod4(temps);
    host.restricted_visibility.insert(host.restricted_visibility.end(), aimed.begin(), aimed.end());
    const std::int32_t fps = std::max<std::int32_t>(1, cod4.fps);
    // The archive gets its own copy of the states and the list, since `world` serves one frame
    // while an archived view may ask for this one seconds later.
    push_snapshot_archive_cod4(host.snapshot_archive, level_state.level_clock.time,
                               std::make_shared<const EntityMapCod4>(world.entities), host.restricted_visibility,
                               fps);
}

}  // namespace

std::vector<VisibilityEntryCod4> shown_only_entries_cod4(const brov::game::entity::EntityTable& table,
                                                         const EntityMapCod4& states) {
    std::vector<VisibilityEntryCod4> out;
    for (const auto& [number, state] : states) {
        // Numbers from SLAB_SIZE up are not looked up in the entity table and so stay unrestricted
        // here.
        if (number >= brov::game::entity::SLAB_SIZE) continue;
        // Asking with the table's current generation finds whichever entity holds the number now.
        const brov::game::entity::GameEntity* e = table.get(number, table.generation(number));
        if (e != nullptr && e->shown_only_to) {
            out.push_back({number, VisibilityKindCod4::ShownOnlyToOne, *e->shown_only_to, 0});
        }
    }
    return out;
}

EntityMapCod4 visible_set_cod4(const EntityMapCod4& states, std::span<const VisibilityEntryCod4> restricted,
                               std::uint32_t viewer) {
    EntityMapCod4 visible = states;
    for (const VisibilityEntryCod4& entry : restricted) {
        // An entity with several entries stays only if every one of them lets the viewer see it;
        // erasing a number that is absent does nothing.
        if (!visible_to_cod4(entry, viewer)) visible.erase(entry.entity);
    }
    return visible;
}

void push_snapshot_archive_cod4(SnapshotArchiveCod4& archive, std::int32_t level_time,
                                std::shared_ptr<const EntityMapCod4> states,
                                std::vector<VisibilityEntryCod4> restricted, std::int32_t fps) {
    // The first push of a level time wins; a repeated one is dropped together with its states and
    // its list.
    if (!archive.empty() && archive.front().time == level_time) return;
    archive.push_front(SnapshotArchiveEntryCod4{level_time, std::move(states), std::move(restricted)});
    // Both clamps keep the divisions defined. 20 fps gives 50 ms and 200 entries; 3 fps gives 333
    // ms and 30; above 1000 fps the frame length would round to 0 and is raised to 1 ms.
    const std::int32_t frame = std::max<std::int32_t>(1, 1000 / std::max<std::int32_t>(1, fps));
    const auto keep = static_cast<std::size_t>(ARCHIVE_MS_COD4 / frame);
    // Shrinking cuts at the back, where the oldest frames are.
    if (archive.size() > keep) archive.resize(keep);
}

const SnapshotArchiveEntryCod4* archived_frame_cod4(const SnapshotArchiveCod4& archive, std::int32_t time) {
    for (const SnapshotArchiveEntryCod4& entry : archive) {
        // The first match is the newest one only because frames are pushed at the front with
        // rising times. The pointer refers into the deque and ends with its entry.
        if (entry.time <= time) return &entry;
    }
    return nullptr;
}

ClientStateCod4 bare_client_entry_cod4(std::size_t slot, std::string_view name) {
    ClientStateCod4 entry{};
    entry[0] = static_cast<std::uint32_t>(slot);
    entry[1] = TEAM_OTHER_COD4;
    put_name_cod4(entry, first_characters(name, NAME_BYTES_COD4 - 1));
    return entry;
}

std::uint32_t client_perks_word_cod4(const brov::cod4::PlayerStateSlots& ps) {
    // Tests the bit of value 2: with perks 0x0C and otherFlags 2 the word is 0, with otherFlags 0
    // it is 0x0C.
    if ((ps[ps_slot_cod4("otherFlags")] & 2u) != 0) return 0;
    return ps[ps_slot_cod4("perks")];
}

EntityMapCod4 capture_entity_states_cod4(std::vector<std::pair<std::uint32_t, brov::cod4::EntityStateCod4>> ordinary,
                                         std::span<const PlayerCaptureCod4> players,
                                         std::span<const std::pair<std::uint32_t, brov::cod4::EntityStateCod4>> events) {
    if (ordinary.size() > SORT_ABOVE_COD4) {
        // The sort must be stable: states of the same number keep their list order, so the later
        // one still wins below, as it does in a short unsorted list.
        std::stable_sort(ordinary.begin(), ordinary.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    EntityMapCod4 map;
    for (auto& [number, state] : ordinary) map.insert_or_assign(number, std::move(state));
    for (const PlayerCaptureCod4& player : players) {
        // Removed before the test, so a player who is not shown cannot go out through an ordinary
        // state of the same number.
        map.erase(player.number);
        // Both conditions must hold: flags 4 with pm_type 0 is shown, flags 4 with pm_type 4 is
        // not, and flags 0 with pm_type 0 is not.
        const bool shown = (player.other_flags & 4u) != 0 &&
                           (player.pm_type == 0 || player.pm_type == 1 || player.pm_type == 6);
        if (shown) map.insert_or_assign(player.number, player.state);
    }
    // Last, so an event request replaces even a player's state.
    for (const auto& [number, state] : events) map.insert_or_assign(number, state);
    // The map is what each client holds of the frame: its angles as the
    // wire carries them, so a later delta compares like with like.
    return brov::cod4::quantize_entity_states_cod4(std::move(map));
}

brov::cod4::EntityStateCod4 player_capture_state_cod4(const brov::game::cod4::HostState& cod4, std::size_t slot,
                                                      const brov::cod4::PlayerStateWireCod4& player) {
    const brov::game::cod4::EndFrameCod4& frame = cod4.end_frame;
    brov::cod4::EntityStateCod4 state =
        brov::at(frame.state_override, slot) != 0
            ? brov::at(frame.override_states, slot)
            : brov::game::cod4::entity_state_from_ps_slots_cod4(static_cast<std::int32_t>(slot), player);
    const brov::game::cod4::EntityEventRingCod4& ring = brov::at(frame.event_rings, slot);
    using brov::game::cod4::set_entity_word_cod4;
    // Only the low byte of the head is sent: a head of 259 goes out as 3. This and the loop below
    // replace whatever events the state already carried, override or not.
    set_entity_word_cod4(state, "eventSequence", ring.head & 0xFFu);
    for (std::size_t i = 0; i < ring.events.size(); ++i) {
        set_entity_word_cod4(state, EVENT_NAMES_COD4[i], ring.events[i]);
        set_entity_word_cod4(state, EVENT_PARM_NAMES_COD4[i], ring.parms[i]);
    }
    return state;
}

std::vector<std::pair<std::uint32_t, brov::cod4::EntityStateCod4>> event_request_states_cod4(
    std::span<const std::optional<brov::game::wire::EntityStateRecord>> requests,
    const brov::game::cod4::EntityStateWorldCod4& world) {
    std::vector<std::pair<std::uint32_t, brov::cod4::EntityStateCod4>> out;
    std::size_t at = 0;
    // `at` holds the position in the requests between calls; the loop ends when no further state
    // is returned.
    while (std::optional<std::pair<std::uint32_t, brov::cod4::EntityStateCod4>> next =
               brov::game::cod4::next_event_entity_state_cod4(requests, world, at)) {
        const std::optional<brov::game::entity::EntityHandle> handle = world.table.entity_handle_at(next->first);
        // A request can outlast its entity, so the number must still resolve to a live one;
        // otherwise its state is dropped.
        if (handle && world.table.get(handle->number, handle->generation) != nullptr) out.push_back(std::move(*next));
    }
    return out;
}

std::vector<VisibilityEntryCod4> temp_event_visibility_cod4(std::span<const brov::game::cod4::TempEventStateCod4> temps) {
    std::vector<VisibilityEntryCod4> out;
    for (const brov::game::cod4::TempEventStateCod4& temp : temps) {
        // The same datum is read two ways: kinds 2 and 3 take its low 32 bits as a client number,
        // kind 4 takes all 64 bits as a mask, so 0x22 means clients 1 and 5.
        const std::uint64_t datum = temp.header[1];
        const auto client = static_cast<std::uint32_t>(datum);
        switch (temp.header[0]) {
            case 2:
                out.push_back({temp.number, VisibilityKindCod4::HiddenFromOne, client, 0});
                break;
            case 3:
                out.push_back({temp.number, VisibilityKindCod4::ShownOnlyToOne, client, 0});
                break;
            case 4:
                out.push_back({temp.number, VisibilityKindCod4::ShownToMask, 0, datum});
                break;
            // No entry means no restriction, so everyone sees the event.
            default:
                break;
        }
    }
    return out;
}

ClientViewCod4 client_view_cod4(const Cod4Host& host, std::size_t slot, const SnapshotWorldCod4& world) {
    // The view only borrows: its states belong to `world` or to an archive entry, its list to the
    // host or to that entry. It must be used up before the next build changes them.
    ClientViewCod4 view{&world.entities, host.restricted_visibility, static_cast<std::uint32_t>(slot)};
    if (!host.running_level) return view;
    const brov::game::cod4::HostState& cod4 = brov::game::cod4::cod4_host_state(*host.running_level->state);
    if (slot >= cod4.client_records.size()) return view;
    const brov::game::cod4::ClientRecordCod4& record = cod4.client_records[slot];
    if (record.player) view.viewer = record.player->ps[ps_slot_cod4("clientNum")];
    const SnapshotArchiveEntryCod4* archived =
        record.archived_view ? archived_frame_cod4(host.snapshot_archive, record.archived_view_time) : nullptr;
    if (archived != nullptr && archived->states) {
        // States and list are switched together, because the list's entity numbers refer to the
        // frame it was built with.
        view.states = archived->states.get();
        view.restricted = archived->restricted;
    }
    return view;
}

void snapshot_world_cod4(Cod4Host& host, std::size_t slot, SnapshotWorldCod4& world) {
    platform::ProfileScope span("messages/snapshot");
    if (!world.built) build_world_cod4(host, world);
    // Taken after the build, which has already archived the current frame, so a view asking for
    // the present time can find it.
    const ClientViewCod4 view = client_view_cod4(host, slot, world);
    // Empty, and so unallocated, while no entity's visibility is restricted.
    std::vector<std::uint32_t> hidden;
    for (const VisibilityEntryCod4& entry : view.restricted) {
        // An entity with two entries that hide it is listed twice.
        if (!visible_to_cod4(entry, view.viewer)) hidden.push_back(entry.entity);
    }
    std::sort(hidden.begin(), hidden.end());
    // The shared states go out uncopied, with the numbers to leave out beside them;
    // `visible_set_cod4` applies the same test but copies the whole map.
    send_client_messages_cod4(host, slot, world.clients, *view.states, hidden);
    send_queued_voice_cod4(host, slot);
}

}  // namespace brov::hosts::cod4
