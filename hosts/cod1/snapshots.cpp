#include "hosts/cod1/snapshots.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/internal_error.h"
#include "base/kept_by_revision.h"
#include "base/log.h"
#include "base/text.h"
#include "engine/cvars.h"
#include "engine/downloads.h"
#include "engine/reliable.h"
#include "game/host/game_host.h"
#include "game/level/entity_view.h"
#include "game/wire/entity_state.h"
#include "game/wire/hud_records.h"
#include "game/wire/wire_protocol.h"
#include "hosts/cod1/client_log_cod1.h"
#include "game/cod1/player_state_fields.h"
#include "hosts/cod1/server_state.h"
#include "net/connectionless.h"
#include "net/named_rows.h"
#include "platform/tick_profile.h"

namespace brov::hosts::cod1 {
namespace {

constexpr std::size_t RATE_BYTES_MAX = 1500;
constexpr std::int32_t LAN_RATE = 99999;
constexpr std::int32_t NO_TEAM_YET = 3;
constexpr std::size_t MESSAGE_ROOM_COD1 = 2048;
// The row a followed player's flags are added to, found once per table
// rather than by name for every message.
constexpr net::FieldNames<1> PM_FLAGS_FIELD_NAMES{{"pm_flags"}};

const net::HuffmanCode& message_code(const ServerStateCod1& server) {
    const auto* held = std::get_if<std::shared_ptr<const net::HuffmanCode>>(&server.engine.huffman);
    if (held == nullptr || *held == nullptr) internal_error("a CoD1 record without its message code");
    return **held;
}

const net::Cod1NetfieldSet& netfield_set(const ServerStateCod1& server) {
    const net::Cod1NetfieldSet* set = net::cod1_netfield_set(static_cast<std::uint32_t>(server.protocol.profile->number));
    if (set == nullptr) internal_error("a CoD1 profile without a netfield set");
    return *set;
}

const platform::LocalAddresses& local_list(const MessagesFrameCod1& frame) {
    return frame.local != nullptr ? *frame.local : platform::local_addresses();
}

const brov::cod1::SignedBaselines& frame_baselines(const MessagesFrameCod1& frame) {
    static const brov::cod1::SignedBaselines NONE;
    return frame.baselines != nullptr ? *frame.baselines : NONE;
}

std::size_t total_bytes(std::span<const std::vector<std::uint8_t>> datagrams) {
    std::size_t total = 0;
    for (const std::vector<std::uint8_t>& d : datagrams) total += d.size();
    return total;
}

// The trace line of one message.
void trace_message(const ServerStateCod1& server, std::size_t number, const ClientSlotCod1& slot,
                   const MessagesFrameCod1& frame, std::uint32_t message_number, const ClientFrameCod1* delta,
                   std::size_t message_bytes) {
    const std::string wall = frame.tick.wall_known ? fmt::format("{:.1f}", frame.tick.wall_ms) : std::string("-");
    const std::int32_t game_time = server.server_time;
    const std::int32_t command_time = slot.command_time[0];
    std::uint64_t ran = 0;
    std::string span = "-";
    if (number < frame.think_results.size()) {
        const ThinkResultCod1& think = frame.think_results[number];
        ran = think.usercmds_run;
        // Packet numbers count from 1, so 0 is a think that ran none.
        if (think.first_packet != 0 && think.last_packet != 0) {
            span = fmt::format("{}..{}", think.first_packet, think.last_packet);
        }
    }
    const std::string delta_text = delta ? fmt::format("d{}", message_number - delta->message_num) : "uncompressed";
    std::string summary;
    if (slot.player) {
        const game::cod1::PlayerMoveState& ps = slot.player->move.ps;
        summary = fmt::format(" z {:.2f} vz {:.1f} ground {} ads {} frac {:.3f}", ps.origin[2], ps.velocity[2],
                              ps.ground_entity_num, ps.ads_held ? 1 : 0, ps.weapon_pos_frac);
    }
    log::info(SNAPSHOTS_TARGET, "trace c{} msg {} wall {} frames {} sv {} ct {} lead {} cmds {} span {} queued {} ack {} behind {} {} {} B{}",
              number, message_number, wall, frame.tick.frames, game_time, command_time,
              std::int64_t{game_time} - command_time, ran, span, slot.usercmds.size(), slot.message_acknowledge,
              std::int64_t{message_number} - slot.message_acknowledge, delta_text, message_bytes, summary);
}

// `from` over `to`, but for its HUD lists and objectives when the frame
// writes its own (`own_lists`): the entry was last written many messages
// ago, so each of its lines written twice is a miss paid for nothing.
void copy_player_state(const net::PlayerStateWire& from, bool own_lists, net::PlayerStateWire& to) {
    if (!own_lists) {
        to = from;
        return;
    }
    // Every part but the three lists, named here: a part added to the
    // state must be added here too.
    static_assert(sizeof(net::PlayerStateWire) ==
                  sizeof(from.fields) + sizeof(from.stats) + sizeof(from.ps_array_a) + sizeof(from.ps_array_b) +
                      sizeof(from.objectives) + sizeof(from.hud_current) + sizeof(from.hud_archival));
    to.fields = from.fields;
    to.stats = from.stats;
    to.ps_array_a = from.ps_array_a;
    to.ps_array_b = from.ps_array_b;
}

// The words of client `client`'s own entity as another client's selection
// of `states` takes them (a state sent to all before a culled one); none
// when the frame has no such state.
const std::vector<std::uint32_t>* own_entity_words(const FrameEntityStates& states, std::uint32_t client) {
    if (const auto it = states.always.find(client); it != states.always.end()) return it->second.converted.get();
    if (const auto it = states.culled.find(client); it != states.culled.end()) return it->second.converted.get();
    return nullptr;
}

// Whether `list` is `got` with `own` (when not null) put in at `at` as the
// state of `client`.
bool crowd_matches(const std::vector<brov::cod1::LentState>& list, const std::vector<brov::cod1::LentState>& got,
                   std::size_t at, std::uint32_t client, const std::vector<std::uint32_t>* own) {
    const std::size_t extra = own != nullptr ? 1 : 0;
    if (list.size() != got.size() + extra) return false;
    if (!std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(at), list.begin())) return false;
    if (own != nullptr && !(list[at] == brov::cod1::LentState{client, own})) return false;
    return std::equal(got.begin() + static_cast<std::ptrdiff_t>(at), got.end(),
                      list.begin() + static_cast<std::ptrdiff_t>(at + extra));
}

// How many of the frame's latest crowd lists a client's selection is
// matched against: the clients of one crowd come one after another, and a
// selection no recent list matches makes a list of its own.
constexpr std::size_t CROWD_LOOKS = 4;

// Lends `out` the frame's selection of client `client` gathered in the
// frame's room, as a crowd list with the client's own entity put back in
// and passed over: a list of the frame's that holds it already, or a new
// one.
void lend_crowd(const FrameEntityStates& states, std::uint32_t client, const MessagesFrameCod1& frame,
                ClientFrameCod1& out) {
    const std::vector<brov::cod1::LentState>& got = frame.gathered;
    const auto place = std::lower_bound(got.begin(), got.end(), client,
                                        [](const brov::cod1::LentState& e, std::uint32_t n) { return e.number < n; });
    const auto at = static_cast<std::size_t>(place - got.begin());
    const std::vector<std::uint32_t>* own =
        place != got.end() && place->number == client ? nullptr : own_entity_words(states, client);
    CrowdListsCod1& crowd = *frame.crowd;
    const std::vector<brov::cod1::LentState>* list = nullptr;
    for (std::size_t k = crowd.used, looks = 0; k > 0 && looks < CROWD_LOOKS; --k, ++looks) {
        if (crowd_matches(crowd.lists[k - 1], got, at, client, own)) {
            list = &crowd.lists[k - 1];
            break;
        }
    }
    if (list == nullptr) {
        if (crowd.used == crowd.lists.size()) crowd.lists.emplace_back();
        std::vector<brov::cod1::LentState>& made = crowd.lists[crowd.used++];
        made.assign(got.begin(), place);
        if (own != nullptr) made.push_back(brov::cod1::LentState{client, own});
        made.insert(made.end(), place, got.end());
        list = &made;
    }
    out.entities.clear();
    out.lent_entities.clear();
    out.crowd = std::span<const brov::cod1::LentState>(*list);
    out.crowd_hole = static_cast<std::uint32_t>(own != nullptr ? at : list->size());
    if (out.crowd_owner != frame.crowd) out.crowd_owner = frame.crowd;
}

// One of the pool's crowd records that no frame names any longer, emptied,
// or a new one, kept while the pool holds fewer than its most. The records
// come free in the order they were taken, so the look starts past the one
// taken last.
std::shared_ptr<CrowdListsCod1> take_crowd_lists(MessagesSpareCod1& spare) {
    constexpr std::size_t MOST_CROWDS = 256;
    std::vector<std::shared_ptr<CrowdListsCod1>>& held = spare.crowds;
    for (std::size_t n = 0; n < held.size(); ++n) {
        const std::size_t k = (spare.next_crowd + n) % held.size();
        if (held[k].use_count() == 1) {
            spare.next_crowd = k + 1;
            held[k]->used = 0;
            return held[k];
        }
    }
    auto made = std::make_shared<CrowdListsCod1>();
    if (held.size() < MOST_CROWDS) held.push_back(made);
    spare.next_crowd = held.size();
    return made;
}

// The frame of a client in the world, over whatever `out` held: the entities
// it may see from its eye, its player state with its HUD lists, and every
// client's client state; the message number and flags are the caller's.
// `sent_objectives` is the slot's list of the objectives it last built,
// `sent_key` what it was built from.
void build_client_frame(const ServerStateCod1& server, std::size_t number, const ClientSlotCod1& slot,
                        const MessagesFrameCod1& frame, std::shared_ptr<const net::Objectives>& sent_objectives,
                        ClientSlotCod1::SentObjectivesKey& sent_key, ClientFrameCod1& out) {
    const game::wire::WireProtocol& protocol = game::wire::cod1_wire_protocol(static_cast<std::uint32_t>(server.protocol.number));
    const auto client = static_cast<std::uint32_t>(number);
    const FollowStateCod1* follow = number < frame.follow.size() && frame.follow[number] ? &*frame.follow[number] : nullptr;
    const std::shared_ptr<const FrameEntityStates>* held = &frame.entity_states;
    std::int32_t offset = 0;
    if (number < frame.picks.size() && frame.picks[number].found) {
        const SnapshotArchiveEntry* entry = archive_entry_cod1(server.snapshots.archive, frame.picks[number].frame);
        if (entry != nullptr && entry->states) {
            held = &entry->states;
            offset = frame.picks[number].age;
        }
    }
    const FrameEntityStates* states = held->get();
    if (states != nullptr) {
        platform::ProfileScope cull("messages/snapshot/cull");
        const math::Vec3 eye = follow ? follow->eye : client_view_point(slot).eye;
        // The words are borrowed from the frame's states rather than copied
        // or counted: every client's frame of one server frame then names
        // the same words, which the snapshot writer reads warm, and the
        // frame keeps the states alive with one count rather than one per
        // state. Words it borrowed before are only written over, in the
        // frame's list of lent states, whose small entries keep the lines
        // this entry last wrote many messages ago few.
        if (out.word_owner != *held) out.word_owner = *held;
        if (offset == 0 && held == &frame.entity_states && frame.crowd) {
            // Gathered in the frame's room and matched to the frame's
            // crowds, so that the entry, last written many messages ago,
            // takes a name of a list rather than a copy of it, and the delta
            // of a later frame reads a list the other clients read too.
            borrow_snapshot_entity_words(*states, client, eye, frame.world, protocol, frame.selection,
                                         frame.gathered);
            lend_crowd(*states, client, frame, out);
        } else {
            out.drop_crowd();
            collect_snapshot_entity_words(*states, client, eye, frame.world, offset, protocol, frame.selection,
                                          out);
        }
        // The frame's client states are the same for every client: each
        // client's frame shares the one list rather than copying its states.
        // The states that hold the list are the ones the frame's word owner
        // keeps alive, so the list is named as the words are, with no count.
        out.lent_clients = states->client_states.get();
        out.shared_clients.reset();
        out.clients.clear();
    } else {
        out.entities.clear();
        out.lent_entities.clear();
        out.drop_crowd();
        out.word_owner.reset();
        out.clients.clear();
        out.shared_clients.reset();
        out.lent_clients = nullptr;
    }
    // Copied over the entry's old state, so that its lists keep their room.
    // A playing client's own state is the one the frame's preparation kept:
    // nothing between it and the messages changes a player.
    const bool archived_hud = follow != nullptr && follow->from_archive == FOLLOW_ARCHIVED;
    const bool own_lists = server.level && server.level->state && !archived_hud;
    if (!own_lists && out.shared_objectives) {
        // The state's own objectives are what the entry last held, as when
        // it held them itself.
        out.ps.objectives = *out.shared_objectives;
        out.shared_objectives.reset();
    }
    if (follow) {
        copy_player_state(follow->values, own_lists, out.ps);
    } else if (frame.own_values_saved && slot.follow.saved_values) {
        copy_player_state(*slot.follow.saved_values, own_lists, out.ps);
    } else {
        fill_player_state_fields_into(slot, protocol, static_cast<std::int32_t>(client), slot.command_time[0],
                                      out.ps);
    }
    if (const std::optional<std::size_t> row = net::named_rows<PM_FLAGS_FIELD_NAMES>(protocol.player).row(0);
        row && *row < out.ps.fields.size()) {
        out.ps.fields[*row] |= slot.follow.pm_flags_word;
    }
    if (own_lists) {
        const std::int32_t team = number < frame.teams.size() ? frame.teams[number] : NO_TEAM_YET;
        const game::wire::HudWireCells& cells =
            frame.hud_cells ? *frame.hud_cells : game::wire::HudWireCells(server.level->state->field_lookups());
        game::wire::cod1_write_hud_elems_into(*server.level->state, cells, client, static_cast<std::uint32_t>(team),
                                              out.ps.hud_archival, out.ps.hud_current);
        // Shared with the slot's last frames while they stay the same: the
        // entry, last written many messages ago, then takes a pointer rather
        // than the list, and a delta against one of those frames compares
        // the pointers alone.
        // The list is a function of the level's objectives, the team and the
        // record's own list, which it leaves as it found it when none of
        // them moved: a client whose three are as at its last build takes
        // that build's list without reading the level's or its record's.
        const game::host::ClientGameState* record = server.level->state->client_record(client);
        const bool unchanged = sent_objectives && record != nullptr && frame.objectives_revision != 0 &&
                               sent_key.revision == frame.objectives_revision && sent_key.team == team &&
                               sent_key.stamp == record->objectives_stamp;
        if (!unchanged) {
            const net::Objectives objectives =
                team_objectives(*server.level->state, client, static_cast<std::uint32_t>(team));
            // Plain words with no padding: equal exactly when their bytes are.
            static_assert(std::has_unique_object_representations_v<net::Objectives>);
            if (!sent_objectives ||
                std::memcmp(sent_objectives->data(), objectives.data(), sizeof(net::Objectives)) != 0)
                sent_objectives = std::make_shared<const net::Objectives>(objectives);
            sent_key = {frame.objectives_revision, record != nullptr ? record->objectives_stamp : 0, team};
        }
        if (out.shared_objectives != sent_objectives) out.shared_objectives = sent_objectives;
    }
    game::wire::convert_player_state_for_protocol(protocol, out.ps.fields);
    out.server_time = server.server_time;
}

// The client log's record of a snapshot: its player state as the wire
// carries it, each row found by name (0 where the protocol has none).
std::string snap_line(const ServerStateCod1& server, std::size_t number, const ClientSlotCod1& slot,
                      const ClientFrameCod1& frame) {
    const game::wire::WireProtocol& protocol = game::wire::cod1_wire_protocol(static_cast<std::uint32_t>(server.protocol.number));
    const auto row = [&](std::string_view name) -> std::uint32_t {
        const std::optional<std::size_t> at = player_field_index(protocol, name);
        return at && *at < frame.ps.fields.size() ? frame.ps.fields[*at] : 0;
    };
    std::string events;
    for (std::string_view name : {"events[0]", "events[1]", "events[2]", "events[3]"}) {
        const std::uint32_t event = row(name);
        if (event == 0) continue;
        if (!events.empty()) events += ',';
        events += std::to_string(event);
    }
    return fmt::format("snap svs={} slot={} msg={} time={} ct={} pm_type={} health={} weapon={} hint={},{},{} hud={},{} "
                       "es={} ev={}",
                       server_time_cod1(server), number, frame.message_num, server.server_time,
                       slot.last_usercmd.server_time, row("pm_type"), frame.ps.stats[0], row("weapon"),
                       row("serverCursorHint"), row("serverCursorHintVal"), row("serverCursorHintString"),
                       frame.ps.hud_current.size(), frame.ps.hud_archival.size(), row("eventSequence"), events);
}

void send_in_world(ServerStateCod1& server, std::size_t number, ClientSlotCod1& slot, const MessagesFrameCod1& frame) {
    platform::ProfileScope span("messages/snapshot");
    const net::Cod1NetfieldSet& set = netfield_set(server);
    engine::ClientNet& net = client_net_cod1(server, number);
    const auto message_number = static_cast<std::uint32_t>(net.chan.outgoing_sequence);
    const ClientFrameCod1* delta = delta_frame_cod1(net, slot, message_number);
    // The frame is built in the ring entry it goes to, over the frame that
    // entry held, unless that old frame is the delta base.
    std::optional<ClientFrameCod1>& entry = slot.snapshot_frames.at(message_number % FRAME_TIMES_COD1);
    const bool in_place = !entry || delta != &*entry;
    std::optional<ClientFrameCod1> apart;
    ClientFrameCod1& client_frame = in_place ? (entry ? *entry : entry.emplace()) : apart.emplace();
    try {
        build_client_frame(server, number, slot, frame, slot.sent_objectives, slot.sent_objectives_key, client_frame);
    } catch (...) {
        if (in_place) entry.reset();
        throw;
    }
    client_frame.message_num = message_number;
    client_frame.snap_flags =
        static_cast<std::uint8_t>((net.rate_delayed ? 1 : 0) | server.map_cycle.snapshot_server_bit);

    platform::ProfileScope write("messages/snapshot/write");
    // The frame's message buffer, emptied: its room, a usual message's at
    // least, serves every client of the frame.
    net::MsgBuf& msg = frame.message;
    msg.bytes.clear();
    msg.bit_cursor = 0;
    msg.bytes.reserve(MESSAGE_ROOM_COD1);
    write_reliable_commands_cod1(msg, net.ring);
    write_snapshot_message_cod1(msg, set, delta, client_frame, frame_baselines(frame), &frame.entity_deltas);
    if (server.settings.trace) trace_message(server, number, slot, frame, message_number, delta, msg.bytes.size());
    const engine::ClientConn& conn = server.engine.clients[number];
    if (!conn.bot && client_log_active_cod1())
        client_log_line_cod1(snap_line(server, number, slot, client_frame));
    if (!in_place) store_client_frame(slot, std::move(client_frame));
    send_client_message_cod1(
        server, conn, net, slot, msg.bytes,
        message_rate_cod1(conn, slot, server.info.dedicated, frame.max_rate, local_list(frame)),
        local_list(frame));
}

bool parses_as_nonzero_i32(std::string_view text) {
    if (text.empty()) return false;
    std::string_view digits = text;
    bool negative = false;
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    std::int64_t value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return false;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<std::int32_t>::max() || value < std::numeric_limits<std::int32_t>::min()) return false;
    return value != 0;
}

