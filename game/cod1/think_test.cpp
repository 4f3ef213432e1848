/*
 * Builds small servers in memory, queues usercmds and requests on their slots, runs
 * run_client_commands_cod1 over them and checks what the pass ran, in which order, and what it
 * left in the players, queues and records. Many tests hand the pass a RecordingThinkSteps, which
 * notes the move slices and the named calls; the others run the pass's own steps and read players,
 * script notes or log text. A slot has to be placed or entered before anything is queued on it,
 * and a level, where a test needs one, is set before the pass. Script tests share the global
 * g_log, which points at the running test's vector and is cleared before that vector goes. The
 * remaining tests call the body list, the entity boxes and the follow cycling directly, against
 * literal results or a plain model.
 */
#include "game/cod1/think.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "game/area/area_tree.h"
#include "game/cod1/client_views.h"
#include "game/cod1/player_rules.h"
#include "game/cod1/player_slot_testing.h"
#include "game/cod1/player_state_fields.h"
#include "game/cod1/server_view_testing.h"
#include "game/cod1/seeded_pass_testing.h"
#include "game/cod1/think_recording_testing.h"
#include "game/host/client_fields.h"
#include "game/level/level_world.h"
#include "game/script/clients.h"
#include "game/spawn.h"
#include "game/vehicle/records.h"
#include "game/wire/wire_protocol.h"
#include "gsc/compile_testing.h"
#include "platform/tick_trace.h"
#include "testing/log_capture.h"
#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"

// The helpers sit in their own namespace: the unity batches of the test
// binary share one anonymous namespace, and these names are common.
namespace brov::game::cod1::think_test {
namespace {

using brov::cod1::UserCmdCod1;
using testing::ViewedServerCod1;

using RecordingThinkSteps = testing::RecordingThinkSteps<ViewedServerCod1>;
using testing::Slice;
using testing::PassSeen;
using testing::seen_of_pass;

constexpr std::int32_t GAME_TIME = 10000;
// With GAME_TIME at 10000 this is 9950. The limits the tests expect are counted from here: a
// command time reaches at most T50 + 200 = 10150, and a move covers at most the 1000 ms before its
// usercmd's clamped time.
constexpr std::int32_t T50 = GAME_TIME - 50;

// A record of four slots at GAME_TIME, no level.
ViewedServerCod1 think_server() {
    ViewedServerCod1 server(4, 6);
    server.level.reset();
    server.server_time = GAME_TIME;
    return server;
}

// An entered client in `index`: session 1 (spectator) unless `playing`, its
// command time `command_time`.
PlayerCod1& enter(ViewedServerCod1& server, std::size_t index, std::int32_t command_time,
                  bool playing = false) {
    // The returned reference points into the slot, so it holds only until that slot is reset or
    // placed again. Entering an index a second time replaces its player.
    PlayerSlotCod1& slot = testing::place_slot(server.slots, index, "p" + std::to_string(index), CS_ACTIVE);
    slot.player = new_player_cod1({0.0f, 0.0f, 64.0f}, 0.0f, {});
    PlayerCod1& player = *slot.player;
    // A new player starts as a spectator, so only a playing one takes this respawn, which also
    // brings it from z 64 down to z 8.
    if (playing) respawn_player_cod1(player, LifeState::Playing, {0.0f, 0.0f, 8.0f}, 0.0f, {});
    // Both entries start equal. After a pass the tests read [0] as the newest raw usercmd time and
    // [1] as the clamped time the client has reached, so a queued time must lie above the start to
    // give the client any time to run.
    slot.command_time = {command_time, command_time};
    return player;
}

UserCmdCod1 usercmd(std::int32_t time, std::uint8_t buttons = 0) {
    UserCmdCod1 cmd;
    cmd.server_time = time;
    cmd.buttons = buttons;
    return cmd;
}

// The packet number, not the order of these calls, decides how the slots interleave. Within one
// slot the caller pushes rising packets, because a slot's queue is consumed from its front. The
// slot must already be placed, as it is dereferenced unchecked.
void queue(ViewedServerCod1& server, std::size_t index, std::uint64_t packet, const UserCmdCod1& cmd) {
    server.slots[index]->usercmds.push_back(QueuedUserCmdCod1{cmd, packet});
}

// ---------------------------------------------------------------------------
// The command pass and the body list.

TEST(ClientCommandPass, RunsInterleavedPacketsInArrivalOrder) {
    ViewedServerCod1 server = think_server();
    // From T50 - 100 the gaps are 40 and 20 ms for client 0 and 50 ms for client 1, all below the
    // 66 ms a slice can hold. Each usercmd therefore gives exactly one slice, and the slice list
    // can be read as the order of the usercmds.
    enter(server, 0, T50 - 100);
    enter(server, 1, T50 - 100);
    queue(server, 0, 1, usercmd(T50 - 60));
    queue(server, 1, 2, usercmd(T50 - 50));
    queue(server, 0, 3, usercmd(T50 - 40));
    RecordingThinkSteps steps(server);
    const std::vector<ThinkResultCod1> results = run_client_commands_cod1(server, steps);

    std::vector<std::pair<std::size_t, std::int32_t>> order;
    for (const Slice& s : steps.slices) order.emplace_back(s.client, s.time);
    EXPECT_EQ(order, (std::vector<std::pair<std::size_t, std::int32_t>>{
                         {0, T50 - 60}, {1, T50 - 50}, {0, T50 - 40}}));
    // The pass gives one result for each slot, free ones included, so results are indexed by slot
    // number and an idle slot shows zero usercmds run.
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[0].usercmds_run, 2u);
    EXPECT_EQ(results[0].first_packet, 1u);
    EXPECT_EQ(results[0].last_packet, 3u);
    EXPECT_EQ(results[0].first_command_time, T50 - 60);
    EXPECT_EQ(results[0].last_command_time, T50 - 40);
    EXPECT_EQ(results[1].usercmds_run, 1u);
    EXPECT_EQ(results[2].usercmds_run, 0u);
    EXPECT_TRUE(server.slots[0]->usercmds.empty());
    EXPECT_TRUE(server.slots[1]->usercmds.empty());
}

// A body refresh leaves the list the plain erase and append leave, over
// seeded lists: the client's body anywhere, last, twice or missing, and a
// client with contents, without them, without a player or past the table.
TEST(RefreshPlayerBody, SeededListsEqualThePlainEraseAndAppend) {
    ViewedServerCod1 server(6, 6);
    server.level.reset();
    server.server_time = GAME_TIME;
    for (std::size_t i = 0; i < 5; ++i) {
        PlayerCod1& player = enter(server, i, T50, true);
        player.move.ps.origin = {static_cast<float>(10 * i), 2.0f, 3.0f};
        // Even clients get body contents and odd ones none, so the table holds clients that should
        // have a body (0, 2, 4), clients that should not (1, 3) and a free slot, 5.
        player.move.contents = i % 2 == 0 ? static_cast<std::int32_t>(game::cod1::CONTENTS_BODY_COD1) : 0;
    }
    const game::cod1::ServerViewCod1 view = server;
    const auto same = [](const std::vector<game::cod1::PlayerBody>& a, const std::vector<game::cod1::PlayerBody>& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t k = 0; k < a.size(); ++k) {
            if (a[k].entity_num != b[k].entity_num || a[k].origin != b[k].origin || a[k].mins != b[k].mins ||
                a[k].maxs != b[k].maxs || a[k].contents != b[k].contents)
                return false;
        }
        return true;
    };
    // Pins the base of the model used below, a refresh of an empty list: client 0 has contents and
    // gives one body, client 1 has none, slot 5 is free and 7 lies past the six slots, so those
    // three give no body.
    for (const auto& [client, bodies] : {std::pair<std::size_t, std::size_t>{0, 1}, {1, 0}, {5, 0}, {7, 0}}) {
        game::cod1::ThinkContextCod1 alone;
        refresh_player_body(alone, view, client);
        EXPECT_EQ(alone.bodies.size(), bodies) << "client " << client;
    }
    std::mt19937 random(733);
    for (int round = 0; round < 3000; ++round) {
        SCOPED_TRACE(round);
        // Eight numbers over a table of six slots, so that 5 hits the free slot and 6 and 7 lie
        // past the end. A refresh for those may only remove bodies.
        const std::size_t client = random() % 8;
        game::cod1::ThinkContextCod1 ctx;
        for (unsigned k = random() % 9; k > 0; --k) {
            game::cod1::PlayerBody body;
            // About five bodies in twelve carry the client's own number (1/3, plus 2/3 of 1/8), so
            // lists with two or more bodies of the client come up often and a refresh that removes
            // just one of them is caught.
            body.entity_num = random() % 3 == 0 ? static_cast<std::uint32_t>(client) : random() % 8;
            body.origin = {static_cast<float>(random() % 100), 0.0f, 0.0f};
            body.contents = random() % 4;
            ctx.bodies.push_back(body);
        }
        // In a third of the rounds the client's body surely ends the list, where erase and append
        // leave its place unchanged. The origin differs from that of every entered player, so a
        // refresh that finds the body in place and leaves the old values in it fails.
        if (random() % 3 == 0) {
            game::cod1::PlayerBody last;
            last.entity_num = static_cast<std::uint32_t>(client);
            last.origin = {-1.0f, -2.0f, -3.0f};
            ctx.bodies.push_back(last);
        }
        // The plain list: the client's bodies erased, then its own body, as
        // a refresh of an empty list gives it, appended.
        game::cod1::ThinkContextCod1 alone;
        refresh_player_body(alone, view, client);
        // The copy has to be taken before ctx is refreshed below, since the refresh edits the list
        // in place. The other bodies must keep their relative order, and the client's new body
        // goes to the end.
        std::vector<game::cod1::PlayerBody> expected = ctx.bodies;
        std::erase_if(expected, [&](const game::cod1::PlayerBody& b) { return b.entity_num == client; });
        expected.insert(expected.end(), alone.bodies.begin(), alone.bodies.end());

        refresh_player_body(ctx, view, client);
        EXPECT_TRUE(same(ctx.bodies, expected)) << "client " << client;
        // Stops at the first bad round. Later rounds would mainly repeat the same failure up to
        // 3000 times and bury the trace that names the round.
        if (::testing::Test::HasFailure()) return;
    }
}

