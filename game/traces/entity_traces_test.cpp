/*
 * Checks how models, lines, boxes and bullets are traced against entities, with small fakes
 * standing behind the calls so that each test can tell which step answered. The cache tests follow
 * a model name over a level change, where a hit moves its file list from replay_files to
 * level_files and marks its archives again. The line tests put one door brush across a fixed line
 * and vary who carries it or how near a rival model hit lies. The CoD4 tests count calls in
 * mutable fields of the fakes, so a count carries over from one trace to the next unless the test
 * resets it.
 */
#include "game/traces/entity_traces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "base/internal_error.h"
#include "fs/file_set.h"
#include "fs/mount_testing.h"
#include "game/link_ops.h"
#include "game/link_testing.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/bsp59.h"
#include "tools/fixtures/xmodel_writer.h"
#include "tools/fixtures/zip_writer.h"
#include "world/collision/build.h"
#include "world/collision/entities.h"
#include "world/collision/query.h"

namespace brov::game::host {
namespace {

using entity::EntityHandle;
using game::testing::LinkFixture;

// A refusal is cached like a result: the first call leaves a key for "mg42" in the map, and the
// second call has to give the same answer with that key present.
TEST(EntityModelCollision, ANameWithoutTheXmodelPrefixHasNoneAndThatIsKept) {
    LinkFixture fx(RULES_COD1_1_1);
    EXPECT_FALSE(entity_model_collision(*fx.host, "mg42"));
    EXPECT_TRUE(fx.host->assets.model_collisions.models.contains("mg42"));
    EXPECT_FALSE(entity_model_collision(*fx.host, "mg42"));
}

// The entry is seeded by hand with an empty result, so the list has to move from replay_files to
// level_files even though the cached answer is that the model has no collision.
TEST(EntityModelCollision, ACachedNameTakesUpTheFileListAnEarlierLevelLeft) {
    LinkFixture fx(RULES_COD2);
    fx.host->assets.model_collisions.models.emplace("xmodel/crate", std::nullopt);
    fx.host->assets.model_collisions.replay_files.emplace("xmodel/crate", std::vector<std::string>{"xmodel/crate"});
    EXPECT_FALSE(entity_model_collision(*fx.host, "xmodel/crate"));
    EXPECT_FALSE(fx.host->assets.model_collisions.replay_files.contains("xmodel/crate"));
    EXPECT_EQ(fx.host->assets.model_collisions.level_files.at("xmodel/crate"), std::vector<std::string>{"xmodel/crate"});
}

// Whether the archive named `file` (its file name in the mount) counts as
// referenced.
bool archive_referenced(const fs::FileSet& files, std::string_view file) {
    // archive_paths and referenced run in parallel, so the index found in one is used in the
    // other; at() throws if the flags are fewer than the paths.
    for (std::size_t i = 0; i < files.archive_paths.size(); ++i) {
        if (files.archive_paths[i].filename() == file) return files.referenced.at(i).load() != 0;
    }
    // Without this failure a misspelt archive name would return false and quietly satisfy the
    // EXPECT_FALSE checks below.
    ADD_FAILURE() << file << " is not mounted";
    return false;
}

TEST(EntityModelCollision, ACachedNamesReplayedFilesMarkTheirArchivesReferencedAgain) {
    // Declaration order matters here: locals are destroyed in reverse, so the fixture goes first,
    // then the mount it points into, and the directory with the archives last.
    brov::testing::TempDir game;
    // The model's own file in one archive, its parts and surfaces in a
    // second; a third archive the model never reads.
    const tools::XModelFixture crate = tools::simple_xmodel("crate", {{{{0, 0, 0}, {8, 0, 0}, {0, 8, 0}}}});
    std::vector<tools::ZipEntry> head;
    std::vector<tools::ZipEntry> rest;
    // The loop keeps the returned vector alive while it runs, so moving the entries out of it is
    // fine. An entry goes to exactly one of the two archives.
    for (tools::ZipEntry& e : tools::xmodel_entries(crate)) {
        (e.name.starts_with("xmodel/") ? head : rest).push_back(std::move(e));
    }
    ASSERT_TRUE(tools::write_zip(game / "main/pak0.pk3", head));
    ASSERT_TRUE(tools::write_zip(game / "main/pak1.pk3", rest));
    ASSERT_TRUE(tools::write_zip(game / "main/pak2.pk3", {{"sound/other.wav", "x"}}));
    auto mounted = fs::testing::mount_pk3_fixture(game / "main", std::nullopt, false);
    ASSERT_TRUE(mounted) << mounted.error().message();
    fs::FileSet& files = **mounted;

    LinkFixture fx(RULES_COD1_1_1);
    // The host gets a plain pointer to the set that `mounted` holds, so `mounted` has to outlive
    // the lookups through fx.
    fx.host->assets.file_set = &files;
    const std::optional<EntityModelCollision> first = entity_model_collision(*fx.host, "xmodel/crate");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->triangle_count, 1u);
    // The two flags show that the one lookup read from both archives, and the clear flag on pak2
    // shows that mounting alone does not set it.
    EXPECT_TRUE(archive_referenced(files, "pak0.pk3"));
    EXPECT_TRUE(archive_referenced(files, "pak1.pk3"));
    EXPECT_FALSE(archive_referenced(files, "pak2.pk3"));