std::optional<std::string> level_cvar(const ServerStateCod1& server, std::string_view name) {
    const CvarStore* cvars = level_cvars_cod1(server);
    if (cvars == nullptr) return std::nullopt;
    const Cvar* cvar = cvar_find(*cvars, name);
    if (cvar == nullptr) return std::nullopt;
    return cvar->value;
}

// An entity broadcast until a time now passed goes back to the cull.
void reset_passed_broadcasts(game::level::LevelState& level, std::int32_t game_time) {
    // Main thread only: the list keeps its room from frame to frame.
    thread_local std::vector<game::entity::EntityHandle> handles;
    handles.clear();
    level.table().collect_live_entity_handles(game::entity::Slab::Entities, handles);
    for (const game::entity::EntityHandle& handle : handles) {
        game::entity::GameEntity* entity = level.table().get(handle.number, handle.generation);
        if (entity == nullptr || entity->broadcast_time <= 0) continue;
        if (static_cast<std::int32_t>(static_cast<std::uint32_t>(entity->broadcast_time) -
                                      static_cast<std::uint32_t>(game_time)) < 0) {
            entity->broadcast_time = 0;
        }
    }
}

// The teams the frame's client states were just built from: no script or
// command runs between that build and the messages, so they stand as read.
void take_client_teams(const std::vector<ClientStateInputs>& entries, std::vector<std::int32_t>& teams) {
    for (std::size_t i = 0; i < teams.size() && i < entries.size(); ++i) {
        teams[i] = static_cast<std::int32_t>(entries[i].team);
    }
}

