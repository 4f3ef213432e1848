/*
 * Drives the CoD4 level frame and its separate steps over a level loaded into the demo box room,
 * then checks the player slots, the entity fields and the game records they write. The tests put
 * work in the level's queues (player operations, link operations, spawns, notifies), run one step
 * or a whole frame, and read back what changed. Steps the frame calls out to go through
 * RunningLevelStepsCod4, which small subclasses override to log calls or add work in the entity
 * phase. Loading sets the clock to 5000, and the frame times and deadlines below count from there.
 * The last tests run script files and compare what the scripts print, frame by frame, with the
 * expected lines stored beside them.
 */
#include "game/cod4/level.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "engine/cvars.h"
#include "game/cod4/client_record.h"
#include "game/cod4/player_poses.h"
#include "game/cod4/pmove_room_testing.h"
#include "game/cod4/pmove_wire.h"
#include "game/cod4/script_load_testing.h"
#include "game/host/level_state.h"
#include "game/script/clients.h"
#include "game/script/golden_testing.h"
#include "game/temp_entity/temp_entity.h"
#include "platform/tick_profile.h"
#include "platform/tick_trace.h"
#include "tools/fixtures/cod4_demo_install.h"
#include "world/entity_numbers.h"

namespace brov::game::cod4 {
namespace {

using brov::cod4::PlayerStateSlots;

// Player slots are 32-bit words, and a float field is kept as its bit pattern. 60.0f is stored as
// 0x42700000, so comparing such a slot with 60 would fail. Integer slots such as viewHeightTarget
// are read directly instead.
float slot_f(const PlayerStateSlots& ps, std::size_t at) { return std::bit_cast<float>(ps[at]); }
void set_slot_f(PlayerStateSlots& ps, std::size_t at, float v) { ps[at] = std::bit_cast<std::uint32_t>(v); }

// The demo install's box room as its level load builds it, made once for
// the frame's tests.
std::shared_ptr<const brov::cod4::collision::CollisionWorldCod4> frame_room_world_cod4() {
    // The static runs its initialiser once, on the first call. If the build fails, the null result
    // is kept as well, so later callers also get null and stop at the assertion in `load_in_room`.
    static const std::shared_ptr<const brov::cod4::collision::CollisionWorldCod4> world = [] {
        auto built = testing::demo_room_world_cod4();
        EXPECT_TRUE(built) << (built ? "" : built.error().joined());
        return built ? std::move(*built) : nullptr;
    }();
    return world;
}

// Loads `fixture` and gives its level the box room as its collision world.
void load_in_room(testing::Cod4Level& fixture) {
    // An ASSERT here leaves only this function, not the test that called it, and a missing level
    // just returns early. Callers therefore have to check `fixture.level` themselves before they
    // use it.
    fixture.load();
    if (!fixture.level) return;
    ASSERT_TRUE(frame_room_world_cod4());
    keep_collision_world_cod4(fixture.cod4(), frame_room_world_cod4());
    // Frames must run later than this. The first ones use 5050, and ages or deadlines are counted
    // from 5000.
    fixture.state().level_clock.time = 5000;
}

// A recording of the frame's outside steps.
struct LevelStepsRecorder : RunningLevelStepsCod4 {
    std::vector<std::string> calls;
    void dismount_turret_of(script::Level&, std::uint32_t client) override {
        calls.push_back("dismount " + std::to_string(client));
    }
    void update_player_anim_clock(script::Level&, std::uint32_t client) override {
        calls.push_back("anim " + std::to_string(client));
    }
    std::vector<std::uint32_t> client_move(script::Level& level, std::uint32_t client,
                                           const brov::cod4::Cod4UserCmd& cmd) override {
        calls.push_back("move " + std::to_string(client) + " at " + std::to_string(cmd.server_time));
        // The state is copied before the real move runs, because the move changes the slots in
        // place. `move_start` stays empty when no movement step ran or the client has no slots in
        // use, and the spawn test relies on that to tell the two cases apart.
        if (const PlayerStateSlots* slots = used_player_slots_cod4(level, client)) move_start = *slots;
        return RunningLevelStepsCod4::client_move(level, client, cmd);
    }
    // The player state the movement step started from.
    std::optional<PlayerStateSlots> move_start;
};

class Cod4LevelPlayers : public ::testing::Test {
  protected:
    // The level and its trace world are asserted again because a failed ASSERT inside
    // `load_in_room` would not keep the test body from running.
    void SetUp() override {
        load_in_room(fixture);
        ASSERT_TRUE(fixture.level);
        ASSERT_TRUE(fixture.cod4().trace_world);
    }
    // A connected player with a live entity, its player flag set.
    PlayerStateSlots& player(std::uint32_t client) {
        // The connect event is queued by the first call and handled by the second, so the player
        // is fully connected before its slots are set by hand. Ground entity 1023 means standing
        // on nothing, and movement type 0 is that of a playing client. The returned reference
        // points into the client's own record, so tests see later changes through it.
        init_game_client_cod4(*fixture.level, client, "p" + std::to_string(client), {});
        script::run_client_events(*fixture.level);
        host::ClientGameState& record = fixture.state().clients.records.at(client);
        record.max_health = 100;
        PlayerStateSlots& ps = slots(client);
        ps[ps_slot_cod4("otherFlags")] = 4;
        ps[ps_slot_cod4("pm_type")] = 0;
        ps[ps_slot_cod4("groundEntityNum")] = 1023;
        set_slot_f(ps, ps_slot_cod4("viewHeightCurrent"), 60.0f);
        return ps;
    }
    PlayerStateSlots& slots(std::uint32_t client) { return fixture.cod4().client_records.at(client).player->ps; }
    // Gives the event names in queue order, without receivers or arguments, so one vector
    // comparison checks both which notifies were queued and their order.
    std::vector<std::string> notify_events() {
        std::vector<std::string> out;
        for (const host::PendingNotify& n : fixture.state().script.pending_notifies) out.push_back(n.event);
        return out;
    }
    // Reads the origin as a script would, through the entity's field, to show that the entity
    // follows the player state. A missing or non-vector field gives (-1, -1, -1), so the
    // comparison fails instead of reading an empty value.
    math::Vec3 entity_origin(std::uint32_t client) {
        gsc::vm::ThrowawayCtx scratch(fixture.level->vm);
        const entity::EntityHandle h = fixture.handle(client);
        const std::optional<gsc::Value> v =
            fixture.state().read_field(scratch.ctx, h.number, h.generation, scratch.ctx.intern_exact("origin"));
        return v && v->kind() == gsc::ValueKind::Vector ? v->as_vector() : math::Vec3{-1.0f, -1.0f, -1.0f};
    }