    // The next level: nothing referenced yet, this level's lists to replay.
    EntityModelCollisionCache& cache = fx.host->assets.model_collisions;
    fs::reset_for_level(files);
    // The models map is left alone, so the next lookup is a cache hit and the archives can only be
    // marked through the replayed list.
    cache.replay_files = std::move(cache.level_files);
    // A moved-from map has no specified contents, so it is cleared before the new level collects
    // its lists.
    cache.level_files.clear();
    // These must hold before the second lookup, otherwise the flags set by the first one would
    // make the later checks pass for nothing.
    ASSERT_FALSE(archive_referenced(files, "pak0.pk3"));
    ASSERT_FALSE(archive_referenced(files, "pak1.pk3"));

    const std::optional<EntityModelCollision> second = entity_model_collision(*fx.host, "xmodel/crate");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->triangles, first->triangles);
    EXPECT_TRUE(archive_referenced(files, "pak0.pk3"));
    EXPECT_TRUE(archive_referenced(files, "pak1.pk3"));
    EXPECT_FALSE(archive_referenced(files, "pak2.pk3"));

    // The list is replayed once: a further hit in the same level reads
    // nothing.
    fs::reset_for_level(files);
    // The flags were reset but replay_files was not refilled, so the model still comes from the
    // cache while both archives stay unmarked.
    EXPECT_TRUE(entity_model_collision(*fx.host, "xmodel/crate"));
    EXPECT_FALSE(archive_referenced(files, "pak0.pk3"));
    EXPECT_FALSE(archive_referenced(files, "pak1.pk3"));
}

// Keeps a copy of each part list it is asked to build, so the test can check what was requested as
// well as what came back. An empty list yields a null body.
struct BodyServices : game::testing::FakeServices {
    std::vector<std::vector<TraceBodyPart>> asked;
    // The comparison is exact and in lower case, so "CRATE" and "LID" pass only if the caller
    // lowers the names before asking.
    bool cod4_model_collides(GameHost&, std::string_view model) override { return model == "crate" || model == "lid"; }
    std::shared_ptr<const void> cod4_trace_body(GameHost&, std::span<const TraceBodyPart> parts) override {
        asked.emplace_back(parts.begin(), parts.end());
        return parts.empty() ? nullptr : std::make_shared<int>(1);
    }
    // The pointer is ignored and fixed bounds come back, which is why any non-null body, here a
    // shared int, will do.
    world::ModelBounds cod4_trace_body_bounds(const void*) override { return {{-1, -2, -3}, {4, 5, 6}}; }
};

