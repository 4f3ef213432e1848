/*
 * Checks how a child's placement is carried into and out of its parent's frame, and how links
 * between entities are made, replaced, refused and removed. The transform tests are plain
 * arithmetic on hand-built placements. The link tests each build their own fixture, call
 * link_entity_to with the child before the parent, and read the host's link, turret and mover
 * records directly. Removal is driven both by prune_links and by free_entity with the world record
 * hooks.
 */
#include "game/link.h"

#include <gtest/gtest.h>

#include <bit>

#include "base/internal_error.h"
#include "game/host/world_record_hooks.h"
#include "game/link_ops.h"
#include "game/link_tag.h"
#include "game/link_testing.h"

namespace brov::game {
namespace {

using entity::EntityHandle;
using gsc::Value;
using testing::LinkFixture;

// Floats are built from and compared as raw bits, so no decimal literal rounds on the way in and a
// one-bit difference still fails.
float f(std::uint32_t bits) { return std::bit_cast<float>(bits); }
std::uint32_t b(float v) { return std::bit_cast<std::uint32_t>(v); }

// A turn about the z axis: the bits are the floats nearest 0.6 and 0.8, so the x and y rows have
// unit length up to rounding (0.36 + 0.64) and z passes through unmixed.
const math::Axis TURNED{{{f(0x3f19999a), f(0x3f4ccccd), 0.0f}, {f(0xbf4ccccd), f(0x3f19999a), 0.0f}, {0.0f, 0.0f, 1.0f}}};

TEST(LinkTransforms, TheTwoOrdersOfTakingAPlacementIntoAParentFrameDiffer) {
    // Expected bits worked out from the two formulas outside this code: the
    // CoD1 family rounds the parent's negated rotated origin to single before
    // adding the world origin's share in double; CoD2 and CoD4 subtract the
    // origins first, in single.
    struct Case {
        // All four are float bits. In the first case the x results end in 01 and 34 hex, 51
        // representable floats apart, while z agrees in each case because the axis mixes no x or y
        // into it.
        std::array<std::uint32_t, 3> parent, world, by_f64, by_f32;
    };
    const Case cases[] = {
        {{0xc484201c, 0xc502ee7b, 0x446266d6}, {0xc4897850, 0xc502b512, 0x445f0b3f},
         {0xc1b64401, 0x42116e90, 0xc156e5c0}, {0xc1b64434, 0x42116e8d, 0xc156e5c0}},
        {{0xc525c01a, 0x42327525, 0xc52d706b}, {0xc5262a45, 0x3fcccae1, 0xc52fff47},
         {0xc2199251, 0xc1a400a1, 0xc223b700}, {0xc219924c, 0xc1a40091, 0xc223b700}},
        {{0xc3e27143, 0x44f5239c, 0xc50d1303}, {0xc3f047ce, 0x44f6bb65, 0xc50a46ad},
         {0xc0cd2700, 0x41ee4b8f, 0x42331580}, {0xc0cd2742, 0x41ee4b80, 0x42331580}},
    };
    for (const Case& c : cases) {
        const Orientation parent{TURNED, {f(c.parent[0]), f(c.parent[1]), f(c.parent[2])}};
        const Orientation world{TURNED, {f(c.world[0]), f(c.world[1]), f(c.world[2])}};
        const Orientation wide = world_to_local_f64(world, parent);
        const Orientation narrow = world_to_local_f32(world, parent);
        for (std::size_t j = 0; j < 3; ++j) {
            SCOPED_TRACE(j);
            EXPECT_EQ(b(wide.origin[j]), c.by_f64[j]);
            EXPECT_EQ(b(narrow.origin[j]), c.by_f32[j]);
        }
    }
}

TEST(LinkTransforms, APlacementTakenIntoItsParentAndBackIsItself) {
    const Orientation parent = placement_of({10, 20, 30}, {0, 90, 0});
    const Orientation child = placement_of({12, 25, 31}, {0, 90, 0});
    const Orientation local = world_to_local_f64(child, parent);
    for (std::size_t j = 0; j < 3; ++j) EXPECT_NEAR(local_to_world_f64(local, parent).origin[j], child.origin[j], 1e-4);
    // TURNED[1][0] is negative and TURNED[0][1] positive, so a matrix that came back untransposed
    // would fail here.
    EXPECT_EQ(transpose_axis(widen_axis(TURNED))[0][1], TURNED[1][0]);
}

TEST(LinkTransforms, AnIdentityOffsetLandsExactlyOnTheParentPlacement) {
    const Orientation identity = placement_of({0, 0, 0}, {0, 0, 0});
    EXPECT_EQ(identity.axis, (math::Axis{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}));
    const Orientation tag = placement_of({123.25f, -7.5f, 40.125f}, {10, 33, -4});
    // Exact equality holds because a zero offset and an axis of ones and zeros add no rounding:
    // each product is the tag's own number or zero.
    EXPECT_EQ(local_to_world_f32(identity, tag), tag);
}

struct Linked : LinkFixture {
    explicit Linked(const RulesProfile& rules) : LinkFixture(rules) {}
};

TEST(Links, ASelfLinkIsACycleOrAModellessParentAndDropsTheOldLink) {
    Linked fx(RULES_COD2);
    const EntityHandle other = fx.entity_with("xmodel/crate");
    const EntityHandle modelled = fx.entity_with("xmodel/crate");
    const EntityHandle bare = fx.entity_with(std::nullopt);
    // Both entities start with a valid link, so that the empty map checked below proves the
    // refused self-links removed them.
    ASSERT_TRUE(link_entity_to(*fx.host, fx.ctx, modelled, other, std::nullopt, std::nullopt));
    ASSERT_TRUE(link_entity_to(*fx.host, fx.ctx, bare, other, std::nullopt, std::nullopt));

    auto self = link_entity_to(*fx.host, fx.ctx, modelled, modelled, std::nullopt, std::nullopt);
    ASSERT_FALSE(self);
    EXPECT_EQ(self.error().error, LinkError::Cycle);
    EXPECT_EQ(self.error().text(), "failed to link entity due to link cycle");
    // With no model on the parent the loop is reported as ParentHasNoModel instead of Cycle. Other
    // tests here link to modelless parents and succeed, so a missing model alone does not refuse a
    // link.
    self = link_entity_to(*fx.host, fx.ctx, bare, bare, std::nullopt, std::nullopt);
    EXPECT_EQ(self.error().error, LinkError::ParentHasNoModel);
    EXPECT_TRUE(fx.host->linking.links.empty());

    // The test gives this client no model, yet its self-link is a Cycle, unlike that of the bare
    // entity.
    const EntityHandle player = fx.client(3);
    EXPECT_EQ(link_entity_to(*fx.host, fx.ctx, player, player, std::nullopt, std::nullopt).error().error,
              LinkError::Cycle);
}

TEST(Links, ClosingAChainIsACycleAndLeavesTheLastChildUnlinked) {
    for (const bool a_has_model : {true, false}) {
        SCOPED_TRACE(a_has_model);
        Linked fx(RULES_COD4);
        // Only a varies, because a is the parent in the closing call. The links built first put a
        // under bb and bb under c, so putting c under a closes the loop.
        const EntityHandle a = fx.entity_with(a_has_model ? std::optional<std::string_view>("m") : std::nullopt);
        const EntityHandle bb = fx.entity_with("m");
        const EntityHandle c = fx.entity_with("m");
        ASSERT_TRUE(link_entity_to(*fx.host, fx.ctx, a, bb, std::nullopt, std::nullopt));
        ASSERT_TRUE(link_entity_to(*fx.host, fx.ctx, bb, c, std::nullopt, std::nullopt));
        const auto closed = link_entity_to(*fx.host, fx.ctx, c, a, std::nullopt, std::nullopt);
        ASSERT_FALSE(closed);
        EXPECT_EQ(closed.error().error, a_has_model ? LinkError::Cycle : LinkError::ParentHasNoModel);
        EXPECT_FALSE(fx.host->linking.links.contains(c));
        // The refusal leaves the links of a and bb in place.
        EXPECT_EQ(fx.host->linking.links.size(), 2u);
    }
}

TEST(Links, AnEmptyTagIsNoTagAndLinkingCancelsAScriptMove) {
    Linked fx(RULES_COD1_1_5);
    const EntityHandle parent = fx.entity_with(std::nullopt, {100, 0, 0});
    const EntityHandle child = fx.entity_with(std::nullopt, {110, 5, 0});
    fx.host->movers[child.packed()] = mover::MoverRecord{};
    ASSERT_TRUE(link_entity_to(*fx.host, fx.ctx, child, parent, std::string_view(""), std::nullopt));
    const LinkRecord& link = fx.host->linking.links.at(child);
    EXPECT_FALSE(link.tag.has_value());
    EXPECT_EQ(link.parent, parent);
    // With no offsets given, the child keeps its place: (110, 5, 0) less the parent's (100, 0, 0),
    // under no rotation.
    EXPECT_EQ(link.offset.origin, (math::Vec3{10, 5, 0}));
    EXPECT_FALSE(fx.host->movers.contains(child.packed()));
}

TEST(Links, LinkingStopsTheChildsOwnTrajectories) {
    Linked fx(RULES_COD2);
    const EntityHandle parent = fx.entity_with(std::nullopt, {100, 0, 0});
    const EntityHandle child = fx.entity_with(std::nullopt, {110, 5, 0});
    const EntityHandle plain = fx.entity_with(std::nullopt);
    entity::GameEntity& e = *fx.table().get(child.number, child.generation);
    e.kind_state = entity::KindState{};
    e.kind_state->pos = net::Trajectory{net::TrajectoryType::Gravity, 100, 0, {110, 5, 0}, {0, 0, 50}};
    e.kind_state->apos = net::Trajectory{net::TrajectoryType::Linear, 100, 0, {}, {0, 360, 0}};
    // A value unrelated to motion; its survival shows that linking clears the two trajectories and
    // not the whole kind_state.
    e.kind_state->clip_count = 7;
    ASSERT_TRUE(link_entity_to(*fx.host, fx.ctx, child, parent, std::nullopt, std::nullopt));
    ASSERT_TRUE(e.kind_state);
    EXPECT_FALSE(e.kind_state->pos);
    EXPECT_FALSE(e.kind_state->apos);
    EXPECT_EQ(e.kind_state->clip_count, 7);
    // An entity without item or missile data links as before.
    ASSERT_TRUE(link_entity_to(*fx.host, fx.ctx, plain, parent, std::nullopt, std::nullopt));
    EXPECT_FALSE(fx.table().get(plain.number, plain.generation)->kind_state);
}

TEST(Links, OffsetsAreStoredAsGivenAndReplacingALinkFlagsTheTurret) {
    Linked fx(RULES_UO);
    const EntityHandle parent = fx.entity_with(std::nullopt, {1, 2, 3}, {0, 45, 0});
    const EntityHandle child = fx.entity_with(std::nullopt);
    fx.host->linking.turrets[child] = TurretRecord{};
    // Given zero offsets differ from none: they are stored as the identity, whereas a computed
    // offset would be nonzero, with the parent at (1, 2, 3) and the child at the origin.
    ASSERT_TRUE(link_entity_to(*fx.host, fx.ctx, child, parent, std::nullopt,
                               LinkOffsets{{0, 0, 0}, {0, 0, 0}}));
    EXPECT_EQ(fx.host->linking.links.at(child).offset, placement_of({0, 0, 0}, {0, 0, 0}));
    // The first link replaces nothing, so the flag stays down; the second call replaces a link and
    // raises it.
    EXPECT_EQ(fx.host->linking.turrets.at(child).link_changed, false);
    ASSERT_TRUE(link_entity_to(*fx.host, fx.ctx, child, parent, std::nullopt, LinkOffsets{{4, 0, 0}, {0, 90, 0}}));
    EXPECT_EQ(fx.host->linking.turrets.at(child).link_changed, true);
    EXPECT_EQ(fx.host->linking.links.at(child).offset.origin, (math::Vec3{4, 0, 0}));
}

TEST(Links, PruningDropsDeadChildrenThenUnlinksChildrenOfDeadParentsOnly) {
    Linked fx(RULES_COD1_1_1);
    const EntityHandle grand = fx.entity_with(std::nullopt);
    const EntityHandle parent = fx.entity_with(std::nullopt);
    const EntityHandle child = fx.entity_with(std::nullopt);
    const EntityHandle doomed = fx.entity_with(std::nullopt);
    ASSERT_TRUE(link_entity_to(*fx.host, fx.ctx, parent, grand, std::nullopt, std::nullopt));
    ASSERT_TRUE(link_entity_to(*fx.host, fx.ctx, child, parent, std::nullopt, std::nullopt));
    ASSERT_TRUE(link_entity_to(*fx.host, fx.ctx, doomed, parent, std::nullopt, std::nullopt));
    fx.host->linking.turrets[parent] = TurretRecord{};
    // Released straight in the table, without the record hooks, so that prune_links has to find
    // the dead handles: grand is a dead parent, doomed a dead child.
    fx.table().release_entity_number(grand.number, grand.generation);
    fx.table().release_entity_number(doomed.number, doomed.generation);
    prune_links(*fx.host);
    EXPECT_FALSE(fx.host->linking.links.contains(parent));
    EXPECT_EQ(fx.host->linking.turrets.at(parent).link_changed, true);
    EXPECT_FALSE(fx.host->linking.links.contains(doomed));
    // child keeps its link because its direct parent is alive, even though that parent has just
    // lost its own link.
    EXPECT_TRUE(fx.host->linking.links.contains(child));
}

TEST(Links, FreeingAParentDropsItsLinkItsTurretAndThenItsChildrensLinks) {
    Linked fx(RULES_COD2);
    host::WorldRecordHooks hooks(*fx.host);
    const EntityHandle base = fx.entity_with(std::nullopt);
    const EntityHandle gun = fx.entity_with(std::nullopt);
    const EntityHandle rider = fx.entity_with(std::nullopt);
    ASSERT_TRUE(link_entity_to(*fx.host, fx.ctx, gun, base, std::nullopt, std::nullopt));
    ASSERT_TRUE(link_entity_to(*fx.host, fx.ctx, rider, gun, std::nullopt, std::nullopt));
    fx.host->linking.turrets[gun] = TurretRecord{};
    // gun has a link of its own, a turret record and a rider. base stays alive, so gun's link can
    // go only because gun itself was freed.
    entity::free_entity(fx.table(), hooks, gun.number, gun.generation);
    EXPECT_TRUE(fx.host->linking.links.empty());
    EXPECT_TRUE(fx.host->linking.turrets.empty());
}

TEST(Links, TheMapWalksByNumberThenGeneration) {
    LinkMap links;
    links[{5, 2}] = {};
    // Generation 9 comes first because number 3 sorts before 5; insertion order and a
    // generation-first order would both give another sequence.
    links[{3, 9}] = {};
    links[{5, 1}] = {};
    std::vector<EntityHandle> order;
    for (const auto& [h, _] : links) order.push_back(h);
    EXPECT_EQ(order, (std::vector<EntityHandle>{{3, 9}, {5, 1}, {5, 2}}));
}

}  // namespace
}  // namespace brov::game
