// Mover moves against recording doubles of the push and of the mover code,
// with the crush damage going through the scripts' real damage callback.
#include "game/script/movers.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "game/fields/write.h"
#include "game/host/game_host.h"
#include "game/script/damage_testing.h"
#include "testing/log_capture.h"

namespace brov::game::script {
namespace {

using testing::script_lines;

// The damage callback prints the damaged player's name, then the callback's
// arguments, entities by their "targetname".
constexpr std::string_view CRUSH_CALLBACKS_GSC = R"(SetupCallbacks() {}
CodeCallback_StartGameType() {}
CodeCallback_PlayerConnect() {}
CodeCallback_PlayerDisconnect() {}
CodeCallback_PlayerKilled(a, b, c, d, e, f, g) {}

label(v)
{
    if (!isdefined(v))
        return "undefined";
    return v.targetname;
}

val(v)
{
    if (!isdefined(v))
        return "undefined";
    return v;
}

CodeCallback_PlayerDamage(inflictor, attacker, damage, flags, mod, weapon, point, dir, hitloc)
{
    println("damage ", self.name, " ", label(inflictor), " ", label(attacker), " ", damage, " ", flags, " ", mod, " ", weapon, " ", val(point), " ", val(dir), " ", hitloc);
}
)";

// The room level with two players in play, 0 "ann" and 1 "bob".
struct CrushLevel : testing::SteppedLevel {
    // The script texts go into the fixture before load(), since the load is what reads them. When
    // the load fails the constructor returns with `level` empty, which is why each test opens with
    // ASSERT_TRUE(p.level) before it touches any state.
    CrushLevel() {
        f.scripts["maps/mp/gametypes/_callbacksetup.gsc"] = std::string(CRUSH_CALLBACKS_GSC);
        f.scripts["maps/mp/gametypes/dm.gsc"] = std::string(testing::PRINTING_DM_GSC);
        load();
        if (!level) return;
        for (const auto& [client, name] : {std::pair<std::uint32_t, const char*>{0, "ann"}, {1, "bob"}}) {
            // Each connect is queued and run by itself, so the client's record is there to be
            // looked up two lines further down and the clients come in as 0, then 1.
            queue_client_event(*level, ClientEvent{ClientEventKind::Connect, client, name});
            run_client_events(*level);
            host::ClientGameState& record = level->state->clients.records.at(client);
            // The values the damage path starts from: both players can be damaged and have 100
            // health. A test that needs a dead player lowers the health afterwards, as the
            // blocked-mover table does for bob.
            record.state = 0;
            record.health = 100;
            record.can_be_damaged = true;
        }
    }
};

// Records every step in call order and answers the pushes from a table.
class RecordingMoverSteps final : public MoverSteps {
  public:
    // The log is optional and only pointed to, so it has to outlive this object; the crush test
    // declares its LogCapture first for that reason.
    explicit RecordingMoverSteps(const brov::testing::LogCapture* log = nullptr) : log_(log) {}

    // Keyed by entity number alone, without the generation. A mover with no entry gets a default
    // PushOutcome: nobody crushed and nothing in the way.
    std::map<std::uint32_t, PushOutcome> outcomes;
    // The answers to mover_push by entity number. A member with no entry gets a default
    // MemberPush, which holds neither a move nor notifies.
    std::map<std::uint32_t, MemberPush> member_pushes;
    // One line per call, made of a step name and its numbers, so that a single vector comparison
    // checks which steps ran, in what order and with which values.
    std::vector<std::string> calls;
    // How long the caller's pushed-entity list was when each push began, taken before the push
    // adds to it.
    std::vector<std::size_t> pushed_list_sizes;

