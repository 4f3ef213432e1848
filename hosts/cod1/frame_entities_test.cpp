#include "hosts/cod1/frame_entities.h"

#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/configstrings.h"
#include "game/bodies/body_queue.h"
#include "game/cod1/frame_testing.h"
#include "game/cod1/sim_ops.h"
#include "game/entity_states/entity_state_pass.h"
#include "game/temp_entity/temp_entity.h"
#include "hosts/cod1/frame_entities_testing.h"
#include "hosts/cod1/server_state.h"
#include "hosts/cod1/snapshots.h"
#include "net/cod1_netfields.h"
#include "net/ps_arrays.h"
#include "tools/fixtures/cod1_client.h"

namespace brov::hosts::cod1 {
namespace {

using game::entity::EntityHandle;
using game::wire::WireProtocol;

// The sources of a record with no part of the game behind the frame.
const FrameEntitySourcesCod1& NO_SOURCES = testing::no_frame_entity_sources_cod1();

std::uint32_t client_word(const std::vector<std::uint32_t>& words, std::string_view name) {
    return words.at(net::find_row(net::CLIENT_FIELDS_COD1, name).value());
}

// The name bytes of client-state words, as the client unpacks them.
std::string unpacked_name(const std::vector<std::uint32_t>& words) {
    std::string out;
    for (int i = 0; i < 32; i += 4) {
        const std::uint32_t w = client_word(words, "name[" + std::to_string(i) + "]");
        for (int b = 0; b < 4; ++b) out.push_back(static_cast<char>((w >> (8 * b)) & 0xFF));
    }
    return out;
}

using Words = std::vector<std::uint32_t>;

FrameEntityState state_of(std::uint32_t number, const Words& built, const Words& converted) {
    auto b = std::make_shared<const Words>(built);
    return FrameEntityState{number, b, built == converted ? b : std::make_shared<const Words>(converted)};
}

TEST(FrameStatesSharing, UnchangedStatesTakeTheLastFramesWords) {
    FrameEntityStates last;
    last.culled.emplace(5, state_of(5, {1, 2, 3}, {1, 2, 3}));
    last.culled.emplace(6, state_of(6, {4}, {5}));
    last.always.emplace(7, state_of(7, {9}, {9}));
    auto last_clients = std::make_shared<ClientStateMap>();
    last_clients->emplace(0, Words{1, 1});
    last_clients->emplace(1, Words{2, 2});
    last.client_states = last_clients;

    FrameEntityStates next;
    next.culled.emplace(5, state_of(5, {1, 2, 3}, {1, 2, 3}));
    next.culled.emplace(6, state_of(6, {4}, {6}));
    // An entity that left the always-sent group keeps its words.
    next.culled.emplace(7, state_of(7, {9}, {9}));
    next.always.emplace(8, state_of(8, {1, 2, 3}, {1, 2, 3}));
    auto next_clients = std::make_shared<ClientStateMap>();
    next_clients->emplace(0, Words{1, 1});
    next_clients->emplace(1, Words{3, 3});
    next.client_states = next_clients;
    const game::wire::SharedValues new_eight = next.always.at(8).built;

    share_unchanged_states_cod1(next, last);
    EXPECT_EQ(next.culled.at(5).built, last.culled.at(5).built);
    EXPECT_EQ(next.culled.at(5).converted, last.culled.at(5).built);
    EXPECT_EQ(next.culled.at(6).built, last.culled.at(6).built);
    EXPECT_NE(next.culled.at(6).converted, last.culled.at(6).converted);
    EXPECT_EQ(*next.culled.at(6).converted, Words{6});
    EXPECT_EQ(next.culled.at(7).built, last.always.at(7).built);
    EXPECT_EQ(next.always.at(8).built, new_eight);
    ASSERT_EQ(next.client_states->size(), 2u);
    EXPECT_TRUE(next.client_states->find(0)->second.shares(last.client_states->find(0)->second));
    EXPECT_FALSE(next.client_states->find(1)->second.shares(last.client_states->find(1)->second));
    EXPECT_EQ(next.client_states->at(1), (Words{3, 3}));
}

TEST(ClientStateWords, NamesAreCutTo31BytesAndPackedLittleEndian) {
    const WireProtocol& protocol = game::wire::cod1_wire_protocol(1);
    struct Case {
        std::string name;
        std::string sent;
    };
    const std::string forty = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
    const Case cases[] = {
        {"", std::string(32, '\0')},
        {"Bob", "Bob" + std::string(29, '\0')},
        {forty.substr(0, 31), forty.substr(0, 31) + '\0'},
        {forty, forty.substr(0, 31) + '\0'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint32_t> words = client_state_words(protocol, ClientStateInputs{}, c.name);
        EXPECT_EQ(unpacked_name(words), c.sent);
    }
    EXPECT_EQ(client_word(client_state_words(protocol, {}, "Bob"), "name[0]"), 0x00626F42u);
}

TEST(ClientStateWords, TeamModelAndAttachmentsByName) {
    for (const std::uint32_t number : {1u, 6u, 22u}) {
        SCOPED_TRACE(number);
        const WireProtocol& protocol = game::wire::cod1_wire_protocol(number);
        ClientStateInputs inputs{2, 17, {}};
        // The table has six attachment rows; a seventh has no name to go to.
        for (std::uint32_t n = 0; n < 7; ++n) inputs.attachments.push_back({10 + n, 20 + n});
        const std::vector<std::uint32_t> words = client_state_words(protocol, inputs, "x");
        ASSERT_EQ(words.size(), net::CLIENT_FIELDS_COD1.size());
        EXPECT_EQ(client_word(words, "team"), 2u);
        EXPECT_EQ(client_word(words, "modelindex"), 17u);
        for (std::uint32_t n = 0; n < 6; ++n) {
            SCOPED_TRACE(n);
            EXPECT_EQ(client_word(words, "attachModelIndex[" + std::to_string(n) + "]"), 10 + n);
            EXPECT_EQ(client_word(words, "attachTagIndex[" + std::to_string(n) + "]"), 20 + n);
        }
        const std::vector<std::uint32_t> plain = client_state_words(protocol, ClientStateInputs{}, "");
        for (std::size_t i = 0; i < plain.size(); ++i) {
            EXPECT_EQ(plain[i], net::CLIENT_FIELDS_COD1[i].name == "team" ? 3u : 0u)
                << net::CLIENT_FIELDS_COD1[i].name;
        }
    }
}

// A record of `protocol` with slots 0 to 3, a level loaded unless `loaded` is
// false; clients in the world in slots 1 and 3, a client still connecting in
// slot 2.
class FrameEntities : public ::testing::TestWithParam<std::int32_t> {
  protected:
    FrameEntities() { server.protocol.number = GetParam(); }

    void load() {
        server.level.emplace(std::move(*testing::level_cod1(GetParam())));
        ctx_.emplace(level().vm.atoms(), level().vm.heap(), notifies_, calls_, level().vm.level(),
                     level().vm.game());
    }
    void add_slots() {
        server.slots.resize(4);
        for (const std::size_t i : {1u, 2u, 3u}) {
            server.slots[i].emplace();
            server.slots[i]->name = "player" + std::to_string(i);
            if (i != 2) server.slots[i]->player.emplace();
        }
    }
    LevelCod1& level() { return *server.level; }
    game::level::LevelState& host() { return *level().state; }
    gsc::vm::ScriptCtx& ctx() { return *ctx_; }
    gsc::Value str(std::string_view text) { return gsc::Value::string(ctx().intern_exact(text)); }
    void set_cell(EntityHandle h, std::string_view name, gsc::Value v) {
        const game::entity::FieldLookups lookups = host().field_lookups();
        const game::entity::FieldInfo info = lookups.entity(*lookups.maps, name);
        ASSERT_TRUE(game::entity::is_cell_kind(info.kind)) << name;
        host().table().get(h.number, h.generation)->cells.at(info.index) = v;
    }
    // A script origin sent with every snapshot.
    EntityHandle sent_entity() {
        const EntityHandle h = *host().table().spawn_entity(ctx());
        set_cell(h, "classname", str("script_origin"));
        host().table().get(h.number, h.generation)->always_send = 1;
        return h;
    }
    game::entity::GameEntity& entity(EntityHandle h) { return *host().table().get(h.number, h.generation); }
    const WireProtocol& protocol() {
        return game::wire::cod1_wire_protocol(static_cast<std::uint32_t>(GetParam()));
    }

    ServerStateCod1 server;

  private:
    gsc::vm::NotifyQueue notifies_;
    gsc::vm::CallQueue calls_;
    std::optional<gsc::vm::ScriptCtx> ctx_;
};

TEST_P(FrameEntities, WithoutALevelOnlyTheClientsInTheWorldHaveStates) {
    add_slots();
    server.server_time = 4321;
    const std::shared_ptr<const FrameEntityStates> frame = build_frame_entity_states_cod1(server, NO_SOURCES);
    EXPECT_EQ(frame->game_time, 4321);
    EXPECT_TRUE(frame->culled.empty());
    EXPECT_TRUE(frame->always.empty());
    EXPECT_TRUE(frame->targeted.empty());
    EXPECT_FALSE(frame->cull_distance_on);
    ASSERT_EQ(frame->client_states->size(), 2u);
    for (const std::uint32_t c : {1u, 3u}) {
        SCOPED_TRACE(c);
        const std::vector<std::uint32_t>& words = frame->client_states->at(c);
        EXPECT_EQ(client_word(words, "team"), 3u);
        EXPECT_EQ(client_word(words, "modelindex"), 0u);
        EXPECT_EQ(unpacked_name(words).substr(0, 8), "player" + std::to_string(c) + '\0');
    }
}

TEST_P(FrameEntities, ClientEntitiesGiveTheirTeamAndModel) {
    load();
    add_slots();
    const EntityHandle one = *host().table().init_client_entity(ctx(), 1, nullptr);
    (void)*host().table().init_client_entity(ctx(), 3, nullptr);
    entity(one).client_cells->at(game::entity::CLIENT_SESSIONTEAM) = str("axis");
    const std::uint64_t first = host().configstring_layout().range(engine::ConfigStringKind::Model).first;
    host().own.configstring_cursors =
        engine::ConfigStringAllocator::create(host().configstrings(), host().configstring_layout());
    for (const std::string_view model : {"xmodel/a", "xmodel/b", "xmodel/playerbody"}) {
        (void)*engine::configstring_index_for(host().own.configstring_cursors, host().configstrings(),
                                              engine::ConfigStringKind::Model, model);
    }
    const std::uint64_t body =
        *engine::find_configstring(host().own.configstring_cursors, host().configstrings(),
                                   engine::ConfigStringKind::Model, "xmodel/playerbody");
    set_cell(one, "model", str("xmodel/playerbody"));

    const std::shared_ptr<const FrameEntityStates> frame = build_frame_entity_states_cod1(server, NO_SOURCES);
    EXPECT_EQ(client_word(frame->client_states->at(1), "team"), 1u);
    EXPECT_EQ(client_word(frame->client_states->at(1), "modelindex"), body - first + 1);
    EXPECT_NE(body, first);
    // A fresh client entity is a spectator: the other team code.
    EXPECT_EQ(client_word(frame->client_states->at(3), "team"), 3u);
    EXPECT_EQ(client_word(frame->client_states->at(3), "modelindex"), 0u);
}

TEST_P(FrameEntities, BroadcastEntitiesGoToTheAlwaysMapWhileTheirTimeLasts) {
    load();
    const EntityHandle timed = sent_entity();
    const EntityHandle forever = sent_entity();
    const EntityHandle flagged = sent_entity();
    const EntityHandle plain = sent_entity();
    entity(timed).broadcast_time = 5000;
    entity(forever).broadcast_time = -1;
    entity(flagged).broadcast = 1;
    struct Case {
        std::int32_t game_time;
        bool timed_always;
    };
    for (const Case c : {Case{4950, true}, Case{5000, true}, Case{5050, false}}) {
        SCOPED_TRACE(c.game_time);
        server.server_time = c.game_time;
        const std::shared_ptr<const FrameEntityStates> frame = build_frame_entity_states_cod1(server, NO_SOURCES);
        EXPECT_EQ(frame->always.contains(timed.number), c.timed_always);
        EXPECT_EQ(frame->culled.contains(timed.number), !c.timed_always);
        EXPECT_TRUE(frame->always.contains(forever.number));
        EXPECT_TRUE(frame->always.contains(flagged.number));
        EXPECT_TRUE(frame->culled.contains(plain.number));
        EXPECT_FALSE(frame->always.contains(plain.number));
        EXPECT_EQ(frame->culled.size() + frame->always.size(), 4u);
        EXPECT_EQ(frame->always.at(forever.number).number, forever.number);
    }
}

TEST_P(FrameEntities, TempEntitiesAreTargetedByTheirRule) {
    load();
    game::temp_entity::TempEntityEvent event;
    event.header = {3, 5};
    event.event = 41;
    game::temp_entity::queue_temp_entity(host(), ctx(), event);
    event.header = {4, 0xF0};
    game::temp_entity::queue_temp_entity(host(), ctx(), event);
    const std::shared_ptr<const FrameEntityStates> frame = build_frame_entity_states_cod1(server, NO_SOURCES);
    ASSERT_EQ(frame->targeted.size(), 2u);
    EXPECT_EQ(frame->targeted[0].rule.kind, 3u);
    EXPECT_EQ(frame->targeted[0].rule.argument, 5u);
    EXPECT_EQ(frame->targeted[1].rule.kind, 4u);
    EXPECT_EQ(frame->targeted[1].rule.argument, 0xF0u);
    EXPECT_EQ(frame->targeted[0].state.number, host().temp_events.entities[0].handle.number);
    // The built state keeps the game's numbering; the wire's is the
    // protocol's.
    EXPECT_EQ(game::wire::state_field(*frame->targeted[0].state.built, protocol().entity, "eType"),
              41u + 12u);
    EXPECT_EQ(game::wire::state_field(*frame->targeted[0].state.converted, protocol().entity, "eType"),
              (protocol().event_conversion != nullptr ? protocol().event_conversion(41) : 41u) +
                  protocol().event_base);
}

// What the other parts of the game hand the frame, from the sources.
class FixedSources final : public testing::FrameEntitySourcesCod1Testing {
  public:
    explicit FixedSources(const WireProtocol& protocol) : protocol_(protocol) {}
    std::vector<game::wire::EntityStateRecord> body_states(ServerStateCod1&) const override {
        return {record(64)};
    }
    std::vector<game::wire::EntityStateRecord> missile_states(ServerStateCod1&) const override {
        return {record(300)};
    }
    std::vector<game::wire::EntityStateRecord> test_entity_states(ServerStateCod1&) const override {
        return {record(32)};
    }
    std::optional<float> cull_distance_squared(ServerStateCod1&) const override { return limit; }
    std::optional<float> limit = 4000000.0f;

  private:
    game::wire::EntityStateRecord record(std::uint32_t number) const {
        return {game::wire::new_entity_values(protocol_), number};
    }
    const WireProtocol& protocol_;
};

TEST_P(FrameEntities, TheOtherPartsStatesGoToTheirMaps) {
    load();
    FixedSources sources(protocol());
    std::shared_ptr<const FrameEntityStates> frame = build_frame_entity_states_cod1(server, sources);
    EXPECT_TRUE(frame->culled.contains(64));
    EXPECT_TRUE(frame->culled.contains(32));
    EXPECT_TRUE(frame->always.contains(300));
    // Protocol 1 has no view-distance limit.
    EXPECT_EQ(frame->cull_distance_on, GetParam() != 1);
    EXPECT_EQ(frame->cull_distance_squared, GetParam() != 1 ? 4000000.0f : 0.0f);
    sources.limit = 0.0f;
    frame = build_frame_entity_states_cod1(server, sources);
    EXPECT_FALSE(frame->cull_distance_on);
}

TEST_P(FrameEntities, TestEntitiesAreCulledAndTheLastLeavesForTwoSecondsInEight) {
    load();
    server.settings.test_entities = 3;
    struct Case {
        std::int32_t time;
        bool last;
    };
    for (const Case c :
         {Case{5999, true}, Case{6000, false}, Case{7999, false}, Case{8000, true}, Case{14001, false}}) {
        SCOPED_TRACE(c.time);
        server.server_time = c.time;
        const std::shared_ptr<const FrameEntityStates> frame =
            build_frame_entity_states_cod1(server, level_frame_entity_sources_cod1());
        EXPECT_TRUE(frame->culled.contains(32));
        EXPECT_TRUE(frame->culled.contains(33));
        EXPECT_EQ(frame->culled.contains(34), c.last);
        EXPECT_FALSE(frame->culled.contains(35));
        EXPECT_EQ(game::wire::state_field(*frame->culled.at(33).built, protocol().entity, "pos.trBase[0]"),
                  std::bit_cast<std::uint32_t>(64.0f));
    }
    server.settings.test_entities = 0;
    EXPECT_TRUE(test_entity_states_cod1(server).empty());
}

TEST_P(FrameEntities, PlayingPlayersAreCulledAndTankDriversSentToNobody) {
    load();
    server.slots.resize(6);
    for (std::size_t i = 1; i < 6; ++i) {
        server.slots[i].emplace();
        server.slots[i]->player = new_player_cod1({10.0f * static_cast<float>(i), 0.0f, 0.0f}, 0.0f, {});
        server.slots[i]->command_time = {700 + static_cast<std::int32_t>(i), 0};
    }
    for (const std::size_t i : {1u, 3u, 4u, 5u})
        server.slots[i]->player->move.life_state = LifeState::Playing;
    server.slots[4]->player->vehicle_link = VehicleLinkCod1{300, 0, 2, SeatMotion::None, 1, 0, 1};
    server.slots[5]->player->vehicle_link = VehicleLinkCod1{300, 1, 2, SeatMotion::None, 0, 0, 2};
    const std::shared_ptr<const FrameEntityStates> frame = build_frame_entity_states_cod1(server, NO_SOURCES);
    EXPECT_TRUE(frame->culled.contains(1));
    EXPECT_FALSE(frame->culled.contains(2));  // a spectator
    EXPECT_TRUE(frame->culled.contains(3));
    EXPECT_FALSE(frame->culled.contains(4));  // the tank's driver
    EXPECT_TRUE(frame->culled.contains(5));   // its gunner
    EXPECT_FALSE(frame->always.contains(4));
    const FrameEntityState& three = frame->culled.at(3);
    EXPECT_EQ(game::wire::state_field(*three.built, protocol().entity, "eType"), 1u);
    EXPECT_EQ(game::wire::state_field(*three.built, protocol().entity, "pos.trTime"), 703u);
    EXPECT_EQ(game::wire::state_field(*three.built, protocol().entity, "pos.trBase[0]"),
              std::bit_cast<std::uint32_t>(30.0f));
    EXPECT_EQ(frame->client_states->size(), 5u);
}

// A player whose entity a script hid is sent to nobody until it is shown
// again; the others stay culled as before.
TEST_P(FrameEntities, AHiddenPlayerIsInNoMapUntilShown) {
    load();
    server.slots.resize(3);
    for (std::size_t i = 1; i < 3; ++i) {
        server.slots[i].emplace();
        server.slots[i]->player = new_player_cod1({10.0f * static_cast<float>(i), 0.0f, 0.0f}, 0.0f, {});
        server.slots[i]->player->move.life_state = LifeState::Playing;
    }
    const EntityHandle one = *host().table().init_client_entity(ctx(), 1, nullptr);
    (void)*host().table().init_client_entity(ctx(), 2, nullptr);
    entity(one).hidden = true;
    std::shared_ptr<const FrameEntityStates> frame = build_frame_entity_states_cod1(server, NO_SOURCES);
    EXPECT_FALSE(frame->culled.contains(1));
    EXPECT_FALSE(frame->always.contains(1));
    EXPECT_TRUE(frame->culled.contains(2));
    entity(one).hidden = false;
    frame = build_frame_entity_states_cod1(server, NO_SOURCES);
    EXPECT_TRUE(frame->culled.contains(1));
    EXPECT_TRUE(frame->culled.contains(2));
}

// An entity's event ring reaches the client: the frame's state carries it,
// and the test client's decoder reads it back from the snapshot.
TEST_P(FrameEntities, TheEventRingReachesTheDecodedSnapshot) {
    load();
    const EntityHandle h = sent_entity();
    entity(h).events = {172, 0, 0, 0};
    entity(h).event_parms = {5, 0, 0, 0};
    entity(h).event_sequence = 1;
    const std::shared_ptr<const FrameEntityStates> frame = build_frame_entity_states_cod1(server, NO_SOURCES);
    ASSERT_TRUE(frame->culled.contains(h.number));
    const auto& state = frame->culled.at(h.number);
    EXPECT_EQ(game::wire::state_field(*state.built, protocol().entity, "events[0]"), 172u);
    EXPECT_EQ(game::wire::state_field(*state.built, protocol().entity, "eventParms[0]"), 5u);
    EXPECT_EQ(game::wire::state_field(*state.built, protocol().entity, "eventSequence"), 1u);

    const net::Cod1NetfieldSet& set = *protocol().cod1_set;
    brov::cod1::SnapshotFrame snapshot;
    snapshot.message_num = 10;
    snapshot.server_time = 1000;
    snapshot.ps = net::new_ps_field_values(set);
    snapshot.entities.emplace(h.number, *state.converted);
    net::MsgBuf msg;
    write_snapshot_message_cod1(msg, set, nullptr, snapshot, {});
    net::msg_write_byte(msg, 8);
    tools::Cod1ReceiveState receive;
    receive.protocol = GetParam();
    receive.gamestate.emplace();
    const auto read = tools::read_server_message_cod1(receive, 10, msg.bytes);
    ASSERT_TRUE(read) << read.error().message();
    ASSERT_TRUE(read->snapshot);
    const std::vector<std::uint32_t>& words = read->snapshot->frame.entities.at(h.number);
    const auto decoded = [&](std::string_view name) {
        return words.at(net::find_row(set.entity, name).value());
    };
    EXPECT_EQ(decoded("events[0]"),
              game::wire::state_field(*state.converted, protocol().entity, "events[0]"));
    EXPECT_EQ(decoded("eventParms[0]"), 5u);
    EXPECT_EQ(decoded("eventSequence"), 1u);
    if (GetParam() != 22) {
        EXPECT_EQ(decoded("events[0]"), 172u);
    }
}

TEST_P(FrameEntities, TheBodiesOfLiveBodyEntitiesAreCulled) {
    load();
    (void)host().table().reset_entity_slot(ctx(), game::bodies::FIRST_BODY_NUMBER);
    for (std::uint32_t k = 0; k < 2; ++k) {
        game::bodies::BodyRecord body;
        body.state = {game::wire::new_entity_values(protocol()), game::bodies::FIRST_BODY_NUMBER + k};
        host().body_queue.records[k] = std::move(body);
    }
    const std::shared_ptr<const FrameEntityStates> frame =
        build_frame_entity_states_cod1(server, level_frame_entity_sources_cod1());
    EXPECT_TRUE(frame->culled.contains(game::bodies::FIRST_BODY_NUMBER));
    EXPECT_FALSE(frame->culled.contains(game::bodies::FIRST_BODY_NUMBER + 1));
    EXPECT_FALSE(frame->always.contains(game::bodies::FIRST_BODY_NUMBER + 1));
}

// The level's missiles go to everybody by their own state, also when their
// entity would be culled; a shell still waiting to fall is sent to nobody.
TEST_P(FrameEntities, MissilesAreAlwaysSentUnlessTheyWaitToFall) {
    load();
    const EntityHandle rocket = sent_entity();
    entity(rocket).always_send = 0;
    const EntityHandle shell = *host().table().spawn_entity(ctx());
    game::damage::MissileRecord flying;
    flying.entity = rocket;
    flying.type = game::damage::MissileKind::Rocket;
    game::damage::MissileRecord waiting;
    waiting.entity = shell;
    waiting.type = game::damage::MissileKind::WaitingShell;
    host().combat.missiles = {flying, waiting};
    const std::shared_ptr<const FrameEntityStates> frame =
        build_frame_entity_states_cod1(server, level_frame_entity_sources_cod1());
    EXPECT_TRUE(frame->always.contains(rocket.number));
    EXPECT_FALSE(frame->culled.contains(rocket.number));
    EXPECT_FALSE(frame->always.contains(shell.number));
    EXPECT_EQ(game::wire::state_field(*frame->always.at(rocket.number).built, protocol().entity, "eType"),
              4u);
}

// The words of a state as a client of the frame reads them.
struct StateWordsSeen {
    std::uint32_t number;
    Words built;
    Words converted;
    bool operator==(const StateWordsSeen&) const = default;
};

std::vector<StateWordsSeen> seen_states(const FrameStateMap& group) {
    std::vector<StateWordsSeen> out;
    for (const auto& [number, state] : group) out.push_back({number, *state.built, *state.converted});
    return out;
}

// Everything of a frame a snapshot or the archive reads, as plain values.
void expect_same_frames(const FrameEntityStates& a, const FrameEntityStates& b) {
    EXPECT_EQ(a.game_time, b.game_time);
    EXPECT_EQ(a.cull_distance_on, b.cull_distance_on);
    EXPECT_EQ(a.cull_distance_squared, b.cull_distance_squared);
    EXPECT_EQ(seen_states(a.culled), seen_states(b.culled));
    EXPECT_EQ(seen_states(a.always), seen_states(b.always));
    ASSERT_EQ(a.targeted.size(), b.targeted.size());
    for (std::size_t i = 0; i < a.targeted.size(); ++i) {
        EXPECT_EQ(a.targeted[i].rule.kind, b.targeted[i].rule.kind);
        EXPECT_EQ(a.targeted[i].rule.argument, b.targeted[i].rule.argument);
        EXPECT_EQ(a.targeted[i].state.number, b.targeted[i].state.number);
        EXPECT_EQ(*a.targeted[i].state.built, *b.targeted[i].state.built);
        EXPECT_EQ(*a.targeted[i].state.converted, *b.targeted[i].state.converted);
    }
    ASSERT_EQ(a.client_states->size(), b.client_states->size());
    for (auto i = a.client_states->begin(), j = b.client_states->begin(); i != a.client_states->end();
         ++i, ++j) {
        EXPECT_EQ(i->first, j->first);
        EXPECT_EQ(i->second.words(), j->second.words());
    }
    EXPECT_EQ(a.records, b.records);
}

// The frame built over the server's kept room, checked against the same
// frame built over none; the kept room stays the server's.
std::shared_ptr<const FrameEntityStates> built_as_fresh(ServerStateCod1& server,
                                                        const FrameEntityStates* last) {
    const FrameEntitySourcesCod1& none = testing::no_frame_entity_sources_cod1();
    std::shared_ptr<const FrameEntityStates> built = build_frame_entity_states_cod1(server, none, last);
    FrameStatesSpareCod1 kept = std::move(server.snapshots.frame_spare);
    server.snapshots.frame_spare = {};
    const std::shared_ptr<const FrameEntityStates> fresh = build_frame_entity_states_cod1(server, none, last);
    server.snapshots.frame_spare = std::move(kept);
    expect_same_frames(*built, *fresh);
    return built;
}

// A frame is built over the storage of an earlier one nothing holds any
// longer; the earlier frame had more of everything (clients, culled and
// always-sent states, temp entities, a view-distance limit), and none of it
// may show through.
TEST_P(FrameEntities, AFrameBuiltOverAnEarliersStorageEqualsANewOne) {
    load();
    server.slots.resize(6);
    for (std::size_t i = 1; i < 6; ++i) {
        server.slots[i].emplace();
        server.slots[i]->name = "player" + std::to_string(i);
        server.slots[i]->player = new_player_cod1({10.0f * static_cast<float>(i), 0.0f, 0.0f}, 0.0f, {});
        server.slots[i]->player->move.life_state = LifeState::Playing;
    }
    const EntityHandle sent = sent_entity();
    game::temp_entity::TempEntityEvent event;
    event.header = {3, 5};
    event.event = 41;
    game::temp_entity::queue_temp_entity(host(), ctx(), event);
    FixedSources sources(protocol());
    server.server_time = 1000;
    std::shared_ptr<const FrameEntityStates> earlier = build_frame_entity_states_cod1(server, sources);

    // The world shrinks: two clients leave, the entity goes, the temp
    // entities are sent, and the fixed sources give way to the level's.
    server.slots.resize(4);
    server.slots[3]->player->move.ps.origin = {77.0f, 5.0f, 0.0f};
    server.slots[2]->name = "renamed";
    set_cell(sent, "classname", gsc::Value{});
    host().temp_events.entities.clear();
    server.server_time = 1050;
    const std::shared_ptr<const FrameEntityStates> last = build_frame_entity_states_cod1(server, NO_SOURCES);
    const FrameEntityStates* earlier_storage = earlier.get();
    earlier.reset();
    server.server_time = 1100;
    server.slots[1]->player->move.ps.origin = {-40.0f, 0.0f, 0.0f};
    const FrameEntitySourcesCod1& none = testing::no_frame_entity_sources_cod1();
    const std::shared_ptr<const FrameEntityStates> over =
        build_frame_entity_states_cod1(server, none, last.get());
    EXPECT_EQ(over.get(), earlier_storage);

    // The same frame on fresh storage.
    server.snapshots.frame_spare = {};
    const std::shared_ptr<const FrameEntityStates> fresh =
        build_frame_entity_states_cod1(server, none, last.get());
    EXPECT_NE(fresh.get(), over.get());
    expect_same_frames(*over, *fresh);
    EXPECT_TRUE(over->culled.contains(3));
    EXPECT_FALSE(over->culled.contains(5));
    EXPECT_TRUE(over->targeted.empty());
    // What did not change since `last` shares its words.
    EXPECT_EQ(over->culled.at(3).built, last->culled.at(3).built);
    EXPECT_NE(over->culled.at(1).built, last->culled.at(1).built);
    EXPECT_TRUE(over->client_states->find(2)->second.shares(last->client_states->find(2)->second));
}

// Frames built one after another over kept word lists, while a snapshot
// frame holds some of them for a while and lets go of others: a frame still
// held reads as it was built, every later frame equals one built on fresh
// storage, and a list nothing holds any longer is filled again rather than
// a new one made.
TEST_P(FrameEntities, WordListsFilledAgainCarryNoEarlierFramesState) {
    load();
    server.slots.resize(5);
    for (std::size_t i = 1; i < 5; ++i) {
        server.slots[i].emplace();
        server.slots[i]->name = "player" + std::to_string(i);
        server.slots[i]->player = new_player_cod1({10.0f * static_cast<float>(i), 0.0f, 0.0f}, 0.0f, {});
        server.slots[i]->player->move.life_state = LifeState::Playing;
    }
    std::shared_ptr<const FrameEntityStates> last;
    // What a client's snapshot frame keeps of each frame, as the ring does:
    // the states, and their words as they read when the frame was built.
    struct Held {
        std::shared_ptr<const FrameEntityStates> frame;
        std::vector<StateWordsSeen> seen;
    };
    std::vector<Held> ring;
    constexpr std::size_t RING = 3;
    std::size_t lists_at_six = 0;
    for (std::int32_t step = 0; step < 12; ++step) {
        SCOPED_TRACE(step);
        server.server_time = 1000 + 50 * step;
        // Players 1 and 2 move every frame; 3 only every third; 4 stands.
        server.slots[1]->player->move.ps.origin = {static_cast<float>(step), 0.0f, 0.0f};
        server.slots[2]->player->move.ps.origin = {20.0f, static_cast<float>(-step), 0.0f};
        if (step % 3 == 0) server.slots[3]->player->move.ps.origin = {30.0f, 0.0f, static_cast<float>(step)};
        const std::shared_ptr<const FrameEntityStates> built = built_as_fresh(server, last.get());

        for (const Held& held : ring) EXPECT_EQ(seen_states(held.frame->culled), held.seen);
        if (ring.size() == RING) ring.erase(ring.begin());
        ring.push_back({built, seen_states(built->culled)});
        last = built;
        if (step == 6) lists_at_six = server.snapshots.frame_spare.lists.size();
    }
    // Once the ring has let go of a round of frames, every changed state
    // fills a list some frame let go of.
    EXPECT_EQ(server.snapshots.frame_spare.lists.size(), lists_at_six);
    EXPECT_GT(lists_at_six, 0u);
}

// A queued temp event under `number`, its fields drawn from `random`.
game::temp_entity::QueuedTempEntity seeded_temp_event(std::mt19937& random, std::uint32_t number) {
    const auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    game::temp_entity::QueuedTempEntity q;
    q.event.event = pick(1, 80);
    q.event.eventParm = pick(0, 255);
    q.event.extra_present = pick(0, 1);
    q.event.extra_b = pick(-5, 5);
    q.event.vector_present = pick(0, 1) == 1;
    q.event.origin = {static_cast<float>(pick(-999, 999)), 2.0f, 3.0f};
    q.event.header = {static_cast<std::uint64_t>(pick(0, 2)), static_cast<std::uint64_t>(pick(0, 9))};
    q.handle.number = number;
    return q;
}

// Frames with seeded temp events, more and fewer in turn, built one after
// another over the kept temp states and word lists: each equals a frame
// built on fresh storage, and a frame still held reads as it was built.
TEST_P(FrameEntities, TempStatesBuiltOverKeptRoomEqualAFreshBuildFrameAfterFrame) {
    load();
    std::mt19937 random(362);
    const auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    game::temp_entity::TempEntityList& queue = level().state->temp_events.entities;
    std::shared_ptr<const FrameEntityStates> last;
    std::shared_ptr<const FrameEntityStates> held;
    std::vector<std::vector<std::uint32_t>> held_words;
    for (std::int32_t step = 0; step < 30; ++step) {
        SCOPED_TRACE(step);
        server.server_time = 1000 + 50 * step;
        queue.assign(static_cast<std::size_t>(pick(0, 9)), {});
        for (std::size_t k = 0; k < queue.size(); ++k)
            queue[k] = seeded_temp_event(random, 200 + static_cast<std::uint32_t>(k));
        const std::shared_ptr<const FrameEntityStates> built = built_as_fresh(server, last.get());
        ASSERT_EQ(built->targeted.size(), queue.size());

        if (held) {
            ASSERT_EQ(held->targeted.size(), held_words.size());
            for (std::size_t i = 0; i < held_words.size(); ++i)
                EXPECT_EQ(*held->targeted[i].state.built, held_words[i]);
        }
        // Every fourth frame is held on for a while, as a snapshot frame would.
        if (step % 4 == 0) {
            held = built;
            held_words.clear();
            for (const TargetedState& t : built->targeted) held_words.push_back(*t.state.built);
        }
        last = built;
    }
}

// A temp queue one event longer each frame: the frames built over in turn
// keep their targeted lists' room, which moves only a few times over the
// whole climb rather than at every doubling, and each frame still equals
// one built on fresh storage.
TEST_P(FrameEntities, TargetedRoomIsKeptWhileTheTempQueueGrows) {
    load();
    std::mt19937 random(9203);
    game::temp_entity::TempEntityList& queue = level().state->temp_events.entities;
    queue.clear();
    std::shared_ptr<const FrameEntityStates> last;
    // By frame storage: the last room it had and how often its room moved.
    std::map<const FrameEntityStates*, std::pair<const TargetedState*, int>> rooms;
    for (std::int32_t step = 0; step < 64; ++step) {
        SCOPED_TRACE(step);
        server.server_time = 1000 + 50 * step;
        queue.push_back(seeded_temp_event(random, 200 + static_cast<std::uint32_t>(step)));
        const std::shared_ptr<const FrameEntityStates> built = built_as_fresh(server, last.get());
        ASSERT_EQ(built->targeted.size(), queue.size());
        auto [at, made] = rooms.try_emplace(built.get(), built->targeted.data(), 0);
        if (!made && at->second.first != built->targeted.data()) {
            at->second.first = built->targeted.data();
            ++at->second.second;
        }
        last = built;
    }
    for (const auto& [frame, room] : rooms) EXPECT_LE(room.second, 2);
}

// A queue that changes as the game's does, frame after frame: events freed
// from anywhere in it, new ones at its end (now and then under a number a
// freed one had), and a few changed in place. Each frame equals one built
// on fresh storage with no earlier frame; a temp state unchanged since the
// last frame shares its words, a changed or new one shares none of the
// last frame's temp words, and a frame still held reads as it was built.
TEST_P(FrameEntities, TempStatesUnchangedSinceTheLastFrameShareItsWords) {
    load();
    std::mt19937 random(4711);
    const auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    game::temp_entity::TempEntityList& queue = level().state->temp_events.entities;
    queue.clear();
    // Whether each queued event is as it was when the last frame was built.
    std::vector<bool> unchanged;
    std::vector<std::uint32_t> freed;
    std::uint32_t next_number = 200;
    std::shared_ptr<const FrameEntityStates> last;
    std::vector<std::pair<std::shared_ptr<const FrameEntityStates>, std::vector<std::vector<std::uint32_t>>>>
        held;
    std::size_t shared = 0;
    std::size_t apart = 0;
    for (std::int32_t step = 0; step < 60; ++step) {
        SCOPED_TRACE(step);
        server.server_time = 1000 + 50 * step;
        for (std::size_t k = queue.size(); k-- > 0;) {
            if (pick(0, 5) != 0) continue;
            freed.push_back(queue[k].handle.number);
            queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(k));
            unchanged.erase(unchanged.begin() + static_cast<std::ptrdiff_t>(k));
        }
        for (std::size_t k = 0; k < queue.size(); ++k) {
            if (pick(0, 7) != 0) continue;
            // Another value, so that the event's words change.
            queue[k].event.eventParm = (queue[k].event.eventParm + pick(1, 255)) % 256;
            unchanged[k] = false;
        }
        for (int n = pick(0, 3); n > 0; --n) {
            std::uint32_t number = next_number;
            if (!freed.empty() && pick(0, 2) == 0) {
                number = freed.back();
                freed.pop_back();
            } else {
                ++next_number;
            }
            queue.push_back(seeded_temp_event(random, number));
            unchanged.push_back(false);
        }

        const std::shared_ptr<const FrameEntityStates> built = built_as_fresh(server, last.get());
        FrameStatesSpareCod1 kept = std::move(server.snapshots.frame_spare);
        server.snapshots.frame_spare = {};
        const std::shared_ptr<const FrameEntityStates> alone =
            build_frame_entity_states_cod1(server, testing::no_frame_entity_sources_cod1(), nullptr);
        server.snapshots.frame_spare = std::move(kept);
        expect_same_frames(*built, *alone);

        ASSERT_EQ(built->targeted.size(), queue.size());
        for (std::size_t k = 0; k < queue.size(); ++k) {
            const FrameEntityState& now = built->targeted[k].state;
            const FrameEntityState* before = nullptr;
            bool any_of_last = false;
            if (last) {
                for (const TargetedState& t : last->targeted) {
                    if (t.state.number == now.number) before = &t.state;
                    if (t.state.built == now.built || t.state.converted == now.converted) any_of_last = true;
                }
            }
            if (unchanged[k]) {
                ASSERT_NE(before, nullptr);
                EXPECT_EQ(now.built, before->built);
                EXPECT_EQ(now.converted, before->converted);
                ++shared;
            } else {
                EXPECT_FALSE(any_of_last);
                ++apart;
            }
        }
        for (const auto& [frame, words] : held) {
            ASSERT_EQ(frame->targeted.size(), words.size());
            for (std::size_t i = 0; i < words.size(); ++i)
                EXPECT_EQ(*frame->targeted[i].state.converted, words[i]);
        }
        if (step % 3 == 0) {
            if (held.size() == 4) held.erase(held.begin());
            std::vector<std::vector<std::uint32_t>> words;
            for (const TargetedState& t : built->targeted) words.push_back(*t.state.converted);
            held.emplace_back(built, std::move(words));
        }
        std::fill(unchanged.begin(), unchanged.end(), true);
        last = built;
    }
    EXPECT_GT(shared, 100u);
    EXPECT_GT(apart, 50u);
}

// Frames of playing players, each frame's entity states published by the
// end of the frame and some players then changed before the frame's states
// are built, as a later step of the frame may change them: every player's
// state in the frame equals one built from the player as the frame finds it,
// changed or not.
TEST_P(FrameEntities, PlayerStatesTakenFromTheEndOfTheFrameEqualAFreshBuild) {
    load();
    constexpr std::size_t PLAYERS = 8;
    server.slots.resize(PLAYERS);
    for (std::size_t i = 0; i < PLAYERS; ++i) {
        server.slots[i].emplace();
        server.slots[i]->player = new_player_cod1({20.0f * static_cast<float>(i), 0.0f, 0.0f}, 0.0f, {});
        server.slots[i]->player->move.life_state = LifeState::Playing;
    }
    std::mt19937 rng(8812);
    std::size_t changed = 0;
    std::size_t unchanged = 0;
    for (int frame = 0; frame < 40; ++frame) {
        SCOPED_TRACE(frame);
        server.server_time = 1000 + 50 * frame;
        for (std::size_t i = 0; i < PLAYERS; ++i) {
            ClientSlotCod1& slot = *server.slots[i];
            PlayerCod1& p = *slot.player;
            slot.command_time = {server.server_time - static_cast<std::int32_t>(rng() % 3), 0};
            if (rng() % 2 == 0) p.move.ps.origin[0] += 1.0f;
            const auto client = static_cast<std::uint32_t>(i);
            // The end of the frame, for all but the players that do not play
            // by their script session there.
            if (rng() % 6 != 0) {
                game::cod1::publish_entity_state_cod1(slot, protocol(), client, slot.command_time[0],
                                                      game::cod1::published_player(level(), i));
            }
            // A step after it.
            switch (rng() % 6) {
                case 0: p.move.ps.velocity[2] = -p.move.ps.velocity[2] - 0.5f; break;
                case 1: p.entity_events.push(static_cast<std::int32_t>(rng() % 100), 3); break;
                case 2: p.turret_index = p.turret_index == NO_TURRET_INDEX ? 0 : NO_TURRET_INDEX; break;
                case 3: slot.command_time[0] += 7; break;
                default: ++unchanged; continue;
            }
            ++changed;
        }
        const std::shared_ptr<const FrameEntityStates> built = build_frame_entity_states_cod1(server, NO_SOURCES);
        for (std::size_t i = 0; i < PLAYERS; ++i) {
            SCOPED_TRACE(i);
            const ClientSlotCod1& slot = *server.slots[i];
            const auto number = static_cast<std::uint32_t>(i);
            ASSERT_TRUE(built->culled.contains(number));
            const game::wire::EntityStateRecord fresh =
                fill_entity_state_fields(slot, protocol(), number, slot.command_time[0]);
            EXPECT_EQ(*built->culled.at(number).built, fresh.values);
        }
    }
    EXPECT_GT(changed, 80u);
    EXPECT_GT(unchanged, 80u);
}

// Attachments a test sets for each client.
class AttachmentSources final : public testing::FrameEntitySourcesCod1Testing {
  public:
    std::vector<game::entity::Attachment> client_attachments(ServerStateCod1&,
                                                             std::uint32_t number) const override {
        return number < by_client.size() ? by_client[number] : std::vector<game::entity::Attachment>{};
    }
    std::vector<std::vector<game::entity::Attachment>> by_client;
};

// Frames built one after another while clients come, go, enter and leave
// the world, rename and change their attachments, each against the frame
// built just before, an older one or none: every frame's client states are
// those of a build on fresh storage, and a client whose name and
// attachments stand as they were when the frame before was built, built
// against that frame, takes its very words.
TEST_P(FrameEntities, ClientStatesFollowTheirInputsWhicheverFrameTheyAreBuiltAgainst) {
    load();
    constexpr std::size_t SLOTS = 8;
    std::mt19937 rng(5150u + static_cast<unsigned>(GetParam()));
    server.slots.resize(SLOTS);
    AttachmentSources sources;
    sources.by_client.resize(SLOTS);
    struct Seen {
        bool in_world = false;
        std::string name;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> attachments;
        bool operator==(const Seen&) const = default;
    };
    const auto seen_now = [&](std::size_t i) {
        Seen seen;
        const std::optional<ClientSlotCod1>& slot = server.slots[i];
        seen.in_world = slot && slot->player;
        if (slot) seen.name = slot->name;
        for (const game::entity::Attachment& a : sources.by_client[i])
            seen.attachments.emplace_back(a.model, a.tag);
        return seen;
    };
    std::vector<std::shared_ptr<const FrameEntityStates>> built;
    std::vector<Seen> seen_before(SLOTS);
    std::size_t taken_whole = 0;
    std::size_t against_older = 0;
    for (int f = 0; f < 150; ++f) {
        SCOPED_TRACE(f);
        for (std::size_t i = 0; i < SLOTS; ++i) {
            std::optional<ClientSlotCod1>& slot = server.slots[i];
            std::vector<game::entity::Attachment>& attachments = sources.by_client[i];
            const unsigned roll = rng() % 24;
            if (!slot) {
                if (roll < 6) {
                    slot.emplace();
                    slot->name = "p" + std::to_string(i);
                }
            } else if (roll == 0) {
                slot.reset();
            } else if (roll == 1) {
                slot->player.reset();
            } else if (!slot->player && roll < 8) {
                slot->player = new_player_cod1({10.0f * static_cast<float>(i), 0.0f, 0.0f}, 0.0f, {});
            } else if (roll == 8) {
                slot->name += static_cast<char>('a' + rng() % 26);
            } else if (roll == 9) {
                attachments.push_back(
                    {static_cast<std::uint32_t>(rng() % 50), static_cast<std::uint32_t>(rng() % 8)});
            } else if (roll == 10 && !attachments.empty()) {
                attachments.back().tag ^= 1u;
            } else if (roll == 11) {
                attachments.clear();
            }
        }
        const unsigned pick = rng() % 6;
        const FrameEntityStates* last = nullptr;
        if (!built.empty() && pick != 0) {
            last = pick == 1 ? built[rng() % built.size()].get() : built.back().get();
            if (last != built.back().get()) ++against_older;
        }
        server.server_time += 50;
        const std::shared_ptr<const FrameEntityStates> frame =
            build_frame_entity_states_cod1(server, sources, last);

        FrameStatesSpareCod1 spare = std::move(server.snapshots.frame_spare);
        server.snapshots.frame_spare = {};
        const std::shared_ptr<const FrameEntityStates> fresh =
            build_frame_entity_states_cod1(server, sources);
        server.snapshots.frame_spare = std::move(spare);
        ASSERT_EQ(frame->client_states->size(), fresh->client_states->size());
        for (std::size_t i = 0; i < SLOTS; ++i) {
            SCOPED_TRACE(i);
            const auto number = static_cast<std::uint32_t>(i);
            const Seen seen = seen_now(i);
            ASSERT_EQ(frame->client_states->contains(number), seen.in_world);
            if (!seen.in_world) continue;
            EXPECT_EQ(frame->client_states->at(number), fresh->client_states->at(number));
            if (last != nullptr && last == built.back().get() && seen == seen_before[i]) {
                ASSERT_TRUE(last->client_states->contains(number));
                EXPECT_TRUE(frame->client_states->find(number)->second.shares(
                    last->client_states->find(number)->second));
                ++taken_whole;
            }
        }
        for (std::size_t i = 0; i < SLOTS; ++i) seen_before[i] = seen_now(i);
        built.push_back(frame);
        if (built.size() > 6) built.erase(built.begin());
    }
    EXPECT_GT(taken_whole, 100u);
    EXPECT_GT(against_older, 5u);
}

// A frame whose clients all stand as the frame built last left them takes
// that frame's list itself; a change to any one, a client leaving the world
// included, or a build against an older frame, fills a list of its own.
TEST_P(FrameEntities, AFrameOfUnchangedClientsTakesTheLastFramesList) {
    add_slots();
    const std::shared_ptr<const FrameEntityStates> first = build_frame_entity_states_cod1(server, NO_SOURCES);
    server.server_time += 50;
    const std::shared_ptr<const FrameEntityStates> same =
        build_frame_entity_states_cod1(server, NO_SOURCES, first.get());
    EXPECT_EQ(same->client_states.get(), first->client_states.get());

    server.slots[3]->name = "renamed";
    server.server_time += 50;
    const std::shared_ptr<const FrameEntityStates> renamed =
        build_frame_entity_states_cod1(server, NO_SOURCES, same.get());
    ASSERT_NE(renamed->client_states.get(), same->client_states.get());
    ASSERT_EQ(renamed->client_states->size(), 2u);
    EXPECT_TRUE(renamed->client_states->find(1)->second.shares(same->client_states->find(1)->second));
    EXPECT_EQ(unpacked_name(renamed->client_states->at(3)).substr(0, 8), std::string("renamed") + '\0');

    server.slots[1]->player.reset();
    server.server_time += 50;
    const std::shared_ptr<const FrameEntityStates> left =
        build_frame_entity_states_cod1(server, NO_SOURCES, renamed.get());
    ASSERT_NE(left->client_states.get(), renamed->client_states.get());
    EXPECT_FALSE(left->client_states->contains(1));
    EXPECT_TRUE(left->client_states->contains(3));

    // Against a frame older than the one built last, nothing is taken whole.
    server.server_time += 50;
    const std::shared_ptr<const FrameEntityStates> older =
        build_frame_entity_states_cod1(server, NO_SOURCES, renamed.get());
    EXPECT_NE(older->client_states.get(), renamed->client_states.get());
    EXPECT_NE(older->client_states.get(), left->client_states.get());
    EXPECT_EQ(*older->client_states, *left->client_states);
}

INSTANTIATE_TEST_SUITE_P(Protocols, FrameEntities, ::testing::Values(1, 6, 22));

TEST(CullDistanceFromFog, OnlyTheCullFogFormGivesADistance) {
    struct Case {
        std::string_view text;
        std::optional<float> squared;
    };
    const Case cases[] = {
        {"500 2000 1 0.5 0.5 0.5 0", 4000000.0f},
        {"  500\t2000 1 0.5 0.5 0.5 0 and more", 4000000.0f},
        {"500 2000 0.5 0.5 0.5 0.5 0", std::nullopt},
        {"0 1 0.02 0.5 0.5 0.5 0", std::nullopt},
        {"500 2000 1 0.5 0.5 0.5", std::nullopt},
        {"500 2000 1 red 0.5 0.5 0", std::nullopt},
        {"0 0 1 0 0 0 0", std::nullopt},
        {"", std::nullopt},
        {"1e3 3e3 1 0 0 0 0", 9000000.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(cull_distance_from_fog_cod1(c.text), c.squared);
    }
}

}  // namespace
}  // namespace brov::hosts::cod1