// The follow states, each slot's kept copies and the archive picks of the
// tick.
void prepare_follow_and_picks(ServerStateCod1& server, MessagesFrameCod1& frame) {
    const bool level = server.level && server.level->state;
    server.snapshots.archive.enabled = level && server.level->state->clients.archive_states;
    build_follow_states_into(player_slots_cod1(std::as_const(server)), server.snapshots.archive,
                             server.server_time, server.protocol.number, frame.follow);
    const game::wire::WireProtocol& protocol = game::wire::cod1_wire_protocol(static_cast<std::uint32_t>(server.protocol.number));
    for (std::size_t i = 0; i < server.slots.size(); ++i) {
        std::optional<ClientSlotCod1>& slot = server.slots[i];
        if (!slot || !slot->player) continue;
        if (frame.follow[i]) slot->follow.last_followed = frame.follow[i]->values;
        if (slot->player->playing) {
            // Written over last frame's value, whose lists keep their room.
            if (!slot->follow.saved_values) slot->follow.saved_values.emplace();
            fill_player_state_fields_into(*slot, protocol, static_cast<std::int32_t>(i),
                                          slot->command_time[0], *slot->follow.saved_values);
        } else {
            slot->follow.saved_values.reset();
        }
        slot->follow.saved_events.reset();
    }
    frame.own_values_saved = true;
    frame.picks.assign(server.slots.size(), ArchivePickCod1{});
    // Without the archive every pick is none and no archivetime moves.
    if (!server.snapshots.archive.enabled) return;
    LevelFollowGameCod1 game(*server.level);
    for (std::size_t i = 0; i < server.slots.size(); ++i) {
        if (!server.slots[i]) continue;
        const std::int32_t archivetime = game.session(i).archivetime;
        const ArchivePickChoiceCod1 choice = archive_pick_cod1(server.snapshots.archive, archivetime, server.server_time);
        if (choice.archivetime != archivetime) game.set_archivetime(i, choice.archivetime);
        frame.picks[i] = choice.pick;
    }
}

}  // namespace

