// The script-entity step on a loaded room level: children following their
// parents, entities left to the scripts, and loose entities falling, with
// the fall and the landing turn answered by a recording double.
#include "game/entity_step/entity_step.h"

#include <gtest/gtest.h>

#include <bit>

#include <string>
#include <vector>

#include "game/area/relink.h"
#include "game/entity_step/entity_step_testing.h"
#include "game/fields/write.h"
#include "game/host/game_host_testing.h"
#include "game/item.h"
#include "game/link_tag.h"
#include "game/script/damage_testing.h"
#include "game/wire/wire_protocol.h"
#include "math/x87.h"

namespace brov::game::entity_step {
namespace {

using entity::EntityHandle;
using script::testing::PrintingLevel;

// A level with a script context of its own and shorthand for touching its entities. `scratch` is
// built from the level's `vm`, so `p` has to be declared ahead of it. The level may hold a pointer
// to the `world` member, so a Room must stay where it was built and not be copied or moved.
struct Room {
    explicit Room(const RulesProfile& profile = RULES_COD1_1_5) : p(profile) {
        EXPECT_TRUE(p.level);
        state().weapon_list = wire::weapon_list_for(wire::cod1_wire_protocol(6));
        // The fall is a double: an empty world is enough for it to run.
        if (state().geometry.collision_world == nullptr) state().geometry.collision_world = &world;
    }
    level::LevelState& state() { return *p.level->state; }
    gsc::vm::ScriptCtx& ctx() { return scratch.ctx; }

    // Takes a table slot and writes its classname, nothing more: no mover record, shape or physics
    // follows from the name here. A test that wants "func_door" to be a mover has to add the
    // record itself.
    EntityHandle spawn(std::string_view classname) {
        Result<EntityHandle> h = state().table().spawn_entity(ctx());
        EXPECT_TRUE(h);
        set(*h, "classname", gsc::Value::string(ctx().intern_exact(classname)));
        return *h;
    }
    // The write hands back something that tests false when it went through, hence EXPECT_FALSE. It
    // goes by number and generation, so a handle whose slot was freed fails the expectation.
    void set(EntityHandle h, std::string_view field, const gsc::Value& v) {
        EXPECT_FALSE(fields::host_set_field_unchecked(state(), ctx(), h.number, h.generation,
                                                      ctx().atoms().intern_atom(field), v));
    }
    math::Vec3 vec(EntityHandle h, std::string_view field) {
        return entity_vector_field(state(), ctx(), h, field);
    }
    // Looks the slot up anew on each call and dereferences it unchecked, so the handle must be
    // live.
    entity::GameEntity& slot(EntityHandle h) { return *state().table().get(h.number, h.generation); }

