/*
 * Drives the mover methods by name on a small test level, moves the clock on by hand and checks
 * three results: the mover record, the entity's fields and the events raised. A test spawns an
 * entity with a mover classname, calls a method to start a motion, then steps it with `run_mover`,
 * or with `mover_push` where the push itself matters. The clock belongs to the level, and a motion
 * reads it both when it starts and when it is stepped, so a test sets it before the call it should
 * affect. The first group covers argument checks and the start of motions, the second how the step
 * ends them.
 */
#include "game/mover/mover_methods.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/builtins/builtins_testing.h"
#include "game/fields/write.h"
#include "game/host/world_record_hooks.h"
#include "game/mover/mover_step.h"

namespace brov::game::mover {
namespace {

using gsc::Value;

Value vec(float x, float y, float z) { return Value::vector({x, y, z}); }

struct MoverFixture : builtins::testing::BuiltinFixture {
    explicit MoverFixture(const RulesProfile& rules = RULES_COD1_1_1) : BuiltinFixture(rules) {}
    entity::EntityHandle spawn_as(std::string_view classname, math::Vec3 origin = {}) {
        const entity::EntityHandle h = *level->table().spawn_entity(ctx);
        set(h, "classname", str(classname));
        set(h, "origin", Value::vector(origin));
        return h;
    }
    // A write that fails returns a value that tests true, hence the ASSERT_FALSE. The helper
    // returns void because gtest's fatal assertions need that; a failure leaves only this helper,
    // and the calling test runs on.
    void set(entity::EntityHandle h, std::string_view field, const Value& v) {
        ASSERT_FALSE(fields::host_set_field_unchecked(*level, ctx, h.number, h.generation, atom(field), v));
    }
    // A missing field and one of another kind both read as the zero vector, so expect a nonzero
    // value when the test must show that the field was written.
    math::Vec3 vector(entity::EntityHandle h, std::string_view name) {
        const std::optional<Value> v = level->read_field(ctx, h.number, h.generation, atom(name));
        return v && v->kind() == gsc::ValueKind::Vector ? v->as_vector() : math::Vec3{};
    }
    // Goes through `call_builtin` with the method's script name, so a test also covers the lookup
    // of that name and not just the function behind it.
    gsc::VmResult<Value> method(entity::EntityHandle h, std::string_view name, std::vector<Value> args) {
        return level->call_builtin(ctx, atom(name), gsc::Receiver::entity(h.ent_id()), args);
    }
    // Takes a receiver instead of a handle so that a call with no entity at all can be tried.
    // Success comes back as the word "succeeded", which lets one string comparison cover both
    // outcomes.
    std::string failure(gsc::Receiver self, std::string_view name, std::vector<Value> args) {
        const gsc::VmResult<Value> r = level->call_builtin(ctx, atom(name), self, args);
        return r ? std::string("succeeded") : std::string(r.error().text());
    }
    // Frames of 50 ms with the mover step, collecting the notifies.
    std::vector<std::string> run_frames(entity::EntityHandle h, int frames) {
        std::vector<std::string> events;
        for (int i = 0; i < frames; ++i) {
            // The clock moves before the step, so the first frame runs at 50 ms and a one-second
            // motion started at 0 ends in frame 20. Each event is stored with its clock value, as
            // in "1000 movedone", so a comparison checks the time as well as the name.
            level->level_clock.time += 50;
            const MoverRun run = run_mover(*level, ctx, h);
            for (const auto& [event, who] : run.plan.notifies) {
                events.push_back(std::to_string(level->level_clock.time) + " " + event);
            }
        }
        return events;
    }
};

TEST(MoverMethods, FailuresLeaveTheRecordAsItWas) {
    MoverFixture f;
    const entity::EntityHandle model = f.spawn_as("script_model");
    const entity::EntityHandle renamed = f.spawn_as("script_model");
    // The classname changes after the spawn, so the receiver check has to go by the field's value
    // at the time of the call.
    f.set(renamed, "classname", f.str("script_vehicle"));
    const gsc::Receiver self = gsc::Receiver::entity(model.ent_id());
    struct Case {
        gsc::Receiver receiver;
        const char* method;
        std::vector<Value> args;
        std::string text;
    };
    // All cases share one level whose mover map starts empty. The usage text covers a missing time
    // and an argument of the wrong kind alike, as the vector given to `movex` shows. In the last
    // case 1.5 + 1 = 2.5 seconds exceeds the total of 2.
    const std::vector<Case> cases = {
        {gsc::Receiver::none(), "moveto", {vec(1, 2, 3), Value::integer(1)}, "needs an entity receiver"},
        {gsc::Receiver::entity(renamed.ent_id()), "moveto", {vec(1, 2, 3), Value::integer(1)},
         "not a script_brushmodel, script_model, or script_origin"},
        {self, "moveto", {vec(1, 2, 3)}, "moveTo takes a point and a time"},
        {self, "movex", {Value::integer(1)}, "moveX takes a distance and a time"},
        {self, "movey", {Value::integer(1)}, "moveY takes a distance and a time"},
        {self, "movez", {Value::integer(1)}, "moveZ takes a distance and a time"},
        {self, "movegravity", {vec(1, 2, 3)}, "moveGravity takes a velocity and a time"},
        {self, "rotateto", {vec(1, 2, 3)}, "rotateTo takes angles and a time"},
        {self, "rotatepitch", {Value::integer(1)}, "rotatePitch takes an angle and a time"},
        {self, "rotateyaw", {Value::integer(1)}, "rotateYaw takes an angle and a time"},
        {self, "rotateroll", {Value::integer(1)}, "rotateRoll takes an angle and a time"},
        {self, "rotatevelocity", {vec(1, 2, 3)}, "rotateVelocity takes a velocity and a time"},
        {self, "movex", {vec(1, 2, 3), Value::integer(1)}, "moveX takes a distance and a time"},
        {self, "moveto", {vec(1, 2, 3), Value::integer(0)}, "total time must be positive"},
        {self, "moveto", {vec(1, 2, 3), Value::integer(1), Value::integer(-1)}, "accel time must be nonnegative"},
        {self, "moveto", {vec(1, 2, 3), Value::integer(1), Value::integer(0), Value::integer(-1)},
         "decel time must be nonnegative"},
        {self, "moveto", {vec(1, 2, 3), Value::integer(2), Value::number(1.5f), Value::integer(1)},
         "accel time plus decel time is greater than total time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + ": " + c.text);
        EXPECT_EQ(f.failure(c.receiver, c.method, c.args), c.text);
        // A record is created on first use, so its absence shows that the call failed before it
        // reached the map. A case that wrongly succeeded would leave a record and fail the later
        // cases too.
        EXPECT_FALSE(f.level->movers.contains(model.packed()));
        EXPECT_FALSE(f.level->movers.contains(renamed.packed()));
    }
    // `movegravity` accepts a time of 0, which `moveto` rejects in the table above.
    EXPECT_EQ(f.failure(self, "movegravity", {vec(0, 0, 10), Value::integer(0)}), "succeeded");
    // Accel and decel may use up the whole time: 2 - 1 - 1 leaves a glide of 0, and the step then
    // goes from acceleration straight to deceleration.
    EXPECT_EQ(f.failure(self, "moveto", {vec(4, 0, 0), Value::integer(2), Value::integer(1), Value::integer(1)}),
              "succeeded");
    EXPECT_EQ(f.level->movers.at(model.packed()).move().glide_time, 0.0f);
}

TEST(MoverMethods, AMoveArrivesAndNotifiesOnce) {
    MoverFixture f;
    const entity::EntityHandle h = f.spawn_as("script_brushmodel", {10, 0, 0});
    ASSERT_TRUE(f.method(h, "moveto", {vec(10, 20, 30), Value::integer(1), f.str("fast")}));
    const MoverRecord& r = f.level->movers.at(h.packed());
    // The string in the accel position is no error and counts as no acceleration: the motion is in
    // its glide from the start, and that glide takes the full 1000 ms.
    EXPECT_EQ(r.move().trajectory.trType, net::TrajectoryType::LinearStop);
    EXPECT_EQ(r.move().trajectory.trDuration, 1000);
    // 24 frames reach 1200 ms, four past the arrival, so a repeated event would show up in the
    // list.
    const std::vector<std::string> events = f.run_frames(h, 24);
    EXPECT_EQ(events, (std::vector<std::string>{"1000 movedone"}));
    EXPECT_EQ(f.vector(h, "origin"), (math::Vec3{10, 20, 30}));
}

TEST(MoverMethods, AMoveDuringAMoveStartsWhereTheTrajectoryIs) {
    MoverFixture f;
    const entity::EntityHandle h = f.spawn_as("script_origin");
    ASSERT_TRUE(f.method(h, "movex", {Value::integer(100), Value::integer(1)}));
    // Only the clock is set and no step runs, so the first move is halfway along its trajectory
    // while nothing has written the origin.
    f.level->level_clock.time = 500;
    // The field still reads 0: the direction comes from it, the start from
    // the trajectory.
    ASSERT_TRUE(f.method(h, "movey", {Value::integer(10), Value::integer(1)}));
    const net::Trajectory& tr = f.level->movers.at(h.packed()).move().trajectory;
    EXPECT_FLOAT_EQ(tr.trBase[0], 50.0f);
    EXPECT_EQ(tr.trBase[1], 0.0f);
    // The target is the field's origin plus the distance, (0, 10, 0). Had the direction been taken
    // from the trajectory's x of 50, the x delta would be -50 and not 0.
    EXPECT_FLOAT_EQ(tr.trDelta[1], 10.0f);
    EXPECT_EQ(tr.trDelta[0], 0.0f);
}

// Start and target are equal, so the move has no direction to normalise. It must still run its
// half second of acceleration and half second of glide, raise its event and leave the origin
// unchanged.
TEST(MoverMethods, AStandingMoveWithAccelerationStillEnds) {
    MoverFixture f;
    const entity::EntityHandle h = f.spawn_as("script_model", {5, 5, 5});
    ASSERT_TRUE(f.method(h, "moveto", {vec(5, 5, 5), Value::integer(1), Value::number(0.5f)}));
    const std::vector<std::string> events = f.run_frames(h, 30);
    EXPECT_EQ(events, (std::vector<std::string>{"1000 movedone"}));
    EXPECT_EQ(f.vector(h, "origin"), (math::Vec3{5, 5, 5}));
}

TEST(MoverMethods, RotationsTakeTheShortWayOnlyForRotateTo) {
    struct Case {
        float from;
        const char* method;
        Value arg;
        float target;
    };
    // From 170 to -170 the short way is 20 degrees forward, so the target is 190 and not -170. A
    // target of 540 loses one full turn and becomes 180. `rotateyaw` adds its angle as given, so
    // 720 stays two whole turns.
    const std::vector<Case> cases = {
        {170, "rotateto", vec(0, -170, 0), 190},
        {0, "rotateto", vec(0, 540, 0), 180},
        {0, "rotateyaw", Value::integer(720), 720},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        // A new level for each case keeps one case's running rotation from becoming the start of
        // the next.
        MoverFixture f;
        const entity::EntityHandle h = f.spawn_as("script_model");
        f.set(h, "angles", vec(0, c.from, 0));
        ASSERT_TRUE(f.method(h, c.method, {c.arg, Value::integer(1)}));
        // `c` is the value `step_mover_motion` settles on when the motion ends, so the target can
        // be read without running any frames.
        EXPECT_EQ(f.level->movers.at(h.packed()).rotate().c[1], c.target);
    }
}

TEST(MoverMethods, AHeldEntityIgnoresTheCall) {
    MoverFixture f;
    const entity::EntityHandle h = f.spawn_as("script_model");
    // With this flag set the call succeeds and returns undefined, yet starts nothing: no record is
    // created.
    f.level->table().get(h.number, h.generation)->team_slave = true;
    const gsc::VmResult<Value> r = f.method(h, "moveto", {vec(1, 1, 1), Value::integer(1)});
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->is_undefined());
    EXPECT_FALSE(f.level->movers.contains(h.packed()));
}

TEST(MoverStep, AFreedMoverLosesItsRecord) {
    MoverFixture f;
    const entity::EntityHandle h = f.spawn_as("script_model");
    ASSERT_TRUE(f.method(h, "movez", {Value::integer(8), Value::integer(1)}));
    // A free that left the record behind: the step drops it.
    const MoverRecord kept = f.level->movers.at(h.packed());
    // `kept` is a copy and not a reference, so it stays usable whatever the free does to the map
    // entry.
    host::WorldRecordHooks hooks(*f.level);
    entity::free_entity(f.level->table(), hooks, h.number, h.generation);
    f.level->movers[h.packed()] = kept;
    (void)mover_push(*f.level, f.ctx, h);
    EXPECT_FALSE(f.level->movers.contains(h.packed()));
}

TEST(MoverStep, ARotationEndingAt270WritesMinus90) {
    MoverFixture f;
    const entity::EntityHandle h = f.spawn_as("script_model");
    // 270 lies past the half turn and is written as 270 - 360 = -90, while 90 is kept as it is.
    ASSERT_TRUE(f.method(h, "rotateyaw", {Value::integer(270), Value::integer(1)}));
    const std::vector<std::string> events = f.run_frames(h, 20);
    EXPECT_EQ(events, (std::vector<std::string>{"1000 rotatedone"}));
    EXPECT_EQ(f.vector(h, "angles"), (math::Vec3{0, -90, 0}));
    EXPECT_EQ(quantise_mover_angle(270.0f), -90.0f);
    EXPECT_EQ(quantise_mover_angle(90.0f), 90.0f);
}

TEST(MoverStep, ACod4RotationSnapsWithinAThousandthOfAWholeDegree) {
    struct Case {
        float yaw;
        float ends_at;
    };
    // Left unsnapped, the final yaw is only the mover's own quantising.
    for (const Case c : {Case{89.9996f, 90.0f}, Case{89.99f, quantise_mover_angle(89.99f)}}) {
        SCOPED_TRACE(c.yaw);
        MoverFixture f(RULES_COD4);
        const entity::EntityHandle h = f.spawn_as("script_model");
        ASSERT_TRUE(f.method(h, "rotateyaw", {Value::number(c.yaw), Value::integer(1)}));
        EXPECT_EQ(f.run_frames(h, 20), (std::vector<std::string>{"1000 rotatedone"}));
        EXPECT_EQ(f.vector(h, "angles")[1], c.ends_at);
    }
}

TEST(MoverStep, ABlockedMoverArrivesLateAndNotifiesOnce) {
    MoverFixture f;
    const entity::EntityHandle h = f.spawn_as("script_model");
    ASSERT_TRUE(f.method(h, "movex", {Value::integer(100), Value::integer(1)}));
    int sent = 0;
    int blocked = 0;
    std::int32_t arrival = 0;
    // Frame 20 is the first at 1000 ms. The ten frames from 1000 to 1450 are undone, so the move
    // arrives at 1500. The limit of 40 frames ends the loop if it never does.
    for (int frame = 1; frame <= 40 && arrival == 0; ++frame) {
        f.level->level_clock.time += 50;
        const MoverPushPlan plan = mover_push(*f.level, f.ctx, h);
        for (const auto& n : plan.notifies) {
            f.level->script.pending_notifies.push_back(host::PendingNotify{n.first, n.second, {}});
        }
        // A blocker stands in the way for ten frames once the move is due to
        // end; the team driver undoes each of those steps.
        if (f.level->level_clock.time >= 1000 && blocked < 10) {
            ++blocked;
            restore_pushed_mover(*f.level, f.ctx, plan);
            // Skips the drain below, so an event queued in an undone frame must be gone from the
            // queue by the time of arrival; otherwise `sent` would exceed 1.
            continue;
        }
        // The exchange empties the queue before the loop reads the old contents, so no event is
        // counted in two frames.
        for (const host::PendingNotify& n : std::exchange(f.level->script.pending_notifies, {})) {
            if (n.event == "movedone") {
                ++sent;
                arrival = f.level->level_clock.time;
            }
        }
    }
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(arrival, 1500);
    EXPECT_EQ(f.vector(h, "origin"), (math::Vec3{100, 0, 0}));
}

TEST(MoverStep, NoCollisionRecordMeansNoPushAndArrivalAtOnce) {
    MoverFixture f;
    const entity::EntityHandle h = f.spawn_as("script_model");
    ASSERT_TRUE(f.method(h, "movez", {Value::integer(10), Value::number(0.1f)}));
    // 0.1 seconds becomes 100 ms, and a phase is over as soon as its start plus duration is no
    // longer greater than the clock, so this one step finishes the move.
    f.level->level_clock.time = 100;
    const MoverRun run = run_mover(*f.level, f.ctx, h);
    EXPECT_EQ(run.kind, MoverRunKind::Finished);
    EXPECT_FALSE(run.plan.touched);
    EXPECT_FALSE(run.plan.query_done);
    ASSERT_EQ(run.plan.notifies.size(), 1u);
    EXPECT_EQ(run.plan.notifies[0].first, "movedone");
}

}  // namespace
}  // namespace brov::game::mover