void take_messages_room(MessagesSpareCod1& spare, MessagesFrameCod1& frame) {
    frame.world.visibility_cache = std::move(spare.visibility_cache);
    frame.world.worded_numbers = std::move(spare.worded_numbers);
    frame.world.box_scratch = std::move(spare.box_scratch);
    // The frame's states and map hold still until its messages are sent.
    frame.world.verdicts = std::move(spare.cull_verdicts);
    forget_cull_verdicts(frame.world);
    frame.world.share_verdicts = true;
    frame.message = std::move(spare.message);
    frame.entity_deltas = std::move(spare.entity_deltas);
    frame.selection = std::move(spare.selection);
    // Room only: a frame reads no team or pick it has not set itself.
    frame.teams = std::move(spare.teams);
    frame.teams.clear();
    frame.picks = std::move(spare.picks);
    frame.picks.clear();
    frame.follow = std::move(spare.follow);
    frame.gathered = std::move(spare.gathered);
    frame.crowd = take_crowd_lists(spare);
}

void give_back_messages_room(MessagesFrameCod1& frame, MessagesSpareCod1& spare) {
    // The kept ways let go of their states, so that the next frame's storage
    // finds nothing else holding last frame's words; a way without words
    // matches no state.
    for (std::uint32_t number : frame.world.worded_numbers) {
        for (StateVisibilityCod1& way : frame.world.visibility_cache[number]) way.words.reset();
    }
    frame.world.worded_numbers.clear();
    frame.entity_deltas.clear();
    frame.selection.let_go();
    spare.visibility_cache = std::move(frame.world.visibility_cache);
    spare.worded_numbers = std::move(frame.world.worded_numbers);
    spare.box_scratch = std::move(frame.world.box_scratch);
    forget_cull_verdicts(frame.world);
    spare.cull_verdicts = std::move(frame.world.verdicts);
    spare.message = std::move(frame.message);
    spare.entity_deltas = std::move(frame.entity_deltas);
    spare.selection = std::move(frame.selection);
    spare.picks = std::move(frame.picks);
    spare.follow = std::move(frame.follow);
    spare.gathered = std::move(frame.gathered);
    frame.crowd.reset();
}

