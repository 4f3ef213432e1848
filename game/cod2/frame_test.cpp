#include "game/cod2/frame.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "game/cod2/frame_testing.h"
#include "game/cod2/pmove_testing.h"
#include "game/level/level_records.h"
#include "platform/tick_profile.h"
#include "platform/tick_trace.h"
#include "world/collision/trace_tape.h"

namespace brov::game::cod2 {
namespace {

// Taking the spans also removes them from the profile, so a span is written once, at the first
// call after it closed.
void trace_closed_spans() {
    for (const platform::SpanTotal& s : platform::tick_profile_take())
        platform::tick_trace_write("closed " + std::string(s.name));
}

// Runs `f` on a thread that collects the profile and writes the trace; the
// trace's lines, with the spans still open at the end closing last.
std::vector<std::string> frame_trace(const std::string& name, bool profile, const std::function<void()>& f) {
    // Profile and trace are begun, used and ended on one new thread, so a run starts with nothing
    // left from an earlier one. The join must come before the file is opened for reading: by then
    // the trace is closed, and `f`, captured by reference, is no longer in use.
    const auto path = std::filesystem::path(::testing::TempDir()) / name;
    std::thread collecting([&] {
        if (profile) platform::tick_profile_begin();
        EXPECT_TRUE(platform::open_tick_trace(path).has_value());
        f();
        // Spans that close after the last step have no later step to report them, so they are
        // collected here, before the trace closes; "closed frame/vote" reaches the file this way.
        trace_closed_spans();
        EXPECT_TRUE(platform::close_tick_trace().has_value());
    });
    collecting.join();
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class RecordingFrameSteps final : public testing::FrameStepsTesting {
  public:
    std::vector<host::PendingSpawn> spawns;
    std::vector<std::string> calls;

    void begin_frame(std::int32_t t) override { step("begin_frame " + std::to_string(t)); }
    void place_items_at_tags() override { step("place_items_at_tags"); }
    void run_threads(std::int32_t t) override { step("run_threads " + std::to_string(t)); }
    void run_test_clients() override { step("run_test_clients"); }
    void mantle_and_weapons() override { step("mantle_and_weapons"); }
    void run_missiles() override { step("run_missiles"); }
    void cod2_corpse_frame() override { step("cod2_corpse_frame"); }
    // Hands over the queue and leaves it empty, so a second take would return nothing. It records
    // no step, which is why the expected trace has no line for it.
    std::vector<host::PendingSpawn> take_spawns() override { return std::exchange(spawns, {}); }
    void spawn(const host::PendingSpawn& s) override { step("spawn " + std::to_string(s.client)); }
    void script_ops() override { step("script_ops"); }
    void end_frames() override { step("end_frames"); }
    void identify_clients() override { step("identify_clients"); }
    void check_vote() override { step("check_vote"); }

private:
    // Closed spans go out before the step's own name. A "closed X" line between two steps
    // therefore means that X ended after the first began and before the second did.
    void step(const std::string& name) {
        trace_closed_spans();
        platform::tick_trace_write("step " + name);
        calls.push_back(name);
    }
};

TEST(Cod2Frame, StepsRunInOrderEachInItsSection) {
    RecordingFrameSteps steps;
    // The same slot is queued twice to show that the frame doesn't merge spawns: both get a
    // "ClientSpawn slot 3" line and a spawn step.
    steps.spawns = {host::PendingSpawn{.client = 3}, host::PendingSpawn{.client = 3}};
    const std::vector<std::string> lines = frame_trace("cod2_frame_order.trace", true, [&] { cod2_run_frame(steps, 1050); });
    // Lines without "step" or "closed" come from the frame itself, as the double doesn't write
    // them. They can stand ahead of a "closed" line for a section that ended earlier:
    // "Scr_RunThreads" precedes "closed frame/drops" because that span is reported at the
    // run_threads step. place_items_at_tags and begin_frame have no "closed" line between them,
    // since they share the first drops section.
    const std::vector<std::string> expected = {
        "step place_items_at_tags",
        "step begin_frame 1050",
        "Scr_RunThreads",
        "closed frame/drops",
        "step run_threads 1050",
        "closed frame/scripts",
        "step place_items_at_tags",
        "closed frame/drops",
        "step run_test_clients",
        "G_RunFrame entities",
        "closed frame/test clients",
        "step mantle_and_weapons",
        "closed frame/mantle and weapons",
        "step run_missiles",
        "closed frame/missiles",
        "step cod2_corpse_frame",
        // The spans closed meanwhile show at the next step.
        "ClientSpawn slot 3",
        "closed frame/corpses",
        "step spawn 3",
        "ClientSpawn slot 3",
        "step spawn 3",
        "closed frame/spawns",
        "step script_ops",
        "closed frame/script ops",
        "step end_frames",
        "identify_clients",
        "closed frame/end frames",
        "step identify_clients",
        "CheckVote",
        "closed frame/identify",
        "step check_vote",
        "closed frame/vote",
    };
    EXPECT_EQ(lines, expected);
}

TEST(Cod2Frame, WithTheProfileOffTheStepsAreTheSame) {
    RecordingFrameSteps on;
    RecordingFrameSteps off;
    on.spawns = off.spawns = {host::PendingSpawn{.client = 1}};
    (void)frame_trace("cod2_frame_on.trace", true, [&] { cod2_run_frame(on, 50); });
    const std::vector<std::string> lines = frame_trace("cod2_frame_off.trace", false, [&] { cod2_run_frame(off, 50); });
    // The calls are compared and not the traces, because the traces differ by their "closed"
    // lines.
    EXPECT_EQ(on.calls, off.calls);
    // rfind with position 0 matches at the start of the line or not at all, so this is a prefix
    // test: 0 means the line begins with "closed ".
    for (const std::string& line : lines) EXPECT_NE(line.rfind("closed ", 0), 0u) << line;
}

// Starts from a complete spectator record for slot 2 and changes the movement type alone, so the
// other fields keep their spectator values unless a test sets them.
Cod2ClientRecord in_play() {
    Cod2ClientRecord record = spectator_client_record(2, {}, {}, 0);
    record.ps.pm_type = PM_NORMAL;
    return record;
}

TEST(Cod2FrameSpawns, EachKindGetsItsDefaultsAndNoWeapons) {
    struct Case {
        std::uint8_t kind;
        std::int32_t pm_type;
        std::int32_t pm_flags;
        std::int32_t gravity;
        std::int32_t speed;
        std::int32_t ground;
    };
    // The columns follow Case: kind, then the expected pm_type, pm_flags, gravity, speed and
    // ground entity. Kind 7 expects the same row as kind 2, which pins down what a kind beyond the
    // first three falls back to.
    const Case cases[] = {
        {0, 0, 0x1000, 800, 190, 1023}, {1, 4, 0x1001000, 0, 400, 0}, {2, 5, 0x1000, 800, 190, 1023},
        {7, 5, 0x1000, 800, 190, 1023},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        Cod2ClientRecord record = in_play();
        // Everything from here to the followed frame state is set to a value the spawn has to
        // replace, so a field it forgets shows up. Of these three flag bits, 0x100000 alone
        // survives.
        record.ps.eFlags = 0x100000 | 0x2 | 0x40;
        record.ps.velocity = {1.0f, 2.0f, 3.0f};
        record.weapons.weapons[0] = 0xFF;
        record.weapons.ammo[3] = 30;
        // The delta is the spawn angle less the last command's angle, in 65536ths of a turn: yaw
        // 180 is 32768, and 32768 - 16384 leaves the 16384 expected below.
        record.last_cmd.angles = {0, 16384, 0};
        record.last_attacker = LastAttacker{1, 2};
        record.damage_taken = 5;
        record.follow_mode = FOLLOW_TARGET;
        record.followed_frame_state = std::make_unique<Cod2FrameStateBytes>();
        Cod2ClientEntry entry;
        host::PendingSpawn spawn{.client = 2,
                                 .origin = {5.0f, 6.0f, 7.0f},
                                 .angles = {0.0f, 180.0f, 0.0f},
                                 .spawn_mode = static_cast<host::SpawnMode>(c.kind)};
        apply_spawn(record, entry, 2, spawn, 4000);
        EXPECT_EQ(record.ps.pm_type, c.pm_type);
        EXPECT_EQ(record.ps.pm_flags, c.pm_flags);
        EXPECT_EQ(record.ps.gravity, c.gravity);
        EXPECT_EQ(record.ps.speed, c.speed);
        EXPECT_EQ(record.ps.groundEntityNum, c.ground);
        EXPECT_EQ(record.ps.commandTime, 4000);
        EXPECT_EQ(record.ps.origin, spawn.origin);
        EXPECT_EQ(record.ps.velocity, (std::array<float, 3>{}));
        EXPECT_EQ(record.ps.eFlags, 0x100000);
        EXPECT_EQ(record.ps.delta_angles, (std::array<std::int32_t, 3>{0, 16384, 0}));
        EXPECT_EQ(record.weapons.weapons[0], 0u);
        EXPECT_EQ(record.weapons.ammo[3], 0);
        EXPECT_FALSE(record.last_attacker.has_value());
        EXPECT_EQ(record.damage_taken, 0);
        EXPECT_EQ(record.follow_mode, FOLLOW_NONE);
        EXPECT_EQ(record.followed_frame_state, nullptr);
        EXPECT_EQ(entry.spawn_counter, 1u);
    }
}

// The mask word of each box trace the move asked for.
std::vector<std::string> traced_masks(const world::TraceTape& tape) {
    // Splits a key at its spaces and keeps the last word but one, so "t a b c" gives "b". The
    // space added to the key ends the final word, and runs of spaces make no empty words. Keys
    // that don't begin with "t " are skipped, as are those with fewer than two words.
    std::vector<std::string> masks;
    for (const world::TapeEntry& e : tape.entries()) {
        if (e.key.rfind("t ", 0) != 0) continue;
        std::vector<std::string> words;
        std::string word;
        for (char c : e.key + " ") {
            if (c != ' ') {
                word += c;
            } else if (!word.empty()) {
                words.push_back(std::exchange(word, {}));
            }
        }
        if (words.size() >= 2) masks.push_back(words[words.size() - 2]);
    }
    return masks;
}

TEST(Cod2FrameSpawns, APlaySpawnsInitialMoveTracesAsAPlayerFrom100MsBefore) {
    const std::unique_ptr<testing::Scene> scene = testing::load_scene(testing::room_with({}));
    Cod2ClientRecord record = in_play();
    // The command is stamped 3000, well before the spawn at 4000, so the check on server_time
    // below shows that the initial move restamps it.
    record.last_cmd = testing::command(3000, 127);
    Cod2ClientEntry entry;
    apply_spawn(record, entry, 2,
                host::PendingSpawn{.client = 2,
                                   .origin = {0.0f, 0.0f, testing::FLOOR_Z + 8.0f},
                                   .spawn_mode = host::SpawnMode::Playing},
                4000);
    // The tape is attached to the context by address, so it has to outlive the move that writes to
    // it.
    world::TraceTape tape;
    world::TraceContext trace = scene->context();
    trace.tape = &tape;
    initial_move_cod2(record, 4000, trace, {}, 0.0f);
    EXPECT_EQ(record.ps.commandTime, 4000);
    EXPECT_EQ(record.last_cmd.server_time, 4000);
    const std::vector<std::string> masks = traced_masks(tape);
    // Without this check a move that traced nothing would pass, since the loop below would have no
    // masks to compare.
    ASSERT_FALSE(masks.empty());
    for (const std::string& mask : masks) EXPECT_EQ(mask, "2810011");
}

// Both spawns carry the same time, 50, and still apply in full: the later origin and movement type
// stand, and the counter goes up by one for each.
TEST(Cod2FrameSpawns, TheSecondSpawnOfASlotWins) {
    Cod2ClientRecord record = in_play();
    Cod2ClientEntry entry;
    apply_spawn(
        record, entry, 2,
        host::PendingSpawn{.client = 2, .origin = {1.0f, 0.0f, 0.0f}, .spawn_mode = host::SpawnMode::Playing},
        50);
    apply_spawn(record, entry, 2,
                host::PendingSpawn{
                    .client = 2, .origin = {2.0f, 0.0f, 0.0f}, .spawn_mode = host::SpawnMode::Spectator},
                50);
    EXPECT_EQ(record.ps.origin[0], 2.0f);
    EXPECT_EQ(record.ps.pm_type, PM_SPECTATOR);
    EXPECT_EQ(entry.spawn_counter, 2u);
}

TEST(Cod2FrameOps, OriginTwiceKeepsTheTeleportBitAndEventsMapToPickups) {
    Cod2ClientRecord record = in_play();
    // Setting the origin flips bit 0x2 instead of setting it: from 0x2 the first call gives 0 and
    // the second gives 0x2 again. Two origin ops in a row therefore leave the bit as it was.
    record.ps.eFlags = 0x2;
    record.ps.velocity = {3.0f, 0.0f, 0.0f};
    host::ClientOp origin{.client = 2, .kind = host::ClientOp::SET_ORIGIN, .vector = {1.0f, 2.0f, 3.0f}};
    apply_player_op(record, origin);
    EXPECT_EQ(record.ps.eFlags, 0);
    EXPECT_EQ(record.ps.velocity, (std::array<float, 3>{}));
    apply_player_op(record, origin);
    EXPECT_EQ(record.ps.eFlags, 0x2);
    EXPECT_EQ(record.ps.origin, origin.vector);

    // Three events go in and two come out, as 144 and 145 in the first two event slots, so one of
    // the three queues nothing. The parameter is cut to its low byte: 0x1234 becomes 0x34.
    for (std::int32_t event : {146, 147, 148})
        apply_player_op(record, host::ClientOp{.kind = host::ClientOp::EVENT, .event = event, .parameter = 0x1234});
    EXPECT_EQ(record.ps.eventSequence, 2);
    EXPECT_EQ(record.ps.events[0], 144);
    EXPECT_EQ(record.ps.events[1], 145);
    EXPECT_EQ(record.ps.eventParms[0], 0x34);

    // Deltas wrap to 16 bits. Pitch is 0 - 100 = -100, which becomes 65436; yaw 90 is 16384, and
    // 16384 - 65535 = -49151, which becomes 16385.
    record.last_cmd.angles = {100, 65535, 0};
    apply_player_op(record, host::ClientOp{.kind = host::ClientOp::SET_ANGLES, .vector = {0.0f, 90.0f, 0.0f}});
    EXPECT_EQ(record.ps.delta_angles, (std::array<std::int32_t, 3>{65436, 16385, 0}));
    EXPECT_EQ(record.ps.viewangles, (std::array<float, 3>{0.0f, 90.0f, 0.0f}));
}

TEST(Cod2FrameOps, LinksChangeOnlyNormalAndLinkedPlayers) {
    struct Case {
        std::int32_t before;
        bool unlink;
        std::int32_t after;
    };
    // The first two rows are the changes that happen. The others show that a link leaves
    // spectators and the dead alone, and that unlinking a player who isn't linked does nothing.
    const Case cases[] = {{PM_NORMAL, false, PM_NORMAL_LINKED}, {PM_NORMAL_LINKED, true, PM_NORMAL},
                          {PM_SPECTATOR, false, PM_SPECTATOR}, {PM_NORMAL, true, PM_NORMAL},
                          {PM_DEAD, false, PM_DEAD}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        Cod2ClientRecord record = in_play();
        record.ps.pm_type = c.before;
        record.ps.velocity = {4.0f, 0.0f, 0.0f};
        apply_player_link(record, c.unlink);
        EXPECT_EQ(record.ps.pm_type, c.after);
        // Speed is lost when a link takes hold; unlinking and the rows without a change keep the
        // 4.
        EXPECT_EQ(record.ps.velocity[0], c.after == PM_NORMAL_LINKED && !c.unlink ? 0.0f : 4.0f);
    }
}

TEST(Cod2FrameOps, ATurretReleasePutsThePlayerAboveTheExitWithItsStance) {
    // Stances 0 to 2 queue event 140 plus the stance, so 2 gives 142. With 255 no event is queued,
    // but the rest of the release is the same.
    for (std::uint8_t stance : {0, 1, 2, 255}) {
        SCOPED_TRACE(static_cast<int>(stance));
        Cod2ClientRecord record = in_play();
        record.turret_state = TurretSeat::Mounted;
        record.ps.eFlags = 0x300 | 0x2;
        record.ps.viewangles = {10.0f, 90.0f, 5.0f};
        record.ps.viewlocked = 1;
        record.last_cmd.angles = {1, 2, 3};
        const auto origin =
            release_turret_user(record, {1.0f, 2.0f, 3.0f}, static_cast<world::Stance>(stance));
        // The player ends one unit above the given exit: z 3 becomes 4.
        EXPECT_EQ(origin, (std::array<float, 3>{1.0f, 2.0f, 4.0f}));
        EXPECT_EQ(record.ps.eventSequence, stance <= 2 ? 1 : 0);
        if (stance <= 2) {
            EXPECT_EQ(record.ps.events[0], 140 + stance);
        }
        EXPECT_EQ(record.ps.eFlags, 0);
        EXPECT_EQ(record.ps.viewangles, (std::array<float, 3>{0.0f, 90.0f, 0.0f}));
        // Pitch and roll are reset and yaw stays 90, so against the command {1, 2, 3} the deltas
        // are 0 - 1 = 65535, 16384 - 2 = 16382 and 0 - 3 = 65533, wrapped to 16 bits.
        EXPECT_EQ(record.ps.delta_angles, (std::array<std::int32_t, 3>{65535, 16382, 65533}));
        EXPECT_EQ(record.ps.viewlocked, 0);
        EXPECT_EQ(record.ps.viewlocked_entNum, 1023);
        EXPECT_EQ(record.turret_state, TurretSeat::Off);
    }
}

TEST(Cod2FrameFrees, EntriesDueAtTheLevelTimeAreFreedInOrder) {
    // The third value is the time an entry falls due, and a time equal to the level time counts:
    // at 100, entries 1 (100) and 3 (99) go while 4 (101) waits. Frees follow list order, not due
    // time, or 3 would come first; the entries left keep their order too.
    std::vector<DeferredEntityFree> frees{{1, 0, 100}, {2, 0, 150}, {3, 1, 99}, {4, 0, 101}};
    std::vector<std::uint32_t> freed;
    free_expired_entities(frees, 100, [&](std::uint32_t number, std::uint32_t) { freed.push_back(number); });
    EXPECT_EQ(freed, (std::vector<std::uint32_t>{1, 3}));
    ASSERT_EQ(frees.size(), 2u);
    EXPECT_EQ(frees[0].number, 2u);
    EXPECT_EQ(frees[1].number, 4u);
}

// A drop the scripts queue waits in the host state's queue until the next
// item placement takes it.
class DroppingSteps final : public testing::FrameStepsTesting {
public:
    cod2::Cod2HostState state;
    std::vector<std::string> placed;
    std::size_t placements = 0;

    void place_items_at_tags() override {
        // Counted before the queue is read, so the first placement of a frame is number 1. The
        // queue is emptied by the exchange, which keeps a drop from being placed twice.
        ++placements;
        for (const cod2::ItemDropRequest& r : std::exchange(state.item_drops, {}))
            placed.push_back(r.tag + " in placement " + std::to_string(placements));
    }
    void run_threads(std::int32_t) override {
        state.item_drops.push_back({"tag_weapon_right", entity::EntityHandle{70, 1}, 0});
    }
};

TEST(Cod2Frame, AScriptsDropIsPlacedInTheSecondDropsOfTheSameFrame) {
    DroppingSteps steps;
    cod2_run_frame(steps, 50);
    // The first placement runs before the threads and finds the queue empty; the second follows
    // them and takes the drop. Had the frame placed items just once, before the threads, the drop
    // would still be queued here.
    EXPECT_EQ(steps.placed, (std::vector<std::string>{"tag_weapon_right in placement 2"}));
    EXPECT_TRUE(steps.state.item_drops.empty());
}

}  // namespace
}  // namespace brov::game::cod2