    PrintingLevel p;
    script::ThrowawayCtx scratch{p.level->vm};
    world::CollisionWorld world;
};

// Compares component by component and names the failing index. The tolerance absorbs the rounding
// of sines and cosines; the last bits are checked by EachGamesCompositionToTheLastBit.
void expect_near(const math::Vec3& got, const math::Vec3& want, float tolerance = 1e-4f) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << i;
}

TEST(FollowLinkParent, AMissingTagHangsTheChildOnTheParent) {
    Room r;
    const EntityHandle parent = r.spawn("script_model");
    const EntityHandle child = r.spawn("script_origin");
    r.set(parent, "origin", gsc::Value::vector({10.0f, 20.0f, 30.0f}));
    r.set(parent, "angles", gsc::Value::vector({0.0f, 90.0f, 0.0f}));
    Orientation offset{math::angles_to_entity_axis(0.0f, 0.0f, 0.0f), {4.0f, 0.0f, 0.0f}};
    r.state().linking.links[child] = LinkRecord{std::string("tag_nowhere"), parent, offset};
    // Gives the child a mover record as well, so the test shows that following the parent comes
    // before running as a mover and that it drops the record.
    r.state().movers[child.packed()] = mover::MoverRecord{};

    // With `parent_ran` false the parent's place is read from its "origin" field, the (10, 20, 30)
    // set above.
    const ScriptEntityStep step = run_script_entity(r.state(), r.ctx(), child, false, r.state().level_clock.time);
    EXPECT_EQ(step.think, 1);
    // Four units along the parent's forward row, which points along +y.
    expect_near(r.vec(child, "origin"), {10.0f, 24.0f, 30.0f});
    // The link's own angles are zero, so the child ends up with the parent's yaw of 90 unchanged.
    expect_near(r.vec(child, "angles"), {0.0f, 90.0f, 0.0f});
    // The child's mover record is gone, its link stays.
    EXPECT_FALSE(r.state().movers.contains(child.packed()));
    EXPECT_TRUE(r.state().linking.links.contains(child));
}

TEST(FollowLinkParent, AParentMoverThatRanGivesItsPositionAtTheLevelTime) {
    Room r;
    const EntityHandle parent = r.spawn("script_model");
    const EntityHandle child = r.spawn("script_origin");
    r.set(parent, "origin", gsc::Value::vector({1.0f, 1.0f, 1.0f}));
    mover::MoverRecord& m = r.state().movers[parent.packed()];
    // Sets up a trajectory that disagrees with the parent's "origin" of (1, 1, 1), so the result
    // tells which source was used. At time 1500 the linear motion has run 500 ms: 100 + 10 * 0.5 =
    // 105 on x.
    m.pos.active = 1;
    m.pos.trajectory.trType = net::TrajectoryType::Linear;
    m.pos.trajectory.trTime = 1000;
    m.pos.trajectory.trBase = {100.0f, 0.0f, 0.0f};
    m.pos.trajectory.trDelta = {10.0f, 0.0f, 0.0f};
    r.state().level_clock.time = 1500;
    r.state().linking.links[child] =
        LinkRecord{std::nullopt, parent, {math::angles_to_entity_axis(0, 0, 0), {}}};
    // The same child is placed twice from one link, which works because following a parent leaves
    // the link in place.
    for (const bool parent_ran : {false, true}) {
        SCOPED_TRACE(parent_ran);
        EXPECT_TRUE(follow_link_parent(r.state(), r.ctx(), child, parent_ran));
        const math::Vec3 want = parent_ran ? math::Vec3{105.0f, 0.0f, 0.0f} : math::Vec3{1.0f, 1.0f, 1.0f};
        expect_near(r.vec(child, "origin"), want);
    }
    // The parent has no link of its own, so there is nothing to follow and the call reports false.
    EXPECT_FALSE(follow_link_parent(r.state(), r.ctx(), parent, true));
}

TEST(SkipScriptMovedEntity, ScriptClassesAndScriptMoversAreLeftToTheScripts) {
    struct Case {
        const char* classname;
        bool script_mover;
        bool in_mover_map;
        bool skipped;
    };
    // The flag is necessary but not enough. "script_model" without it is not skipped, and
    // "misc_model" with it is not either, being neither a script class nor a mover. "func_door" is
    // skipped on the strength of its mover record, not its name.
    const Case cases[] = {
        {"script_model", true, false, true},     {"script_origin", true, false, true},
        {"script_brushmodel", true, false, true}, {"script_model", false, false, false},
        {"misc_model", true, false, false},       {"func_door", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.classname);
        // A fresh level per case, so that a mover record or flag from one row cannot reach the
        // next.
        Room r;
        const EntityHandle h = r.spawn(c.classname);
        r.slot(h).physics.script_mover = c.script_mover;
        if (c.in_mover_map) r.state().movers[h.packed()] = mover::MoverRecord{};
        EXPECT_EQ(skip_script_moved_entity(r.state(), r.ctx(), h), c.skipped);
        // Checks the same decision through the whole step: an entity left to the scripts must also
        // come back with its think turned off.
        if (c.skipped) {
            EXPECT_EQ(run_script_entity(r.state(), r.ctx(), h, false, 0).think, 0);
        }
    }
}

TEST(SkipScriptMovedEntity, AScriptMovedRotatingMoverIsUnlinked) {
    Room r;
    const EntityHandle h = r.spawn("func_rotating");
    // A box with an extent and nonzero contents gives the relink below something to enter in the
    // area tree.
    r.slot(h).shape = entity::EntityShape::Box;
    r.slot(h).maxs = {8.0f, 8.0f, 8.0f};
    r.slot(h).contents = 1;
    area::relink_entity(r.state(), r.ctx(), h.number, h.generation);
    // Makes sure the entity was in the tree to begin with; otherwise the final check would pass
    // without anything having been unlinked.
    ASSERT_TRUE(r.state().geometry.area_tree.links.at(h.number).linked());
    r.slot(h).physics.script_mover = true;
    r.state().movers[h.packed()] = mover::MoverRecord{};
    EXPECT_TRUE(skip_script_moved_entity(r.state(), r.ctx(), h));
    EXPECT_FALSE(r.state().geometry.area_tree.links.at(h.number).linked());
}

// Records each fall and answers it with the next outcome.
class RecordingServices final : public testing::EntityStepServicesTesting {
public:
    // Holds copies of the box and mask, since the arguments of `fall` are references that may not
    // outlive the call.
    struct Fall {
        math::Vec3 mins{};
        math::Vec3 maxs{};
        std::uint32_t mask = 0;
    };
    std::vector<Fall> falls;
    // Returned for each fall until the test changes it. Left at its default, it neither rests nor
    // removes the item, which then stays Moving.
    movement::FallingStep outcome;
    std::vector<std::string> calls;