// The grown boxes a pass keeps beside its bodies stay, bit for bit, the
// grown box of each body through any run of refreshes: bodies moving in
// turn and out of turn, changing stance, leaving and coming back, and lists
// written by hand before a refresh. A move's scope over them then keeps the
// near lists the bodies alone give.
TEST(RefreshPlayerBody, TheKeptGrownBoxesStayThoseOfTheBodiesThroughEveryRefresh) {
    constexpr std::size_t SLOTS = 70;
    ViewedServerCod1 server(SLOTS, 6);
    server.level.reset();
    server.server_time = GAME_TIME;
    std::mt19937 random(20270102u);
    const auto coordinate = [&] { return static_cast<float>(static_cast<int>(random() % 181) - 90); };
    // Fills slots 0 to 67 and leaves 68 and 69 free, so the refreshes below also meet free slots
    // inside the table.
    for (std::size_t i = 0; i + 2 < SLOTS; ++i) {
        PlayerCod1& player = enter(server, i, T50, true);
        player.move.ps.origin = {coordinate(), coordinate(), 8.0f};
        player.move.contents = static_cast<std::int32_t>(game::cod1::CONTENTS_BODY_COD1);
    }
    const game::cod1::ServerViewCod1 view = server;
    const world::CollisionWorld world = world::build_collision_world(tools::scene_box_room().record, {});
    game::cod1::ThinkContextCod1 ctx;
    // Builds the list in slot order, 68 bodies in all, as the two free slots add none. From here
    // on the list is only changed by refreshes and by the bodies pushed by hand.
    for (std::size_t i = 0; i < SLOTS; ++i) refresh_player_body(ctx, view, i);
    // Comparing bytes is stricter than comparing floats: 0.0 and -0.0 differ, while a NaN equals
    // itself. The empty check keeps memcmp away from the null pointers an empty list may return.
    const auto same_bits = [](const auto& a, const auto& b) {
        return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0);
    };
    // Takes the context by value, because the scope sets near_entities on it and the caller's
    // context must stay as it was. The shapes are copied out while the scope is still alive, since
    // the near list belongs to the scope.
    const auto near_shapes = [](world::TraceContext context, const math::Vec3& centre) {
        const world::NearEntitiesScope scope(context, centre, world::PLAYER_MOVE_REACH);
        std::vector<world::EntityShape> shapes;
        if (context.near_entities) shapes.assign(context.near_entities->shapes.begin(), context.near_entities->shapes.end());
        return shapes;
    };
    std::size_t near_total = 0;
    for (int round = 0; round < 3000; ++round) {
        SCOPED_TRACE(round);
        const unsigned pick = random() % 32;
        // Mostly the front body's client, as a frame's thinks take them in
        // turn; sometimes any slot, a free one or one past the player slots.
        std::size_t client = pick < 24 && !ctx.bodies.empty() ? ctx.bodies.front().entity_num : random() % (SLOTS + 2);
        // A body pushed straight into the list has no kept box, so the list and the boxes differ
        // in length when the refresh starts. The refresh must notice this and bring both back in
        // step, while also removing the pushed body, which carries the client's number.
        if (pick == 31) {
            world::EntityShape hand;
            hand.entity_num = static_cast<std::uint32_t>(random() % SLOTS);
            hand.origin = {coordinate(), coordinate(), 0.0f};
            ctx.bodies.push_back(hand);
            client = hand.entity_num;
        }
        if (client < SLOTS && server.slots[client] && server.slots[client]->player) {
            PlayerCod1& player = *server.slots[client]->player;
            // Shifts x and y by -12 to 12 each, so the box kept from the last refresh is nearly
            // always out of date and must be computed again.
            for (int i = 0; i < 2; ++i) player.move.ps.origin[i] += static_cast<float>(static_cast<int>(random() % 25) - 12);
            player.move.ps.small_box = random() % 5 == 0;
            // One time in sixteen the contents flip between body and none. With none the refresh
            // takes the client out of the list, and a later flip brings it back, which changes the
            // length of both lists.
            if (random() % 16 == 0) {
                player.move.contents =
                    player.move.contents == 0 ? static_cast<std::int32_t>(game::cod1::CONTENTS_BODY_COD1) : 0;
            }
        }
        refresh_player_body(ctx, view, client);
        const std::span<const world::GrownBounds> bounds = player_body_bounds(ctx);
        // The boxes are matched to the bodies by index, so equal length comes first. An ASSERT is
        // needed, as the byte compare and the scope below would mean nothing over lists out of
        // step.
        ASSERT_EQ(bounds.size(), ctx.bodies.size());
        std::vector<world::GrownBounds> grown;
        for (const world::EntityShape& body : ctx.bodies) grown.push_back(world::grown_bounds(body));
        ASSERT_TRUE(same_bits(bounds, grown));
        // With no bodies left there is no mover to pick, and the modulo below would divide by
        // zero.
        if (ctx.bodies.empty()) continue;
        const world::EntityShape& mover = ctx.bodies[random() % ctx.bodies.size()];
        world::TraceContext plain;
        plain.world = &world;
        plain.shapes = ctx.bodies;
        plain.pass_entity = static_cast<std::int32_t>(mover.entity_num);
        // The two contexts differ in nothing but shape_bounds, so a difference in their near lists
        // can come only from the kept boxes.
        world::TraceContext kept = plain;
        kept.shape_bounds = bounds;
        const std::vector<world::EntityShape> from_shapes = near_shapes(plain, mover.origin);
        ASSERT_TRUE(same_bits(from_shapes, near_shapes(kept, mover.origin)));
        near_total += from_shapes.size();
    }
    // Guards against a run that proves nothing: equal but empty near lists would pass each round.
    // More than 15000 shapes over 3000 rounds means more than five near bodies a round on average.
    EXPECT_GT(near_total, 3000u * 5u);
}

// ---------------------------------------------------------------------------
// The think's windows and backlog, spectators and follow targets.