std::int32_t server_time_cod1(const ServerStateCod1& server) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(server.time_base) +
                                     static_cast<std::uint32_t>(server.server_time));
}

std::int32_t message_rate_cod1(const engine::ClientConn& conn, const ClientSlotCod1& slot,
                               std::int32_t dedicated, std::int32_t max_rate,
                               const platform::LocalAddresses& local) {
    std::int32_t rate = 5000;
    if (!slot.pseudo_port && dedicated != 2 && platform::is_lan_address_classful(conn.remote, local)) {
        rate = LAN_RATE;
    } else if (slot.userinfo_rate) {
        rate = *slot.userinfo_rate;
    }
    if (max_rate != 0) rate = std::min(rate, std::max(max_rate, 1000));
    return rate;
}

void pace_client_message_cod1(const engine::ClientConn& conn, engine::ClientNet& net, const ClientSlotCod1& slot,
                              std::int32_t now, std::int32_t rate, std::size_t bytes,
                              const platform::LocalAddresses& local) {
    const std::int64_t interval = snapshot_interval_cod1(net);
    const auto sent = static_cast<std::int64_t>(std::min<std::size_t>(bytes, RATE_BYTES_MAX));
    const std::int64_t delay = (sent * 1000 + 48000) / std::max<std::int64_t>(rate, 1);
    net.rate_delayed = delay >= interval;
    if (platform::is_lan_address_classful(conn.remote, local)) {
        net.next_snapshot_time = std::numeric_limits<std::int32_t>::min();
        return;
    }
    std::int64_t next = std::int64_t{now} + std::max(interval, delay);
    // A zombie's engine record is dropped, so it is never active here.
    const bool active = conn.state == CS_ACTIVE;
    if (!active && !slot.download) next = std::max(next, std::int64_t{now} + 1000);
    // The server time wraps as a 32-bit word; so does the time it schedules.
    net.next_snapshot_time = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(next)));
}

bool download_allowed_text_cod1(const std::optional<std::string>& value) {
    if (!value || value->empty()) return true;
    return parses_as_nonzero_i32(*value);
}

namespace {

// The cvars a frame's messages start from.
struct MessageCvarsCod1 {
    bool download_allowed = true;
    bool www_download = false;
    std::int32_t max_rate = 0;
};

// A server has its level's store exactly while a level is loaded; without
// one downloads are allowed and the rest comes from the server's own cvars.
// Read every frame, and the level's cvars change seldom: kept with their
// store's revision.
MessageCvarsCod1 message_cvars_cod1(const ServerStateCod1& server) {
    if (const CvarStore* level = level_cvars_cod1(server)) {
        // `level_cvar` reads the same store.
        return kept_by_revision(*level, [&server](const CvarStore& cvars) {
            MessageCvarsCod1 out;
            out.download_allowed = download_allowed_text_cod1(level_cvar(server, "sv_allowDownload"));
            out.www_download = parse_int_lenient(engine::cvar_string_or(cvars, "sv_wwwDownload", "0")) != 0;
            out.max_rate = parse_int_lenient(engine::cvar_string_or(cvars, "sv_maxRate", "0"));
            return out;
        });
    }
    MessageCvarsCod1 out;
    out.www_download = parse_int_lenient(cvar_string_or(server, "sv_wwwDownload", "0")) != 0;
    out.max_rate = parse_int_lenient(cvar_string_or(server, "sv_maxRate", "0"));
    return out;
}

}  // namespace