    testing::Cod4Level fixture;
};

// Both operations are applied in one pass, and the turn comes second, so it must publish the
// origin the move has just written and not an older one. The slots, the entity field, the area
// link and the game record are all checked, as each holds or depends on the position.
TEST_F(Cod4LevelPlayers, SetOriginThenSetAnglesMovesThenTurnsKeepingTheNewOrigin) {
    PlayerStateSlots& ps = player(1);
    const std::uint32_t eflags = ps[ps_slot_cod4("eFlags")];
    host::ClientOp move;
    move.client = 1;
    move.kind = host::ClientOp::SET_ORIGIN;
    move.vector = {100.0f, 200.0f, 30.0f};
    host::ClientOp turn;
    turn.client = 1;
    turn.kind = host::ClientOp::SET_ANGLES;
    turn.vector = {0.0f, 190.0f, 0.0f};
    fixture.state().clients.ops = {move, turn};

    apply_player_ops_cod4(*fixture.level);

    EXPECT_TRUE(fixture.state().clients.ops.empty());
    EXPECT_EQ(slot_f(ps, ps_slot_cod4("origin[0]")), 100.0f);
    EXPECT_EQ(slot_f(ps, ps_slot_cod4("origin[2]")), 30.0f);
    EXPECT_EQ(slot_f(ps, ps_slot_cod4("viewangles[1]")), 190.0f);
    // The view angle keeps the 190 it was given, while the delta is brought into the half-turn
    // range: 190 - 360 = -170.
    EXPECT_FLOAT_EQ(slot_f(ps, ps_slot_cod4("delta_angles[1]")), -170.0f);
    // Bit 2 is flipped, not set. It must change exactly once over the two operations, since a
    // second flip would bring back the old value.
    EXPECT_EQ(ps[ps_slot_cod4("eFlags")], eflags ^ 2u);
    EXPECT_EQ(entity_origin(1), (math::Vec3{100.0f, 200.0f, 30.0f}));
    const area::AreaLink& link = fixture.state().geometry.area_tree.links.at(1);
    EXPECT_TRUE(link.linked());
    EXPECT_EQ(link.contents, PLAYER_BODY_CONTENTS_COD4);
    EXPECT_EQ(fixture.state().clients.records[1].origin, (math::Vec3{100.0f, 200.0f, 30.0f}));
}

// Three different outcomes: an empty slot inside the records is passed over, the end mark stops
// the pass, and a slot number outside the records throws.
TEST_F(Cod4LevelPlayers, OperationsOnEmptySlotsAreSkippedAndTheEndStopsTheQueue) {
    PlayerStateSlots& ps = player(0);
    host::ClientOp on_empty;
    on_empty.client = 5;
    on_empty.kind = host::ClientOp::SET_ORIGIN;
    host::ClientOp end;
    // A kind with all bits set is the end mark. `after` stands behind it, so its origin of 9 must
    // never reach client 0.
    end.kind = ~std::uint64_t{0};
    host::ClientOp after;
    after.client = 0;
    after.kind = host::ClientOp::SET_ORIGIN;
    after.vector = {9.0f, 9.0f, 9.0f};
    fixture.state().clients.ops = {on_empty, end, after};
    apply_player_ops_cod4(*fixture.level);
    EXPECT_EQ(slot_f(ps, ps_slot_cod4("origin[0]")), 0.0f);

    host::ClientOp past;
    // Unlike slot 5, which exists but has no player, slot 64 is outside the client records, so it
    // raises an InternalError and is not skipped.
    past.client = 64;
    past.kind = host::ClientOp::SET_ORIGIN;
    fixture.state().clients.ops = {past};
    EXPECT_THROW(apply_player_ops_cod4(*fixture.level), InternalError);
}

// Linking and unlinking are mirror images on two pairs of movement types: 0 becomes 1 and 7
// becomes 8 on a link, and back again on an unlink. Types outside the pairs, 4 and 5 here, stay as
// they are, but the `linked` flag still changes.
TEST_F(Cod4LevelPlayers, UnlinkAndLinkMapTheMovementTypes) {
    const struct {
        std::int32_t kind;
        std::uint32_t before;
        std::uint32_t after;
        bool linked;
    } cases[] = {
        {ClientLinkOp::UNLINK, 1, 0, false}, {ClientLinkOp::UNLINK, 8, 7, false},
        {ClientLinkOp::UNLINK, 4, 4, false}, {ClientLinkOp::LINK, 7, 8, true},
        {ClientLinkOp::LINK, 0, 1, true},    {ClientLinkOp::LINK, 5, 5, true},
    };
    PlayerStateSlots& ps = player(2);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.kind << " " << c.before);
        ps[ps_slot_cod4("pm_type")] = c.before;
        set_slot_f(ps, ps_slot_cod4("velocity[1]"), 40.0f);
        // The flag starts as the opposite of the expected value, so the check passes only if the
        // operation wrote it.
        fixture.cod4().client_records[2].linked = !c.linked;
        ClientLinkOp op;
        op.client = 2;
        op.kind = c.kind;
        fixture.state().clients.link_ops = {op};
        apply_link_ops_cod4(*fixture.level);
        EXPECT_EQ(ps[ps_slot_cod4("pm_type")], c.after);
        EXPECT_EQ(fixture.cod4().client_records[2].linked, c.linked);
        // A link stops the player and an unlink leaves its speed alone, so the 40 planted above
        // survives only the unlink cases.
        EXPECT_EQ(slot_f(ps, ps_slot_cod4("velocity[1]")), c.linked ? 0.0f : 40.0f);
    }
}