// Boxes come from linked entities with box contents only, in number order,
// whichever word of the slab their numbers sit in; the world's number is
// passed over.
TEST(CollectEntityBoxes, LinkedEntitiesWithBoxContentsInNumberOrder) {
    std::unique_ptr<LevelCod1> level = testing::level_cod1(6);
    // The area tree has to stand before the entities are linked below. Its span of -4096 to 4096
    // in x and y takes in all the test entities, which sit at x 10 to 60.
    level->state->geometry.area_tree = game::area::build_area_tree(-4096, -4096, 4096, 4096, 1024);
    game::entity::EntityTable& table = level->state->table();
    game::script::ThrowawayCtx scratch(level->vm);
    table.spawn_worldspawn(scratch.ctx);
    const gsc::Atom origin = level->vm.atoms().intern_exact("origin");
    struct Case {
        std::uint32_t number;
        std::uint32_t contents;
        float x;
    };
    // The numbers 63 and 64, and 127 and 128, lie on both sides of a 64-bit word edge. 0x4000 or
    // 0x400000 is enough to be collected, even beside other bits, as 0x400001 shows; 0x1 alone is
    // not, so entity 127 is the one left out.
    const Case cases[] = {{63, 0x4000u, 10}, {64, 0x400000u, 20}, {127, 0x1u, 30},
                          {128, 0x404000u, 40}, {700, 0x4000u, 50}, {1021, 0x400001u, 60}};
    for (const Case& c : cases) {
        const game::entity::EntityHandle h = table.reset_entity_slot(scratch.ctx, c.number);
        level->state->set_field_unchecked(scratch.ctx, h.number, h.generation, origin,
                                          gsc::Value::vector({c.x, 0.0f, 0.0f}));
        set_entity_link_shape(*level->state, scratch.ctx, h,
                              game::EntityLinkShape{c.contents, {-1, -2, -3}, {1, 2, 3}, game::entity::EntityShape::Box});
    }
    const std::vector<EntityBox> boxes = collect_entity_boxes(*level);
    std::vector<std::tuple<float, float, std::uint32_t>> seen;
    for (const EntityBox& b : boxes) {
        // A collected box carries no entity number, so the test tells the boxes apart by place.
        // Each entity has its own x for that reason: one at x 10 with mins -1 and maxs 1 must span
        // 9 to 11, and z -3 to 3 gives the height of 6.
        EXPECT_EQ(b.entity_num, world::ENTITY_NUM_NONE);
        EXPECT_EQ(b.absmax[2] - b.absmin[2], 6.0f);
        seen.emplace_back(b.absmin[0], b.absmax[0], b.contents);
    }
    const std::vector<std::tuple<float, float, std::uint32_t>> expected = {
        {9, 11, 0x4000u}, {19, 21, 0x400000u}, {39, 41, 0x404000u}, {49, 51, 0x4000u}, {59, 61, 0x400001u}};
    EXPECT_EQ(seen, expected);
}

TEST(ClientThink, ALagOfThreeSecondsMovesOnlyTheLastSecond) {
    ViewedServerCod1 server = think_server();
    // The client stands at 7150 and its usercmd asks for 10150, a gap of 3000 ms. Only the last
    // 1000 ms are moved, from 9150 on: fifteen slices of 66 ms make 990, and a sixteenth of 10 ms
    // ends exactly on 10150.
    enter(server, 0, T50 + 200 - 3000);
    queue(server, 0, 1, usercmd(T50 + 200));
    RecordingThinkSteps steps(server);
    run_client_commands_cod1(server, steps);
    const std::vector<Slice> slices = steps.slices_of(0);
    ASSERT_EQ(slices.size(), 16u);
    for (std::size_t i = 0; i < 15; ++i) {
        EXPECT_EQ(slices[i].time, T50 + 200 - 1000 + 66 * static_cast<std::int32_t>(i + 1));
        // EXPECT_EQ compares floats exactly, so the expected value is written as milliseconds
        // times 0.001f; a literal such as 0.066f could round to a neighbouring float.
        EXPECT_EQ(slices[i].frame_time, 66.0f * 0.001f);
    }
    EXPECT_EQ(slices[15].time, T50 + 200);
    EXPECT_EQ(slices[15].frame_time, 10.0f * 0.001f);
    EXPECT_EQ(server.slots[0]->command_time[1], T50 + 200);
}

TEST(ClientThink, AFutureUsercmdIsHeldAndLaterOnesOnlyKeepTheirInput) {
    ViewedServerCod1 server = think_server();
    // Starts 50 ms below the upper limit of T50 + 200. The first usercmd is clamped to that limit
    // and uses up those 50 ms in one slice, which leaves no time for the two after it.
    PlayerCod1& player = enter(server, 0, T50 + 150);
    UserCmdCod1 first = usercmd(GAME_TIME + 100000);
    queue(server, 0, 1, first);
    UserCmdCod1 newer = usercmd(GAME_TIME + 200000, 0x10);
    newer.angles = {100, 200, 300};
    newer.forward_move = 90;
    newer.right_move = -40;
    queue(server, 0, 2, newer);
    // Its raw time of 160000 is above the clock but below the 210000 already seen. Input is kept
    // by raw time and not by arrival, so these angles must not replace those of the usercmd before
    // it.
    UserCmdCod1 older = usercmd(GAME_TIME + 150000);
    older.angles = {7, 8, 9};
    queue(server, 0, 3, older);
    RecordingThinkSteps steps(server);
    const std::vector<ThinkResultCod1> results = run_client_commands_cod1(server, steps);

    const std::vector<Slice> slices = steps.slices_of(0);
    ASSERT_EQ(slices.size(), 1u);
    EXPECT_EQ(slices[0].time, T50 + 200);
    EXPECT_EQ(server.slots[0]->command_time[1], T50 + 200);
    EXPECT_EQ(results[0].usercmds_run, 1u);
    // The first entry holds the raw time, unclamped. Clamped times would all be 10150 here and
    // could not tell a newer usercmd from an older one.
    EXPECT_EQ(server.slots[0]->command_time[0], GAME_TIME + 200000);
    // The newest raw time kept its input; the older one did not.
    EXPECT_EQ(player.move.last_usercmd_angles, (std::array<std::int32_t, 3>{100, 200, 300}));
    EXPECT_EQ(player.move.ps.last_cmd_angles, (std::array<std::int32_t, 2>{100, 200}));
    EXPECT_EQ(player.think.button_10, 0x10);
    EXPECT_EQ(player.move.ps.last_forward_move, 90);
    EXPECT_EQ(player.move.ps.last_right_move, -40);
}

TEST(ClientThink, FortyUsercmdsRunThirtyTwoThenTheNewest) {
    ViewedServerCod1 server = think_server();
    enter(server, 0, T50 - 900);
    // Times run from T50 - 800 to T50 - 410 in steps of 10 ms, with packets 1 to 40, so the newest
    // usercmd is recognised both by its packet and by its time.
    for (std::int32_t i = 0; i < 40; ++i)
        queue(server, 0, static_cast<std::uint64_t>(i + 1), usercmd(T50 - 800 + 10 * i));
    RecordingThinkSteps steps(server);
    const std::vector<ThinkResultCod1> results = run_client_commands_cod1(server, steps);
    // 33 is the 32 usercmds a pass runs for a client plus the newest one. The seven between them
    // are dropped, not left for the next pass, as the empty queue at the end shows. The last one
    // covers the skipped time as well, so the client still ends at the newest time.
    EXPECT_EQ(results[0].usercmds_run, 33u);
    EXPECT_EQ(results[0].last_packet, 40u);
    EXPECT_EQ(results[0].last_command_time, T50 - 800 + 390);
    const std::vector<Slice> slices = steps.slices_of(0);
    ASSERT_FALSE(slices.empty());
    EXPECT_EQ(slices.back().time, T50 - 800 + 390);
    EXPECT_TRUE(server.slots[0]->usercmds.empty());
}

TEST(ClientThink, AFollowingSpectatorCyclesOnAttackAndRunsNoMove) {
    ViewedServerCod1 server = think_server();
    PlayerCod1& spectator = enter(server, 0, T50 - 500);
    // Only slots 1 and 3 are playing. Slot 2 is free and slot 0 is the spectator itself, so
    // following can only go between 1 and 3.
    enter(server, 1, T50 - 500, true);
    enter(server, 3, T50 - 500, true);
    queue(server, 0, 1, usercmd(T50 - 400, BUTTON_ATTACK));
    RecordingThinkSteps steps(server);
    run_client_commands_cod1(server, steps);
    ASSERT_TRUE(spectator.think.following);
    EXPECT_EQ(spectator.think.followed_client, 1u);

    struct Step {
        std::uint8_t buttons;
        std::uint32_t followed;
    };
    // Released, attack again: next; 0x20: previous; held: nothing.
    const Step steps_table[] = {
        {0, 1}, {BUTTON_ATTACK, 3},         {0, 3}, {BUTTON_FOLLOW_PREVIOUS, 1}, {BUTTON_FOLLOW_PREVIOUS, 1},
        {0, 1}, {BUTTON_FOLLOW_PREVIOUS, 3}};
    std::int32_t time = T50 - 390;
    std::uint64_t packet = 2;
    for (const Step& s : steps_table) {
        SCOPED_TRACE(time);
        // Each row gets a pass of its own, so telling a new press from a held button depends on
        // the buttons the player keeps from one pass to the next.
        queue(server, 0, packet++, usercmd(time, s.buttons));
        time += 10;
        run_client_commands_cod1(server, steps);
        EXPECT_TRUE(spectator.think.following);
        EXPECT_EQ(spectator.think.followed_client, s.followed);
    }
    EXPECT_TRUE(steps.slices_of(0).empty());
    // The recorded calls end in the client's number, as in "aim 0", so the last character tells
    // whose call it was. This works because the slot numbers here have one digit.
    for (const std::string& call : steps.calls) EXPECT_NE(call.back(), '0') << call;
    // The command time still advances to the last usercmd, though no move ran. Otherwise the time
    // spent following would pile up as a backlog.
    EXPECT_EQ(server.slots[0]->command_time[1], time - 10);
}