TEST(TraceBodies, ModelsMatchAfterLowerCasingAndLinkedChildrenGiveNone) {
    LinkFixture fx(RULES_COD4);
    BodyServices services;
    fx.host->link_services = &services;
    fx.host->cod4_links = &services;
    const EntityHandle loud = fx.entity_with("CRATE", {1, 2, 3}, {0, 90, 0});
    // An attachment is a pair of atom ids, model first and tag second; both are given in mixed
    // case to check that both come out lowered.
    fx.table().entity_by_handle(loud.number, loud.generation)->attachments.push_back(
        {fx.atom("LID").id, fx.atom("Tag_Top").id});
    const EntityHandle child = fx.entity_with("crate");
    const EntityHandle nothing = fx.entity_with("barrel");
    ASSERT_TRUE(link_entity_to(*fx.host, fx.ctx, child, loud, std::nullopt, std::nullopt));
    // Four handles lead to one body and two calls for a trace body, so two of the handles are
    // turned away before that call. Handle 900 was not spawned by this test.
    const std::vector<EntityHandle> handles{loud, child, nothing, EntityHandle{900, 0}};
    const std::vector<TraceBody> bodies = collect_trace_bodies(*fx.host, fx.ctx, handles);
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0].number, loud.number);
    EXPECT_EQ(bodies[0].origin, (math::Vec3{1, 2, 3}));
    // The bounds are the fake's own numbers although the entity stands at {1, 2, 3} with a yaw of
    // 90, so they are neither moved nor turned; the origin travels beside them.
    EXPECT_EQ(bodies[0].mins, (math::Vec3{-1, -2, -3}));
    EXPECT_EQ(bodies[0].maxs, (math::Vec3{4, 5, 6}));
    ASSERT_EQ(services.asked.size(), 2u);
    // The entity's own model comes first and carries the handle without a tag; the attachment
    // carries its tag without a handle.
    EXPECT_EQ(services.asked[0], (std::vector<TraceBodyPart>{{"crate", std::nullopt, loud, 1.0f},
                                                             {"lid", std::string("tag_top"), std::nullopt, 1.0f}}));
}

// The handle list is empty, so the host check has to come before any work on the handles for this
// to throw.
TEST(TraceBodies, OnlyCod4HostsHaveThem) {
    LinkFixture fx(RULES_COD1_1_1);
    try {
        (void)collect_trace_bodies(*fx.host, fx.ctx, {});
        // Reached only when nothing was thrown; the catch then compares the message text exactly.
        FAIL();
    } catch (const InternalError& e) {
        EXPECT_STREQ(e.what(), "CoD4 host state on a non-CoD4 host");
    }
}

// The line step has nothing to trace here, so the answer follows the model step alone: none at
// first, then the fake's hit passed on with every field unchanged.
TEST(LineTraces, TheModelStepAnswersWithoutACollisionWorld) {
    LinkFixture fx(RULES_COD2);
    EXPECT_FALSE(trace_line_to_entity(*fx.host, fx.ctx, {0, 0, 0}, {100, 0, 0}, {}));
    fx.services.model_hit = EntityHit{80, 0, 0.5f, {1, 0, 0}, 50.0f};
    EXPECT_EQ(trace_line_to_entity(*fx.host, fx.ctx, {0, 0, 0}, {100, 0, 0}, {}), fx.services.model_hit);
}

// The door room's door brush carried by entity `number` so that it spans
// x -10..10 across the line below.
world::CollisionWorld world_with_door_of(std::uint32_t number) {
    world::CollisionWorld world =
        world::build_collision_world(tools::scene_room_with_door_and_trigger().record, {});
    // Model 1 is moved by -110 on x, which takes a brush spanning 100..120 to -10..10. The number
    // is stored even when no such entity is live, which the cases below rely on.
    world::link_entity_model(world, number, 1, world::EntityModelPlacement{{-110, 0, 0}, {0, 0, 0}, 1});
    return world;
}

// The line runs 100 units along x at height 50 and meets the door's near face at x -10, about (-10
// + 50) / 100 = 0.4 of the way.
constexpr math::Vec3 LINE_START{-50, 0, 50};
constexpr math::Vec3 LINE_END{50, 0, 50};