// `weapon_notify` holds what was last reported for the client. Notifies come from the difference
// between it and the player state, and it is brought up to date as they are queued, which is why
// an unchanged second call queues nothing.
TEST_F(Cod4LevelPlayers, WeaponAndMovementNotifiesComeInTheirOrder) {
    PlayerStateSlots& ps = player(0);
    WeaponNotifyCod4& told = fixture.cod4().frame.weapon_notify[0];
    // Three differences are planted: the announced weapon 3 is no longer the current weapon 0,
    // firing was reported but weapon state 0 does not fire, and the last sprint start of 4900 is
    // later than its end at 4000, so a sprint is under way.
    told.announced_weapon = 3;
    told.current_weapon = 0;
    told.firing = true;
    ps[ps_slot_cod4("weaponstate")] = 0;
    ps[ps_slot_cod4("sprintState.lastSprintStart")] = 4900;
    ps[ps_slot_cod4("sprintState.lastSprintEnd")] = 4000;

    queue_player_notifies_cod4(*fixture.level);

    EXPECT_EQ(notify_events(), (std::vector<std::string>{"weapon_change", "end_firing", "sprint_begin"}));
    const host::PendingNotify& change = fixture.state().script.pending_notifies.at(0);
    ASSERT_EQ(change.args.size(), 1u);
    // Weapon number 0 is reported to scripts by the name "none", not as a number or an empty
    // string.
    EXPECT_EQ(fixture.level->vm.atoms().text(change.args[0].as_atom()), "none");
    EXPECT_EQ(change.receiver, fixture.handle(0));

    // Nothing changed since: nothing more.
    fixture.state().script.pending_notifies.clear();
    queue_player_notifies_cod4(*fixture.level);
    EXPECT_TRUE(notify_events().empty());

    // Firing needs a movement type below 7.
    ps[ps_slot_cod4("weaponstate")] = 5;
    ps[ps_slot_cod4("pm_type")] = 7;
    // The 0x40 bit has newly appeared, so night vision is reported. That notify does not depend on
    // the movement type, which here holds back only the firing one.
    ps[ps_slot_cod4("weapFlags")] = 0x40;
    queue_player_notifies_cod4(*fixture.level);
    EXPECT_EQ(notify_events(), (std::vector<std::string>{"night_vision_on"}));
}

// Runs the three spawn modes in turn on one client, with leftovers of the previous life planted
// before each. It checks the state twice: as the movement step received it, and as it stands once
// the spawn is done.
TEST_F(Cod4LevelPlayers, SpawnsSetTheFreshLifeOfTheirKind) {
    // Gravity goes into the player state as the number 800. Inactivity is given in seconds and the
    // deadline is in milliseconds, so 12 gives 5000 + 12000 = 17000.
    engine::set_cvar(fixture.state().cvars(), "g_gravity", "800");
    engine::set_cvar(fixture.state().cvars(), "g_inactivity", "12");
    // The fresh life is what the spawn's movement step starts from; the
    // step then takes the respawn flag away (no attack held), and a
    // spectator's stance puts its eye at its origin.
    const struct {
        // `calls` is the exact log expected for the mode: a playing spawn runs the animation clock
        // and a move, a spectator only the move, an intermission neither. `pm_flags` and
        // `view_height` are the values after the whole spawn, not those the move starts from.
        host::SpawnMode mode;
        std::string_view session;
        std::uint32_t pm_type;
        std::vector<std::string> calls;
        std::uint32_t pm_flags;
        float view_height;
    } cases[] = {
        {host::SpawnMode::Playing, "playing", 0, {"anim 3", "move 3 at 5000"}, 0u, 60.0f},
        {host::SpawnMode::Spectator, "spectator", 4, {"move 3 at 5000"}, 0u, 0.0f},
        {host::SpawnMode::Intermission, "intermission", 5, {}, 1024u, 60.0f},
    };
    PlayerStateSlots& ps = player(3);
    host::ClientGameState& game_record = fixture.state().clients.records[3];
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        fixture.set_text(fixture.handle(3), "sessionstate", c.session);
        // Three flag bits go in and only 0x100000 may come out. The turret bit 0x200 is left out,
        // so no dismount appears in the log.
        ps[ps_slot_cod4("eFlags")] = 0x100000u | 0x2u | 0x40u;
        set_slot_f(ps, ps_slot_cod4("velocity[0]"), 12.0f);
        // These are leftovers of an earlier life that the spawn must clear. If one stayed, pending
        // damage or an old event sequence would carry over into the new life.
        fixture.cod4().last_pm_flags[3] = 0x41;
        fixture.cod4().end_frame.damage[3].pending_amount = 30;
        fixture.cod4().end_frame.event_rings[3].last_sequence = 9;
        // The value -1 is a marker. The spawns that run a move publish a real eye height over it,
        // while an intermission runs no move and leaves it as it is.
        game_record.eye_height = -1.0f;
        // The same client spawns once per case, so the count is read first and checked as a rise
        // of one, not as a fixed number.
        const std::int32_t count = fixture.cod4().client_records[3].spawn_count;
        host::PendingSpawn spawn;
        spawn.client = 3;
        spawn.origin = tools::COD4_DEMO_SPAWN_A;
        spawn.yaw = tools::COD4_DEMO_SPAWN_A_YAW;
        spawn.spawn_mode = c.mode;
        fixture.state().clients.spawns = {spawn};
        LevelStepsRecorder steps;
        run_pending_spawns_cod4(*fixture.level, steps);

        EXPECT_EQ(steps.calls, c.calls);
        // With no movement step there is no copy from before it, and nothing has changed the slots
        // since the spawn wrote them, so the final state serves as the fresh one.
        const PlayerStateSlots& fresh = steps.move_start ? *steps.move_start : ps;
        EXPECT_EQ(fresh[ps_slot_cod4("pm_type")], c.pm_type);
        EXPECT_EQ(fresh[ps_slot_cod4("pm_flags")], 1024u);
        EXPECT_EQ(slot_f(fresh, ps_slot_cod4("viewHeightCurrent")), 60.0f);
        EXPECT_EQ(fresh[ps_slot_cod4("viewHeightTarget")], 60u);
        // A spawn that will move sets its command time 100 ms back, to 4900, so the move at 5000
        // has time to run through and ends at 5000. An intermission has no move and gets 5000 at
        // once.
        EXPECT_EQ(fresh[ps_slot_cod4("commandTime")], steps.move_start ? 4900u : 5000u);
        EXPECT_EQ(fresh[ps_slot_cod4("eFlags")], 0x100000u);
        EXPECT_EQ(slot_f(fresh, ps_slot_cod4("velocity[0]")), 0.0f);

        EXPECT_EQ(ps[ps_slot_cod4("pm_type")], c.pm_type);
        EXPECT_EQ(ps[ps_slot_cod4("pm_flags")], c.pm_flags);
        EXPECT_EQ(slot_f(ps, ps_slot_cod4("viewHeightCurrent")), c.view_height);
        EXPECT_EQ(ps[ps_slot_cod4("eFlags")], 0x100000u);
        EXPECT_EQ(ps[ps_slot_cod4("gravity")], 800u);
        EXPECT_EQ(ps[ps_slot_cod4("clientNum")], 3u);
        EXPECT_EQ(ps[ps_slot_cod4("commandTime")], 5000u);
        EXPECT_EQ(slot_f(ps, ps_slot_cod4("velocity[0]")), 0.0f);
        EXPECT_EQ(slot_f(ps, ps_slot_cod4("origin[1]")), tools::COD4_DEMO_SPAWN_A[1]);
        // The move's view step turns the yaw through the single-precision
        // 1/360, a few ulps off the spawn's.
        EXPECT_NEAR(slot_f(ps, ps_slot_cod4("viewangles[1]")), tools::COD4_DEMO_SPAWN_A_YAW, 1e-5f);
        EXPECT_EQ(fixture.cod4().last_pm_flags[3], 0u);
        EXPECT_EQ(fixture.cod4().end_frame.damage[3].pending_amount, 0);
        EXPECT_EQ(fixture.cod4().end_frame.event_rings[3].last_sequence, 0);
        // The eye height is the origin's height plus the view height: 60 above it for a playing
        // client, level with it for a spectator.
        EXPECT_EQ(game_record.eye_height, c.calls.empty() ? -1.0f : slot_f(ps, ps_slot_cod4("origin[2]")) + c.view_height);
        const ClientRecordCod4& record = fixture.cod4().client_records[3];
        EXPECT_EQ(record.spawn_count, count + 1);
        EXPECT_EQ(record.inactivity_deadline, 5000 + 12000);
        EXPECT_EQ(record.max_health, 100);
        EXPECT_EQ(record.follow_target, -1);
        EXPECT_FALSE(record.linked);
    }
}