TEST(ClientThink, HoldingUseFlushesTheAccumulatorOnlyOnTheFirstUsercmd) {
    ViewedServerCod1 server = think_server();
    server.level = testing::level_cod1(6);
    PlayerCod1& player = enter(server, 0, T50 - 410, true);
    player.move.ps.weapon = 3;
    RecordingThinkSteps steps(server);
    // Each usercmd covers 10 ms and so makes one move, which takes the weapon from 3 to 4, 5 and
    // 6. The change to 5 leaves no notice of its own, because use is still held on the second
    // usercmd and nothing flushes until the pass ends.
    steps.on_move = [](PlayerCod1& p) { ++p.move.ps.weapon; };
    for (std::int32_t i = 0; i < 3; ++i)
        queue(server, 0, static_cast<std::uint64_t>(i + 1), usercmd(T50 - 400 + 10 * i, BUTTON_USE));
    run_client_commands_cod1(server, steps);
    std::vector<std::uint8_t> notices;
    for (const WeaponChangeNotice& n : server.level->weapon_change_notices) notices.push_back(n.weapon);
    // The first use flushes the change to 4; the pass's end flushes the rest.
    EXPECT_EQ(notices, (std::vector<std::uint8_t>{4, 6}));
}

TEST(CycleFollowTarget, SkipsSlotsThatAreNotPlayingOrWhoseTeamIsBarred) {
    PlayerCod1 player = new_player_cod1({}, 0.0f, {});
    const std::vector<std::uint8_t> playing{1, 0, 1, 1, 1};
    const std::vector<std::uint32_t> teams{1, 2, 2, 1, 2};
    // Bit 1 bars the axis.
    cycle_follow_target(player, -1, 0x02, 0, BUTTON_ATTACK, 5, playing, teams);
    EXPECT_TRUE(player.think.following);
    EXPECT_EQ(player.think.followed_client, 2u);
    cycle_follow_target(player, -1, 0x02, 0, BUTTON_ATTACK, 5, playing, teams);
    EXPECT_EQ(player.think.followed_client, 4u);
    cycle_follow_target(player, -1, 0x02, 0, BUTTON_ATTACK, 5, playing, teams);
    EXPECT_EQ(player.think.followed_client, 2u);
    EXPECT_EQ(player.move.ps.speed, 400.0f);
    // A spectator told whom to watch does not cycle; 0x10 in the view stops
    // its movement.
    cycle_follow_target(player, 3, 0x10, 0, BUTTON_ATTACK, 5, playing, teams);
    EXPECT_EQ(player.think.followed_client, 2u);
    EXPECT_EQ(player.move.ps.speed, 0.0f);
}

TEST(CycleFollowTarget, AFullTurnWithoutAMatchChangesNothing) {
    PlayerCod1 player = new_player_cod1({}, 0.0f, {});
    const std::vector<std::uint8_t> playing{0, 0, 0};
    const std::vector<std::uint32_t> teams{0, 0, 0};
    cycle_follow_target(player, -1, 0, 0, BUTTON_FOLLOW_PREVIOUS, 3, playing, teams);
    EXPECT_FALSE(player.think.following);
    // With a count of zero there is no slot to step to or wrap round, so the call has to return
    // with the player unchanged.
    cycle_follow_target(player, -1, 0, 0, BUTTON_ATTACK, 0, playing, teams);
    EXPECT_FALSE(player.think.following);
}

// ---------------------------------------------------------------------------
// The command pass over requests, menu answers and the kill.

// Runs `f` with the tick trace on and gives the trace's lines.
std::vector<std::string> traced(const std::string& name, const std::function<void()>& f) {
    const auto path = std::filesystem::path(::testing::TempDir()) / name;
    // Trace and pass run on a thread of their own, which is also closed and joined before the file
    // is read, so all its lines are on disk. A pass run here is that thread's first one, so it
    // does not see lists left by an earlier test.
    std::thread tracing([&] {
        EXPECT_TRUE(platform::open_tick_trace(path).has_value());
        f();
        EXPECT_TRUE(platform::close_tick_trace().has_value());
    });
    tracing.join();
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Queues a request as a client message does; none of these tests reaches
// the queue's bound or sends a second kill.
void request(ViewedServerCod1& server, std::size_t index, std::uint64_t packet, ClientRequestCod1::Kind kind) {
    ClientRequestCod1 r;
    r.kind = kind;
    server.slots[index]->requests.push_back(QueuedRequestCod1{r, packet});
}

TEST(ClientCommandPass, TraceLinesInRunOrderWithTheKillBeforeTheUsercmdOfItsDatagram) {
    ViewedServerCod1 server = think_server();
    enter(server, 0, T50 - 100);
    enter(server, 2, T50 - 100);
    // The usercmd is queued before the kill of the same packet 5, yet the kill runs first: order
    // goes by packet number, and at equal packets a request comes before a usercmd. Slot 2 shows
    // the first rule alone, its packets 4 and 6 falling on either side.
    queue(server, 0, 5, usercmd(T50 - 70));
    request(server, 0, 5, ClientRequestCod1::Kind::Kill);
    queue(server, 2, 4, usercmd(T50 - 80));
    request(server, 2, 6, ClientRequestCod1::Kind::VehicleSeat);
    RecordingThinkSteps steps(server);
    const std::vector<std::string> lines =
        traced("think_order.trace", [&] { run_client_commands_cod1(server, steps); });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "ClientThink slot 2 packet 4 cmd " + std::to_string(T50 - 80),
                         "SV_ExecuteClientCommand slot 0 packet 5",
                         "ClientThink slot 0 packet 5 cmd " + std::to_string(T50 - 70),
                         "SV_ExecuteClientCommand slot 2 packet 6",
                     }));
    EXPECT_TRUE(server.slots[2]->requests.empty());
}

