/*
 * Checks the snapshot world at two levels. The first tests feed the helper functions small
 * hand-made states, where word 1 serves as a tag telling which source a state came from. The later
 * ones prepare a loaded script level, move it into a host, activate a client and run
 * `snapshot_world_cod4`, then read the entries and entity states left in the world. Everything a
 * level needs is set before the move; afterwards it is reached through the host. Expected floats
 * are compared as bit patterns, because state words are unsigned integers.
 */
#include <gtest/gtest.h>

#include <bit>
#include <optional>
#include <string>
#include <vector>

#include "cod4/net/delta.h"
#include "cod4/state_words.h"
#include "engine/game.h"
#include "engine/voice.h"
#include "game/cod4/entity_state.h"
#include "game/cod4/pmove_wire.h"
#include "game/cod4/snapshot_states.h"
#include "game/cod4/script_load_testing.h"
#include "game/cod4/turret.h"
#include "game/host/world_record_hooks.h"
#include "hosts/cod4/host.h"
#include "hosts/cod4/snapshots.h"

namespace brov::hosts::cod4 {
namespace {

using brov::cod4::EntityMapCod4;
using brov::cod4::EntityStateCod4;
using brov::game::cod4::ps_slot_cod4;

// Word 0 is the entity number. Word 1 is a free tag here, but in states built from a level it is
// the kind, which the later tests compare with values such as 11 or 12.
EntityStateCod4 state_of(std::uint32_t number, std::uint32_t tag) {
    EntityStateCod4 state{};
    state[0] = number;
    state[1] = tag;
    return state;
}

// Follows the map's own order, which the expected lists assume to be ascending.
std::vector<std::uint32_t> numbers_of(const EntityMapCod4& map) {
    std::vector<std::uint32_t> out;
    for (const auto& [number, state] : map) out.push_back(number);
    return out;
}

TEST(Cod4SnapshotWorld, RestrictedVisibilityByViewer) {
    EntityMapCod4 states;
    for (std::uint32_t n : {10u, 11u, 12u, 13u}) states.emplace(n, state_of(n, 0));
    // Entity 13 has no entry and is the control that every viewer must see.
    const std::vector<VisibilityEntryCod4> restricted{
        {10, VisibilityKindCod4::HiddenFromOne, 3, 0},
        {11, VisibilityKindCod4::ShownOnlyToOne, 5, 0},
        {12, VisibilityKindCod4::ShownToMask, 0, (1ull << 5) | (1ull << 63)},
    };
    struct Case {
        std::uint32_t viewer;
        std::vector<std::uint32_t> seen;
    };
    // Viewer 3 loses 10, is not the 5 that 11 is for and has no bit in the mask of 12, so only 13
    // is left. Viewer 63 uses the mask's highest bit. Viewer 64 has no bit at all and must get the
    // same answer as viewer 0.
    for (const Case& c : {Case{3, {13}}, Case{5, {10, 11, 12, 13}}, Case{63, {10, 12, 13}},
                          Case{64, {10, 13}}, Case{0, {10, 13}}}) {
        SCOPED_TRACE(c.viewer);
        EXPECT_EQ(numbers_of(visible_set_cod4(states, restricted, c.viewer)), c.seen);
    }
}

TEST(Cod4SnapshotWorld, TempEventKindWordsPickTheirClients) {
    // Kind 2 for client 3, kind 3 for client 3, kind 4 for clients 1 and 5,
    // and the unaimed kinds 0 and 1.
    std::vector<brov::game::cod4::TempEventStateCod4> temps;
    // Each pair is a kind word and its datum; 0x22 has bits 1 and 5 set. The events are numbered
    // from 100 in this order, so 100 is the hidden one and 103 and 104 are the unaimed ones.
    const std::pair<std::uint64_t, std::uint64_t> headers[] = {{2, 3}, {3, 3}, {4, 0x22}, {0, 3}, {1, 3}};
    EntityMapCod4 states;
    std::uint32_t number = 100;
    for (const auto& [kind, datum] : headers) {
        temps.push_back({number, state_of(number, 17), {kind, datum}});
        states.emplace(number, state_of(number, 17));
        ++number;
    }
    const std::vector<VisibilityEntryCod4> restricted = temp_event_visibility_cod4(temps);
    // Kinds 0 and 1 add no entry even though their datum names client 3.
    ASSERT_EQ(restricted.size(), 3u);
    // Viewer 3 loses 100, which is hidden from it, and 102, whose mask lacks it, but alone sees
    // 101. Viewers 1 and 5 get 102 through the mask. Viewers 0 and 64 keep only what nobody is
    // barred from.
    const struct {
        std::uint32_t viewer;
        std::vector<std::uint32_t> seen;
    } cases[] = {{3, {101, 103, 104}}, {1, {100, 102, 103, 104}}, {5, {100, 102, 103, 104}},
                 {0, {100, 103, 104}}, {64, {100, 103, 104}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.viewer);
        std::vector<std::uint32_t> seen;
        for (const auto& [n, state] : visible_set_cod4(states, restricted, c.viewer)) seen.push_back(n);
        EXPECT_EQ(seen, c.seen);
    }
}

TEST(Cod4SnapshotWorld, TheArchiveKeepsTenSecondsAndOneEntryPerTime) {
    SnapshotArchiveCod4 archive;
    auto map = std::make_shared<const EntityMapCod4>();
    // 300 frames of 50 ms at 20 fps: 10000 / 50 keeps 200, so the frames from 5000 to 14950
    // remain.
    for (std::int32_t t = 0; t < 300; ++t) push_snapshot_archive_cod4(archive, t * 50, map, {}, 20);
    EXPECT_EQ(archive.size(), 200u);
    EXPECT_EQ(archive.front().time, 299 * 50);
    // Repeats the newest time with a list that is not empty. The size and the still empty list
    // show that the first entry was kept, not replaced.
    push_snapshot_archive_cod4(archive, 299 * 50, map, {{1, VisibilityKindCod4::HiddenFromOne, 2, 0}}, 20);
    EXPECT_EQ(archive.size(), 200u);
    EXPECT_TRUE(archive.front().restricted.empty());
    // At 3 frames a second a frame is 333 ms: 10000 / 333 = 30 entries.
    SnapshotArchiveCod4 slow;
    for (std::int32_t t = 0; t < 40; ++t) push_snapshot_archive_cod4(slow, t * 333, map, {}, 3);
    EXPECT_EQ(slow.size(), 30u);
    // 10025 lies between the frames of 10000 and 10050 and must give the earlier one. 4999 is just
    // before the oldest kept frame, 5000, so nothing matches.
    ASSERT_NE(archived_frame_cod4(archive, 10025), nullptr);
    EXPECT_EQ(archived_frame_cod4(archive, 10025)->time, 10000);
    EXPECT_EQ(archived_frame_cod4(archive, 4999), nullptr);
}

TEST(Cod4SnapshotWorld, ClientEntriesAndThePerksWord) {
    // The name has 19 characters, so the cut to 15 is put to work.
    const brov::cod4::ClientStateCod4 entry = bare_client_entry_cod4(4, "AVeryLongPlayerName");
    EXPECT_EQ(entry[0], 4u);
    EXPECT_EQ(entry[1], TEAM_OTHER_COD4);
    std::string name;
    // Undoes the packing: character i is byte i % 4, lowest first, of word i / 4. All 16 bytes are
    // read, so a sixteenth character would show up in the result.
    for (std::size_t i = 0; i < 16; ++i) {
        const auto c = static_cast<char>((entry[CLIENT_ENTRY_NAME_WORD_COD4 + i / 4] >> (8 * (i % 4))) & 0xFF);
        if (c) name.push_back(c);
    }
    EXPECT_EQ(name, "AVeryLongPlayer");
    // The words between the team and the name must be untouched in a bare entry.
    for (std::size_t i = 2; i < CLIENT_ENTRY_NAME_WORD_COD4; ++i) EXPECT_EQ(entry[i], 0u);
    // A bare entry holds 0 here; 1023 is written only for a slot with a game record.
    EXPECT_EQ(entry[CLIENT_ENTRY_NONE_WORD_COD4], 0u);

    brov::cod4::PlayerStateSlots ps = brov::cod4::new_player_state_cod4().ps;
    ps[ps_slot_cod4("perks")] = 0x0C;
    EXPECT_EQ(client_perks_word_cod4(ps), 0x0Cu);
    // The perks slot still holds 0x0C, so the 0 that follows comes from the flag alone.
    ps[ps_slot_cod4("otherFlags")] = 2;
    EXPECT_EQ(client_perks_word_cod4(ps), 0u);
}

TEST(Cod4SnapshotWorld, TheCaptureOfOrdinaryStatesAndPlayers) {
    std::vector<std::pair<std::uint32_t, EntityStateCod4>> ordinary;
    // 25 numbers in falling order plus 2 and 3 make 27 states, above the limit of 20, so the
    // sorting path runs on input that needs it.
    for (std::uint32_t n = 40; n > 15; --n) ordinary.emplace_back(n, state_of(n, 1));
    ordinary.emplace_back(2, state_of(2, 1));
    ordinary.emplace_back(3, state_of(3, 1));
    struct Row {
        std::uint32_t other_flags, pm_type;
        bool shown;
    };
    // Flags 4 with each allowed pm_type, then the refusals: pm_type 4 and 2 with the flag set, and
    // pm_type 0 without it.
    const Row rows[] = {{4, 0, true}, {4, 1, true}, {4, 6, true}, {4, 4, false}, {0, 0, false}, {4, 2, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pm_type);
        const std::vector<PlayerCaptureCod4> players{{2, row.other_flags, row.pm_type, state_of(2, 9)}};
        // The list is passed by value, so every row starts from the same 27 states.
        const EntityMapCod4 map = capture_entity_states_cod4(ordinary, players);
        // A shown player replaces the ordinary state 2 and leaves 27; one not shown only removes
        // it and leaves 26.
        EXPECT_EQ(map.size(), row.shown ? 27u : 26u);
        EXPECT_EQ(map.count(3), 1u);
        if (row.shown) {
            // Tag 9 is the player's state; the ordinary one had tag 1.
            EXPECT_EQ(map.at(2)[1], 9u);
        } else {
            EXPECT_EQ(map.count(2), 0u);
        }
    }
}

// The frame's map holds the angles as the wire carries them, so the next
// delta is taken against what the client decoded; origins stay as they are.
TEST(Cod4SnapshotWorld, TheCapturedMapHoldsItsAnglesQuantised) {
    EntityStateCod4 turned = state_of(7, 40);  // the table of 17
    turned[15] = std::bit_cast<std::uint32_t>(0.003f);  // lerp.apos.trBase[0]
    turned[6] = std::bit_cast<std::uint32_t>(0.003f);   // lerp.pos.trBase[0]
    // The player's state takes another path into the map than the ordinary one, so its angle is
    // checked as well.
    EntityStateCod4 player = state_of(2, 40);
    player[15] = std::bit_cast<std::uint32_t>(0.003f);
    const std::vector<PlayerCaptureCod4> players{{2, 4, 0, player}};
    const EntityMapCod4 map = capture_entity_states_cod4({{7, turned}}, players);
    // One step of a 16-bit angle, 360 / 65536. 0.003 is about 0.55 of a step and rounds up to a
    // whole one; cutting it off would give 0.
    const std::uint32_t step = std::bit_cast<std::uint32_t>(0.0054931640625f);
    EXPECT_EQ(map.at(7)[15], step);
    EXPECT_EQ(map.at(7)[6], std::bit_cast<std::uint32_t>(0.003f));
    EXPECT_EQ(map.at(2)[15], step);
}

TEST(Cod4SnapshotWorld, EventRequestsOfLiveEntitiesReplaceTheirStates) {
    brov::game::cod4::testing::Cod4Level level;
    level.load();
    const brov::game::entity::EntityHandle live = level.spawn();
    // The events are put on the entity itself, not in the request, so finding them in the result
    // proves that they were merged in.
    brov::game::entity::GameEntity& e = *level.state().table().get(live.number, live.generation);
    e.event_sequence = 3;
    e.events = {5, 0, 0, 0};
    // A request's row, its kind column set.
    const auto request = [](std::uint32_t number) {
        brov::game::wire::EntityStateRecord row;
        row.number = number;
        row.values.assign(brov::cod4::COMMON_STATE_FIELDS_COD4.size(), 0);
        // The values run parallel to the field table, so the column is found by name instead of a
        // fixed index.
        for (std::size_t i = 0; i < row.values.size(); ++i)
            if (brov::cod4::COMMON_STATE_FIELDS_COD4[i] == "eType") row.values[i] = 2;
        return row;
    };
    // Empty requests and those of numbers no live entity has give nothing.
    const std::vector<std::optional<brov::game::wire::EntityStateRecord>> requests{std::nullopt, request(live.number),
                                                                                   request(900)};
    const brov::game::cod4::HostState& cod4 = level.cod4();
    const auto events =
        event_request_states_cod4(requests, brov::game::cod4::EntityStateWorldCod4{level.state().table(), cod4.hidden_parts});
    // Of the three requests only the live entity's survives: the first is empty and no entity 900
    // was spawned.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, live.number);
    EXPECT_EQ(brov::game::cod4::entity_word_cod4(events[0].second, "eventSequence"), 3u);
    EXPECT_EQ(brov::game::cod4::entity_word_cod4(events[0].second, "events[0]"), 5u);
    // The request's state replaces the ordinary one of its number, and a
    // player's.
    const std::vector<std::pair<std::uint32_t, EntityStateCod4>> ordinary{{live.number, state_of(live.number, 7)},
                                                                         {4, state_of(4, 7)}};
    // This player would be shown, with flags 4 and pm_type 0, so tag 9 would win over the ordinary
    // 7 if the event did not come after it.
    const std::vector<PlayerCaptureCod4> players{{4, 4, 0, state_of(4, 9)}};
    const std::vector<std::pair<std::uint32_t, EntityStateCod4>> player_event{{4, state_of(4, 2)}};
    EXPECT_EQ(capture_entity_states_cod4(ordinary, players, events).at(live.number), events[0].second);
    // Tag 2 is the event's: it beats both the ordinary 7 and the player's 9.
    EXPECT_EQ(capture_entity_states_cod4(ordinary, players, player_event).at(4)[1], 2u);
}

TEST(Cod4SnapshotWorld, DueClientsShareOneCache) {
    engine::StartSettings settings{"mp_test", "brov", "war", 8, 0, true, 7};
    // No level is set running, so the entries are bare and the world holds no entity states.
    Cod4Host host(engine::build_server<GameKind::Cod4>(settings, 7),
                  brov::cod4::Cod4Install{"/g", "/g/zone", std::nullopt});
    for (std::size_t slot : {1u, 2u}) {
        engine::ClientConn& conn = host.engine.clients.at(slot);
        conn.in_use = true;
        conn.state = engine::ConnState::Active;
        // Each slot gets its own port, 28960 plus the slot, so the clients have distinct
        // addresses.
        conn.remote = platform::SocketAddress::v4(0x7F000001, static_cast<std::uint16_t>(28960 + slot));
        conn.userinfo = "\\name\\P" + std::to_string(slot);
    }
    SnapshotWorldCod4 world;
    // The first call does the build; the one for client 2 further down must find it done.
    snapshot_world_cod4(host, 1, world);
    ASSERT_TRUE(world.built);
    ASSERT_EQ(world.clients.size(), 2u);
    // A client that joins after the cache was built is not in this frame's
    // entries: the second due client reuses them.
    host.engine.clients.at(3).in_use = true;
    host.engine.clients.at(3).state = engine::ConnState::Active;
    snapshot_world_cod4(host, 2, world);
    EXPECT_EQ(world.clients.size(), 2u);
    // Entries are packed, so index 1 holds slot 2.
    EXPECT_EQ(world.clients[1][0], 2u);
    // One message for each call; no voice was queued that could add a packet.
    EXPECT_EQ(host.outgoing.size(), 2u);
}

// The word of a client entry the client reads as the client-state field.
std::uint32_t entry_field(const brov::cod4::ClientStateCod4& entry, std::string_view name) {
    for (const brov::cod4::NetFieldCod4& row : brov::cod4::CLIENT_STATE_FIELDS_COD4) {
        if (row.name == name) return brov::cod4::field_word(entry, row);
    }
    // Records a failure and goes on, so a misspelt field name cannot pass unnoticed in a check
    // that expects 0.
    ADD_FAILURE() << "no client-state field " << name;
    return 0;
}

TEST(Cod4SnapshotWorld, APlayersEntryCarriesItsTeamPerksAndNoVehicle) {
    brov::game::cod4::testing::Cod4Level level;
    level.load();
    ASSERT_TRUE(level.level);
    const brov::game::entity::EntityHandle player = level.connect(2, "P2");
    level.set_text(player, "sessionteam", "allies");
    // The record is filled while the level is still the fixture's own, before it is moved into the
    // host.
    brov::game::cod4::ClientRecordCod4& record = level.cod4().client_records.at(2);
    record.player = brov::cod4::new_player_state_cod4();
    record.player->ps[ps_slot_cod4("perks")] = 0x30;

    engine::StartSettings settings{"mp_test", "brov", "war", 8, 0, true, 7};
    Cod4Host host(engine::build_server<GameKind::Cod4>(settings, 7),
                  brov::cod4::Cod4Install{"/g", "/g/zone", std::nullopt});
    host.running_level = std::make_unique<brov::game::script::Level>(std::move(*level.level));
    // Slot 3 is active in the engine but was never connected in the level, which gives the entry
    // without a player entity.
    for (std::size_t slot : {2u, 3u}) {
        engine::ClientConn& conn = host.engine.clients.at(slot);
        conn.in_use = true;
        conn.state = engine::ConnState::Active;
        conn.remote = platform::SocketAddress::v4(0x7F000001, static_cast<std::uint16_t>(28960 + slot));
        conn.userinfo = "\\name\\P" + std::to_string(slot);
    }
    SnapshotWorldCod4 world;
    snapshot_world_cod4(host, 2, world);
    ASSERT_EQ(world.clients.size(), 2u);
    // Slots 2 and 3 are the only ones in use, so they sit at indexes 0 and 1.
    const brov::cod4::ClientStateCod4& playing = world.clients[0];
    // "allies" is sent as team code 2.
    EXPECT_EQ(entry_field(playing, "team"), 2u);
    EXPECT_EQ(entry_field(playing, "perks"), 0x30u);
    EXPECT_EQ(entry_field(playing, "attachedVehEntNum"), 1023u);
    EXPECT_EQ(entry_field(playing, "prestige"), 0u);
    // A slot whose player entity never spawned is of no team.
    const brov::cod4::ClientStateCod4& absent = world.clients[1];
    EXPECT_EQ(absent[0], 3u);
    EXPECT_EQ(entry_field(absent, "team"), TEAM_OTHER_COD4);
    // The record of slot 3 was given no player state, so its perks word stays 0.
    EXPECT_EQ(entry_field(absent, "perks"), 0u);
}

// State words hold floats as their raw bits, so expected floats are converted the same way and
// compared exactly.
std::uint32_t bits_of(float f) { return std::bit_cast<std::uint32_t>(f); }

// Starts without a level; a test that needs one moves it in afterwards. The host is built directly
// in the caller's variable, so returning it copies nothing.
Cod4Host snapshot_host() {
    engine::StartSettings settings{"mp_test", "brov", "war", 8, 0, true, 7};
    return Cod4Host(engine::build_server<GameKind::Cod4>(settings, 7),
                    brov::cod4::Cod4Install{"/g", "/g/zone", std::nullopt});
}

// The state has to be past Connecting, or the build would leave the slot out of the client
// entries.
void activate(Cod4Host& host, std::size_t slot) {
    engine::ClientConn& conn = host.engine.clients.at(slot);
    conn.in_use = true;
    conn.state = engine::ConnState::Active;
    conn.remote = platform::SocketAddress::v4(0x7F000001, static_cast<std::uint16_t>(28960 + slot));
    conn.userinfo = "\\name\\P" + std::to_string(slot);
}

TEST(Cod4SnapshotWorld, APlayersCapturedStateCarriesItsEventRing) {
    brov::game::cod4::testing::Cod4Level level;
    level.load();
    brov::game::cod4::HostState& cod4 = level.cod4();
    brov::cod4::PlayerStateWireCod4 player = brov::cod4::new_player_state_cod4();
    player.ps[ps_slot_cod4("origin[0]")] = bits_of(96.0f);
    // The player state's own events are the move's, not what the entity
    // sends.
    player.ps[ps_slot_cod4("eventSequence")] = 9;
    // 9 and 77 differ from everything in the ring below, so either one in the result would give
    // away the wrong source.
    player.ps[ps_slot_cod4("events[0]")] = 77;
    brov::game::cod4::EntityEventRingCod4& ring = cod4.end_frame.event_rings.at(2);
    ring.head = 3;
    ring.overflow = 1;
    ring.events = {11, 12, 13, 0};
    ring.parms = {1, 2, 3, 0};
    using brov::game::cod4::entity_word_cod4;
    // Shared by both halves, since the ring must be applied to the player's own state and to the
    // override alike.
    const auto check_events = [](const EntityStateCod4& state) {
        EXPECT_EQ(entity_word_cod4(state, "eventSequence"), 3u);
        const std::array<std::uint32_t, 4> events{11, 12, 13, 0};
        const std::array<std::uint32_t, 4> parms{1, 2, 3, 0};
        for (std::size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(entity_word_cod4(state, "events[" + std::to_string(i) + "]"), events[i]);
            EXPECT_EQ(entity_word_cod4(state, "eventParms[" + std::to_string(i) + "]"), parms[i]);
        }
    };
    const EntityStateCod4 own = player_capture_state_cod4(cod4, 2, player);
    EXPECT_EQ(own[0], 2u);
    EXPECT_EQ(entity_word_cod4(own, "lerp.pos.trBase[0]"), bits_of(96.0f));
    check_events(own);

    // While the mounted-turret step overrides the client's state the
    // override goes out, with the same events.
    EntityStateCod4 turret = state_of(2, 1);
    // Stops the test if the field could not be set. -8 differs from the player's 96, so the origin
    // tells which of the two states was sent.
    ASSERT_TRUE(brov::game::cod4::set_entity_word_cod4(turret, "lerp.pos.trBase[0]", bits_of(-8.0f)));
    cod4.end_frame.override_states.at(2) = turret;
    // The flag makes the choice; an override state stored without it is not used.
    cod4.end_frame.state_override.at(2) = 1;
    const EntityStateCod4 mounted = player_capture_state_cod4(cod4, 2, player);
    EXPECT_EQ(entity_word_cod4(mounted, "lerp.pos.trBase[0]"), bits_of(-8.0f));
    check_events(mounted);
}

TEST(Cod4SnapshotWorld, TheRunningWorldCarriesRanksPlayerEventsAndEventRequests) {
    brov::game::cod4::testing::Cod4Level level;
    level.load();
    ASSERT_TRUE(level.level);
    level.connect(2, "P2");
    const brov::game::entity::EntityHandle requested = level.spawn();
    brov::game::cod4::HostState& cod4 = level.cod4();
    brov::game::cod4::ClientRecordCod4& record = cod4.client_records.at(2);
    record.player = brov::cod4::new_player_state_cod4();
    // The value 4 is what lets the player into the capture; without it the world would have no
    // state numbered 2.
    record.player->ps[ps_slot_cod4("otherFlags")] = 4;
    // The viewer is read from this slot, so it is set to the client's own number.
    record.player->ps[ps_slot_cod4("clientNum")] = 2;
    record.rank = 54;
    record.prestige = 3;
    cod4.end_frame.event_rings.at(2).head = 1;
    // The player's events go into the end-of-frame ring while the requested entity's, next, go on
    // the entity: two separate sources, told apart by 50 and 7.
    cod4.end_frame.event_rings.at(2).events = {50, 0, 0, 0};
    level.state().table().get(requested.number, requested.generation)->events = {7, 0, 0, 0};
    brov::game::wire::EntityStateRecord row;
    row.number = requested.number;
    row.values.assign(brov::cod4::COMMON_STATE_FIELDS_COD4.size(), 0);
    for (std::size_t i = 0; i < row.values.size(); ++i)
        if (brov::cod4::COMMON_STATE_FIELDS_COD4[i] == "eType") row.values[i] = 2;
    // The empty first request must be passed over without ending the walk.
    cod4.event_requests = {std::nullopt, row};

    Cod4Host host = snapshot_host();
    host.running_level = std::make_unique<brov::game::script::Level>(std::move(*level.level));
    activate(host, 2);
    const std::vector<std::uint8_t> voice{4, 2};
    engine::queue_voice_packet(host.engine.clients[2].voice, 5, voice);
    SnapshotWorldCod4 world;
    snapshot_world_cod4(host, 2, world);
    // The message, then the queued voice.
    ASSERT_EQ(host.outgoing.size(), 2u);
    EXPECT_EQ(host.outgoing[1].bytes, (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 'v', 0, 1, 5, 2, 4, 2}));
    // Sending must also empty the queue, or the same voice would go out again next time.
    EXPECT_TRUE(host.engine.clients[2].voice.queue.empty());
    ASSERT_EQ(world.clients.size(), 1u);
    EXPECT_EQ(entry_field(world.clients[0], "rank"), 54u);
    EXPECT_EQ(entry_field(world.clients[0], "prestige"), 3u);
    ASSERT_EQ(world.entities.count(2), 1u);
    EXPECT_EQ(brov::game::cod4::entity_word_cod4(world.entities.at(2), "eventSequence"), 1u);
    EXPECT_EQ(brov::game::cod4::entity_word_cod4(world.entities.at(2), "events[0]"), 50u);
    ASSERT_EQ(world.entities.count(requested.number), 1u);
    const EntityStateCod4& event = world.entities.at(requested.number);
    // Word 1 is the 2 that the request's row had in its eType column.
    EXPECT_EQ(event[1], 2u);
    EXPECT_EQ(brov::game::cod4::entity_word_cod4(event, "events[0]"), 7u);
}

TEST(Cod4SnapshotWorld, EveryLiveVehicleOverwritesItsEntitysState) {
    brov::game::cod4::testing::Cod4Level level;
    level.load();
    ASSERT_TRUE(level.level);
    level.connect(2, "P2");
    brov::game::cod4::HostState& cod4 = level.cod4();
    // Two script models made vehicles, and one left a script model.
    std::vector<brov::game::entity::EntityHandle> models;
    for (int i = 0; i < 3; ++i) {
        models.push_back(level.spawn());
        level.set_text(models.back(), "classname", "script_model");
        // The models stand at x 0, 10 and 20, while the vehicles below are at 64 and 65, so the
        // origin shows which source a state was made from.
        level.place(models.back(), {10.0f * static_cast<float>(i), 20.0f, 30.0f});
    }
    // The third model gets no vehicle and serves as the control.
    for (std::size_t i = 0; i < 2; ++i) {
        brov::game::cod4::HelicopterCod4 v;
        v.entity = models[i];
        v.origin = {64.0f + static_cast<float>(i), 20.0f, 30.0f};
        cod4.vehicles.push_back(v);
    }
    level.state().table().get(models[0].number, models[0].generation)->loop_sound = 9;
    brov::game::host::WorldRecordHooks hooks(level.state());
    // Freed after its vehicle was registered, so a vehicle is left whose handle no longer names a
    // live entity.
    brov::game::entity::free_entity(level.state().table(), hooks, models[1].number, models[1].generation);

    Cod4Host host = snapshot_host();
    host.running_level = std::make_unique<brov::game::script::Level>(std::move(*level.level));
    activate(host, 2);
    SnapshotWorldCod4 world;
    snapshot_world_cod4(host, 2, world);
    ASSERT_EQ(world.entities.count(models[0].number), 1u);
    const EntityStateCod4& vehicle = world.entities.at(models[0].number);
    // Kind 12 is the vehicle's.
    EXPECT_EQ(vehicle[1], 12u);
    // The loop sound comes from the entity and the origin from the vehicle record, so the
    // vehicle's state draws on both.
    EXPECT_EQ(brov::game::cod4::entity_word_cod4(vehicle, "loopSound"), 9u);
    EXPECT_EQ(brov::game::cod4::entity_word_cod4(vehicle, "lerp.pos.trBase[0]"), std::bit_cast<std::uint32_t>(64.0f));
    // A vehicle whose entity is gone gives nothing; a script model keeps its
    // own state.
    EXPECT_EQ(world.entities.count(models[1].number), 0u);
    ASSERT_EQ(world.entities.count(models[2].number), 1u);
    EXPECT_NE(world.entities.at(models[2].number)[1], 12u);
}

TEST(Cod4SnapshotWorld, TurretsGoOutAsKind11WithTheirUserAndShots) {
    brov::game::cod4::testing::Cod4Level level;
    level.load();
    ASSERT_TRUE(level.level);
    level.connect(2, "P2");
    const brov::game::entity::EntityHandle gun = level.spawn();
    // The classname stays script_model; it is the entry under `linking.turrets` that turns the
    // entity into a turret.
    level.set_text(gun, "classname", "script_model");
    level.place(gun, {8.0f, 16.0f, 24.0f});
    brov::game::TurretRecord& record = level.state().linking.turrets[gun];
    record.in_use = brov::game::TurretUse::InUse;
    record.user = 2;
    record.firing = true;
    record.aim_yaw = 12.5f;
    brov::game::cod4::EntityEventRingCod4& ring = brov::game::cod4::entity_event_ring_entry(level.cod4(), gun);
    // Puts event 38 with parameter 2 into an empty ring; the sequence of 1 and the first event
    // slot checked below follow from it.
    brov::game::cod4::add_turret_entity_event_cod4(ring, 38, 2);

    Cod4Host host = snapshot_host();
    host.running_level = std::make_unique<brov::game::script::Level>(std::move(*level.level));
    activate(host, 2);
    SnapshotWorldCod4 world;
    snapshot_world_cod4(host, 2, world);
    ASSERT_EQ(world.entities.count(gun.number), 1u);
    const EntityStateCod4& state = world.entities.at(gun.number);
    EXPECT_EQ(state[1], 11u);
    // The user, client 2, goes out as the other entity.
    EXPECT_EQ(brov::game::cod4::entity_word_cod4(state, "otherEntityNum"), 2u);
    EXPECT_EQ(brov::game::cod4::entity_word_cod4(state, "lerp.eFlags"), 64u);
    // The yaw of 12.5 is stored as float bits, like the origin.
    EXPECT_EQ(brov::game::cod4::entity_word_cod4(state, "lerp.u.anonymous.data[1]"),
              std::bit_cast<std::uint32_t>(12.5f));
    EXPECT_EQ(brov::game::cod4::entity_word_cod4(state, "eventSequence"), 1u);
    EXPECT_EQ(brov::game::cod4::entity_word_cod4(state, "events[0]"), 38u);
    EXPECT_EQ(brov::game::cod4::entity_word_cod4(state, "eventParms[0]"), 2u);
    // The turret keeps the x at which its entity was placed.
    EXPECT_EQ(brov::game::cod4::turret_state_origin_component(state, 0), std::bit_cast<std::uint32_t>(8.0f));
}

TEST(Cod4SnapshotWorld, EffectEntitiesGoOutAsTheirEffectRecords) {
    brov::game::cod4::testing::Cod4Level level;
    level.load();
    ASSERT_TRUE(level.level);
    level.connect(2, "P2");
    brov::game::cod4::HostState& cod4 = level.cod4();
    const brov::game::entity::EntityHandle looped = level.spawn();
    const brov::game::entity::EntityHandle gone = level.spawn();
    brov::game::cod4::ScriptEffectEntity fx;
    fx.kind = brov::game::cod4::LOOPED_EFFECT_KIND_COD4;
    fx.effect = 12;
    fx.origin = {1.0f, 2.0f, 3.0f};
    fx.period = 500;
    // Records are keyed by the packed handle. Both entities get the same effect, so only the
    // freeing below sets them apart.
    cod4.script_effects[looped.packed()] = fx;
    cod4.script_effects[gone.packed()] = fx;
    brov::game::host::WorldRecordHooks hooks(level.state());
    brov::game::entity::free_entity(level.state().table(), hooks, gone.number, gone.generation);

    Cod4Host host = snapshot_host();
    host.running_level = std::make_unique<brov::game::script::Level>(std::move(*level.level));
    activate(host, 2);
    SnapshotWorldCod4 world;
    snapshot_world_cod4(host, 2, world);
    ASSERT_EQ(world.entities.count(looped.number), 1u);
    const EntityStateCod4& state = world.entities.at(looped.number);
    // The kind set in the record becomes word 1 of the state, replacing what the entity alone
    // would send.
    EXPECT_EQ(state[1], brov::game::cod4::LOOPED_EFFECT_KIND_COD4);
    EXPECT_EQ(brov::game::cod4::entity_word_cod4(state, "un1"), 12u);
    // Component 1 is y, 2.0 in the record's origin; the entity was never placed there.
    EXPECT_EQ(brov::game::cod4::entity_word_cod4(state, "lerp.pos.trBase[1]"), std::bit_cast<std::uint32_t>(2.0f));
    EXPECT_EQ(brov::game::cod4::entity_word_cod4(state, "lerp.u.loopFx.period"), 500u);
    // A freed effect entity is no longer sent, and its record is gone.
    EXPECT_EQ(world.entities.count(gone.number), 0u);
    // Two records were entered, so a size of 1 shows that the freed entity's was removed and not
    // merely passed over.
    EXPECT_EQ(brov::game::cod4::cod4_host_state(*host.running_level->state).script_effects.size(), 1u);
}

TEST(Cod4SnapshotWorld, LiveMissilesGiveMissileStatesBeforeTheExplosionEvents) {
    brov::game::cod4::testing::Cod4Level level;
    level.load();
    ASSERT_TRUE(level.level);
    level.connect(2, "P2");
    brov::game::cod4::HostState& cod4 = level.cod4();
    brov::game::cod4::MissileRecordCod4 frag;
    frag.entity = level.spawn();
    frag.frag = true;
    frag.weapon = 2;
    frag.pos.trBase = {5, 6, 7};
    cod4.missiles.push_back(frag);
    // A copy that differs only in its entity, so any difference between the two results comes from
    // the explosion event.
    brov::game::cod4::MissileRecordCod4 shared = frag;
    shared.entity = level.spawn();
    cod4.missiles.push_back(shared);
    // An explosion event under the same number replaces the missile's state.
    brov::game::cod4::ExplosionEventCod4 event;
    event.entity = shared.entity;
    event.event = 45;
    cod4.explosion_events.push_back(event);

    Cod4Host host = snapshot_host();
    host.running_level = std::make_unique<brov::game::script::Level>(std::move(*level.level));
    activate(host, 2);
    SnapshotWorldCod4 world;
    snapshot_world_cod4(host, 2, world);
    ASSERT_EQ(world.entities.count(frag.entity.number), 1u);
    const EntityStateCod4& missile = world.entities.at(frag.entity.number);
    // Kind 4 is the missile's, here for the entity without an event.
    EXPECT_EQ(missile[1], 4u);
    EXPECT_EQ(brov::game::cod4::entity_word_cod4(missile, "lerp.pos.trBase[2]"), std::bit_cast<std::uint32_t>(7.0f));
    EXPECT_EQ(brov::game::cod4::entity_word_cod4(missile, "clientNum"), 64u);
    ASSERT_EQ(world.entities.count(shared.entity.number), 1u);
    // Word 1 is 0 instead of the missile's 4, so the event's state replaced the missile's; its
    // event 45 confirms it.
    EXPECT_EQ(world.entities.at(shared.entity.number)[1], 0u);
    EXPECT_EQ(brov::game::cod4::entity_word_cod4(world.entities.at(shared.entity.number), "events[0]"), 45u);
}

TEST(Cod4SnapshotWorld, AnArchivedViewSeesTheFrameItAsksFor) {
    brov::game::cod4::testing::Cod4Level level;
    level.load();
    ASSERT_TRUE(level.level);
    level.connect(2, "P2");
    brov::game::cod4::ClientRecordCod4& record = level.cod4().client_records.at(2);
    record.player = brov::cod4::new_player_state_cod4();
    // Client 2 follows client 5.
    record.player->ps[ps_slot_cod4("clientNum")] = 5;
    Cod4Host host = snapshot_host();
    host.running_level = std::make_unique<brov::game::script::Level>(std::move(*level.level));
    // Each frame holds one entity with a number of its own, so the number seen tells which frame
    // was chosen.
    const auto frame = [](std::uint32_t number) {
        auto map = std::make_shared<EntityMapCod4>();
        map->emplace(number, state_of(number, 0));
        return std::shared_ptr<const EntityMapCod4>(std::move(map));
    };
    // Pushed in rising time, as the lookup relies on the newest frame being in front.
    push_snapshot_archive_cod4(host.snapshot_archive, 100, frame(500),
                               {{500, VisibilityKindCod4::ShownOnlyToOne, 5, 0}}, 20);
    push_snapshot_archive_cod4(host.snapshot_archive, 200, frame(501), {}, 20);
    SnapshotWorldCod4 world;
    // Marked as built by hand: the current frame is the made-up one with entity 502.
    world.built = true;
    world.entities.emplace(502, state_of(502, 0));
    // Fetched again through the host, because the level that held the first reference has been
    // moved.
    brov::game::cod4::ClientRecordCod4& running =
        brov::game::cod4::cod4_host_state(*host.running_level->state).client_records.at(2);
    struct Case {
        bool archived;
        std::int32_t time;
        std::uint32_t seen;
        std::size_t restricted;
    };
    // Without the request the time is ignored and 502 is seen. Time 150 gives the frame of 100
    // with its one entry, 250 gives that of 200 with none. Time 50 is before every archived frame
    // and falls back to the current one.
    for (const Case& c : {Case{false, 150, 502, 0}, Case{true, 150, 500, 1}, Case{true, 250, 501, 0},
                          Case{true, 50, 502, 0}}) {
        SCOPED_TRACE(c.time);
        running.archived_view = c.archived;
        running.archived_view_time = c.time;
        const ClientViewCod4 view = client_view_cod4(host, 2, world);
        // The viewer stays the followed client 5 in all cases, whichever frame is chosen.
        EXPECT_EQ(view.viewer, 5u);
        ASSERT_NE(view.states, nullptr);
        EXPECT_EQ(numbers_of(*view.states), (std::vector<std::uint32_t>{c.seen}));
        EXPECT_EQ(view.restricted.size(), c.restricted);
    }
}

TEST(Cod4SnapshotWorld, AnEntityShownToOnePlayerIsShownOnlyToIt) {
    brov::game::cod4::testing::Cod4Level level;
    level.load();
    ASSERT_TRUE(level.level);
    const brov::game::entity::EntityHandle shown = level.spawn();
    const brov::game::entity::EntityHandle plain = level.spawn();
    brov::game::entity::EntityTable& table = level.state().table();
    table.get(shown.number, shown.generation)->shown_only_to = 5;
    EntityMapCod4 states;
    for (const std::uint32_t n : {shown.number, plain.number}) states.emplace(n, state_of(n, 0));
    const std::vector<VisibilityEntryCod4> entries = shown_only_entries_cod4(table, states);
    // The plain entity has no chosen player and adds no entry.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].entity, shown.number);
    EXPECT_EQ(entries[0].kind, VisibilityKindCod4::ShownOnlyToOne);
    EXPECT_EQ(entries[0].client, 5u);
    // Player 5 sees both entities; for anyone else, here 4, only the plain one is left.
    EXPECT_EQ(numbers_of(visible_set_cod4(states, entries, 5)), numbers_of(states));
    EXPECT_EQ(numbers_of(visible_set_cod4(states, entries, 4)), (std::vector<std::uint32_t>{plain.number}));
}

}  // namespace
}  // namespace brov::hosts::cod4