// The 0x200 bit marks a player on a turret. An intermission spawn logs neither an animation nor a
// movement call, so the dismount is the only entry expected.
TEST_F(Cod4LevelPlayers, APlayerOnATurretIsTakenOffItBeforeItsSpawn) {
    PlayerStateSlots& ps = player(1);
    ps[ps_slot_cod4("eFlags")] = 0x200;
    host::PendingSpawn spawn;
    spawn.client = 1;
    spawn.spawn_mode = host::SpawnMode::Intermission;
    host::PendingSpawn end;
    // The End mode closes the queue as the end mark does for player operations. If `after` ran
    // too, the spawn count would be 2.
    end.spawn_mode = host::SpawnMode::End;
    host::PendingSpawn after = spawn;
    fixture.state().clients.spawns = {spawn, end, after};
    LevelStepsRecorder steps;
    run_pending_spawns_cod4(*fixture.level, steps);
    EXPECT_EQ(steps.calls, (std::vector<std::string>{"dismount 1"}));
    EXPECT_EQ(fixture.cod4().client_records[1].spawn_count, 1);
}

// Publishing keeps the client's trace body and area link in step with its movement type. The list
// is given a body with number 4 so that the test can show it first being updated and then removed.
TEST_F(Cod4LevelPlayers, PublishingASpectatorTakesItsBodyAndAreaLinkAway) {
    PlayerStateSlots& ps = player(4);
    set_view_angles_cod4(*fixture.level, 4);
    EXPECT_TRUE(fixture.state().geometry.area_tree.links.at(4).linked());
    TraceBody body;
    body.number = 4;
    fixture.cod4().frame.trace_bodies = {body};
    // With this flag the body is 50 units high. The size check before it shows that the existing
    // entry was rewritten and no second one was added for the same client.
    ps[ps_slot_cod4("pm_flags")] = 2;
    set_view_angles_cod4(*fixture.level, 4);
    ASSERT_EQ(fixture.cod4().frame.trace_bodies.size(), 1u);
    EXPECT_EQ(fixture.cod4().frame.trace_bodies[0].maxs[2], 50.0f);

    // Movement type 5, the one an intermission spawn sets, has no body in the world, so publishing
    // drops the trace body and the area link together.
    ps[ps_slot_cod4("pm_type")] = 5;
    set_view_angles_cod4(*fixture.level, 4);
    EXPECT_TRUE(fixture.cod4().frame.trace_bodies.empty());
    EXPECT_FALSE(fixture.state().geometry.area_tree.links.at(4).linked());
}