// Over seeded slot tables, each slot's usercmds and requests queued in
// packet order over few packet numbers (so that slots and a slot's request
// and usercmd tie often), the pass runs its events in the order the plain
// pick over every slot gives, event after event; clients not in the world
// only lose their requests.
TEST(ClientCommandPass, SeededQueuesRunInThePlainPicksOrder) {
    // The test's own copy of what one slot was given, in the same order: requests by packet,
    // usercmds by packet and time. The model consumes this copy, so it is independent of the
    // queues the pass empties.
    struct Queued {
        std::vector<std::uint64_t> requests;
        std::vector<std::pair<std::uint64_t, std::int32_t>> usercmds;
    };
    std::mt19937 random(9021);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        ViewedServerCod1 server(8, 6);
        server.level.reset();
        server.server_time = GAME_TIME;
        std::vector<Queued> queued(8);
        std::vector<bool> entered(8, false);
        for (std::size_t i = 0; i < 8; ++i) {
            const unsigned kind = random() % 4;
            if (kind == 0) continue;
            // A primed slot has no player. It gets requests and usercmds like the others, but
            // stays out of `entered`, so the model expects no trace line for it.
            if (kind == 1) {
                testing::place_slot(server.slots, i, "waiting", CS_PRIMED);
            } else {
                enter(server, i, T50 - 200);
                entered[i] = true;
            }
            std::uint64_t packet = 1 + random() % 3;
            std::int32_t time = T50 - 150;
            for (unsigned k = random() % 6; k > 0; --k) {
                // The packet grows by 0 or 1 from a start of 1 to 3, so eight slots share at most
                // eight numbers and ties are frequent, both between slots and between a slot's own
                // request and usercmd.
                packet += random() % 2;
                // Times rise strictly and end at T50 - 50 at the latest (five steps of 20 from T50
                // - 150), above the command time of T50 - 200. Each usercmd of an entered client
                // therefore runs and leaves its trace line, which the model relies on.
                time += 1 + static_cast<std::int32_t>(random() % 20);
                if (random() % 3 == 0) {
                    request(server, i,
                            packet, random() % 2 == 0 ? ClientRequestCod1::Kind::MenuResponse
                                                      : ClientRequestCod1::Kind::VehicleSeat);
                    queued[i].requests.push_back(packet);
                } else {
                    queue(server, i, packet, usercmd(time));
                    queued[i].usercmds.emplace_back(packet, time);
                }
            }
        }
        std::vector<std::string> expected;
        for (;;) {
            std::optional<std::size_t> best;
            bool best_command = false;
            std::uint64_t best_packet = 0;
            for (std::size_t i = 0; i < 8; ++i) {
                if (!entered[i]) continue;
                const Queued& q = queued[i];
                std::optional<std::uint64_t> packet;
                bool command = false;
                if (!q.requests.empty()) {
                    packet = q.requests.front();
                    command = true;
                }
                // The strict comparison gives the tie within a slot to the request: a usercmd is
                // taken first only if its packet is lower.
                if (!q.usercmds.empty() && (!packet || q.usercmds.front().first < *packet)) {
                    packet = q.usercmds.front().first;
                    command = false;
                }
                if (!packet) continue;
                // The lowest packet wins. At equal packets a request beats a usercmd, and between
                // two of a kind the lower slot stays. For example, with a usercmd of packet 3 in
                // slot 0 and a request of packet 3 in slot 1, slot 1 goes first.
                if (best && (*packet > best_packet || (*packet == best_packet && (!command || best_command))))
                    continue;
                best = i;
                best_command = command;
                best_packet = *packet;
            }
            if (!best) break;
            Queued& q = queued[*best];
            if (best_command) {
                expected.push_back(fmt::format("SV_ExecuteClientCommand slot {} packet {}", *best, best_packet));
                q.requests.erase(q.requests.begin());
            } else {
                expected.push_back(fmt::format("ClientThink slot {} packet {} cmd {}", *best, best_packet,
                                               q.usercmds.front().second));
                q.usercmds.erase(q.usercmds.begin());
            }
        }
        RecordingThinkSteps steps(server);
        const std::vector<std::string> lines =
            traced("think_seeded_order.trace", [&] { run_client_commands_cod1(server, steps); });
        EXPECT_EQ(lines, expected);
        for (std::size_t i = 0; i < 8; ++i) {
            if (server.slots[i]) {
                EXPECT_TRUE(server.slots[i]->requests.empty()) << i;
            }
            if (entered[i]) {
                EXPECT_TRUE(server.slots[i]->usercmds.empty()) << i;
            }
        }
        if (::testing::Test::HasFailure()) return;
    }
}

TEST(ClientCommandPass, WithoutALevelUsercmdsStillMoveAndRequestsAreTaken) {
    ViewedServerCod1 server = think_server();
    enter(server, 1, T50 - 100);
    queue(server, 1, 1, usercmd(T50));
    request(server, 1, 1, ClientRequestCod1::Kind::Kill);
    request(server, 1, 2, ClientRequestCod1::Kind::MenuResponse);
    testing::place_slot(server.slots, 3, "waiting", CS_PRIMED);
    request(server, 3, 1, ClientRequestCod1::Kind::MenuResponse);
    queue(server, 3, 1, usercmd(T50));
    RecordingThinkSteps steps(server);
    const std::vector<ThinkResultCod1> results = run_client_commands_cod1(server, steps);
    ASSERT_EQ(results.size(), server.slots.size());
    EXPECT_EQ(results[1].usercmds_run, 1u);
    // The 100 ms from T50 - 100 to T50 split into slices of 66 and 34 ms. The aim, checked below,
    // is recorded once for the usercmd and not once for each slice.
    EXPECT_EQ(steps.slices_of(1).size(), 2u);
    EXPECT_TRUE(server.slots[1]->requests.empty());
    // A client not in the world keeps its usercmds for its entering.
    EXPECT_TRUE(server.slots[3]->requests.empty());
    EXPECT_EQ(server.slots[3]->usercmds.size(), 1u);
    // The aim runs without a level; nothing that needs the game does.
    EXPECT_EQ(steps.calls, std::vector<std::string>{"aim 1"});
}

// What the script builtin `note` and the moves saw, in order.
std::vector<std::string>* g_log = nullptr;

gsc::VmResult<gsc::Value> builtin_log_note(game::host::GameHost&, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                           std::span<const gsc::Value> args) {
    if (g_log) g_log->push_back(args.empty() ? std::string() : ctx.value_to_string(args[0]).value_or("?"));
    return gsc::Value();
}
const game::host::BuiltinEntry LOG_NOTE_ENTRIES[] = {{"note", builtin_log_note}};

TEST(ClientCommandPass, AMenuAnswerOfAClientNotInTheWorldReachesTheScriptFirst) {
    game::host::BuiltinSet builtins(GameKind::Cod1, LOG_NOTE_ENTRIES);
    gsc::test::ScriptWorld world(gsc::ScriptDialect::Cod1);
    world.files["maps/mp/think_test"] =
        "watch() { self waittill(\"menuresponse\", menu, answer); note(menu + \":\" + answer); }\n";
    ASSERT_TRUE(world.load("maps/mp/think_test").has_value());
    ViewedServerCod1 server = think_server();
    // The loaded script machine moves into the level here, so from this line on scripts are
    // reached through level.vm and no longer through world.vm.
    server.level = testing::level_cod1(6, std::move(world.vm), &builtins);
    LevelCod1& level = *server.level;
    std::vector<std::string> log;
    g_log = &log;

    testing::place_slot(server.slots, 2, "joining", CS_PRIMED);
    std::optional<game::entity::EntityHandle> entity;
    {
        game::script::ThrowawayCtx scratch(level.vm);
        entity = game::script::spawn_client_entity(level, scratch.ctx, 2, "joining");
    }
    ASSERT_TRUE(entity.has_value());
    const gsc::FuncRef f = level.vm.intern_func_ref("maps/mp/think_test", "watch");
    // The thread has to be waiting at its waittill before the answer is delivered, so it is
    // started before the pass. It runs on the client's entity, as the script waits on self.
    level.vm.start_thread(*level.state, f.file, f.name, gsc::Receiver::entity(entity->ent_id()), {});

    enter(server, 0, T50 - 100, true);
    queue(server, 0, 1, usercmd(T50 - 50));
    ClientRequestCod1 answer;
    answer.kind = ClientRequestCod1::Kind::MenuResponse;
    answer.menu_name = "team";
    answer.response = "allies";
    // Packet 7 comes after the usercmd's packet 1, so client 0 moves first. Slot 2 has an entity
    // but no player, which is enough for its answer to reach the script.
    server.slots[2]->requests.push_back(QueuedRequestCod1{answer, 7});
    RecordingThinkSteps steps(server);
    steps.on_move = [&](PlayerCod1&) { log.push_back("move"); };
    run_client_commands_cod1(server, steps);
    // The answer was delivered during the pass; the woken thread runs in
    // the next script pass.
    EXPECT_EQ(log, (std::vector<std::string>{"move"}));
    run_script_passes(level, GAME_TIME);
    g_log = nullptr;
    EXPECT_EQ(log, (std::vector<std::string>{"move", "team:allies"}));
    EXPECT_TRUE(server.slots[2]->requests.empty());
}

TEST(ClientCommandPass, AMenuIndexNamesAMenuConfigstring) {
    game::host::BuiltinSet builtins(GameKind::Cod1, LOG_NOTE_ENTRIES);
    gsc::test::ScriptWorld world(gsc::ScriptDialect::Cod1);
    world.files["maps/mp/think_test"] =
        "watch() { for (;;) { self waittill(\"menuresponse\", menu, answer); note(menu + \":\" + answer); } "
        "}\n";
    ASSERT_TRUE(world.load("maps/mp/think_test").has_value());
    std::unique_ptr<LevelCod1> level = testing::level_cod1(1, std::move(world.vm), &builtins);
    std::vector<std::string> log;
    g_log = &log;
    std::optional<game::entity::EntityHandle> entity;
    {
        game::script::ThrowawayCtx scratch(level->vm);
        entity = game::script::spawn_client_entity(*level, scratch.ctx, 0, "p");
    }
    ASSERT_TRUE(entity.has_value());
    const gsc::FuncRef f = level->vm.intern_func_ref("maps/mp/think_test", "watch");
    level->vm.start_thread(*level->state, f.file, f.name, gsc::Receiver::entity(entity->ent_id()), {});
    const brov::cod1::CsRange& menus =
        level->state->configstring_layout().range(engine::ConfigStringKind::Menu);
    // A menu index counts from the first configstring of the menu range, so index 3 below must
    // give the text stored here.
    level->state->configstrings().table.at(menus.first + 3) = "weapon_americangerman";
    client_command_to_script(*level, 0, 3, "", "m1garand_mp");
    run_script_passes(*level, 50);
    // Index 500 names no menu. The answer still reaches the script, with an empty name, hence
    // ":past" in the log.
    client_command_to_script(*level, 0, 500, "", "past");
    run_script_passes(*level, 100);
    // Client 1 has no entity, so this answer reaches no thread and adds nothing to the log.
    // Without an index the name is taken from the text.
    client_command_to_script(*level, 1, std::nullopt, "team", "nobody");
    run_script_passes(*level, 150);
    g_log = nullptr;
    EXPECT_EQ(log, (std::vector<std::string>{"weapon_americangerman:m1garand_mp", ":past"}));
}