    // Adds its own mover to `pushed` after noting the size. The sizes therefore tell how the
    // caller handles the list: three pushes sharing one list note 0, 1, 2, while a fresh list for
    // each would note 0, 0, 0.
    PushOutcome push_entity_move(level::LevelState&, gsc::vm::ScriptCtx&, const MoverMove& move,
                                 const world::CollisionWorld*, std::vector<entity::EntityHandle>& pushed) override {
        calls.push_back("push " + std::to_string(move.mover.number));
        pushed_list_sizes.push_back(pushed.size());
        pushed.push_back(move.mover);
        auto it = outcomes.find(move.mover.number);
        return it == outcomes.end() ? PushOutcome{} : it->second;
    }
    MemberPush mover_push(level::LevelState&, gsc::vm::ScriptCtx&, entity::EntityHandle h) override {
        calls.push_back("mover_push " + std::to_string(h.number));
        auto it = member_pushes.find(h.number);
        return it == member_pushes.end() ? MemberPush{} : it->second;
    }
    void undo_mover_move(level::LevelState&, gsc::vm::ScriptCtx&, const MoverMove& move) override {
        calls.push_back("undo " + std::to_string(move.mover.number));
    }
    // Only the two lengths are written down: "undo_team 3 3" is a chain of three entities with
    // three moves to take back.
    void undo_team_moves(level::LevelState&, gsc::vm::ScriptCtx&, std::span<const entity::EntityHandle> chain,
                         std::span<const MoverMove> moves) override {
        calls.push_back("undo_team " + std::to_string(chain.size()) + " " + std::to_string(moves.size()));
    }
    // With a log, the line also carries the number of script lines printed so far. That ties the
    // order of the steps to the order of the damage callbacks, which are otherwise recorded in two
    // separate places: "after 2" means two callbacks had already printed.
    void reached_binary_mover(level::LevelState&, gsc::vm::ScriptCtx&, entity::EntityHandle h) override {
        std::string line = "Reached_BinaryMover " + std::to_string(h.number);
        if (log_ != nullptr) line += " after " + std::to_string(script_lines(log_->text()).size());
        calls.push_back(line);
    }
    void mover_trigger_state(level::LevelState&, gsc::vm::ScriptCtx&, entity::EntityHandle h) override {
        calls.push_back("mover_trigger_state " + std::to_string(h.number));
    }
    // The door state is written as its integer, the same form in which the tests' tables give it.
    void set_mover_position(level::LevelState&, gsc::vm::ScriptCtx&, entity::EntityHandle h,
                            mover::DoorState state, std::int32_t start) override {
        calls.push_back("set_mover_position " + std::to_string(h.number) + " " +
                        std::to_string(static_cast<int>(state)) + " " + std::to_string(start));
    }
    void relink_entity(level::LevelState&, gsc::vm::ScriptCtx&, entity::EntityHandle h) override {
        calls.push_back("relink " + std::to_string(h.number));
    }

private:
    const brov::testing::LogCapture* log_;
};

// A named entity of the level, printed by the callbacks as its "targetname".
entity::EntityHandle spawn_named(CrushLevel& p, std::string_view name) {
    // The spawn and the field write need a script context although no script is running, so a
    // throwaway one is made on the level's VM. It also interns the name that label() in the
    // callback script later reads back.
    level::LevelState& state = *p.level->state;
    ThrowawayCtx scratch(p.level->vm);
    Result<entity::EntityHandle> h = state.table().spawn_entity(scratch.ctx);
    EXPECT_TRUE(h);
    // A false result is the good one here: the call answers with something only when the field
    // could not be set.
    EXPECT_FALSE(fields::host_set_field_unchecked(state, scratch.ctx, h->number, h->generation,
                                                  scratch.ctx.atoms().intern_atom("targetname"),
                                                  gsc::Value::string(scratch.ctx.intern_exact(name))));
    return *h;
}

// Fills the mover record stored under the entity's packed handle and returns a reference to that
// stored record, so a caller can go on to set trajectories or the absent mark. Kind and state come
// in as plain integers, which lets the test tables list them as numbers.
mover::MoverRecord& give_record(CrushLevel& p, entity::EntityHandle h, std::uint8_t kind, std::uint8_t state,
                                std::int32_t dmg = 0, std::int32_t spawnflags = 0) {
    mover::MoverRecord& r = p.level->state->movers[h.packed()];
    r.kind = static_cast<game::mover::MoverKind>(kind);
    r.state = static_cast<game::mover::DoorState>(state);
    r.dmg = dmg;
    r.spawnflags = spawnflags;
    return r;
}

// The door has no mover record and the push has no prepared outcome, so this is the plain path:
// one push, then the two steps that end a mover's frame, with no damage and no undo.
TEST(MoveSingleMover, APushThatMeetsNothingFinishesTheMoversFrame) {
    CrushLevel p;
    ASSERT_TRUE(p.level);
    const entity::EntityHandle door = spawn_named(p, "door");
    RecordingMoverSteps steps;
    brov::testing::LogCapture log("mover_free.log");
    move_single_mover(*p.level, MoverMove{door}, nullptr, steps);
    const std::string n = std::to_string(door.number);
    EXPECT_EQ(steps.calls, (std::vector<std::string>{"push " + n, "Reached_BinaryMover " + n,
                                                     "mover_trigger_state " + n}));
    // A single move starts with an empty pushed list.
    EXPECT_EQ(steps.pushed_list_sizes, (std::vector<std::size_t>{0}));
    EXPECT_TRUE(script_lines(log.text()).empty());
}

// The crushed clients are given as 1, then 0, the reverse of their numbers, so a loop over the
// clients in number order would fail the log comparison. Each gets 99999 damage with the mover as
// both inflictor and attacker, whatever the mover's own dmg is; here it has no record at all.
TEST(MoveSingleMover, CrushedPlayersAreKilledInThePushsOrderBeforeTheFrameEnds) {
    CrushLevel p;
    ASSERT_TRUE(p.level);
    const entity::EntityHandle mover = spawn_named(p, "mover");
    brov::testing::LogCapture log("mover_crush.log");
    RecordingMoverSteps steps(&log);
    steps.outcomes[mover.number] = PushOutcome{{1, 0}, std::nullopt};
    move_single_mover(*p.level, MoverMove{mover}, nullptr, steps);
    EXPECT_EQ(script_lines(log.text()),
              (std::vector<std::string>{"damage bob mover mover 99999 0 MOD_CRUSH none undefined undefined none",
                                        "damage ann mover mover 99999 0 MOD_CRUSH none undefined undefined none"}));
    const std::string n = std::to_string(mover.number);
    // "after 2" shows that both damage callbacks had run before the first of the closing steps.
    EXPECT_EQ(steps.calls, (std::vector<std::string>{"push " + n, "Reached_BinaryMover " + n + " after 2",
                                                     "mover_trigger_state " + n}));
}

// Each blocked mover: the damages dealt to bob (client 1) and the steps.
TEST(MoveSingleMover, BlockedMoversByKind) {
    // One row of the table: the mover's record, bob's health when he blocks it, and what should
    // follow. `damages` lists the amounts in the order dealt, and an empty list means the callback
    // must not run.
    struct Case {
        const char* name;
        std::uint8_t kind;
        std::uint8_t state;
        std::int32_t dmg;
        std::int32_t spawnflags;
        std::int32_t bob_health;
        std::vector<std::string> damages;
        // The state it is set to; none: no reversal.
        std::optional<int> next_state;
    };
    // Kind 0 goes from state 3 to 4 and from the other listed states to 3; with spawnflags 4 it
    // keeps its state. Kind 1 goes from 9 to 10 and from the other listed states to 9, even with
    // spawnflags 4. A dmg of 0 deals nothing. Only kind 1 adds 99999 for a player at 0 health, and
    // it does so before its own dmg. Kind 2 does neither, in spite of its dmg of 7.
    const Case cases[] = {
        {"two-position, no dmg, moving", 0, 3, 0, 0, 100, {}, 4},
        {"two-position, no dmg, other state", 0, 4, 0, 0, 100, {}, 3},
        {"two-position crusher", 0, 3, 10, 4, 100, {"10"}, std::nullopt},
        {"two-position never finishes a dead player", 0, 1, 5, 0, 0, {"5"}, 3},
        {"rotating, dead player", 1, 9, 5, 0, 0, {"99999", "5"}, 10},
        {"rotating, live player", 1, 10, 5, 0, 100, {"5"}, 9},
        {"rotating crusher still reverses", 1, 2, 0, 4, 100, {}, 9},
        {"no mover behaviour", 2, 3, 7, 0, 0, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh level for each row, so that damage, records and entity numbers of one row cannot
        // carry over into the next.
        CrushLevel p;
        ASSERT_TRUE(p.level);
        const entity::EntityHandle door = spawn_named(p, "door");
        mover::MoverRecord& r = give_record(p, door, c.kind, c.state, c.dmg, c.spawnflags);
        // The two trajectories get different times so that the start value shows which one was
        // read. Position: 800 + 500 - 1000 leaves 300, and 1000 - 300 gives 700. Angles: 900 +
        // 1000 - 1000 leaves 900, which gives 100. A start of 700 with a duration of 500 ends at
        // 1200, so the way back takes the 200 already travelled.
        p.level->state->level_clock.time = 1000;
        r.pos.trajectory.trTime = 800;
        r.pos.trajectory.trDuration = 500;
        r.apos.trajectory.trTime = 900;
        r.apos.trajectory.trDuration = 1000;
        // Set after the connect, which left bob at 100, and before the move, because the choice of
        // damages depends on it.
        p.level->state->clients.records[1].health = c.bob_health;
        RecordingMoverSteps steps;
        // Nobody is crushed; client 1 is what stops the mover.
        steps.outcomes[door.number] = PushOutcome{{}, 1};
        brov::testing::LogCapture log("mover_blocked.log");
        move_single_mover(*p.level, MoverMove{door}, nullptr, steps);
        std::vector<std::string> want_lines;
        for (const std::string& d : c.damages) {
            want_lines.push_back("damage bob door door " + d + " 0 MOD_CRUSH none undefined undefined none");
        }
        EXPECT_EQ(script_lines(log.text()), want_lines);
        const std::string n = std::to_string(door.number);
        // A blocked mover is put back first, and only then reversed. The closing steps
        // Reached_BinaryMover and mover_trigger_state are absent from the expected list: a blocked
        // move does not reach them.
        std::vector<std::string> want{"push " + n, "undo " + n};
        if (c.next_state) {
            // Remaining 300 (position) or 900 (angles): start at 700 or 100.
            const int start = c.kind == 1 ? 100 : 700;
            want.push_back("set_mover_position " + n + " " + std::to_string(*c.next_state) + " " +
                           std::to_string(start));
            // The relink comes after the new position is set, so that it works from the changed
            // mover.
            want.push_back("relink " + n);
        }
        EXPECT_EQ(steps.calls, want);
    }
}

TEST(MoveSingleMover, ARecordMarkedAbsentIsNoRecord) {
    CrushLevel p;
    ASSERT_TRUE(p.level);
    const entity::EntityHandle door = spawn_named(p, "door");
    // Kind 1, state 9 and dmg 5 are the values of a row above that deals damage and reverses to
    // state 10. Here the absent mark has to suppress both, so a record cannot be judged by its
    // presence in the table alone.
    give_record(p, door, 1, 9, 5).absent = 1;
    EXPECT_TRUE(mover_blocked_damages(*p.level->state, door.number, door.generation, true).empty());
    RecordingMoverSteps steps;
    steps.outcomes[door.number] = PushOutcome{{}, 0};
    brov::testing::LogCapture log("mover_absent.log");
    move_single_mover(*p.level, MoverMove{door}, nullptr, steps);
    EXPECT_TRUE(script_lines(log.text()).empty());
    // Two calls are the push and the undo. A reversal would add set_mover_position and relink and
    // make it four.
    EXPECT_EQ(steps.calls.size(), 2u);
}

// Three movers on one team chain: master, second, third.
struct Team {
    // The links hold bare entity numbers, and only the first two members get one. The third keeps
    // the link it was spawned with, where the chain ends.
    explicit Team(CrushLevel& p) {
        for (const char* name : {"master", "second", "third"}) members.push_back(spawn_named(p, name));
        entity::EntityTable& t = p.level->state->table();
        t.get(members[0].number, members[0].generation)->team_chain = members[1].number;
        t.get(members[1].number, members[1].generation)->team_chain = members[2].number;
    }
    std::string n(std::size_t i) const { return std::to_string(members[i].number); }
    std::vector<entity::EntityHandle> members;
};

// The first two members move and crush ann, then the third is stopped by bob. The damage already
// dealt to ann stands although the moves are taken back.
TEST(MoveMoverTeam, AThirdMemberBlockedPutsTheTeamBackAndBlocksTheMaster) {
    CrushLevel p;
    ASSERT_TRUE(p.level);
    Team team(p);
    // At 2000 a move begun at 1900 and lasting 400 has 300 left, so the reversed move starts at
    // 2000 - 300 = 1700 for all three members.
    p.level->state->level_clock.time = 2000;
    for (const entity::EntityHandle m : team.members) {
        mover::MoverRecord& r = give_record(p, m, 0, 3, 0);
        r.pos.trajectory.trTime = 1900;
        r.pos.trajectory.trDuration = 400;
    }
    // The two amounts differ to show whose record counts: bob stands in the third member's way,
    // yet he is dealt the master's 20, under the master's name, and not the third's 3.
    p.level->state->movers[team.members[0].packed()].dmg = 20;
    p.level->state->movers[team.members[2].packed()].dmg = 3;
    RecordingMoverSteps steps;
    steps.outcomes[team.members[0].number] = PushOutcome{{0}, std::nullopt};
    steps.outcomes[team.members[1].number] = PushOutcome{{0}, std::nullopt};
    steps.outcomes[team.members[2].number] = PushOutcome{{}, 1};
    // Only the second and third need an entry. The master's move is handed to move_mover_team by
    // the caller and mover_push is not asked for it.
    steps.member_pushes[team.members[1].number] = MemberPush{MoverMove{team.members[1]}, {}};
    steps.member_pushes[team.members[2].number] = MemberPush{MoverMove{team.members[2]}, {}};
    brov::testing::LogCapture log("mover_team_blocked.log");
    move_mover_team(*p.level, team.members[0].number, team.members[0].generation, MoverMove{team.members[0]},
                    nullptr, steps);
    EXPECT_EQ(script_lines(log.text()),
              (std::vector<std::string>{"damage ann master master 99999 0 MOD_CRUSH none undefined undefined none",
                                        "damage ann second second 99999 0 MOD_CRUSH none undefined undefined none",
                                        "damage bob master master 20 0 MOD_CRUSH none undefined undefined none"}));
    // Each member is asked for its move only after the one before it has been pushed. The failed
    // third move counts among those undone, hence "undo_team 3 3" and no single undo. After that
    // every member is reversed, in chain order, each with its own relink.
    EXPECT_EQ(steps.calls, (std::vector<std::string>{
                               "push " + team.n(0), "mover_push " + team.n(1), "push " + team.n(1),
                               "mover_push " + team.n(2), "push " + team.n(2), "undo_team 3 3",
                               "set_mover_position " + team.n(0) + " 4 1700", "relink " + team.n(0),
                               "set_mover_position " + team.n(1) + " 4 1700", "relink " + team.n(1),
                               "set_mover_position " + team.n(2) + " 4 1700", "relink " + team.n(2)}));
    // One pushed-entity list for the whole team move.
    EXPECT_EQ(steps.pushed_list_sizes, (std::vector<std::size_t>{0, 1, 2}));
}

TEST(MoveMoverTeam, AMemberWithoutAMoveStillQueuesItsNotifies) {
    CrushLevel p;
    ASSERT_TRUE(p.level);
    Team team(p);
    RecordingMoverSteps steps;
    // The second member has no move but two notifies, one for itself and one for the master, so
    // the test can tell the receiver named in the notify from the member that brought it.
    steps.member_pushes[team.members[1].number] =
        MemberPush{std::nullopt, {{"movedone", team.members[1]}, {"rotatedone", team.members[0]}}};
    steps.member_pushes[team.members[2].number] = MemberPush{MoverMove{team.members[2]}, {}};
    move_mover_team(*p.level, team.members[0].number, team.members[0].generation, std::nullopt, nullptr, steps);
    // The master's absent move is not pushed; every member still finishes.
    EXPECT_EQ(steps.calls,
              (std::vector<std::string>{"mover_push " + team.n(1), "mover_push " + team.n(2), "push " + team.n(2),
                                        "Reached_BinaryMover " + team.n(0), "Reached_BinaryMover " + team.n(1),
                                        "Reached_BinaryMover " + team.n(2), "mover_trigger_state " + team.n(0)}));
    // The notifies are only queued during the move, in the order the member gave them. No script
    // hears them here, since nothing in this test delivers the queue.
    const auto& queued = p.level->state->script.pending_notifies;
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0].event, "movedone");
    EXPECT_EQ(queued[0].receiver, team.members[1]);
    EXPECT_TRUE(queued[0].args.empty());
    EXPECT_EQ(queued[1].event, "rotatedone");
    EXPECT_EQ(queued[1].receiver, team.members[0]);
}