TEST(LineTraces, TheLineStepTakesOnlyLiveEntitiesBelowTheWorld) {
    LinkFixture fx(RULES_COD2);
    // The world has to be a live entity here, so that its rejection comes from its number and not
    // from an empty slot.
    ASSERT_EQ(fx.table().spawn_worldspawn(fx.ctx), (EntityHandle{world::ENTITY_NUM_WORLD, 0}));
    const EntityHandle live = fx.entity_with("xmodel/door");
    struct Case {
        const char* name;
        std::uint32_t carrier;
        bool hit;
    };
    const Case cases[] = {
        {"a live entity", live.number, true},
        {"a free slot", 900, false},
        {"the world, though live", world::ENTITY_NUM_WORLD, false},
        {"nothing", world::ENTITY_NUM_NONE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world::CollisionWorld world = world_with_door_of(c.carrier);
        // A control trace without the entity rules: it must strike the door and name the carrier,
        // so a missing EntityHit afterwards can only come from the filter on entities.
        const world::TraceResult r = world::trace_line_world(world, LINE_START, LINE_END, 0x802831u, 0);
        ASSERT_LT(r.fraction, 1.0f);
        ASSERT_EQ(world::trace_hit_entity_num(world, r), c.carrier);
        fx.host->geometry.collision_world = &world;
        const std::optional<EntityHit> hit = trace_line_to_entity(*fx.host, fx.ctx, LINE_START, LINE_END, {});
        ASSERT_EQ(hit.has_value(), c.hit);
        if (c.hit) {
            // The last field is the plane distance, normal dot end point. The comparison is exact,
            // so the sum uses a helper with a fixed order of addition.
            EXPECT_EQ(*hit, (EntityHit{live.number, live.generation, r.fraction, r.normal,
                                       math::dot_xy_then_z(r.normal, r.endpos)}));
        }
        // `world` dies at the end of this pass of the loop, so the host must not keep its address.
        fx.host->geometry.collision_world = nullptr;
    }
}

TEST(LineTraces, ALineHitNeedsALiveEntityBelowTheWorldAHitRecordAndAFractionBelowOne) {
    LinkFixture fx(RULES_COD2);
    ASSERT_EQ(fx.table().spawn_worldspawn(fx.ctx), (EntityHandle{world::ENTITY_NUM_WORLD, 0}));
    const EntityHandle live = fx.entity_with("xmodel/door");
    // A complete hit that each case changes in one or two fields. Its plane distance is 0*1 + 0*2
    // + 1*3 = 3, the last value expected below.
    world::TraceResult hit;
    hit.fraction = 0.25f;
    hit.hit_kind = world::TraceHit::Brush;
    hit.normal = {0, 0, 1};
    hit.endpos = {1, 2, 3};
    struct Case {
        const char* name;
        std::uint32_t number;
        float fraction;
        world::TraceHit kind;
        bool found;
    };
    // The rejected rows break one condition at a time. The NAN row fixes the direction of the
    // comparison: NAN < 1 is false and so gives no hit, while a test for fraction >= 1 would let
    // it through.
    const Case cases[] = {
        {"a live entity", live.number, 0.25f, world::TraceHit::Brush, true},
        {"the world, though live", world::ENTITY_NUM_WORLD, 0.25f, world::TraceHit::Brush, false},
        {"nothing", world::ENTITY_NUM_NONE, 0.25f, world::TraceHit::Brush, false},
        {"a free slot", 1021, 0.25f, world::TraceHit::Brush, false},
        {"the full fraction", live.number, 1.0f, world::TraceHit::Brush, false},
        {"no fraction", live.number, NAN, world::TraceHit::Brush, false},
        {"no hit record", live.number, 0.25f, world::TraceHit::Nothing, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world::TraceResult r = hit;
        r.fraction = c.fraction;
        r.hit_kind = c.kind;
        const std::optional<EntityHit> found = line_hit_of(fx.table(), r, c.number);
        ASSERT_EQ(found.has_value(), c.found);
        if (c.found) {
            EXPECT_EQ(*found, (EntityHit{live.number, live.generation, 0.25f, {0, 0, 1}, 3.0f}));
        }
    }
}

TEST(LineTraces, OnAnEqualFractionTheLineHitWins) {
    LinkFixture fx(RULES_COD2);
    const EntityHandle door = fx.entity_with("xmodel/door");
    world::CollisionWorld world = world_with_door_of(door.number);
    fx.host->geometry.collision_world = &world;
    // Taken from the door itself instead of written as a constant, since the cases need the exact
    // float the line step produces.
    const float f = world::trace_line_world(world, LINE_START, LINE_END, 0x802831u, 0).fraction;
    ASSERT_LT(f, 1.0f);
    struct Case {
        const char* name;
        float model_fraction;
        bool line_wins;
    };
    // nextafter gives the neighbouring floats, so the cases tell a strict comparison from one with
    // a tolerance: the model hit wins only when its fraction is strictly smaller.
    const Case cases[] = {
        {"equal", f, true},
        {"model nearer", std::nextafter(f, 0.0f), false},
        {"model farther", std::nextafter(f, 1.0f), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fx.services.model_hit = EntityHit{80, 3, c.model_fraction, {0, 0, 1}, 7.0f};
        const std::optional<EntityHit> hit = trace_line_to_entity(*fx.host, fx.ctx, LINE_START, LINE_END, {});
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->number, c.line_wins ? door.number : 80u);
        EXPECT_EQ(hit->fraction, c.line_wins ? f : c.model_fraction);
    }
}

// The result is true for a clear line: with the world-only flag set, a clip fraction of 1 gives
// true and 0.25 gives false. The waiting model hit would turn the answer to false if it were
// looked at.
TEST(LineTraces, Cod2WorldOnlyNeverLooksAtEntities) {
    LinkFixture fx(RULES_COD2);
    fx.services.model_hit = EntityHit{80, 0, 0.5f, {1, 0, 0}, 50.0f};
    EXPECT_TRUE(cod2_trace_world_and_entities(*fx.host, fx.ctx, {0, 0, 0}, {100, 0, 0}, true, {}));
    EXPECT_EQ(fx.services.clip_traces, 1);
    fx.services.clip_fraction = 1.0f;
    EXPECT_TRUE(cod2_trace_world_and_entities(*fx.host, fx.ctx, {0, 0, 0}, {100, 0, 0}, true, {}));
    EXPECT_EQ(fx.services.model_traces, 0);
    // The same clear clip result, now with entities allowed: the model hit is found, and the count
    // goes from 0 to 1.
    EXPECT_FALSE(cod2_trace_world_and_entities(*fx.host, fx.ctx, {0, 0, 0}, {100, 0, 0}, false, {}));
    EXPECT_EQ(fx.services.model_traces, 1);
    fx.services.clip_fraction = 0.25f;
    EXPECT_FALSE(cod2_trace_world_and_entities(*fx.host, fx.ctx, {0, 0, 0}, {100, 0, 0}, true, {}));
}

// Answers the world step with a result the test sets and only counts the entity steps. The two
// counters are mutable because the overrides are const.
class FakeCod4World : public Cod4TraceWorld {
public:
    Cod4TraceResult world;
    mutable int candidates = 0;
    mutable int brush_traces = 0;
    Cod4TraceResult walkable_trace(const math::Vec3&, const math::Vec3&, const math::Vec3&, const math::Vec3&,
                                   std::uint32_t) const override {
        return world;
    }
    void candidate_test(const Cod4EntityShape&, const math::Vec3&, const math::Vec3&, const math::Vec3&,
                        const math::Vec3&, Cod4TraceResult&) const override {
        ++candidates;
    }
    // With a count of 4, the index 9 used below lies out of range.
    std::uint64_t model_count() const override { return 4; }
    void trace_brush_model(const Cod4BrushModelRef&, const math::Vec3&, const math::Vec3&, const math::Vec3&,
                           const math::Vec3&, std::uint32_t, Cod4TraceResult&) const override {
        ++brush_traces;
    }
};

// Only start_solid changes between the two calls, so it alone decides between the world's number
// and the number for nothing.
TEST(Cod4Trace, TheWorldStepNamesTheWorldOrNothing) {
    FakeCod4World w;
    w.world.start_solid = true;
    const Cod4TraceContext ctx{w, {}, {}};
    EXPECT_EQ(cod4_trace(ctx, {0, 0, 0}, {10, 0, 0}, {}, {}, 1023, 1).entity, world::ENTITY_NUM_WORLD);
    w.world.start_solid = false;
    EXPECT_EQ(cod4_trace(ctx, {0, 0, 0}, {10, 0, 0}, {}, {}, 1023, 1).entity, world::ENTITY_NUM_NONE);
}

// With mask 1 and pass entity 7, shape 100 fails the mask, 101 is owned by 7 and 7 is the pass
// entity itself. Client 3 accounts for the one candidate_test call, which leaves the result alone,
// so the box of 102 wins.
TEST(Cod4Trace, EntitiesAreTestedByMaskAndPassRulesAndANearerBoxWins) {
    FakeCod4World w;
    const std::vector<Cod4EntityShape> shapes{
        {std::nullopt, 3, {50, 0, 0}, {-8, -8, -8}, {8, 8, 8}, 1},      // a client
        {std::nullopt, 100, {80, 0, 0}, {-8, -8, -8}, {8, 8, 8}, 2},    // masked out
        {std::optional<std::uint32_t>(7), 101, {60, 0, 0}, {-8, -8, -8}, {8, 8, 8}, 1},  // owned by the pass entity
        {std::nullopt, 102, {70, 0, 0}, {-8, -8, -8}, {8, 8, 8}, 1},
        {std::nullopt, 7, {20, 0, 0}, {-8, -8, -8}, {8, 8, 8}, 1},      // the pass entity
    };
    // Of the indices 0, 2 and 9 only 2 is above zero and below the model count of 4, which matches
    // the single brush trace counted below.
    const std::vector<Cod4BrushModelRef> models{{0, 200}, {2, 201}, {9, 202}};
    const Cod4TraceResult r = cod4_trace({w, shapes, models}, {0, 0, 0}, {100, 0, 0}, {}, {}, 7, 1);
    EXPECT_EQ(r.entity, 102u);
    // The box clip keeps its own small distance off the face.
    EXPECT_FLOAT_EQ(r.fraction, 0.61875f);
    EXPECT_EQ(r.contents, 1u);
    EXPECT_EQ(r.normal, (math::Vec3{-1, 0, 0}));
    EXPECT_FALSE(r.walkable);
    EXPECT_EQ(w.candidates, 1);
    EXPECT_EQ(w.brush_traces, 1);

    // With the world already hit at fraction 0 nothing can be nearer, so the entity step must not
    // run; the counter is reset to show it.
    w.world.fraction = 0.0f;
    w.candidates = 0;
    EXPECT_EQ(cod4_trace({w, shapes, models}, {0, 0, 0}, {100, 0, 0}, {}, {}, 7, 1).entity, world::ENTITY_NUM_WORLD);
    EXPECT_EQ(w.candidates, 0);
}

// One entity shape, one weapon entity and an optional player hit, each with its own number, so the
// entity in the result tells which step won. segment_overlaps says yes to everything, leaving the
// choice to the caller's own rules.
class FakeBulletWorld : public Cod4BulletWorld {
public:
    std::vector<Cod4EntityShape> shapes{{std::nullopt, 90, {50, 0, 0}, {-4, -4, -4}, {4, 4, 4}, 0x2000000}};
    std::vector<WeaponModelEntity> weapons{{91, {30, 0, 0}, {-4, -4, -4}, {4, 4, 4}}};
    mutable std::vector<std::size_t> shapes_given;
    mutable int candidates = 0;
    std::optional<BulletHit> player;
    std::optional<std::uint32_t> blocker;

    std::optional<Cod4TraceResult> trace_world(const math::Vec3&, const math::Vec3&, std::uint32_t, std::uint32_t,
                                               std::span<const Cod4EntityShape> given) const override {
        // Only the number of shapes handed over is logged, one entry per call, so the order of the
        // calls can be read back.
        shapes_given.push_back(given.size());
        return Cod4TraceResult{};
    }
    std::span<const Cod4EntityShape> entity_shapes() const override { return shapes; }
    std::optional<std::uint32_t> entity_blocking(const math::Vec3&, const math::Vec3&, std::uint32_t,
                                                 std::uint32_t) const override {
        return blocker;
    }
    std::vector<BulletCandidate> model_bounds(std::uint32_t) const override { return {}; }
    std::optional<BulletHit> entity_test(const BulletCandidate&, const math::Vec3&, const math::Vec3&) const override {
        return std::nullopt;
    }
    std::span<const Cod4EntityShape> client_shapes() const override { return {}; }
    void candidate_test(const Cod4EntityShape&, const math::Vec3&, const math::Vec3&, Cod4TraceResult&) const override {
        ++candidates;
    }
    std::vector<WeaponModelEntity> weapon_model_entities() const override { return weapons; }
    bool segment_overlaps(const WeaponModelEntity&, const math::Vec3&, const math::Vec3&) const override { return true; }
    std::optional<BulletHit> player_hit_test(const math::Vec3&, const math::Vec3&, float, std::uint32_t,
                                             const std::optional<PassEntity>&) const override {
        return player;
    }
};

// 0x1ffffff is the largest mask without bit 25 and gets no shapes; 0x2000001 has the bit and gets
// one. The last call has the bit too but asks for the passed variant, which hands over none.
TEST(Cod4BulletTrace, OnlyABulletMaskFromBit25PassesEntityShapesToTheWorld) {
    LinkFixture fx(RULES_COD4);
    FakeBulletWorld w;
    ASSERT_TRUE(cod4_bullet_trace_impl(*fx.host, fx.ctx, w, {0, 0, 0}, {100, 0, 0}, {0, 0, 1023}, 0x1ffffff, false));
    ASSERT_TRUE(cod4_bullet_trace_impl(*fx.host, fx.ctx, w, {0, 0, 0}, {100, 0, 0}, {0, 0, 1023}, 0x2000001, false));
    ASSERT_TRUE(cod4_bullet_trace_impl(*fx.host, fx.ctx, w, {0, 0, 0}, {100, 0, 0}, {0, 0, 1023}, 0x2000001, true));
    EXPECT_EQ(w.shapes_given, (std::vector<std::size_t>{0, 1, 0}));
    // The shape's contents 0x2000000 share a bit with the mask in the last two calls and none in
    // the first, in line with a count of two.
    EXPECT_EQ(w.candidates, 2);
}

TEST(Cod4BulletTrace, ThePassedVariantStopsAtAnOverlapAndAPlayerHitIsLast) {
    LinkFixture fx(RULES_COD4);
    FakeBulletWorld w;
    std::optional<Cod4TraceResult> r =
        cod4_bullet_trace_impl(*fx.host, fx.ctx, w, {0, 0, 0}, {100, 0, 0}, {0, 0, 1023}, 1, true);
    ASSERT_TRUE(r);
    // An overlap with weapon entity 91 ends the passed variant at fraction 0, with no real hit
    // distance worked out.
    EXPECT_EQ(r->fraction, 0.0f);
    EXPECT_EQ(r->entity, 91u);
    w.player = BulletHit{0.25f, {0, 0, 1}, 7, 5};
    // The last value in the braces is now 91, the weapon entity's own number, and the flag is
    // false; the player hit then decides the result.
    r = cod4_bullet_trace_impl(*fx.host, fx.ctx, w, {0, 0, 0}, {100, 0, 0}, {0, 0, 91}, 1, false);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->entity, 5u);
    // BulletHit brings the fraction, normal, surface flags 7 and entity 5; the contents value is
    // not among them and is filled in by the trace.
    EXPECT_EQ(r->contents, 0x2080u);
    EXPECT_EQ(r->surface_flags, 7u);
    // The mask is 1 in both calls and shares no bit with the shape's 0x2000000.
    EXPECT_EQ(w.candidates, 0);

    LinkFixture cod1(RULES_COD1_1_1);
    EXPECT_THROW((void)cod4_bullet_trace_impl(*cod1.host, cod1.ctx, w, {}, {}, {}, 1, false), InternalError);
}

}  // namespace
}  // namespace brov::game::host
