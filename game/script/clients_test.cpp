#include "game/script/clients.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/script/load_testing.h"
#include "gsc/load.h"
#include "platform/tick_profile.h"
#include "testing/log_capture.h"

namespace brov::game::script {
namespace {

using testing::LoadFixture;
using testing::script_lines;

constexpr std::string_view CALLBACKS_WITH_THREADS = R"(SetupCallbacks() {}
CodeCallback_StartGameType() {}

CodeCallback_PlayerConnect()
{
    println("connect ", self.name);
    level thread watch_menu(self);
    self thread wait_begin();
    self thread outer();
    self thread plain();
}

watch_menu(player)
{
    player waittill("menuresponse", menu, response);
    println("menuresponse ", menu, " ", response);
}

wait_begin()
{
    self waittill("begin");
    println("begun");
}

outer()
{
    level inner();
}

inner()
{
    wait 5;
    println("inner survived");
}

plain()
{
    wait 5;
    println("plain survived");
}

CodeCallback_PlayerDisconnect()
{
    println("disconnect ", self.name);
    wait 1;
    println("disconnect after wait");
}

CodeCallback_PlayerDamage(a, b, c, d, e, f, g, h, i, j) {}
CodeCallback_PlayerKilled(a, b, c, d, e, f, g, h, i, j)
{
    println("killed ", isdefined(j));
}
)";

struct ClientsFixture {
    explicit ClientsFixture(CvarStore cvars = {}) {
        f.scripts["maps/mp/gametypes/_callbacksetup.gsc"] = std::string(CALLBACKS_WITH_THREADS);
        LevelLoadOutcome r = load_level_scripts_cod1(level::GAME_PROFILE_COD1_1_1, "t1", "dm", f.inputs(std::move(cvars)), {});
        EXPECT_TRUE(r) << (r ? "" : r.error().error.joined());
        if (r) level.emplace(std::move(*r));
    }
    void frame(std::uint32_t ms) {
        now += ms;
        (void)level->vm.run_frame(*level->state, now);
    }