MessagesFrameCod1 prepare_client_messages_cod1(ServerStateCod1& server, std::vector<ThinkResultCod1> think_results,
                                               const TickRecordCod1& tick) {
    platform::ProfileScope span("messages/begin");
    MessagesFrameCod1 frame;
    frame.entity_states =
        build_frame_entity_states_cod1(server, level_frame_entity_sources_cod1(), server.snapshots.last_frame_states.get());
    server.snapshots.last_frame_states = frame.entity_states;
    if (server.game_world.level_world) {
        // The view reads nothing but its level world, which holds still once
        // built, so one view serves every frame of the level.
        MessagesSpareCod1& spare = server.snapshots.messages_spare;
        if (!spare.entity_view || spare.entity_view_world != server.game_world.level_world.get()) {
            spare.entity_view =
                std::make_shared<const game::level::LevelEntityView>(server.game_world.level_world);
            spare.entity_view_world = server.game_world.level_world.get();
            // The boxes kept by what they were made from were made on the
            // last level world's map.
            forget_visibility_keys(spare.visibility_cache);
        }
        frame.entity_view = spare.entity_view;
        frame.world.map = &server.game_world.level_world->map;
        frame.world.entity_view = frame.entity_view.get();
        frame.world.keep_keys = true;
    } else {
        // Nor is a level world gone with its level kept alive by its view.
        server.snapshots.messages_spare.entity_view.reset();
        server.snapshots.messages_spare.entity_view_world = nullptr;
        forget_visibility_keys(server.snapshots.messages_spare.visibility_cache);
    }
    take_messages_room(server.snapshots.messages_spare, frame);
    frame.teams.assign(server.slots.size(), NO_TEAM_YET);
    if (server.level && server.level->state) {
        reset_passed_broadcasts(*server.level->state, server.server_time);
        take_client_teams(server.snapshots.frame_spare.entries, frame.teams);
        frame.hud_cells.emplace(server.level->state->field_lookups());
        // Once a frame rather than per client: any write of the level's
        // objectives shows here, whichever builtin or test made it. Bytes,
        // as the lists carry them.
        static_assert(sizeof(game::objective::Objective) == 7 * sizeof(std::uint32_t));
        const game::objective::ObjectiveSlots& objectives = server.level->state->objectives;
        SnapshotRecordsCod1& records = server.snapshots;
        if (records.objectives_revision == 0 ||
            std::memcmp(records.objectives_seen.data(), objectives.data(), sizeof(objectives)) != 0) {
            records.objectives_seen = objectives;
            records.objectives_revision = game::cod1::next_objectives_stamp();
        }
        frame.objectives_revision = records.objectives_revision;
    }
    frame.think_results = std::move(think_results);
    prepare_follow_and_picks(server, frame);

    // A download holds the context only while its step runs, so the last
    // frame's is free by now unless a frame outlived its tick.
    std::shared_ptr<DownloadContextCod1>& context = server.snapshots.messages_spare.download;
    if (!context || context.use_count() != 1) context = std::make_shared<DownloadContextCod1>();
    context->files = server.files;
    const MessageCvarsCod1 cvars = message_cvars_cod1(server);
    context->allowed = cvars.download_allowed;
    context->pure = server.info.paks.pure;
    context->lookup = game::host::ArchiveByNameLookup{
        server.files, context->allowed,
        engine::Cod1DownloadRefusal{engine::Cod1DownloadRefusal::Kind::Disabled, context->pure}, server.protocol.profile};
    frame.download = context;

    if (server.protocol.number != 1 && cvars.www_download) {
        WwwDownloadCod1 www;
        www.base_url = cvar_string_or(server, "sv_wwwBaseURL", "");
        www.while_disconnected = parse_int_lenient(cvar_string_or(server, "sv_wwwDlDisconnected", "0")) != 0;
        www.protocol_flag = server.protocol.number != 22;
        frame.www = std::move(www);
    }
    frame.tick = tick;
    frame.max_rate = cvars.max_rate;
    frame.local = &platform::local_addresses();
    frame.baselines = &server.snapshots.baselines;
    return frame;
}

ArchivePickChoiceCod1 archive_pick_cod1(const SnapshotArchiveCod1& archive, std::int32_t archivetime,
                                        std::int32_t game_time) {
    ArchivePickChoiceCod1 out;
    out.archivetime = archivetime;
    if (archivetime <= 0 || !archive.enabled) return out;
    const ArchiveFrameChoiceCod1 choice = choose_archive_frame_cod1(archive, archivetime);
    out.archivetime = choice.archivetime;
    if (!choice.found) return out;
    const SnapshotArchiveEntry* entry = archive_entry_cod1(archive, choice.frame);
    if (entry == nullptr) return out;
    out.pick = ArchivePickCod1{true, choice.frame,
                               static_cast<std::int32_t>(static_cast<std::uint32_t>(game_time) -
                                                         static_cast<std::uint32_t>(entry->server_time))};
    return out;
}