// This call passes a decoded player state of its own, so the values expected below come from `ps`
// and not from the slots that `player` filled in.
TEST_F(Cod4LevelPlayers, PublishingAPositionFillsTheGameRecordsCopies) {
    player(2);
    host::ClientGameState& record = fixture.state().clients.records[2];
    // A nonzero word is planted because publishing must set it back to 0.
    record.position_word = 7;
    PlayerStateCod4 ps;
    ps.pm_type = 1;
    ps.pm_flags = 1;
    ps.origin = tools::COD4_DEMO_SPAWN_B;
    ps.viewHeightCurrent = 11.0f;
    ps.viewangles = {-20.0f, 135.0f, 5.0f};
    ps.groundEntityNum = world::ENTITY_NUM_WORLD;
    set_view_angles_cod4(*fixture.level, 2, ps);

    EXPECT_EQ(record.pm_type, 1u);
    EXPECT_EQ(record.on_ground, true);
    EXPECT_EQ(record.origin, tools::COD4_DEMO_SPAWN_B);
    EXPECT_EQ(record.eye_height, tools::COD4_DEMO_SPAWN_B[2] + 11.0f);
    // The record keeps only pitch and yaw, so the roll of 5 is dropped.
    EXPECT_EQ(record.view_angles, (std::array<float, 2>{-20.0f, 135.0f}));
    EXPECT_EQ(record.position_word, 0u);
    EXPECT_EQ(record.player_height, 30.0f);
    EXPECT_EQ(entity_origin(2), tools::COD4_DEMO_SPAWN_B);
    const area::AreaLink& link = fixture.state().geometry.area_tree.links.at(2);
    ASSERT_TRUE(link.linked());
    EXPECT_EQ(link.contents, PLAYER_BODY_CONTENTS_COD4);
    // Prone: the box reaches one unit past the body's 30.
    EXPECT_EQ(link.absmin[2], tools::COD4_DEMO_SPAWN_B[2] - 1.0f);
    EXPECT_EQ(link.absmax[2], tools::COD4_DEMO_SPAWN_B[2] + 31.0f);

    // Off the ground.
    ps.groundEntityNum = 1023;
    set_view_angles_cod4(*fixture.level, 2, ps);
    EXPECT_EQ(record.on_ground, false);
}

// Keeps the names in the order of `totals`, not that of the list, so comparing the result also
// checks the order in which phases were recorded. Other spans are dropped, and a test need not
// know about them.
std::vector<std::string> frame_spans(const platform::SpanTotals& totals) {
    static const std::vector<std::string> PHASES{
        "frame/touch triggers", "frame/scripts",         "frame/script ops", "frame/entities",
        "frame/trace bodies",   "frame/mantle and hud",  "frame/end frames", "end frames/poses",
        "frame/vote and archive"};
    std::vector<std::string> out;
    for (const platform::SpanTotal& t : totals) {
        if (std::find(PHASES.begin(), PHASES.end(), std::string(t.name)) != PHASES.end()) out.emplace_back(t.name);
    }
    return out;
}

// Logs the entity pass, any wake or rest of the section, and the departed
// turrets' release of the end frames.
struct SectionOrderSteps : RunningLevelStepsCod4, ParallelSectionCod4 {
    std::vector<std::string> events;
    void turret_and_vehicle_pass(script::Level&) override { events.emplace_back("entities"); }
    void release_departed_turrets(script::Level&) override { events.emplace_back("end frames"); }
    std::size_t worker_count() const override { return 1; }
    void run(std::size_t, const std::function<void()>& body) override { body(); }
    void wake() override { events.emplace_back("wake"); }
    void rest() override { events.emplace_back("rest"); }
};

// The trace-bodies step runs no section, so it neither wakes the workers
// (they would spin through it) nor rests them.
TEST_F(Cod4LevelPlayers, TheTraceBodiesStepLeavesTheInstalledSectionsWorkersAsleep) {
    SectionOrderSteps steps;
    {
        // The section is installed only for this inner block. The last check, after the block,
        // shows that leaving it puts the sequential section back.
        const ScopedFrameSectionCod4 installed(steps);
        EXPECT_EQ(&frame_section_cod4(), static_cast<ParallelSectionCod4*>(&steps));
        run_level_frame_cod4(*fixture.level, 5050, steps);
    }
    EXPECT_EQ(steps.events, (std::vector<std::string>{"entities", "end frames"}));
    EXPECT_EQ(&frame_section_cod4(), &sequential_section_cod4());
}

// Queues a set origin of the client from the entity phase.
struct LateOriginSteps : RunningLevelStepsCod4 {
    std::uint32_t client = 0;
    void turret_and_vehicle_pass(script::Level& level) override {
        host::ClientOp op;
        op.client = client;
        op.kind = host::ClientOp::SET_ORIGIN;
        op.vector = {7.0f, 7.0f, 7.0f};
        level.state->clients.ops.push_back(op);
    }
};

// A hit's event queued in one frame is sent while it lives and goes once
// its lifetime is over, so a long match does not fill the entity table.
TEST_F(Cod4LevelPlayers, AQueuedEventEntityIsFreedByTheFirstFrame301MsAfterItsQueueTime) {
    temp_entity::TempEntityEvent e;
    e.event = 1;
    {
        gsc::vm::ThrowawayCtx scratch(fixture.level->vm);
        temp_entity::queue_temp_entity(fixture.state(), scratch.ctx, e);
    }
    ASSERT_EQ(fixture.state().temp_events.entities.size(), 1u);
    const entity::EntityHandle h = fixture.state().temp_events.entities[0].handle;
    RunningLevelStepsCod4 steps;
    run_level_frame_cod4(*fixture.level, 5300, steps);
    EXPECT_TRUE(fixture.state().table().alive(h.number, h.generation));
    EXPECT_EQ(fixture.state().temp_events.entities.size(), 1u);
    run_level_frame_cod4(*fixture.level, 5301, steps);
    EXPECT_FALSE(fixture.state().table().alive(h.number, h.generation));
    EXPECT_TRUE(fixture.state().temp_events.entities.empty());
}