// A level whose scripts note what the kill callback and the menu answers
// of client 0 brought; client 0 is entered (playing when `playing`) with
// its entity spawned and full health.
struct ScriptedThinkLevel {
    // Declared before the server because members are destroyed in reverse order: the level was
    // built with a pointer to these builtins and has to go first. Only one such object can be in
    // use at a time, as they all share g_log.
    game::host::BuiltinSet builtins{GameKind::Cod1, LOG_NOTE_ENTRIES};
    ViewedServerCod1 server = think_server();
    std::vector<std::string> log;

    explicit ScriptedThinkLevel(bool playing) {
        gsc::test::ScriptWorld world(gsc::ScriptDialect::Cod1);
        world.files["maps/mp/gametypes/_callbacksetup"] =
            "CodeCallback_PlayerKilled(inflictor, attacker, damage, mod, weapon, dir, hitloc) "
            "{ note(\"killed \" + damage + \" \" + mod); }\n"
            "watch() { for (;;) { self waittill(\"menuresponse\", menu, answer); note(menu); note(answer); } }\n";
        EXPECT_TRUE(world.load("maps/mp/gametypes/_callbacksetup").has_value());
        server.level = testing::level_cod1(6, std::move(world.vm), &builtins);
        LevelCod1& level = *server.level;
        enter(server, 0, T50 - 100, playing);
        game::script::ThrowawayCtx scratch(level.vm);
        const std::optional<game::entity::EntityHandle> h =
            game::script::spawn_client_entity(level, scratch.ctx, 0, "p0");
        EXPECT_TRUE(h.has_value());
        // A constructor cannot use ASSERT, so a failed spawn is reported by the EXPECT above and
        // ends the setup here. g_log then stays null and the log stays empty.
        if (!h) return;
        game::host::ClientGameState& record = level.state->clients.records.at(0);
        record.health = 100;
        record.max_health = 100;
        game::entity::GameEntity* e = level.state->table().get(h->number, h->generation);
        // The entity's session state cell is set to agree with the player entered above, so that
        // scripts and the move see the same state. It also makes "playing" a known string for a
        // playing client, which the string budget test relies on.
        e->client_cells->at(game::entity::CLIENT_SESSIONSTATE) =
            gsc::Value::string(scratch.ctx.intern_exact(playing ? "playing" : "spectator"));
        const gsc::FuncRef f = level.vm.intern_func_ref("maps/mp/gametypes/_callbacksetup", "watch");
        level.vm.start_thread(*level.state, f.file, f.name, gsc::Receiver::entity(h->ent_id()), {});
        g_log = &log;
    }
    ~ScriptedThinkLevel() { g_log = nullptr; }
};

// The product steps' kill reaches the scripts' kill callback, and only for
// a playing client.
TEST(ClientCommandPass, AKillCommandRunsTheKillCallbackOfAPlayingClient) {
    const struct {
        bool playing;
        std::vector<std::string> notes;
    } cases[] = {
        {true, {"killed 100000 MOD_SUICIDE"}},
        {false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.playing);
        ScriptedThinkLevel t(c.playing);
        ASSERT_TRUE(t.server.level);
        // For a playing client the kill must take the health from 100 to 0 and reach the callback
        // with damage 100000. For a spectator the request is used up without touching health or
        // script.
        request(t.server, 0, 1, ClientRequestCod1::Kind::Kill);
        run_client_commands_cod1(t.server);
        run_script_passes(*t.server.level, GAME_TIME);
        EXPECT_EQ(t.log, c.notes);
        EXPECT_EQ(t.server.level->state->clients.records.at(0).health, c.playing ? 0 : 100);
    }
}

// Menu answers share the client's budget of new script strings: one that
// would take it past 65536 bytes is dropped with one warning, and answers
// of known texts still pass.
TEST(ClientCommandPass, AMenuAnswerPastTheStringBudgetIsDropped) {
    ScriptedThinkLevel t(true);
    ASSERT_TRUE(t.server.level);
    LevelCod1& level = *t.server.level;
    brov::testing::LogCapture capture("think_menu_budget.log");
    // With the 4 letters of "team" this answer comes to 65536 bytes, which is exactly the budget
    // and still passes. The 5 bytes of "over" and "x" then no longer fit.
    const std::string big(65536 - 4, 'a');
    client_command_to_script(level, 0, std::nullopt, "team", big);
    run_script_passes(level, GAME_TIME);
    client_command_to_script(level, 0, std::nullopt, "over", "x");
    run_script_passes(level, GAME_TIME + 50);
    // Dropped like the one before, but without a second warning, which is what the last search in
    // the captured text checks. The name "playing" after it is already known to the scripts, costs
    // nothing and passes.
    client_command_to_script(level, 0, std::nullopt, "over", "y");
    run_script_passes(level, GAME_TIME + 100);
    client_command_to_script(level, 0, std::nullopt, "playing", "playing");
    run_script_passes(level, GAME_TIME + 150);
    // The watch thread notes menu and answer separately, so the two delivered answers make four
    // entries.
    EXPECT_EQ(t.log, (std::vector<std::string>{"team", big, "playing", "playing"}));
    const std::string warning =
        "client 0: past 65536 bytes of new script strings this level; its menu answers and votes with new text "
        "are dropped";
    const std::string text = capture.text();
    const std::size_t first = text.find(warning);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(text.find(warning, first + 1), std::string::npos);
}


// ---------------------------------------------------------------------------
// The product move on a map.

// A rider the vehicle code seats during the frame's commands is held on the
// seat by his later usercmds, however he pushes forward: the move sees the
// seat, so the snapshot of that frame shows him where he sits, linked.
TEST(ClientThinkEndToEnd, ASeatedRiderStaysOnHisSeatWhilePushingForward) {
    ViewedServerCod1 server(4, 22);
    server.server_time = GAME_TIME;
    server.level_world = std::make_shared<game::level::LevelWorld>(
        [] { return world::build_collision_world(tools::scene_box_room().record, {}); });
    server.level = testing::level_cod1(22);
    LevelCod1& level = *server.level;
    game::level::LevelState& state = *level.state;
    state.geometry.area_tree = game::area::build_level_area_tree({-256.0f, -256.0f, 0.0f}, {256.0f, 256.0f, 256.0f});
    PlayerCod1& player = enter(server, 0, GAME_TIME - 300, true);
    player.move.ps.variant = 2;
    {
        game::script::ThrowawayCtx scratch(level.vm);
        ASSERT_TRUE(game::script::spawn_client_entity(level, scratch.ctx, 0, "rider").has_value());
    }
    // What the vehicle code leaves when it seats him as a jeep's passenger.
    game::vehicle::SeatLink link;
    link.vehicle = 70;
    link.seat = 3;
    link.vehicle_type = 1;
    link.seat_origin = {40.0f, 20.0f, 60.0f};
    link.seat_facing = {0.0f, 90.0f, 0.0f};
    link.client = 0;
    // The seat link stands before the pass, as if left by an earlier step of the same frame. Its
    // client field ties it to slot 0, and the pass has to find it there without the player being
    // told.
    state.vehicles.seat_links = {link};
    // Five usercmds 50 ms apart, each pushing forward with 127. The time doubles as the packet
    // number, which works because it only rises.
    for (std::int32_t t = GAME_TIME - 250; t <= GAME_TIME - 50; t += 50) {
        UserCmdCod1 cmd = usercmd(t);
        cmd.forward_move = 127;
        queue(server, 0, static_cast<std::uint64_t>(t), cmd);
    }
    run_client_commands_cod1(server);

    // The rider sits one unit above the seat's origin, 61 against 60, with x and y unchanged. The
    // compare is exact, so even a small drift from the forward input over the five moves would
    // fail.
    const math::Vec3 seat{40.0f, 20.0f, 61.0f};
    EXPECT_EQ(player.move.ps.origin, seat);
    ASSERT_TRUE(player.move.seat.has_value());
    // The pair is the vehicle type followed by the seat, here 1 and 3 from the link above.
    EXPECT_EQ(player.move.seat->kinds, (std::array<std::int32_t, 2>{1, 3}));
    const game::wire::WireProtocol& protocol = game::wire::cod1_wire_protocol(22);
    const PlayerStateValues snapshot = fill_player_state_fields(*server.slots[0], protocol, 0, GAME_TIME);
    // Snapshot fields are raw 32-bit words, so float fields such as the origin need a bit_cast,
    // while pm_type is read as it is. An unknown name fails the EXPECT and gives 0, which lets the
    // test go on.
    const auto word = [&](std::string_view name) {
        const std::optional<std::size_t> row = player_field_index(protocol, name);
        EXPECT_TRUE(row.has_value()) << name;
        return row ? snapshot.fields.at(*row) : 0u;
    };
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(std::bit_cast<float>(word(fmt::format("origin[{}]", k))), seat[k]);
    }
    // Alive and linked.
    EXPECT_EQ(word("pm_type"), 1u);
}