void archive_frame_cod1(ServerStateCod1& server, MessagesFrameCod1 frame) {
    give_back_messages_room(frame, server.snapshots.messages_spare);
    // The think results' room goes back to the frame's list, which the next
    // pass hands on as the room of the pass after it; a list a pass has
    // already filled again is left as it stands.
    ClientCommandListCod1& list = server.frame_driver.client_commands;
    if (list.empty()) {
        frame.think_results.clear();
        list.swap(frame.think_results);
    }
    for (std::optional<ClientSlotCod1>& slot : server.slots) {
        if (slot && slot->player) slot->follow.follow_moved = false;
    }
    if (!server.snapshots.archive.enabled) {
        server.snapshots.messages_spare.teams = std::move(frame.teams);
        return;
    }
    SnapshotArchiveEntry entry;
    entry.server_time = server.server_time;
    entry.states = frame.entity_states;
    game::level::LevelState* level = server.level && server.level->state ? &*server.level->state : nullptr;
    entry.views = archive_client_views(player_slots_cod1(std::as_const(server)), level, frame.teams,
                                       server.protocol.number, frame.own_values_saved);
    archive_snapshot_entities(server.snapshots.archive, std::move(entry));
    server.snapshots.messages_spare.teams = std::move(frame.teams);
    // Taking the frame by value releases the rest of it when the step ends.
}

void SV_SendClientSnapshot_cod1(ServerStateCod1& server, std::size_t slot, const MessagesFrameCod1& frame) {
    if (slot >= server.slots.size()) internal_error("a CoD1 message for a slot past the table");
    if (!server.slots[slot]) {
        if (slot < server.zombies.size() && server.zombies[slot]) {
            ClientSlotCod1& zombie = *server.zombies[slot];
            const engine::ClientConn& conn = server.engine.clients[slot];
            engine::ClientNet& net = client_net_cod1(server, slot);
            write_client_message_cod1(server, conn, net, zombie, server.server_time,
                                      static_cast<std::uint8_t>(server.map_cycle.snapshot_server_bit),
                                      std::nullopt, frame_baselines(frame));
            const std::int32_t rate =
                message_rate_cod1(conn, zombie, server.info.dedicated, frame.max_rate, local_list(frame));
            pace_client_message_cod1(conn, net, zombie, server_time_cod1(server), rate, 0, local_list(frame));
        }
        return;
    }
    ClientSlotCod1& record = *server.slots[slot];
    if (record.player) {
        send_in_world(server, slot, record, frame);
        return;
    }
    // Not in the world yet: the next download step, if any, before the end
    // byte.
    const engine::ClientConn& conn = server.engine.clients[slot];
    const std::int32_t rate =
        message_rate_cod1(conn, record, server.info.dedicated, frame.max_rate, local_list(frame));
    net::MsgBuf msg;
    if (server.protocol.number == 1)
        download_step_cod11(conn, record, msg, server_time_cod1(server), rate, frame);
    else
        download_step_cod15(conn, record, msg, server_time_cod1(server), rate, frame);
    send_client_message_cod1(server, conn, client_net_cod1(server, slot), record, msg.bytes, rate, local_list(frame));
}

void send_client_message_cod1(ServerStateCod1& server, const engine::ClientConn& conn, engine::ClientNet& net,
                              ClientSlotCod1& slot, std::span<const std::uint8_t> message, std::int32_t rate,
                              const platform::LocalAddresses& local) {
    const std::int32_t now = server_time_cod1(server);
    net.ping_samples.at(static_cast<std::uint32_t>(net.chan.outgoing_sequence) % FRAME_TIMES_COD1) =
        engine::PingSample{now, -1};
    net.chan.last_client_command = slot.last_client_command_text;
    // The message goes into byte lists already sent where there are any, so
    // a frame's messages allocate none.
    std::vector<std::vector<std::uint8_t>>& datagrams = server.snapshots.datagrams;
    if (datagrams.empty()) datagrams.emplace_back();
    if (datagrams.front().capacity() == 0 && !server.spare_bytes.empty()) {
        datagrams.front() = std::move(server.spare_bytes.back());
        server.spare_bytes.pop_back();
    }
    const std::size_t count =
        net::finish_server_message_into(net.chan, static_cast<std::uint32_t>(slot.last_client_command),
                                        message, SVC_EOF_MESSAGE_COD1, message_code(server), datagrams);
    pace_client_message_cod1(conn, net, slot, now, rate, total_bytes(std::span(datagrams).first(count)), local);
    net.pending_fragments.clear();
    for (std::size_t k = 1; k < count; ++k) {
        net.pending_fragments.push_back(std::move(datagrams[k]));
        // The moved list's place takes a sent one, so that the next large
        // message has room for its fragments.
        if (!server.spare_bytes.empty()) {
            datagrams[k] = std::move(server.spare_bytes.back());
            server.spare_bytes.pop_back();
        }
    }
    if (count != 0)
        server.outgoing.push_back(engine::OutgoingPacket{conn.remote, std::move(datagrams.front())});
}

void write_client_message_cod1(ServerStateCod1& server, const engine::ClientConn& conn, engine::ClientNet& net,
                               ClientSlotCod1& slot, std::int32_t game_time, std::uint8_t snap_flags,
                               std::optional<ClientFrameCod1> frame,
                               const brov::cod1::SignedBaselines& baselines) {
    const net::Cod1NetfieldSet& set = netfield_set(server);
    const auto message_number = static_cast<std::uint32_t>(net.chan.outgoing_sequence);
    net::MsgBuf msg;
    write_reliable_commands_cod1(msg, net.ring);
    const bool given = frame.has_value();
    ClientFrameCod1 sent;
    if (given) {
        sent = std::move(*frame);
    } else if (const std::optional<ClientFrameCod1>& entry = slot.snapshot_frames.at(message_number % FRAME_TIMES_COD1)) {
        sent = *entry;
    } else {
        sent.ps.fields.assign(set.player.size(), 0);
    }
    sent.server_time = game_time;
    sent.snap_flags = snap_flags;
    sent.message_num = message_number;
    write_snapshot_message_cod1(msg, set, nullptr, sent, baselines);
    if (given) store_client_frame(slot, std::move(sent));
    net.pending_fragments.clear();
    net.chan.last_client_command = slot.last_client_command_text;
    std::vector<std::vector<std::uint8_t>> datagrams = transmit_client_message_cod1(
        net.chan, static_cast<std::uint32_t>(slot.last_client_command), msg.bytes, message_code(server));
    if (std::optional<std::vector<std::uint8_t>> first =
            split_first_datagram(net.pending_fragments, std::move(datagrams)))
        server.outgoing.push_back(engine::OutgoingPacket{conn.remote, std::move(*first)});
}