TEST_F(Cod4LevelPlayers, AFrameWithoutClientsRunsTheNinePhasesInOrder) {
    // Spans recorded before this test are taken and thrown away, so the first comparison sees only
    // the frame that follows.
    platform::tick_profile_begin();
    (void)platform::tick_profile_take();
    RunningLevelStepsCod4 steps;
    run_level_frame_cod4(*fixture.level, 5050, steps);
    EXPECT_EQ(fixture.state().level_clock.time, 5050);
    // The frame stores the old clock value before it takes the new one, which leaves 5000 here
    // beside the current 5050.
    EXPECT_EQ(fixture.cod4().previous_level_time, 5000);
    EXPECT_EQ(frame_spans(platform::tick_profile_take()),
              (std::vector<std::string>{"frame/touch triggers", "frame/scripts", "frame/script ops",
                                        "frame/entities", "frame/trace bodies", "frame/mantle and hud",
                                        "frame/end frames", "end frames/poses", "frame/vote and archive"}));

    // A slot number past the records unwinds from the third phase, which is
    // still recorded; the next frame runs.
    host::ClientOp past;
    past.client = 99;
    past.kind = host::ClientOp::SET_ORIGIN;
    fixture.state().clients.ops = {past};
    EXPECT_THROW(run_level_frame_cod4(*fixture.level, 5100, steps), InternalError);
    EXPECT_EQ(frame_spans(platform::tick_profile_take()),
              (std::vector<std::string>{"frame/touch triggers", "frame/scripts", "frame/script ops"}));
    // All nine phases run again, which also shows that the operation that threw is no longer in
    // the queue; otherwise this frame would throw as well.
    run_level_frame_cod4(*fixture.level, 5150, steps);
    EXPECT_EQ(frame_spans(platform::tick_profile_take()).size(), 9u);
}

// The spawn's label has to fall between the script threads and the vote check, since spawns queued
// by scripts are carried out after the script phase and before the end of the frame.
TEST_F(Cod4LevelPlayers, TheTickTraceLabelsThePhasesAndEachSpawn) {
    player(3);
    host::PendingSpawn spawn;
    spawn.client = 3;
    spawn.spawn_mode = host::SpawnMode::Spectator;
    fixture.state().clients.spawns = {spawn};
    // The process id in the name keeps test processes that run at the same time from writing to
    // one file.
    const auto path = std::filesystem::path(::testing::TempDir()) /
                      ("tick_trace_cod4_level_" + std::to_string(::getpid()) + ".txt");
    ASSERT_TRUE(platform::open_tick_trace(path));
    RunningLevelStepsCod4 steps;
    run_level_frame_cod4(*fixture.level, 5050, steps);
    platform::tick_trace_flush();
    EXPECT_TRUE(platform::close_tick_trace());
    std::ifstream in(path);
    std::vector<std::string> labels;
    for (std::string line; std::getline(in, line);) {
        // Only the labels under test are kept, so other trace lines do not matter. The prefix
        // match on ClientSpawn takes in the slot number and would also show an unexpected extra
        // spawn.
        if (line == "G_TouchTriggers" || line == "Scr_RunThreads" || line.starts_with("ClientSpawn") ||
            line == "CheckVote") {
            labels.push_back(line);
        }
    }
    EXPECT_EQ(labels,
              (std::vector<std::string>{"G_TouchTriggers", "Scr_RunThreads", "ClientSpawn slot 3", "CheckVote"}));
    std::filesystem::remove(path);
}

// The first frame applies the operation queued beforehand and ends with the late one still
// waiting, so the origin reads 3. The second frame applies that one and the origin becomes 7.
TEST_F(Cod4LevelPlayers, AnOperationQueuedAfterTheScriptOpsWaitsForTheNextFrame) {
    PlayerStateSlots& ps = player(2);
    LateOriginSteps steps;
    steps.client = 2;
    host::ClientOp early;
    early.client = 2;
    early.kind = host::ClientOp::SET_ORIGIN;
    early.vector = {3.0f, 3.0f, 3.0f};
    fixture.state().clients.ops = {early};
    run_level_frame_cod4(*fixture.level, 5050, steps);
    EXPECT_EQ(slot_f(ps, ps_slot_cod4("origin[0]")), 3.0f);
    ASSERT_EQ(fixture.state().clients.ops.size(), 1u);
    run_level_frame_cod4(*fixture.level, 5100, steps);
    EXPECT_EQ(slot_f(ps, ps_slot_cod4("origin[0]")), 7.0f);
}

TEST_F(Cod4LevelPlayers, APassedVoteGoesToEveryClientFromTheVotePhase) {
    player(0);
    fixture.state().clients.records[0].in_game = true;
    // The deadline is still 3950 ms away when the frame runs, so the vote ends here because the
    // one client in the game said yes, not because time ran out. A deadline of 0 afterwards means
    // that no vote is running.
    fixture.state().votes.vote.deadline = 9000;
    fixture.state().votes.vote.yes = 1;
    // Connecting the player may have queued commands already, so the queue is emptied to leave
    // only what the frame sends.
    fixture.state().outgoing.commands.clear();
    RunningLevelStepsCod4 steps;
    run_level_frame_cod4(*fixture.level, 5050, steps);
    EXPECT_EQ(fixture.state().votes.vote.deadline, 0);
    const ServerCommandQueue& sent = fixture.state().outgoing.commands;
    const auto passed = std::find_if(sent.begin(), sent.end(), [](const QueuedServerCommand& c) {
        return c.text == "e \"GAME_VOTEPASSED\"";
    });
    // This has to be an ASSERT, because the next line reads through the iterator. An unset
    // `one_client` means the command goes to every client.
    ASSERT_NE(passed, sent.end());
    EXPECT_FALSE(passed->one_client);
}