    // Lowers the origin by one unit so that a test can see the caller store the moved position: an
    // item at z 100 must read 99 afterwards.
    movement::FallingStep fall(host::GameHost&, net::Trajectory&, math::Vec3& origin, const math::Vec3& mins,
                               const math::Vec3& maxs, std::uint32_t mask, std::int32_t) override {
        falls.push_back({mins, maxs, mask});
        origin[2] -= 1.0f;
        return outcome;
    }
    // Adds 45 degrees of yaw, a mark that shows up in the entity's "angles" if the caller writes
    // the returned turn back.
    math::Vec3 rotate_by_yaw_pitch(host::GameHost&, const math::Vec3& angles, const math::Vec3&, bool weapon) override {
        calls.push_back(weapon ? "turn weapon" : "turn item");
        return {angles[0], angles[1] + 45.0f, angles[2]};
    }
    void respawn_item(host::GameHost&, gsc::vm::ScriptCtx&, EntityHandle) override { calls.push_back("respawn"); }
    void spawn_entity_from_keys(host::GameHost&, gsc::vm::ScriptCtx&, EntityHandle) override {
        calls.push_back("spawn");
    }
    // Notes the call without freeing anything, so the slot remains live after an item is
    // "removed".
    void free_entity(host::GameHost&, EntityHandle) override { calls.push_back("free"); }
};

// A resting item of index `index` at (0, 0, 100).
EntityHandle resting_item(Room& r, std::uint32_t index, std::uint32_t clip_mask) {
    // Builds an item that is at rest but has no ground entity, the combination that makes the next
    // physics step start a fall. A test that wants it to stay put sets a ground entity afterwards.
    const EntityHandle h = r.spawn("item");
    r.set(h, "origin", gsc::Value::vector({0.0f, 0.0f, 100.0f}));
    entity::GameEntity& e = r.slot(h);
    e.kind_state = entity::KindState{};
    // The item index sits above the low eight bits of the word: index 1 is stored as 0x100 and
    // index 67 as 0x4300.
    e.kind_state->index_word = index << 8;
    e.kind_state->clip_mask = clip_mask;
    e.physics.state = entity::FallState::AtRest;
    e.ground_entity = world::ENTITY_NUM_NONE;
    return h;
}

TEST(RunItemPhysics, WeaponsAndOtherItemsFallWithTheirBoxesAndMasks) {
    const std::uint32_t health = 64 + 3;
    struct Case {
        const char* name;
        std::uint32_t index;
        std::uint32_t clip_mask;
        math::Vec3 mins;
        math::Vec3 maxs;
        std::uint32_t mask;
        std::uint32_t reported_mask;
    };
    // Both boxes measure 2 units a side, but a weapon's is centred on its origin while the others
    // stand on it, from z 0 to 2. The two mask columns differ for a zero clip mask: the fall
    // traces with 0x491, while the box reports 17.
    const Case cases[] = {
        {"weapon, own mask", 1, 0x11, {-1, -1, -1}, {1, 1, 1}, 0x11, 0x11},
        {"weapon, zero mask", 1, 0, {-1, -1, -1}, {1, 1, 1}, 0x491, 17},
        {"health pack", health, 0, {-1, -1, 0}, {1, 1, 2}, 0x491, 17},
        {"no item", 0, 0, {-1, -1, 0}, {1, 1, 2}, 0x491, 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Room r;
        const EntityHandle h = resting_item(r, c.index, c.clip_mask);
        const std::optional<ItemPhysicsBox> box = item_physics_box(r.state(), r.ctx(), h);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->clip_mask, c.reported_mask);
        expect_near(box->mins, c.mins);
        expect_near(box->maxs, c.maxs);

        RecordingServices services;
        r.state().level_clock.time = 700;
        EXPECT_TRUE(run_item_physics(r.state(), r.ctx(), h, 700, services));
        ASSERT_EQ(services.falls.size(), 1u);
        expect_near(services.falls[0].mins, c.mins);
        expect_near(services.falls[0].maxs, c.maxs);
        EXPECT_EQ(services.falls[0].mask, c.mask);
        // Starting the fall must switch the item to Moving and begin a gravity trajectory at the
        // current time. Its base is the position before the fall, z 100, whereas the "origin"
        // field already holds the lowered 99.
        const entity::EntityPhysics& ph = r.slot(h).physics;
        EXPECT_EQ(ph.state, entity::FallState::Moving);
        EXPECT_EQ(ph.trajectory.trType, net::TrajectoryType::Gravity);
        EXPECT_EQ(ph.trajectory.trTime, 700);
        EXPECT_EQ(ph.trajectory.trBase, (std::array<float, 3>{0.0f, 0.0f, 100.0f}));
        expect_near(r.vec(h, "origin"), {0.0f, 0.0f, 99.0f});
    }
}

TEST(RunItemPhysics, LandingRestsAndTurnsAnyOtherOutcomeFrees) {
    using State = movement::FallingStep::State;
    for (const State s : {State::Resting, State::Remove}) {
        SCOPED_TRACE(static_cast<int>(s));
        Room r;
        const EntityHandle h = resting_item(r, 1, 0);
        // Nonzero values, so that the landing's clearing of them can be seen.
        r.slot(h).physics.numbers = {1, 2, 3, 4};
        RecordingServices services;
        services.outcome.state = s;
        services.outcome.entity_num = world::ENTITY_NUM_WORLD;
        EXPECT_TRUE(run_item_physics(r.state(), r.ctx(), h, 50, services));
        // Index 1 is a weapon, so landing asks for the weapon turn and takes the returned angles,
        // yaw 0 + 45. The ground entity comes from the outcome's `entity_num`. A Remove outcome
        // must lead to the free alone, without a turn.
        if (s == State::Resting) {
            EXPECT_EQ(services.calls, std::vector<std::string>{"turn weapon"});
            EXPECT_EQ(r.slot(h).physics.state, entity::FallState::AtRest);
            EXPECT_EQ(r.slot(h).physics.numbers, (std::array<std::int32_t, 4>{}));
            EXPECT_EQ(r.slot(h).ground_entity, world::ENTITY_NUM_WORLD);
            expect_near(r.vec(h, "angles"), {0.0f, 45.0f, 0.0f});
        } else {
            EXPECT_EQ(services.calls, std::vector<std::string>{"free"});
        }
    }
}

TEST(RunItemPhysics, PendingActionsRunOnceDue) {
    for (const std::uint32_t kind : {2u, 3u}) {
        SCOPED_TRACE(kind);
        Room r;
        const EntityHandle h = resting_item(r, 1, 0);
        // Standing on the world keeps the item from falling, which leaves the pending action as
        // the one thing this step can do.
        r.slot(h).ground_entity = world::ENTITY_NUM_WORLD;
        r.slot(h).think = entity::Think{kind, 0};
        r.slot(h).next_think = 1000;
        RecordingServices services;
        // At 950 the action is not yet due, still the step returns true: the result says that the
        // entity took part in physics, not that an action ran. At 1000 it is due, so the
        // comparison includes the exact time.
        EXPECT_TRUE(run_item_physics(r.state(), r.ctx(), h, 950, services));
        EXPECT_TRUE(services.calls.empty());
        EXPECT_TRUE(run_item_physics(r.state(), r.ctx(), h, 1000, services));
        EXPECT_EQ(services.calls, std::vector<std::string>{kind == 2 ? "respawn" : "spawn"});
        EXPECT_EQ(r.slot(h).think.kind, entity::THINK_NONE);
        // The think was cleared when the action ran, so a later frame finds nothing pending and
        // the count stays at one.
        EXPECT_TRUE(run_item_physics(r.state(), r.ctx(), h, 2000, services));
        EXPECT_EQ(services.calls.size(), 1u);
        // A resting item on the ground never falls.
        EXPECT_TRUE(services.falls.empty());
    }
}

TEST(RunItemPhysics, LinkedFreeAndPhysicsLessEntitiesTakeNoPart) {
    Room r;
    const EntityHandle linked = resting_item(r, 1, 0);
    // The linked item is otherwise set up to fall like those above, so the link alone keeps it
    // out.
    r.state().linking.links[linked] = LinkRecord{std::nullopt, resting_item(r, 1, 0), {}};
    const EntityHandle none = r.spawn("info_null");
    RecordingServices services;
    EXPECT_FALSE(run_item_physics(r.state(), r.ctx(), linked, 0, services));
    EXPECT_FALSE(run_item_physics(r.state(), r.ctx(), none, 0, services));
    // The next generation of the same slot number names no live entity, so it is treated as free.
    EXPECT_FALSE(run_item_physics(r.state(), r.ctx(), EntityHandle{linked.number, linked.generation + 1}, 0, services));
    EXPECT_FALSE(item_physics_box(r.state(), r.ctx(), none));
    // Sets the flag on an item that otherwise has physics, which shows that `no_physics` by itself
    // takes the box away.
    r.slot(linked).physics.no_physics = true;
    EXPECT_FALSE(item_physics_box(r.state(), r.ctx(), linked));
    EXPECT_TRUE(services.falls.empty());
}


// One placement composed by each game's arithmetic. The expected bit
// patterns come from an exact evaluation of the same operation sequences
// (sines, cosines and arc tangents correctly rounded, every product and sum
// rounded where the game rounds), not from this code.
TEST(FollowLinkParent, EachGamesCompositionToTheLastBit) {
    // Hexadecimal floats state each input exactly, so no decimal conversion can disturb the last
    // bit.
    const float parent_pitch = -0x1.c2fcf6p+4f;
    const float parent_yaw = -0x1.f6c6f6p+6f;
    const float link_pitch = 0x1.82646ap+4f;
    const float link_yaw = -0x1.33d88cp+7f;
    const math::Vec3 offset{0x1.25f204p+2f, -0x1.1311b0p+4f, -0x1.c49beep+5f};
    const math::Vec3 parent_origin{0x1.dbe30ep+4f, -0x1.ce811cp+10f, -0x1.096ad2p+8f};
    struct Case {
        const char* name;
        const RulesProfile* rules;
        std::array<std::uint32_t, 3> origin;
        std::array<std::uint32_t, 2> pitch_yaw;
    };
    // The rows part only in the last digits. Origin x, about -2.173, ends in c8 in single
    // precision and c6 in double, two float steps apart; CoD 1.1 reads its pitch one step higher
    // than the rest. The other components agree in all four rows.
    const Case cases[] = {
        {"CoD2 in single", &RULES_COD2, {0xc00b18c8, 0xc4e91f49, 0xc39c8eb0}, {0x42419412, 0x42b6efdb}},
        {"CoD 1.1 in double", &RULES_COD1_1_1, {0xc00b18c6, 0xc4e91f49, 0xc39c8eb0}, {0x42419413, 0x42b6efdb}},
        {"CoD 1.5 angles", &RULES_COD1_1_5, {0xc00b18c6, 0xc4e91f49, 0xc39c8eb0}, {0x42419412, 0x42b6efdb}},
        {"UO angles", &RULES_UO, {0xc00b18c6, 0xc4e91f49, 0xc39c8eb0}, {0x42419412, 0x42b6efdb}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host::testing::HostFixture f(*c.rules);
        const EntityHandle parent = f.spawn();
        const EntityHandle child = f.spawn();
        f.host->set_field_unchecked(f.ctx, parent.number, parent.generation, f.atom("origin"),
                                    gsc::Value::vector(parent_origin));
        f.host->set_field_unchecked(f.ctx, parent.number, parent.generation, f.atom("angles"),
                                    gsc::Value::vector({parent_pitch, parent_yaw, 0.0f}));
        f.host->linking.links[child] = LinkRecord{
            std::nullopt, parent, {math::angles_to_entity_axis(link_pitch, link_yaw, 0.0f), offset}};
        ASSERT_TRUE(follow_link_parent(*f.host, f.ctx, child, false));
        const math::Vec3 origin = entity_vector_field(*f.host, f.ctx, child, "origin");
        const math::Vec3 angles = entity_vector_field(*f.host, f.ctx, child, "angles");
        // Compares bit patterns, as a float comparison would let 0.0 and -0.0 pass for equal. Roll
        // is left out of the angle check below.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(std::bit_cast<std::uint32_t>(origin[i]), c.origin[i]) << i;
        for (int i = 0; i < 2; ++i) EXPECT_EQ(std::bit_cast<std::uint32_t>(angles[i]), c.pitch_yaw[i]) << i;
    }
}

}  // namespace
}  // namespace brov::game::entity_step