// ---------------------------------------------------------------------------
// The UO vehicle contact before the move.

struct VehicleContactCase {
    const char* name;
    std::optional<VehicleContactKind> kind;
    bool crushed;
    bool hurts;
};

class ThinkVehicleContact : public ::testing::TestWithParam<VehicleContactCase> {};

TEST_P(ThinkVehicleContact, APushOrACrushHurtsOnlyWhileTheVehicleLives) {
    const VehicleContactCase& c = GetParam();
    ViewedServerCod1 server = think_server();
    server.level_world = std::make_shared<game::level::LevelWorld>(
        [] { return world::build_collision_world(tools::scene_box_room().record, {}); });
    server.level = testing::level_cod1(22);
    PlayerCod1& player = enter(server, 0, T50 - 100, true);
    // Variant 2 turns the vehicle check on. With variant 1, as in
    // ACoD1PlayerIsNeverCheckedForAVehicle, the call is not made at all.
    player.move.ps.variant = 2;
    game::entity::EntityHandle vehicle{};
    {
        game::script::ThrowawayCtx scratch(server.level->vm);
        // The contact names a vehicle by number, so a real entity is spawned to stand behind that
        // number.
        vehicle = *server.level->state->table().spawn_entity(scratch.ctx);
    }
    RecordingThinkSteps steps(server);
    if (c.kind) {
        VehicleContactResult contact;
        contact.kind = *c.kind;
        contact.crushed = c.crushed;
        contact.vehicle = static_cast<std::int32_t>(vehicle.number);
        steps.contact = contact;
    }
    queue(server, 0, 1, usercmd(T50 - 60));
    run_client_commands_cod1(server, steps);
    // Gives the place of the first such call, or calls.size() if there was none. As an absent call
    // would sort after all real ones, the ASSERT below first proves that the vehicle check ran.
    const auto at = [&](const std::string& call) {
        return std::find(steps.calls.begin(), steps.calls.end(), call) - steps.calls.begin();
    };
    ASSERT_LT(at("vehicle 0"), static_cast<std::ptrdiff_t>(steps.calls.size()));
    EXPECT_LT(at("aim 0"), at("vehicle 0"));
    if (c.hurts) {
        // One usercmd brings damage once, at the server's time and not at the usercmd's T50 - 60.
        // It falls between the vehicle check and the animation.
        EXPECT_EQ(steps.damage_times, std::vector<std::int32_t>{GAME_TIME});
        EXPECT_LT(at("vehicle 0"), at("vehicle damage 0"));
        EXPECT_LT(at("vehicle damage 0"), at("anim 0"));
    } else {
        EXPECT_TRUE(steps.damage_times.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Contacts, ThinkVehicleContact,
    ::testing::Values(VehicleContactCase{"none", std::nullopt, false, false},
                      VehicleContactCase{"contact", VehicleContactKind::Contact, false, false},
                      VehicleContactCase{"crush", VehicleContactKind::Contact, true, true},
                      VehicleContactCase{"push", VehicleContactKind::Push, false, true}),
    [](const ::testing::TestParamInfo<VehicleContactCase>& info) { return std::string(info.param.name); });

TEST(ThinkVehicleContactOff, ACoD1PlayerIsNeverCheckedForAVehicle) {
    ViewedServerCod1 server = think_server();
    server.level_world = std::make_shared<game::level::LevelWorld>(
        [] { return world::build_collision_world(tools::scene_box_room().record, {}); });
    server.level = testing::level_cod1(6);
    PlayerCod1& player = enter(server, 0, T50 - 100, true);
    player.move.ps.variant = 1;
    RecordingThinkSteps steps(server);
    queue(server, 0, 1, usercmd(T50 - 60));
    run_client_commands_cod1(server, steps);
    EXPECT_EQ(std::find(steps.calls.begin(), steps.calls.end(), "vehicle 0"), steps.calls.end());
}

// ---------------------------------------------------------------------------
// A property: random usercmd times and angles keep origins finite and
// command times inside the window.

TEST(ClientThinkProperty, RandomTimesAndAnglesKeepTheWindow) {
    std::mt19937 random(20261216);
    for (int run = 0; run < 20; ++run) {
        ViewedServerCod1 server = think_server();
        server.level_world = std::make_shared<game::level::LevelWorld>(
            [] { return world::build_collision_world(tools::scene_box_room().record, {}); });
        PlayerCod1& player = enter(server, 0, T50 - 500, run % 2 == 0);
        std::uniform_int_distribution<std::int32_t> time(-3000000, 3000000);
        std::uniform_int_distribution<std::int32_t> angle(-70000, 70000);
        std::uniform_int_distribution<int> move(-127, 127);
        for (std::uint64_t packet = 1; packet <= 40; ++packet) {
            // The division leaves offsets of -3000 to 3000 ms around the clock, so usercmds fall
            // before, inside and after the window, and in any order.
            UserCmdCod1 cmd = usercmd(GAME_TIME + time(random) / 1000, static_cast<std::uint8_t>(random()));
            cmd.angles = {angle(random), angle(random), angle(random)};
            cmd.forward_move = static_cast<std::int8_t>(move(random));
            cmd.right_move = static_cast<std::int8_t>(move(random));
            cmd.up_move = static_cast<std::int8_t>(move(random));
            queue(server, 0, packet, cmd);
        }
        const std::vector<ThinkResultCod1> results = run_client_commands_cod1(server);
        for (float c : player.move.ps.origin) ASSERT_TRUE(std::isfinite(c)) << "run " << run;
        // A result with no usercmd run has no command time to check, which happens when all the
        // drawn times bring nothing new.
        if (results[0].usercmds_run > 0) {
            EXPECT_GE(results[0].last_command_time, T50 - 1000);
            EXPECT_LE(results[0].last_command_time, T50 + 200);
        }
        EXPECT_LE(server.slots[0]->command_time[1], T50 + 200);
    }
}


// ---------------------------------------------------------------------------
// The pass's lists kept from an earlier pass on the same thread.

// Four slots on the box room, three entered (two playing) with seeded
// usercmds.
ViewedServerCod1 seeded_pass_server(std::uint32_t seed) {
    ViewedServerCod1 server = think_server();
    server.level_world = std::make_shared<game::level::LevelWorld>(
        [] { return world::build_collision_world(tools::scene_box_room().record, {}); });
    // The seeded helper decides who enters and what is sent, and works on this server through the
    // two callbacks. The same seed has to give the same queues each time, or the comparison of
    // passes below would mean nothing.
    testing::queue_seeded_pass(
        seed, T50, [&](std::size_t i, bool playing) { enter(server, i, T50 - 300, playing); },
        [&](std::size_t i, std::uint64_t packet, const UserCmdCod1& cmd) { queue(server, i, packet, cmd); });
    return server;
}

// Builds a new server for each call, so two runs of a seed on one thread share nothing but the
// lists the pass keeps for that thread.
PassSeen run_seeded_pass(std::uint32_t seed) {
    ViewedServerCod1 server = seeded_pass_server(seed);
    const std::vector<ThinkResultCod1> results = run_client_commands_cod1(server);
    return seen_of_pass(server.slots, results);
}

TEST(ClientCommandPass, APassOverAnEarlierPasssListsEqualsOneOnFreshLists) {
    for (const std::uint32_t seed : {124u, 7u, 20261220u}) {
        SCOPED_TRACE(seed);
        // A thread's first pass starts on fresh lists.
        PassSeen fresh;
        std::thread first([&] { fresh = run_seeded_pass(seed); });
        first.join();
        // This thread's lists come from a larger pass: eight slots, all of
        // them entered and playing.
        ViewedServerCod1 larger(8, 6);
        larger.level.reset();
        larger.server_time = GAME_TIME;
        for (std::size_t i = 0; i < 8; ++i) {
            enter(larger, i, T50 - 100, true);
            // One usercmd for each slot with packets 1 to 8, so all eight slots leave entries in
            // the kept lists, twice as many as the seeded pass has slots. Leftovers in the upper
            // half would show in its results.
            queue(larger, i, i + 1, usercmd(T50 - 60 + static_cast<std::int32_t>(i)));
        }
        ASSERT_EQ(run_client_commands_cod1(larger).size(), 8u);
        const PassSeen over = run_seeded_pass(seed);
        // Four results for the four slots and three origins for the entered players: the sizes
        // follow the small server, not the larger pass before it.
        EXPECT_EQ(over.results.size(), 4u);
        EXPECT_EQ(over.origins.size(), 3u);
        EXPECT_TRUE(over == fresh);
        // Runs the seed once more, now over the lists of an equally large pass, where stale
        // entries would have the same indexes as the new ones.
        EXPECT_TRUE(run_seeded_pass(seed) == fresh);
    }
}


// The syncs of a pass that copied only the marked slots, each checked where
// it ran against the whole walk: the walk over the records the skipping sync
// left must change none of their synced facts.
struct SkippingSyncWatch {
    // The counters are static because the check is installed as a plain function pointer and has
    // no object to count in.
    static inline std::size_t syncs = 0;
    static inline std::size_t mismatches = 0;

    using Facts = std::tuple<std::uint32_t, std::int32_t, std::int32_t, bool, bool, bool, std::string>;
    static std::vector<Facts> facts(const game::host::GameHost& host) {
        std::vector<Facts> out;
        for (const game::host::ClientGameState& r : host.clients.records)
            out.emplace_back(r.state, r.state_value, r.ping, r.connecting, r.in_game, r.bot, r.name);
        return out;
    }
    // Copies the facts the skipping sync left, then runs the whole walk over the same records and
    // compares. The walk must find nothing to change; the slot limit is compared as well, as it
    // lies outside the facts.
    static void check(game::cod1::ConstPlayerSlotsCod1 slots, std::size_t count, game::host::GameHost& host) {
        ++syncs;
        const std::vector<Facts> skipped = facts(host);
        const std::uint32_t limit = host.clients.slot_limit;
        // The walk counts as a write by someone else; the pass must not see it.
        const std::uint64_t writes = host.clients.connection_fact_writes;
        game::cod1::sync_game_client_records(slots, count, host);
        host.clients.connection_fact_writes = writes;
        if (facts(host) != skipped || host.clients.slot_limit != limit) ++mismatches;
    }

    SkippingSyncWatch() {
        // Starts each watch from zero, so the counts belong to one seed. The destructor takes the
        // hook out again, and copying is deleted because a copy's end would remove it while the
        // first watch still needs it.
        syncs = 0;
        mismatches = 0;
        game::cod1::set_skipping_sync_check_cod1(&check);
    }
    ~SkippingSyncWatch() { game::cod1::set_skipping_sync_check_cod1(nullptr); }
    SkippingSyncWatch(const SkippingSyncWatch&) = delete;
    SkippingSyncWatch& operator=(const SkippingSyncWatch&) = delete;
};

// Seeded frames of free, connecting, playing and spectating slots, whose
// spectators press the follow keys at random while the server renames,
// re-pings, drops and re-follows clients between the passes: every sync of
// the pass that skipped slots left the records as the whole walk would.
TEST(ClientCommandPass, SeededFollowKeysAndSlotChangesLeaveTheRecordsAsTheWholeWalk) {
    const std::array<std::uint8_t, 6> buttons = {0, BUTTON_ATTACK, BUTTON_FOLLOW_PREVIOUS, BUTTON_FOLLOW_TOGGLE,
                                                 BUTTON_ATTACK | BUTTON_FOLLOW_TOGGLE, 0};
    std::size_t follow_changes = 0;
    for (const std::uint32_t seed : {11u, 12u, 13u, 14u}) {
        SCOPED_TRACE(seed);
        SkippingSyncWatch watch;
        // The level stays in place here, unlike in think_server, because the synced records live
        // in its state.
        ViewedServerCod1 server(64, 6);
        server.server_time = GAME_TIME;
        std::mt19937 random(seed);
        // Uses 8 to 64 of the 64 slots; those from `clients` up stay free throughout.
        const std::size_t clients = 8 + random() % 57;
        // One slot in five is freed and one is connected without a player. The other three are
        // entered, half of them playing, with a command time 550 ms before the clock, which is 500
        // before the frame's t50.
        const auto fill = [&](std::size_t i) {
            switch (random() % 5) {
                case 0:
                    server.slots[i].reset();
                    break;
                case 1:
                    testing::place_slot(server.slots, i, "c" + std::to_string(i), CS_CONNECTED);
                    break;
                default:
                    enter(server, i, server.server_time - 550, random() % 2 == 0);
                    break;
            }
            if (server.slots[i]) {
                server.slots[i]->ping = static_cast<std::uint32_t>(random() % 400);
                server.slots[i]->bot = random() % 6 == 0;
            }
        };
        for (std::size_t i = 0; i < clients; ++i) fill(i);
        std::uint64_t packet = 1;
        for (int frame = 0; frame < 8; ++frame) {
            SCOPED_TRACE(frame);
            for (int change = 0; change < 4; ++change) {
                const std::size_t i = random() % clients;
                // A freed slot is skipped, so it stays free for the rest of the seed. Any other
                // slot can still change among free, connected and entered through fill.
                if (!server.slots[i]) continue;
                testing::TestSlotCod1& slot = *server.slots[i];
                switch (random() % 5) {
                    case 0:
                        slot.name = "renamed" + std::to_string(random() % 4);
                        break;
                    case 1:
                        slot.ping = static_cast<std::uint32_t>(random() % 999);
                        break;
                    case 2:
                        if (slot.player) {
                            slot.player->think.following = !slot.player->think.following;
                            // Any client number may be drawn, including the client itself or a
                            // free slot, so the records also meet follow targets that cannot be
                            // watched.
                            slot.player->think.followed_client = static_cast<std::uint32_t>(random() % clients);
                        }
                        break;
                    default:
                        // This may reset the slot that `slot` refers to, so the reference must not
                        // be used after it.
                        fill(i);
                        break;
                }
            }
            const std::int32_t t50 = server.server_time - 50;
            for (int k = 0; k < 3; ++k, ++packet) {
                for (std::size_t i = 0; i < clients; ++i) {
                    if (!server.slots[i] || !server.slots[i]->player) continue;
                    // A frame's times are t50 - 40, - 25 and - 10, and the clock moves 50 ms a
                    // frame, so they keep rising across frames. All clients share a packet number,
                    // which makes the pass go from client to client. Two of the six button choices
                    // are 0, which releases the keys so that later presses count as new.
                    queue(server, i, packet, usercmd(t50 - 40 + 15 * k, buttons[random() % buttons.size()]));
                }
            }
            // Taken after the server's own changes and just before the pass, so only follow
            // changes made by the pass are counted.
            std::vector<std::pair<bool, std::uint32_t>> before(clients);
            for (std::size_t i = 0; i < clients; ++i) {
                if (server.slots[i] && server.slots[i]->player)
                    before[i] = {server.slots[i]->player->think.following, server.slots[i]->player->think.followed_client};
            }
            run_client_commands_cod1(server);
            for (std::size_t i = 0; i < clients; ++i) {
                if (!server.slots[i] || !server.slots[i]->player) continue;
                const PlayerCod1& player = *server.slots[i]->player;
                if (before[i] != std::pair{player.think.following, player.think.followed_client}) ++follow_changes;
            }
            ASSERT_EQ(watch.mismatches, 0u);
            server.server_time += 50;
        }
        // Eight frames ran, so this asks for more than one skipping sync per client and frame on
        // average. With no syncs checked, zero mismatches would prove nothing.
        EXPECT_GT(watch.syncs, 8u * clients) << "the pass should sync after each usercmd, skipping slots";
    }
    EXPECT_GT(follow_changes, 20u) << "the spectators should have changed whom they follow";
}

}  // namespace
}  // namespace brov::game::cod1::think_test