// Kind 0 goes by age and ignores `end`: at 6000, an entity made at 5700 is 300 ms old and lives,
// while one made at 5699 is 301 ms old and is freed. Kind 1 goes by its end time and ignores its
// start: 6001 is still ahead and lives, 6000 has been reached and is freed.
TEST_F(Cod4LevelPlayers, TimedEventEntitiesLiveByKindAndAge) {
    const struct {
        std::uint32_t kind;
        std::int32_t end;
        std::int32_t made;
        bool lives;
    } cases[] = {
        {0, 0, 6000, true}, {0, 0, 5699, false}, {0, 0, 5700, true}, {1, 6001, 1000, true}, {1, 6000, 1000, false},
    };
    std::vector<entity::EntityHandle> handles;
    for (const auto& c : cases) {
        TimedEntity t;
        t.kind = c.kind;
        t.expiry = c.end;
        t.start = c.made;
        t.entity = fixture.spawn();
        handles.push_back(t.entity);
        fixture.cod4().timed_entities.push_back(t);
    }
    RunningLevelStepsCod4 steps;
    run_level_frame_cod4(*fixture.level, 6000, steps);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fixture.state().table().alive(handles[i].number, handles[i].generation), cases[i].lives);
    }
    // Freed entities also leave the list, so three of the five entries remain.
    EXPECT_EQ(fixture.cod4().timed_entities.size(), 3u);
}

// Client 1 has the spectator's movement type 4 and so gets no trace body, which leaves client 0 as
// the only entry. Slot 5 has no player, so its view stays empty.
TEST_F(Cod4LevelPlayers, TheFrameStoresTheBodiesOfPlayersInTheWorld) {
    player(0);
    player(1)[ps_slot_cod4("pm_type")] = 4;
    RunningLevelStepsCod4 steps;
    run_level_frame_cod4(*fixture.level, 5050, steps);
    ASSERT_EQ(fixture.cod4().frame.trace_bodies.size(), 1u);
    EXPECT_EQ(fixture.cod4().frame.trace_bodies[0].number, 0u);
    ASSERT_TRUE(fixture.cod4().frame.player_view[0]);
    EXPECT_FALSE(fixture.cod4().frame.player_view[5]);
}

TEST(Cod4LevelScripts, ASpawnInTheConnectCallbackPlacesThePlayerInTheNextFrame) {
    testing::Cod4Level fixture;
    // The callback script has to be in place before the level loads, because loading is what
    // compiles it. The connect event is not run by hand here, as `player` does, but left to the
    // frame.
    fixture.f.scripts["maps/mp/gametypes/_callbacksetup.gsc"] = R"(SetupCallbacks() {}
CodeCallback_StartGameType() {}
CodeCallback_PlayerConnect()
{
    self.sessionstate = "playing";
    self spawn((10, 20, 30), (0, 90, 0));
}
CodeCallback_PlayerDisconnect() {}
CodeCallback_PlayerDamage(a, b, c, d, e, f, g, h, i, j) {}
CodeCallback_PlayerKilled(a, b, c, d, e, f, g, h, i, j) {}
)";
    load_in_room(fixture);
    ASSERT_TRUE(fixture.level);
    init_game_client_cod4(*fixture.level, 1, "Ann", {});
    RunningLevelStepsCod4 steps;
    run_level_frame_cod4(*fixture.level, 5050, steps);
    const PlayerStateSlots& ps = fixture.cod4().client_records.at(1).player->ps;
    EXPECT_EQ(ps[ps_slot_cod4("pm_type")], 0u);
    EXPECT_EQ(slot_f(ps, ps_slot_cod4("origin[0]")), 10.0f);
    EXPECT_EQ(slot_f(ps, ps_slot_cod4("origin[2]")), 30.0f);
    // A few ulps off after the move's view step (the single-precision 1/360).
    EXPECT_NEAR(slot_f(ps, ps_slot_cod4("viewangles[1]")), 90.0f, 1e-5f);
    // The spawn's own movement step brings the command time up to the level time of the frame that
    // placed the player.
    EXPECT_EQ(ps[ps_slot_cod4("commandTime")], 5050u);
}

// The script counterpart of the direct operation test: here the two calls go through the script
// functions and a whole frame, and they must give the same origin, yaw and single flip of the flag
// bit.
TEST(Cod4LevelScripts, SetOriginThenSetPlayerAnglesInOneScriptPassLandInTheSameFrame) {
    testing::Cod4Level fixture;
    fixture.f.scripts["maps/mp/gametypes/_callbacksetup.gsc"] = R"(SetupCallbacks() {}
CodeCallback_StartGameType() {}
CodeCallback_PlayerConnect()
{
    self setorigin((100, 200, 30));
    self setplayerangles((0, 190, 0));
}
CodeCallback_PlayerDisconnect() {}
CodeCallback_PlayerDamage(a, b, c, d, e, f, g, h, i, j) {}
CodeCallback_PlayerKilled(a, b, c, d, e, f, g, h, i, j) {}
)";
    load_in_room(fixture);
    ASSERT_TRUE(fixture.level);
    init_game_client_cod4(*fixture.level, 2, "Bo", {});
    const PlayerStateSlots& ps = fixture.cod4().client_records.at(2).player->ps;
    // Read before the frame, since the callback's move flips the bit during it.
    const std::uint32_t eflags = ps[ps_slot_cod4("eFlags")];
    RunningLevelStepsCod4 steps;
    run_level_frame_cod4(*fixture.level, 5050, steps);
    EXPECT_TRUE(fixture.state().clients.ops.empty());
    EXPECT_EQ(slot_f(ps, ps_slot_cod4("origin[0]")), 100.0f);
    EXPECT_EQ(slot_f(ps, ps_slot_cod4("origin[1]")), 200.0f);
    EXPECT_EQ(slot_f(ps, ps_slot_cod4("viewangles[1]")), 190.0f);
    EXPECT_EQ(ps[ps_slot_cod4("eFlags")], eflags ^ 2u);
}