TEST(CollectEntityChain, EndsBeforeARepeatAtAFreeSlotAndForAStaleHandle) {
    CrushLevel p;
    ASSERT_TRUE(p.level);
    Team team(p);
    entity::EntityTable& t = p.level->state->table();
    // Looping back to the second member.
    t.get(team.members[2].number, team.members[2].generation)->team_chain = team.members[1].number;
    // The links now run master, second, third, second. The loop does not come back to the master,
    // so a walk that compared only with its starting entity would never end; each entity has to be
    // checked against the whole list gathered so far.
    EXPECT_EQ(collect_entity_chain(*p.level->state, team.members[0].number, team.members[0].generation),
              team.members);
    // A link to a free slot ends the chain there.
    t.get(team.members[2].number, team.members[2].generation)->team_chain = 900;
    EXPECT_EQ(collect_entity_chain(*p.level->state, team.members[0].number, team.members[0].generation),
              team.members);
    // A stale handle is the whole chain.
    const entity::EntityHandle stale{team.members[0].number, team.members[0].generation + 1};
    // The number is still in use but the generation is one too high. The handle comes back by
    // itself, and the links of the entity now in that slot are not followed.
    EXPECT_EQ(collect_entity_chain(*p.level->state, stale.number, stale.generation),
              std::vector<entity::EntityHandle>{stale});
}

}  // namespace
}  // namespace brov::game::script