    LoadFixture f;
    std::optional<Level> level;
    std::uint32_t now = 0x12345678u & 0xFFFFFFu;
};

TEST(ClientEvents, AConnectDroppedBeforeTheNextFrameRunsConnectThenMenuResponseThenDisconnect) {
    ClientsFixture c;
    ASSERT_TRUE(c.level);
    brov::testing::LogCapture log("clients_connect_drop.log");
    queue_client_event(*c.level, ClientEvent{ClientEventKind::Connect, 3, "bob"});
    flush_client_callbacks(*c.level, 3);
    EXPECT_TRUE(c.level->state->client_events.empty());
    c.frame(50);
    c.frame(6000);
    EXPECT_EQ(script_lines(log.text()), (std::vector<std::string>{"connect bob", "disconnect bob",
                                                                  "menuresponse -1 disconnect", "inner survived"}));
    // The slot is free again.
    EXPECT_FALSE(c.level->state->table().entity_handle_at(3));
}

TEST(ClientEvents, BeginWakesTheWaitingThreadAtTheNextPass) {
    ClientsFixture c;
    ASSERT_TRUE(c.level);
    brov::testing::LogCapture log("clients_begin.log");
    queue_client_event(*c.level, ClientEvent{ClientEventKind::Connect, 0, "ann"});
    run_client_events(*c.level);
    queue_client_event(*c.level, ClientEvent{ClientEventKind::Begin, 0, {}});
    run_client_events(*c.level);
    EXPECT_EQ(script_lines(log.text()), (std::vector<std::string>{"connect ann"}));
    c.frame(50);
    EXPECT_EQ(script_lines(log.text()), (std::vector<std::string>{"connect ann", "begun"}));
}

TEST(ClientEvents, EventsQueuedWhileTheQueueRunsWaitForTheNextConsumer) {
    ClientsFixture c;
    ASSERT_TRUE(c.level);
    c.level->state->client_events.push_back(ClientEvent{ClientEventKind::Connect, 0, "ann"});
    std::vector<ClientEvent> taken = std::exchange(c.level->state->client_events, {});
    queue_client_event(*c.level, ClientEvent{ClientEventKind::Begin, 0, {}});
    for (const ClientEvent& e : taken) start_client_connect_scripts(*c.level, e);
    ASSERT_EQ(c.level->state->client_events.size(), 1u);
    EXPECT_EQ(c.level->state->client_events[0].kind, ClientEventKind::Begin);
}

TEST(ClientEvents, ABeginWithoutAnEntityIsOnlyLogged) {
    ClientsFixture c;
    ASSERT_TRUE(c.level);
    brov::testing::LogCapture log("clients_begin_none.log");
    start_client_connect_scripts(*c.level, ClientEvent{ClientEventKind::Begin, 5, {}});
    EXPECT_NE(log.text().find("client 5: begin with no entity, connect never ran"), std::string::npos);
}

TEST(ClientEvents, TheMoveSpeedComesFromGSpeed) {
    for (const bool present : {false, true}) {
        SCOPED_TRACE(present);
        CvarStore cvars;
        if (present) cvars.insert_or_assign("g_speed", Cvar{"190"});
        ClientsFixture c(std::move(cvars));
        ASSERT_TRUE(c.level);
        c.level->state->clients[2].player_height = 40.0f;
        c.level->state->clients[2].health = 55;
        start_client_connect_scripts(*c.level, ClientEvent{ClientEventKind::Connect, 2, "cy"});
        EXPECT_EQ(c.level->state->clients[2].max_speed, present ? 190 : 0);
        EXPECT_EQ(c.level->state->clients[2].player_height, 40.0f);
        EXPECT_EQ(c.level->state->clients[2].health, 0);
    }
}

TEST(ClientEvents, AConnectTakesTheSlotsSavedPersAndADisconnectDropsThem) {
    ClientsFixture c;
    ASSERT_TRUE(c.level);
    c.level->saved_pers[1] = gsc::vm::LiftedTree{{gsc::vm::LiftedNode{}}};
    c.level->saved_pers[4] = gsc::vm::LiftedTree{{gsc::vm::LiftedNode{}}};
    start_client_connect_scripts(*c.level, ClientEvent{ClientEventKind::Connect, 1, "a"});
    EXPECT_FALSE(c.level->saved_pers[1]);
    start_client_connect_scripts(*c.level, ClientEvent{ClientEventKind::Disconnect, 4, {}});
    EXPECT_FALSE(c.level->saved_pers[4]);
}

TEST(ClientEvents, ASlotOutOfRangeGetsNoEntityAndNoCallback) {
    ClientsFixture c;
    ASSERT_TRUE(c.level);
    brov::testing::LogCapture log("clients_slot_range.log");
    start_client_connect_scripts(*c.level, ClientEvent{ClientEventKind::Connect, 64, "far"});
    const std::string text = log.text();
    EXPECT_NE(text.find("client 64: no entity: client slot out of range"), std::string::npos) << text;
    EXPECT_NE(text.find("brov_server::game::host"), std::string::npos) << text;
    EXPECT_TRUE(script_lines(text).empty());
}

TEST(ClientEvents, ADisconnectOfASlotThatNeverConnectedStillFreesIt) {
    ClientsFixture c;
    ASSERT_TRUE(c.level);
    const std::uint32_t before = c.level->state->table().generation(7);
    brov::testing::LogCapture log("clients_never_connected.log");
    start_client_connect_scripts(*c.level, ClientEvent{ClientEventKind::Disconnect, 7, {}});
    EXPECT_EQ(c.level->state->table().generation(7), before + 1);
    EXPECT_TRUE(script_lines(log.text()).empty());
}

TEST(ClientEvents, ADisconnectPastTheClientSlotsLeavesEntity64Alone) {
    ClientsFixture c;
    ASSERT_TRUE(c.level);
    ThrowawayCtx scratch(c.level->vm);
    entity::EntityTable& table = c.level->state->table();
    const entity::EntityHandle standing = *table.spawn_entity(scratch.ctx);
    table.get(standing.number, standing.generation)->ground_entity = 64;
    start_client_connect_scripts(*c.level, ClientEvent{ClientEventKind::Disconnect, 64, {}});
    EXPECT_EQ(table.get(standing.number, standing.generation)->ground_entity, 64u);
    // A real client's number is cleared.
    table.get(standing.number, standing.generation)->ground_entity = 5;
    start_client_connect_scripts(*c.level, ClientEvent{ClientEventKind::Disconnect, 5, {}});
    EXPECT_EQ(table.get(standing.number, standing.generation)->ground_entity, entity::NO_ENTITY);
}

TEST(ClientEvents, CallbacksOfTheCod1FamilyGetNoExtraArguments) {
    ClientsFixture c;
    ASSERT_TRUE(c.level);
    brov::testing::LogCapture log("clients_no_extras.log");
    std::vector<gsc::Value> args(9, gsc::Value::integer(1));
    ASSERT_TRUE(start_callback_thread(*c.level, CALLBACK_FILE, "CodeCallback_PlayerKilled", gsc::Receiver::none(), args));
    EXPECT_EQ(script_lines(log.text()), (std::vector<std::string>{"killed 0"}));
}

TEST(ClientEvents, OnlyTheExactCallbackFileGetsCod2sExtraArguments) {
    Level level{.state = level::new_level_state(level::GAME_PROFILE_COD2, {}), .vm = gsc::vm::create_vm()};
    gsc::ScriptLoader loader(
        [](std::string_view path) -> std::optional<std::string> {
            if (path != CALLBACK_FILE) return std::nullopt;
            return std::string("CodeCallback_PlayerKilled(a, b, c, d, e, f, g, h, i, j) { level.extra = isdefined(j); }\n");
        },
        gsc::ScriptDialect::Cod2);
    ASSERT_TRUE(gsc::load_script_set(level.vm, loader, CALLBACK_FILE));
    const struct {
        const char* file;
        std::int32_t extra;
    } rows[] = {{"maps/mp/gametypes/_callbacksetup", 1}, {"maps/mp/gametypes/_CallbackSetup", 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        std::vector<gsc::Value> args(9, gsc::Value::integer(1));
        ASSERT_TRUE(start_callback_thread(level, row.file, "CodeCallback_PlayerKilled", gsc::Receiver::none(), args));
        ThrowawayCtx scratch(level.vm);
        const gsc::Value extra = scratch.ctx.struct_get(level.vm.level(), level.vm.atoms().intern_atom("extra"));
        EXPECT_EQ(extra, gsc::Value::integer(row.extra));
    }
}

TEST(ClientEvents, AMissingCallbackIsLoggedAndTheEventGoesOn) {
    ClientsFixture c;
    ASSERT_TRUE(c.level);
    EXPECT_EQ(start_callback_thread(*c.level, CALLBACK_FILE, "CodeCallback_Nothing", gsc::Receiver::none(), {})
                  .error()
                  .joined(),
              "maps/mp/gametypes/_callbacksetup.gsc defines no CodeCallback_Nothing()");
    brov::testing::LogCapture log("clients_missing_callback.log");
    start_client_callback(*c.level, "CodeCallback_Nothing", 0, 0);
    EXPECT_NE(log.text().find("gsc: maps/mp/gametypes/_callbacksetup.gsc defines no CodeCallback_Nothing()"),
              std::string::npos);
}

TEST(ClientEvents, TheClientEventsSpanIsBookedWhileCollecting) {
    ClientsFixture c;
    ASSERT_TRUE(c.level);
    platform::tick_profile_begin();
    (void)platform::tick_profile_take();
    run_client_events(*c.level);
    const platform::SpanTotals spans = platform::tick_profile_take();
    EXPECT_TRUE(std::any_of(spans.begin(), spans.end(),
                            [](const platform::SpanTotal& s) { return s.name == "threads/client events"; }));
}

}  // namespace
}  // namespace brov::game::script