// A golden script of game/cod4/testdata as the level's callback file, loaded,
// with what it expects. CoD4 scripts have no print of their own, so what a
// script says it appends to the cvar "said", each line ended by ";"; the
// driver takes the lines after each frame, and the script errors.
struct GoldenFrameLevel {
    // The golden file is read first, as its source must be the callback file before the level
    // loads. A constructor cannot stop the test when loading fails, so each test asserts
    // `g.fixture.level` right after making one.
    explicit GoldenFrameLevel(const char* file)
        : golden(script::testing::read_golden_script(std::filesystem::path(BROV_SOURCE_DIR) / "game" / "cod4" /
                                                     "testdata" / file)),
          fixture() {
        fixture.f.scripts["maps/mp/gametypes/_callbacksetup.gsc"] = golden.source;
        load_in_room(fixture);
    }
    void frame(std::int32_t time, LevelFrameStepsCod4& steps) {
        // The header line goes in before the frame runs, so that whatever the script says or gets
        // wrong in that frame is listed under its number.
        printed.push_back("frame " + std::to_string(++frames));
        run_level_frame_cod4(*fixture.level, time, steps);
        take_printed();
    }
    // Script lines come first and script errors after them, whatever their order was within the
    // frame, so the golden files have to list them that way.
    void take_printed() {
        CvarStore& cvars = fixture.state().cvars();
        const std::string said = engine::cvar_string_or(cvars, "said", "");
        for (std::size_t at = 0; at < said.size();) {
            // A last line without its ";" is still taken, as a failed search gives the end of the
            // text. For "a;b;" the loop yields "a" and "b" and stops at position 4, so the closing
            // ";" adds no empty line.
            const std::size_t end = std::min(said.find(';', at), said.size());
            printed.push_back(said.substr(at, end - at));
            at = end + 1;
        }
        // Scripts append to this cvar, so without the reset each frame would print the earlier
        // lines again.
        engine::set_cvar(cvars, "said", "");
        for (std::string& line : script::testing::script_errors_since(fixture.level->vm, errors)) {
            printed.push_back(std::move(line));
        }
    }
    void check() {
        // The golden file also states its number of frames, so a test that runs too few or too
        // many fails even when the printed lines match.
        EXPECT_EQ(frames, golden.frames);
        EXPECT_EQ(printed, golden.expected);
    }

    script::testing::GoldenScript golden;
    testing::Cod4Level fixture;
    std::vector<std::string> printed;
    std::size_t errors = 0;
    int frames = 0;
};

// Notifies the player "late" from the entity phase while `armed`.
struct LateNotifySteps : RunningLevelStepsCod4 {
    entity::EntityHandle player{};
    bool armed = false;
    void turret_and_vehicle_pass(script::Level& level) override {
        if (!armed) return;
        level.vm.flush_notifies(gsc::Receiver::entity(player.ent_id()), level.vm.atoms().intern_exact("late"), {});
    }
};

TEST(Cod4LevelGolden, AThreadWokenInTheEntityPhaseQueuesForTheNextFrame) {
    GoldenFrameLevel g("frame_late_origin.gsc");
    ASSERT_TRUE(g.fixture.level);
    init_game_client_cod4(*g.fixture.level, 2, "Cy", {});
    const PlayerStateSlots& ps = g.fixture.cod4().client_records.at(2).player->ps;
    LateNotifySteps steps;
    steps.player = g.fixture.handle(2);
    // Adds the state after the frame to the script's own output, so the golden file can show both.
    // A nonzero count of operations means that one is still waiting. The cast drops the fraction
    // and keeps the text short.
    const auto report = [&] {
        g.printed.push_back("origin " + std::to_string(static_cast<int>(slot_f(ps, ps_slot_cod4("origin[0]")))) +
                            " ops " + std::to_string(g.fixture.state().clients.ops.size()));
    };
    for (std::int32_t frame = 1; frame <= 3; ++frame) {
        // Only the second frame sends the notify: the first gives the script time to start
        // waiting, and the third shows what the queued operation did.
        steps.armed = frame == 2;
        g.frame(5000 + 50 * frame, steps);
        report();
    }
    g.check();
}

TEST(Cod4LevelGolden, APlayerInATriggerSetsItOffInTheTouchPhase) {
    GoldenFrameLevel g("frame_touch_trigger.gsc");
    ASSERT_TRUE(g.fixture.level);
    init_game_client_cod4(*g.fixture.level, 0, "Ed", {});
    // In the game, as the connection marks it.
    g.fixture.state().clients.records.at(0).state = 0;
    RunningLevelStepsCod4 steps;
    // The touch phase runs first in a frame, before scripts and their operations. A position that
    // a script sets in one frame is therefore first seen by the touch phase of the frame after it,
    // which is why a single frame would not be enough.
    for (std::int32_t frame = 1; frame <= 3; ++frame) g.frame(5000 + 50 * frame, steps);
    g.check();
}

TEST(Cod4LevelGolden, PlayerNotifiesReachTheScriptInTheNextScriptPhase) {
    GoldenFrameLevel g("frame_player_notifies.gsc");
    ASSERT_TRUE(g.fixture.level);
    init_game_client_cod4(*g.fixture.level, 0, "Di", {});
    RunningLevelStepsCod4 steps;
    // The first frame runs the connect callback, so the script's threads can be waiting before the
    // notifies are provoked below.
    g.frame(5050, steps);
    PlayerStateSlots& ps = g.fixture.cod4().client_records.at(0).player->ps;
    WeaponNotifyCod4& told = g.fixture.cod4().frame.weapon_notify[0];
    // The same differences as in the notify order test, planted between frames, so that the 5100
    // frame finds them and queues their notifies.
    told.announced_weapon = 3;
    told.current_weapon = 0;
    told.firing = true;
    ps[ps_slot_cod4("weaponstate")] = 0;
    ps[ps_slot_cod4("sprintState.lastSprintStart")] = 5050;
    ps[ps_slot_cod4("sprintState.lastSprintEnd")] = 4000;
    g.frame(5100, steps);
    // The notifies queued in the frame before are handed to the script in this frame's script
    // phase, so its output would be missing without this third frame.
    g.frame(5150, steps);
    g.check();
}

}  // namespace
}  // namespace brov::game::cod4
