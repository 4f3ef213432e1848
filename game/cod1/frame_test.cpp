/*
 * Runs G_RunFrame_cod1 against steps that record their calls instead of doing the work, then
 * checks the result, the level's state and the order of events. FrameRun owns the level, the
 * slots, the think results and the server variables that the inputs point to; ScriptFrame adds a
 * compiled script on top. Order is checked through the tick trace: step calls and closed spans go
 * into one file, which frame_trace reads back. Script behaviour is checked through the builtin
 * `note`, which appends to a ScriptFrame's list by way of the global g_notes, so one ScriptFrame
 * may live at a time.
 */
#include "game/cod1/frame.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/internal_error.h"
#include "engine/cvars.h"
#include "game/fields/tables.h"
#include "gsc/compile_testing.h"
#include "game/cod1/frame_testing.h"
#include "platform/tick_profile.h"
#include "platform/tick_trace.h"

namespace brov::game::cod1 {
namespace {

using game::entity::EntityHandle;
using gsc::Receiver;
using gsc::Value;
using testing::level_cod1;
using testing::slots_with_players;

// Writes the profile spans closed since the last call as "closed {}" lines
// into the tick trace.
void trace_closed_spans() {
    for (const platform::SpanTotal& s : platform::tick_profile_take()) {
        // Just the name is written, without the measured time, so that the lines can be compared
        // with a fixed list.
        platform::tick_trace_write("closed " + std::string(s.name));
    }
}

// Runs `f` on a thread that collects the tick profile and writes the tick
// trace, and gives the trace's lines, the spans still open at the end
// closing last.
std::vector<std::string> frame_trace(const std::string& name, const std::function<void()>& f) {
    const auto path = std::filesystem::path(::testing::TempDir()) / name;
    // The profile is begun and the trace opened on the same thread that runs `f`. Locals that `f`
    // captures by reference can be read by the caller afterwards because the thread is joined
    // before this function returns.
    std::thread collecting([&] {
        platform::tick_profile_begin();
        EXPECT_TRUE(platform::open_tick_trace(path).has_value());
        f();
        // Spans that close after the last step have no later step to write them. In a full frame
        // that is "closed frame/vote", which follows run_check_vote, so this call must come after
        // `f` and before the trace is closed.
        trace_closed_spans();
        EXPECT_TRUE(platform::close_tick_trace().has_value());
    });
    collecting.join();
    std::ifstream in(path);
    std::vector<std::string> lines;
    // A trace without lines gives an empty vector, which is how the test without a level sees that
    // nothing ran.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Every step call as a trace line "step {name}" (with the slot of per-player
// steps), after the spans that closed before it.
class RecordingSteps final : public FrameStepsCod1 {
public:
    std::function<void(LevelCod1&)> entity_pass;
    // Returned by copy from run_check_vote, so a second frame gets the same commands again unless
    // the test changes them.
    std::vector<std::string> vote_commands;

    void install_test_clients(LevelCod1&, FrameInputsCod1&) override { step("install_test_clients"); }
    void sync_game_client_records(LevelCod1&, FrameInputsCod1&) override { step("sync_game_client_records"); }
    void step_gunner_anims(LevelCod1&, FrameInputsCod1&, std::size_t slot) override { step("step_gunner_anims", slot); }
    void run_vehicle_fire_queue(LevelCod1&, FrameInputsCod1&) override { step("run_vehicle_fire_queue"); }
    void drain_spawn_queue(LevelCod1&, FrameInputsCod1&) override { step("drain_spawn_queue"); }
    void apply_weapon_change_notices(LevelCod1&, FrameInputsCod1&) override { step("apply_weapon_change_notices"); }
    void sync_player_from_game(LevelCod1&, FrameInputsCod1&, std::size_t slot) override {
        step("sync_player_from_game", slot);
    }
    void discard_model_requests(LevelCod1&, FrameInputsCod1&) override { step("discard_model_requests"); }
    void drain_ammo_ops(LevelCod1&, FrameInputsCod1&) override { step("drain_ammo_ops"); }
    void drain_player_links(LevelCod1&, FrameInputsCod1&) override { step("drain_player_links"); }
    void apply_seat_transitions(LevelCod1&, FrameInputsCod1&) override { step("apply_seat_transitions"); }
    void drain_level_sim_ops(LevelCod1&, FrameInputsCod1&) override { step("drain_level_sim_ops"); }
    void prepare_entity_pass(LevelCod1&, FrameInputsCod1&) override { step("prepare_entity_pass"); }
    void prune_entity_links(LevelCod1&, FrameInputsCod1&) override { step("prune_entity_links"); }
    void run_entity_pass(LevelCod1& level, FrameInputsCod1&) override {
        step("run_entity_pass");
        if (entity_pass) entity_pass(level);
    }
    void apply_player_settings(LevelCod1&, FrameInputsCod1&, std::size_t slot) override {
        step("apply_player_settings", slot);
    }
    void clear_seat_placement(LevelCod1&, FrameInputsCod1&, std::size_t slot) override {
        step("clear_seat_placement", slot);
    }
    void run_vehicle_thinks(LevelCod1&, FrameInputsCod1&) override { step("run_vehicle_thinks"); }
    void run_client_end_frames(LevelCod1&, FrameInputsCod1&) override { step("run_client_end_frames"); }
    void remove_turret_leaves(LevelCod1&, FrameInputsCod1&) override { step("remove_turret_leaves"); }
    std::vector<std::string> run_check_vote(LevelCod1&, FrameInputsCod1&) override {
        step("run_check_vote");
        return vote_commands;
    }

private:
    void step(std::string_view name) {
        // Must come before the step's own line: a span that ended before this step would otherwise
        // appear to have ended after it. The place of a "closed" line is therefore exact to the
        // nearest step, not to the moment of closing.
        trace_closed_spans();
        platform::tick_trace_write("step " + std::string(name));
    }
    // Gives lines such as "step step_gunner_anims 3", and goes through the other overload so that
    // closed spans are written first here too.
    void step(std::string_view name, std::size_t slot) { step(std::string(name) + " " + std::to_string(slot)); }
};

// A frame's inputs over four slots, players in the world in slots 1 and 3.
struct FrameRun {
    // The inputs receive addresses of this object's own members, so a copied or moved FrameRun
    // would still point at the old one. ScriptFrame builds its FrameRun in place with `emplace`
    // for that reason. `thinks` has four entries to match the four slots.
    explicit FrameRun(std::int32_t protocol, gsc::vm::Vm vm = gsc::vm::create_vm(),
                      const game::host::BuiltinSet* builtins = nullptr)
        : level(level_cod1(protocol, std::move(vm), builtins)),
          slots(slots_with_players(4, {1, 3})),
          thinks(4) {
        inputs.slots = slots;
        inputs.protocol = protocol;
        inputs.test_client_count = &server_test_clients;
        inputs.archive_paused = &archive_paused;
    }
    GameFrameResult run(std::int32_t level_time) {
        // Set again before each run because tests replace or edit `slots` after construction; the
        // value bound in the constructor would not follow a replaced vector.
        inputs.slots = slots;
        inputs.level_time = level_time;
        // Both clocks get the same number, so a test that expects real_time 250 simply passes 250
        // as the level time.
        inputs.real_time = level_time;
        return G_RunFrame_cod1(level.get(), inputs, thinks, steps);
    }
    GameFrameOutput run_ok(std::int32_t level_time) {
        GameFrameResult r = run(level_time);
        // ADD_FAILURE records the error text but does not leave the function. The std::get below
        // then throws std::bad_variant_access, so a test cannot go on with an output that does not
        // exist.
        if (auto* error = std::get_if<GameFrameError>(&r)) ADD_FAILURE() << "fatal error: " << error->text;
        return std::get<GameFrameOutput>(std::move(r));
    }

    std::unique_ptr<LevelCod1> level;
    std::vector<FrameSlotCod1> slots;
    std::vector<ThinkResultCod1> thinks;
    // Stands for the server's side of the counter. The frame reads and writes it through
    // `inputs.test_client_count`, while the level keeps its own count.
    std::uint32_t server_test_clients = 0;
    bool archive_paused = false;
    FrameInputsCod1 inputs;
    RecordingSteps steps;
};

TEST(GRunFrameCod1, NoLevelGivesTheEmptyOutputAndTouchesNothing) {
    std::vector<FrameSlotCod1> slots = slots_with_players(2, {0, 1});
    // Starts at 5, and `paused` at true, so that a frame which reset either one to its default
    // would be noticed.
    std::uint32_t tests = 5;
    bool paused = true;
    FrameInputsCod1 inputs;
    inputs.slots = slots;
    inputs.test_client_count = &tests;
    inputs.archive_paused = &paused;
    RecordingSteps steps;
    GameFrameResult r;
    const std::vector<std::string> trace = frame_trace("no_level.trace", [&] {
        r = G_RunFrame_cod1(nullptr, inputs, std::span<const ThinkResultCod1>(), steps);
    });
    ASSERT_TRUE(std::holds_alternative<GameFrameOutput>(r));
    const GameFrameOutput& out = std::get<GameFrameOutput>(r);
    EXPECT_TRUE(out.vote_commands.empty());
    EXPECT_TRUE(out.console_lines.empty());
    EXPECT_TRUE(out.server_commands.empty());
    EXPECT_FALSE(out.timeout_changed);
    EXPECT_FALSE(out.scores_changed);
    EXPECT_EQ(tests, 5u);
    EXPECT_TRUE(paused);
    // Neither a step nor a span nor a trace line of the frame's own may appear, so the return for
    // a null level has to come before any of them.
    EXPECT_TRUE(trace.empty());
}

// The frame's steps, spans and trace lines in their order, players in the
// world in slots 1 and 3.
const std::vector<std::string> GOLDEN_FRAME{
    "step install_test_clients",
    "step sync_game_client_records",
    "Scr_RunThreads",
    "closed threads/client events",
    "closed threads/notifies",
    "closed threads/triggers",
    "closed threads/vm",
    "step step_gunner_anims 1",
    "step step_gunner_anims 3",
    "step install_test_clients",
    "step run_vehicle_fire_queue",
    "closed frame/scripts",
    "step drain_spawn_queue",
    "step apply_weapon_change_notices",
    "step sync_player_from_game 1",
    "step sync_player_from_game 3",
    "step discard_model_requests",
    "step drain_ammo_ops",
    "step drain_player_links",
    "step apply_seat_transitions",
    "step drain_level_sim_ops",
    "step prepare_entity_pass",
    "G_RunFrame entities",
    "closed frame/spawns and ops",
    "step prune_entity_links",
    "step run_entity_pass",
    "step sync_player_from_game 1",
    "step sync_player_from_game 3",
    "step discard_model_requests",
    "step drain_ammo_ops",
    "step drain_level_sim_ops",
    "step apply_player_settings 1",
    "step apply_player_settings 3",
    "step clear_seat_placement 1",
    "step clear_seat_placement 3",
    "G_VehicleClientThink",
    "step run_vehicle_thinks",
    "closed frame/entities",
    "step run_client_end_frames",
    "step remove_turret_leaves",
    "step sync_game_client_records",
    "CheckVote",
    "closed frame/end frames",
    "step run_check_vote",
    "closed frame/vote",
};

// One list serves all three versions, so a version's switches may change what a frame does but not
// the order in which it reports. Slots 0 and 2 are free and must not show up in the per-player
// steps. Lines such as "Scr_RunThreads" and "CheckVote" have no "step" or "closed" prefix because
// the frame writes them itself.
TEST(GRunFrameCod1, StepsSpansAndTraceLinesKeepTheGoldenOrderOnEveryVersion) {
    for (const testing::VersionCod1& v : testing::versions_cod1()) {
        SCOPED_TRACE(v.protocol);
        FrameRun f(v.protocol);
        const std::vector<std::string> trace = frame_trace("golden.trace", [&] { f.run_ok(50); });
        EXPECT_EQ(trace, GOLDEN_FRAME);
    }
}

TEST(GRunFrameCod1, AFatalErrorOfTheEntityPassEndsTheFrameThere) {
    FrameRun f(6);
    f.steps.entity_pass = [](LevelCod1& level) {
        // Two errors are stored to show that the first one is kept: the result must carry the
        // moverState text, not "a later error".
        store_fatal_error(level, "Reached_BinaryMover: bad moverState");
        store_fatal_error(level, "a later error");
    };
    // Gives the frame something it would normally hand over in its output, so the checks at the
    // end can tell that the early return left it in the level.
    f.level->state->console_commands().push_back("map_rotate");
    f.level->state->scores.changed = true;
    GameFrameResult r;
    const std::vector<std::string> trace = frame_trace("fatal.trace", [&] { r = f.run(50); });
    ASSERT_TRUE(std::holds_alternative<GameFrameError>(r));
    EXPECT_EQ(std::get<GameFrameError>(r).text, "Reached_BinaryMover: bad moverState");
    // The error is moved out of the level into the result, so it is not left behind for the next
    // frame to find.
    EXPECT_FALSE(f.level->fatal_error.has_value());
    // One past the found line, so that "step run_entity_pass" itself belongs to the expected part.
    const auto end = std::find(GOLDEN_FRAME.begin(), GOLDEN_FRAME.end(), "step run_entity_pass") + 1;
    std::vector<std::string> expected(GOLDEN_FRAME.begin(), end);
    // The frame is inside this span when it stops. The span closes as the function returns, and
    // with no further step it is written by the last call in frame_trace.
    expected.push_back("closed frame/entities");
    EXPECT_EQ(trace, expected);
    // Nothing was taken out of the level.
    EXPECT_EQ(f.level->state->console_commands().size(), 1u);
    EXPECT_TRUE(f.level->state->scores.changed);
}

TEST(GRunFrameCod1, ThinkResultsShorterThanTheSlotTableFailAtTheFirstOccupiedSlotPastThem) {
    FrameRun f(1);
    f.slots = slots_with_players(4, {0, 2});
    // In use but without a player: the length check has to go by occupancy, not by has_player.
    // With two think results, indexes 0 and 1 are covered and index 2 is the first one that is
    // not.
    f.slots[2].has_player = false;
    f.slots[0].last_usercmd.buttons = 0x41;
    f.thinks.resize(2);
    // Slot 2 is occupied without a player in the world: still an error.
    EXPECT_THROW(f.run(50), InternalError);
    // Slot 0 was handled before the error at slot 2, and its buttons stay written: a throw does
    // not roll back the slots already visited.
    EXPECT_EQ(f.level->state->clients.records[0].buttons, 0x41);
    f.thinks.resize(3);
    // With three results index 2 would be covered, and it is now free as well, so the error has to
    // come from slot 3.
    f.slots[2].in_use = false;
    f.slots[3].in_use = true;
    // Caught by hand rather than with EXPECT_THROW so that the message can be compared too.
    try {
        f.run(100);
        ADD_FAILURE() << "no internal error";
    } catch (const InternalError& e) {
        EXPECT_STREQ(e.what(), "think results shorter than the slot table");
    }
}

TEST(GRunFrameCod1, ButtonsComeFromTheThinkResultOnlyWhenTheRecordAsksForThem) {
    FrameRun f(22);
    f.slots = slots_with_players(4, {0, 1, 3});
    // Cuts the records to three while the slot table has four, so slot 3 is occupied but has no
    // record to write to.
    f.level->state->clients.records.resize(3);
    f.slots[0].last_usercmd.buttons = 0x01;
    f.slots[0].last_usercmd.server_time = 900;
    f.slots[1].last_usercmd.buttons = 0x40;
    f.slots[1].last_usercmd.forward_move = 127;
    f.thinks[0].buttons = 0x80;
    f.thinks[1].buttons = 0x02;
    // Set on record 0 alone. Slot 0 then takes 0x80 from its think result instead of 0x01, while
    // slot 1 keeps 0x40 from its command although its think result says 0x02.
    f.level->state->clients.records[0].think_buttons = true;
    f.run_ok(50);
    const auto& clients = f.level->state->clients.records;
    EXPECT_EQ(clients[0].buttons, 0x80);
    // The command itself is stored even when the buttons come from the think result; the flag
    // changes the source of `buttons` and nothing else checked here.
    EXPECT_EQ(clients[0].last_usercmd.server_time, 900);
    EXPECT_EQ(clients[1].buttons, 0x40);
    EXPECT_EQ(clients[1].last_usercmd.forward_move, 127);
    // Slot 2 is free; slot 3 lies past the records and changes nothing.
    EXPECT_EQ(clients[2].buttons, 0);
    EXPECT_EQ(clients.size(), 3u);
}

TEST(GRunFrameCod1, CountersTimesAndThePausedFlagTravelBothWays) {
    FrameRun f(6);
    // The two counters start apart, 3 in the level and 7 on the server, and both must end at 7.
    // Further down the level is ahead with 9 against 7, and the server's counter must follow.
    f.level->test_client_count = 3;
    f.server_test_clients = 7;
    // Bits 1 and 3, the same slots that FrameRun fills with players. The mask is an input of its
    // own and must reach the level unchanged.
    f.inputs.occupied_slots = 0b1010;
    f.level->paused = true;
    f.run_ok(250);
    EXPECT_EQ(f.level->test_client_count, 7u);
    EXPECT_EQ(f.server_test_clients, 7u);
    EXPECT_EQ(f.level->occupied_slots, 0b1010u);
    EXPECT_EQ(f.level->real_time, 250);
    EXPECT_TRUE(f.archive_paused);

    // The server's counter follows the level's when scripts added clients.
    f.level->test_client_count = 9;
    // The pause flag goes from the level to the server, so clearing it here must also clear
    // `archive_paused`, which the first run had set.
    f.level->paused = false;
    f.run_ok(300);
    EXPECT_EQ(f.server_test_clients, 9u);
    EXPECT_FALSE(f.archive_paused);
}

TEST(GRunFrameCod1, TheOutputTakesTheLevelsListsAndFlags) {
    for (const testing::VersionCod1& v : testing::versions_cod1()) {
        SCOPED_TRACE(v.protocol);
        FrameRun f(v.protocol);
        // This reference is used across both frames, so it relies on the level keeping the same
        // state object.
        game::level::LevelState& s = *f.level->state;
        s.console_commands().push_back("map_restart");
        s.console_commands().push_back("map_rotate");
        s.outgoing.commands.push_back(QueuedServerCommand{41, true, 2, "e \"x\""});
        s.outgoing.commands.push_back(QueuedServerCommand{42, false, 0, "h \"y\""});
        s.scores.changed = true;
        f.steps.vote_commands = {"GAME_VOTEPASSED"};
        // A timeout that is due in this frame, with no recovery after it.
        engine::set_cvar(s.cvars(), "g_timeoutRecovery", "0");
        // The timeout began at 0 and lasts 1000 ms, so at level time 5000 it is long over.
        // Versions with the timeout check must end it in this frame.
        s.votes.timeouts.length = 1000;
        s.votes.timeouts.start = 0;

        const GameFrameOutput out = f.run_ok(5000);
        EXPECT_EQ(out.vote_commands, (std::vector<std::string>{"GAME_VOTEPASSED"}));
        EXPECT_EQ(out.console_lines, (std::vector<std::string>{"map_restart", "map_rotate"}));
        // An assertion rather than an expectation, because the lines below index into the list.
        ASSERT_EQ(out.server_commands.size(), 2u);
        EXPECT_EQ(out.server_commands[0].sequence, 41u);
        EXPECT_EQ(out.server_commands[0].text, "e \"x\"");
        EXPECT_EQ(out.server_commands[1].sequence, 42u);
        EXPECT_TRUE(out.scores_changed);
        EXPECT_EQ(out.timeout_changed, v.frame_profile->timeout_check);
        // Protocol 1 has no timeout check, so its length stays at 1000; the other two versions set
        // it back to 0.
        EXPECT_EQ(s.votes.timeouts.length, v.protocol == 1 ? 1000 : 0);
        EXPECT_TRUE(s.console_commands().empty());
        EXPECT_TRUE(s.outgoing.commands.empty());
        EXPECT_FALSE(s.scores.changed);

        // A second frame shows that the lists and the score flag were taken out of the level, not
        // copied: nothing may be reported twice. The vote commands are left out of this check
        // because the recording step returns them again.
        const GameFrameOutput again = f.run_ok(5050);
        EXPECT_TRUE(again.console_lines.empty());
        EXPECT_TRUE(again.server_commands.empty());
        EXPECT_FALSE(again.scores_changed);
        // The recovery of 0 ms is over in the next frame.
        EXPECT_EQ(again.timeout_changed, v.frame_profile->timeout_check);
    }
}

TEST(GameProfileCod1, TheFourSwitchesPerVersion) {
    struct Case {
        const GameProfileCod1* profile;
        bool timeout_check, game_time_hold, explosion_pose;
        float bullet_range;
    };
    for (const Case& c : {Case{&GAME_PROFILE_COD1_11, false, false, true, 8192.0f},
                          Case{&GAME_PROFILE_COD1_15, true, true, true, 8192.0f},
                          Case{&GAME_PROFILE_COD1_UO, true, true, false, 10000.0f}}) {
        EXPECT_EQ(c.profile->timeout_check, c.timeout_check);
        EXPECT_EQ(c.profile->game_time_hold, c.game_time_hold);
        EXPECT_EQ(c.profile->explosion_pose, c.explosion_pose);
        // Exact comparison of floats is fine here, since 8192 and 10000 both have an exact float
        // representation.
        EXPECT_EQ(c.profile->bullet_range, c.bullet_range);
    }
    // A level takes the profile of its level state's game.
    for (const testing::VersionCod1& v : testing::versions_cod1()) {
        // Compares addresses: the lookup must return the shared profile object itself, not an
        // equal copy.
        EXPECT_EQ(&game_profile_cod1_of(*v.game_profile), v.frame_profile);
        EXPECT_EQ(level_cod1(v.protocol)->profile, v.frame_profile);
    }
    // Rules of a game outside this family still get a profile, the one of 1.1.
    EXPECT_EQ(&game_profile_cod1_of(game::RULES_COD2), &GAME_PROFILE_COD1_11);
}

// ---------------------------------------------------------------------------
// The script passes, through the frame.

// What the script builtin `note` saw: its text, an entity argument's number
// and the game time of the call.
std::vector<std::string>* g_notes = nullptr;

// Builds one line from up to two arguments and the game time. For example, note("hit", who) with
// entity 70 at time 0 gives "hit ent 70 at 0". A second argument that is not an entity is ignored,
// and a first one that cannot be turned into text becomes "?".
gsc::VmResult<Value> builtin_note(game::host::GameHost& host, gsc::vm::ScriptCtx& ctx, Receiver,
                                  std::span<const Value> args) {
    std::string line = args.empty() ? std::string() : ctx.value_to_string(args[0]).value_or("?");
    if (args.size() > 1 && args[1].kind() == gsc::ValueKind::Entity) line += " ent " + std::to_string(args[1].word(0));
    line += " at " + std::to_string(host.level_clock.time);
    if (g_notes) g_notes->push_back(line);
    return Value();
}

const game::host::BuiltinEntry NOTE_ENTRIES[] = {{"note", builtin_note}};

// A level whose VM holds the script `source` as "maps/mp/frame_test", the
// builtin `note` its only one.
struct ScriptFrame {
    ScriptFrame(std::int32_t protocol, std::string_view source) : builtins(GameKind::Cod1, NOTE_ENTRIES) {
        gsc::test::ScriptWorld world(gsc::ScriptDialect::Cod1);
        world.files["maps/mp/frame_test"] = std::string(source);
        auto loaded = world.load("maps/mp/frame_test");
        // The error is read only when the check fails, since the streamed part of a gtest
        // expectation is not evaluated otherwise.
        EXPECT_TRUE(loaded.has_value()) << loaded.error().msg;
        // The VM with the loaded script moves out of the local `world` into the level, so the
        // script outlives this constructor.
        run.emplace(protocol, std::move(world.vm), &builtins);
        g_notes = &notes;
    }
    ~ScriptFrame() { g_notes = nullptr; }
    // A copy would leave g_notes pointing at the other object's list, and the first destructor to
    // run would clear it for both.
    ScriptFrame(const ScriptFrame&) = delete;
    ScriptFrame& operator=(const ScriptFrame&) = delete;

    LevelCod1& level() { return *run->level; }
    gsc::vm::ScriptCtx& ctx() {
        // Built on first use because it needs the VM inside `run`, then kept for later spawns.
        if (!ctx_) {
            gsc::vm::Vm& vm = level().vm;
            ctx_.emplace(vm.atoms(), vm.heap(), notifies, calls, vm.level(), vm.game());
        }
        return *ctx_;
    }
    EntityHandle spawn() { return *level().state->table().spawn_entity(ctx()); }
    // Places a HUD element by hand in the first free slot. It gets a script struct of its own and
    // one cell per HUD field, so the element is complete when a thread starts on it.
    EntityHandle place_hud() {
        game::entity::HudElem e;
        e.script_struct = level().vm.heap().alloc_struct();
        e.cells.resize(game::fields::game_field_name_maps().hud_cell_count());
        game::entity::HudSlab& slab = level().state->table().hud_slab();
        return EntityHandle::of(slab.place(*slab.first_free_slot(), std::move(e)));
    }
    // The thread runs at once up to its first wait or waittill, so notes can appear before any
    // frame. A watcher is therefore already waiting when the next frame delivers its notifies.
    void start(std::string_view function, Receiver self = Receiver::none(), std::vector<Value> args = {}) {
        gsc::vm::Vm& vm = level().vm;
        const gsc::FuncRef f = vm.intern_func_ref("maps/mp/frame_test", function);
        vm.start_thread(*level().state, f.file, f.name, self, std::move(args));
    }
    Value text(std::string_view t) { return Value::string(level().vm.atoms().intern_exact(t)); }
    // The notes of one frame at `level_time`.
    std::vector<std::string> frame(std::int32_t level_time) {
        // Drops notes from earlier frames and from `start`, so the result holds this frame's notes
        // alone.
        notes.clear();
        run->run_ok(level_time);
        return notes;
    }

    // Declared before `run`, which receives its address, so it is destroyed after the level.
    game::host::BuiltinSet builtins;
    std::optional<FrameRun> run;
    std::vector<std::string> notes;
    gsc::vm::NotifyQueue notifies;
    gsc::vm::CallQueue calls;
    // Declared last so that it is destroyed before the VM and the two queues it was built from.
    std::optional<gsc::vm::ScriptCtx> ctx_;
};

TEST(RunScriptPasses, AWaitOfATenthLoopsOnceEveryTwoFrames) {
    ScriptFrame f(6, "loop() { for (;;) { note(\"tick\"); wait 0.1; } }");
    f.start("loop");
    // The first tick comes from `start` itself, before any frame has run, so the clock still reads
    // 0.
    EXPECT_EQ(f.notes, (std::vector<std::string>{"tick at 0"}));
    std::vector<std::string> seen;
    for (std::int32_t frame = 1; frame <= 6; ++frame) {
        const std::vector<std::string> notes = f.frame(50 * frame);
        // A dash keeps the place of a frame without a tick, so the index in `seen` tells the
        // frame: the third entry is the frame of 150.
        seen.push_back(notes.empty() ? "-" : notes.front());
        EXPECT_LE(notes.size(), 1u);
    }
    // A wait is due once the clock has passed it, so the ticks fall in the
    // frames of 150 and 250; 1.5 holds the game time at the previous frame's
    // during the scheduler pass.
    EXPECT_EQ(seen, (std::vector<std::string>{"-", "-", "tick at 100", "-", "tick at 200", "-"}));
}

TEST(RunScriptPasses, GameCodeReadsThePreviousFrameTimeUntilTheSchedulerPass) {
    constexpr std::string_view SOURCE =
        "watch() { self waittill(\"ping\"); note(\"notified\"); }\n"
        "tick() { wait 0.05; note(\"waited\"); }\n";
    struct Case {
        std::int32_t protocol;
        std::string waited;
    };
    // The expected time follows the version's game_time_hold switch: protocol 1 moves the clock to
    // 1000 before waiting threads run, while 6 and 22 still show 950.
    for (const Case& c : {Case{1, "waited at 1000"}, Case{6, "waited at 950"}, Case{22, "waited at 950"}}) {
        SCOPED_TRACE(c.protocol);
        ScriptFrame f(c.protocol, SOURCE);
        const EntityHandle e = f.spawn();
        f.start("watch", Receiver::entity(e.ent_id()));
        f.start("tick");
        // Makes 950 the previous frame's time. The wait of 0.05 began at time 0, so it is long due
        // when the frame of 1000 runs.
        f.level().frame_time = 950;
        f.level().state->level_clock.time = 950;
        f.level().state->script.pending_notifies.push_back({"ping", e, {}});
        EXPECT_EQ(f.frame(1000), (std::vector<std::string>{"notified at 950", c.waited}));
        // Whatever the scripts saw during the frame, the level clock, the frame time and the
        // entity table's clock agree on 1000 once it ends.
        EXPECT_EQ(f.level().state->level_clock.time, 1000);
        EXPECT_EQ(f.level().frame_time, 1000);
        EXPECT_EQ(f.level().state->table().clock(), 1000);
    }
}

TEST(RunScriptPasses, NotifiesReachLiveEntitiesAndHudElementsAndDropTheRest) {
    ScriptFrame f(22,
                  "watch(name) { self waittill(\"ping\", arg); note(name + \" \" + arg); }\n"
                  "hud() { self waittill(\"ping\", arg); note(\"hud \" + arg); }\n"
                  "gone() { self waittill(\"ping\", arg); note(\"gone \" + arg); }\n");
    game::entity::EntityTable& table = f.level().state->table();
    const EntityHandle live = f.spawn();
    const EntityHandle freed = f.spawn();
    const EntityHandle hud = f.place_hud();
    ASSERT_GE(hud.number, game::entity::FIRST_HUD);
    f.start("watch", Receiver::entity(live.ent_id()), {f.text("live")});
    f.start("hud", Receiver::entity(hud.ent_id()));
    f.start("gone", Receiver::entity(freed.ent_id()));
    // Released after its thread has started, so there is a waiter on the old handle. If the stale
    // notify were delivered, "gone three" would show up in the notes.
    table.release_entity_number(freed.number, freed.generation);
    auto& queue = f.level().state->script.pending_notifies;
    // Queued in the opposite order to the thread starts, so the expected order below cannot come
    // from the queue.
    queue.push_back({"ping", freed, {f.text("three")}});
    queue.push_back({"ping", hud, {f.text("two")}});
    queue.push_back({"ping", live, {f.text("one")}});
    // The woken threads run in the order they were started.
    EXPECT_EQ(f.frame(50), (std::vector<std::string>{"live one at 0", "hud two at 0"}));
    EXPECT_TRUE(queue.empty());
}

TEST(RunScriptPasses, TriggerSweepsNotifyEachTriggerOncePerSweepWithASchedulerPassBetween) {
    // The thread has to be back at its waittill before the trigger is notified again. Without a
    // scheduler pass between the sweeps, the second notify would find no waiter and its hit would
    // be lost.
    ScriptFrame f(1, "watch() { for (;;) { self waittill(\"trigger\", who); note(\"hit\", who); } }");
    const EntityHandle trigger = f.spawn();
    const EntityHandle other_trigger = f.spawn();
    const EntityHandle first = f.spawn();
    const EntityHandle second = f.spawn();
    const EntityHandle freed = f.spawn();
    f.start("watch", Receiver::entity(trigger.ent_id()));
    // This trigger has a watcher too, so its silence can come only from the freed activator and
    // not from a lack of listeners.
    f.start("watch", Receiver::entity(other_trigger.ent_id()));
    f.level().state->table().release_entity_number(freed.number, freed.generation);
    game::level::LevelState& s = *f.level().state;
    ASSERT_TRUE(s.script.push_touch_record({trigger, first}));
    ASSERT_TRUE(s.script.push_touch_record({other_trigger, freed}));
    ASSERT_TRUE(s.script.push_touch_record({trigger, second}));
    // Visited first, last, then the middle: the freed activator's record goes
    // unnotified, the trigger's second activator waits for the next sweep.
    EXPECT_EQ(f.frame(50), (std::vector<std::string>{"hit ent " + std::to_string(first.number) + " at 0",
                                                     "hit ent " + std::to_string(second.number) + " at 0"}));
    // Records are used up within the frame, including the one that caused no notify.
    EXPECT_TRUE(s.script.touches.empty());
}

}  // namespace
}  // namespace brov::game::cod1