std::int32_t download_blocks_per_message_cod1(std::string_view userinfo, std::int32_t rate) {
    std::int64_t snaps = 20;
    if (std::optional<std::string_view> text = net::info_value_for_key(userinfo, "snaps"))
        snaps = std::clamp(parse_int_lenient(*text), 1, 30);
    const std::int64_t interval = 1000 / snaps;
    const std::int64_t budget =
        std::min<std::int64_t>(std::int64_t{rate} * interval, std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int32_t>(std::max<std::int64_t>(budget, 0) / 2048000 + 1);
}

namespace {

using DownloadCall = bool (*)(engine::Cod1Download&, net::MsgBuf&, std::int32_t, std::int32_t,
                              const engine::Cod1DownloadFileSource&, const std::optional<engine::Cod1WebSetting>&,
                              bool, engine::WwwFlags&);

void run_download_step(DownloadCall call, const engine::ClientConn& conn, ClientSlotCod1& slot,
                       net::MsgBuf& msg, std::int32_t now, std::int32_t rate,
                       const MessagesFrameCod1& frame) {
    if (!slot.download) return;
    const std::int32_t blocks = download_blocks_per_message_cod1(conn.userinfo, rate);
    const std::optional<std::string_view> www_text = net::info_value_for_key(conn.userinfo, "cl_wwwDownload");
    const bool client_www = www_text && parse_int_lenient(*www_text) != 0;
    std::optional<engine::Cod1WebSetting> web;
    if (frame.www) web = engine::Cod1WebSetting{frame.www->base_url, frame.www->while_disconnected, frame.www->protocol_flag};
    const std::shared_ptr<const DownloadContextCod1> context = frame.download;
    const engine::Cod1DownloadFileSource source = [context](std::string_view name) -> engine::Cod1DownloadResult {
        if (!context) return engine::Cod1DownloadRefusal{engine::Cod1DownloadRefusal::Kind::Disabled, false};
        return game::host::find_pak_by_name(context->lookup, name);
    };
    if (!call(*slot.download, msg, now, blocks, source, web, client_www, slot.www)) slot.download.reset();
}

}  // namespace

void download_step_cod11(const engine::ClientConn& conn, ClientSlotCod1& slot, net::MsgBuf& msg,
                         std::int32_t now, std::int32_t rate, const MessagesFrameCod1& frame) {
    run_download_step(&engine::client_download_cod11, conn, slot, msg, now, rate, frame);
}

void download_step_cod15(const engine::ClientConn& conn, ClientSlotCod1& slot, net::MsgBuf& msg,
                         std::int32_t now, std::int32_t rate, const MessagesFrameCod1& frame) {
    run_download_step(&engine::client_download_cod15, conn, slot, msg, now, rate, frame);
}

void store_client_frame(ClientSlotCod1& slot, ClientFrameCod1 frame) {
    slot.snapshot_frames.at(frame.message_num % FRAME_TIMES_COD1) = std::move(frame);
}

const ClientFrameCod1* delta_frame_cod1(const engine::ClientNet& net, const ClientSlotCod1& slot,
                                        std::uint32_t message_number) {
    if (net.delta_message < 0) return nullptr;
    const auto delta_message = static_cast<std::uint32_t>(net.delta_message);
    const std::uint32_t behind = message_number - delta_message;
    if (behind < 1 || behind > DELTA_REACH_COD1) return nullptr;
    const std::optional<ClientFrameCod1>& entry = slot.snapshot_frames.at(delta_message % FRAME_TIMES_COD1);
    if (!entry || entry->message_num != delta_message) return nullptr;
    return &*entry;
}

std::optional<std::vector<std::uint8_t>> split_first_datagram(engine::FragmentQueue& fragments,
                                                              std::vector<std::vector<std::uint8_t>> datagrams) {
    fragments.clear();
    if (datagrams.empty()) return std::nullopt;
    for (std::size_t i = 1; i < datagrams.size(); ++i) fragments.push_back(std::move(datagrams[i]));
    return std::move(datagrams.front());
}

void write_reliable_commands_cod1(net::MsgBuf& msg, engine::ReliableCommandRing& ring) {
    // The ring keeps each command's wire bytes from when it was queued, so a
    // command repeated until it is acknowledged is not encoded again.
    engine::write_reliable_commands(msg, ring, SERVER_COMMAND_OP_COD1);
}

void write_snapshot_message_cod1(net::MsgBuf& msg, const net::Cod1NetfieldSet& set, const ClientFrameCod1* delta,
                                 const ClientFrameCod1& frame, const brov::cod1::SignedBaselines& baselines,
                                 net::StateDeltaCache* deltas) {
    brov::cod1::write_snapshot_from_table_cod1(msg, set, delta, frame, baselines, deltas);
}

std::vector<std::vector<std::uint8_t>> transmit_client_message_cod1(net::Netchan& chan,
                                                                    std::uint32_t last_client_command,
                                                                    std::span<const std::uint8_t> message,
                                                                    const net::HuffmanCode& code) {
    return net::finish_server_message(chan, last_client_command, message, SVC_EOF_MESSAGE_COD1, code);
}

}  // namespace brov::hosts::cod1
