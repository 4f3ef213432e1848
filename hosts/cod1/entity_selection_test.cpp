#include "hosts/cod1/entity_selection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

#include "hosts/cod1/snapshots.h"
#include "tools/fixtures/bsp59.h"

namespace brov::hosts::cod1 {
namespace {

using game::wire::WireProtocol;

// The map's brush models are none: every state takes its eType's box.
class NoModels final : public brov::cod1::EntityWorldView {
public:
    std::span<const brov::cod1::InlineModelBounds> inline_models() const override { return {}; }
    void collect_box_leafs_into(const math::Vec3&, const math::Vec3&, brov::cod1::BoxLeafs& out) const override {
        out = {};
    }
};

// The three-area tree: x > 0 is cluster 0 and area 0, -100 < x < 0 cluster 1
// and area 1, x < -100 cluster 2 and area 2 (cluster -1 when `outside`).
// Cluster 0 sees 0 and 1.
world::MapWorld area_tree(bool outside = false) {
    world::BspFileV59 record = tools::scene_area_tree().record;
    if (outside) record.leaf_areas.at(2).cluster = -1;
    auto built = world::build_map_world(record);
    if (!built) ADD_FAILURE() << built.error().joined();
    return std::move(built).value();
}

struct Fields {
    std::uint32_t etype = 0;
    math::Vec3 origin{};
    std::uint32_t other = 1023;
    std::uint32_t time = 0;
    std::uint32_t event_flags = 0;
};

FrameEntityState state(const WireProtocol& protocol, std::uint32_t number, const Fields& f) {
    game::wire::NetfieldValues v = game::wire::new_entity_values(protocol);
    game::wire::set_state_i32(v, protocol.entity, "eType", static_cast<std::int32_t>(f.etype));
    game::wire::set_state_f32(v, protocol.entity, "pos.trBase[0]", f.origin[0]);
    game::wire::set_state_f32(v, protocol.entity, "pos.trBase[1]", f.origin[1]);
    game::wire::set_state_f32(v, protocol.entity, "pos.trBase[2]", f.origin[2]);
    game::wire::set_state_field(v, protocol.entity, "otherEntityNum", f.other);
    game::wire::set_state_field(v, protocol.entity, "time", f.time);
    game::wire::set_state_field(v, protocol.entity, "eFlags", f.event_flags);
    auto [built, converted] = game::wire::share_u32_list(std::move(v), protocol);
    return FrameEntityState{number, std::move(built), std::move(converted)};
}

std::vector<std::uint32_t> numbers(const SnapshotEntitiesCod1& entities) {
    std::vector<std::uint32_t> out;
    for (const auto& [number, s] : entities) {
        EXPECT_EQ(s.number, number);
        out.push_back(number);
    }
    return out;
}

std::uint32_t word(const WireProtocol& protocol, const FrameEntityState& s, std::string_view name) {
    return game::wire::state_field(*s.built, protocol.entity, name).value();
}

// Under United Offensive the states the wire sends are converted (eType 265
// goes out as 9); the selection reads the built ones.
class EntitySelection : public ::testing::TestWithParam<std::uint32_t> {
protected:
    const WireProtocol& protocol = game::wire::cod1_wire_protocol(GetParam());
    NoModels models;
    world::MapWorld map = area_tree();
    SnapshotWorldCod1 with_map{&map, &models, {}, {}};
    SnapshotWorldCod1 without_map;
    FrameEntityStates frame;
    // In cluster 0 and area 0.
    const math::Vec3 eye{50.0f, 0.0f, 0.0f};

    void add_culled(std::uint32_t number, const Fields& f) { frame.culled.insert_or_assign(number, state(protocol, number, f)); }
    void add_always(std::uint32_t number, const Fields& f) { frame.always.insert_or_assign(number, state(protocol, number, f)); }
    void add_targeted(std::uint32_t kind, std::uint64_t argument, std::uint32_t number, const Fields& f) {
        frame.targeted.push_back(TargetedState{{kind, argument}, state(protocol, number, f)});
    }
};

TEST_P(EntitySelection, AViewOutsideTheMapGetsNothingNotEvenForcedEntities) {
    world::MapWorld outside = area_tree(true);
    const SnapshotWorldCod1 world{&outside, &models, {}, {}};
    add_culled(100, {.origin = {-150, 0, 0}});
    add_targeted(0, 0, 101, {});
    add_always(102, {});
    EXPECT_TRUE(collect_snapshot_entities(frame, 3, {-150, 0, 0}, world, 0, protocol).empty());
    // From inside the map the forced and untested entries arrive.
    EXPECT_EQ(numbers(collect_snapshot_entities(frame, 3, eye, world, 0, protocol)),
              (std::vector<std::uint32_t>{101, 102}));
}

TEST_P(EntitySelection, TheClientsOwnNumberComesOnlyThroughARuledEntry) {
    add_culled(3, {});
    add_culled(4, {});
    add_always(3, {});
    add_always(5, {});
    EXPECT_EQ(numbers(collect_snapshot_entities(frame, 3, eye, without_map, 0, protocol)),
              (std::vector<std::uint32_t>{4, 5}));
    add_targeted(3, 3, 3, {});
    EXPECT_EQ(numbers(collect_snapshot_entities(frame, 3, eye, without_map, 0, protocol)),
              (std::vector<std::uint32_t>{3, 4, 5}));
}

TEST_P(EntitySelection, RuledEntriesCountByTheirRule) {
    struct Case {
        std::uint32_t kind;
        std::uint64_t argument;
        std::uint32_t client;
        bool counts;
    };
    const std::uint64_t all = ~std::uint64_t{0};
    const Case cases[] = {
        {0, 9, 9, true},          {1, 9, 9, true},         {2, 9, 9, false},       {2, 9, 8, true},
        {3, 9, 9, true},          {3, 9, 8, false},        {4, 1u << 9, 9, true},  {4, 1u << 9, 8, false},
        {4, all, 63, true},       {4, all, 64, false},     {4, all, 100, false},   {7, 9, 9, false},
        {7, 9, 10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "rule " << c.kind << " argument " << c.argument << " client " << c.client);
        FrameEntityStates one;
        one.targeted.push_back(TargetedState{{c.kind, c.argument}, state(protocol, 200, {})});
        EXPECT_EQ(collect_snapshot_entities(one, c.client, eye, without_map, 0, protocol).contains(200), c.counts);
    }
}

TEST_P(EntitySelection, ForcedWinsOverRuledWhichWinsOverCulled) {
    add_culled(100, {.time = 1});
    add_culled(101, {.time = 1});
    add_targeted(1, 0, 100, {.time = 2});
    add_targeted(1, 0, 101, {.time = 2});
    add_always(100, {.time = 3});
    const SnapshotEntitiesCod1 got = collect_snapshot_entities(frame, 7, eye, without_map, 0, protocol);
    EXPECT_EQ(word(protocol, got.at(100), "time"), 3u);
    EXPECT_EQ(word(protocol, got.at(101), "time"), 2u);
}

// One list filled for client after client holds each time just what a fresh
// selection holds, in number order, targeted entries of any order included.
TEST_P(EntitySelection, AListFilledAgainHoldsOnlyTheNewSelection) {
    add_culled(3, {.time = 1});
    add_culled(100, {.time = 1});
    add_culled(120, {.time = 1});
    add_targeted(3, 7, 150, {.time = 2});
    add_targeted(1, 0, 50, {.time = 2});
    add_targeted(1, 0, 100, {.time = 2});
    add_always(7, {.time = 3});
    add_always(2, {.time = 3});
    SnapshotEntitiesCod1 reused;
    for (const std::uint32_t client : {7u, 3u, 7u, 120u}) {
        SCOPED_TRACE(client);
        collect_snapshot_entities(frame, client, eye, without_map, 0, protocol, reused);
        const SnapshotEntitiesCod1 fresh = collect_snapshot_entities(frame, client, eye, without_map, 0, protocol);
        EXPECT_EQ(numbers(reused), numbers(fresh));
        for (const auto& [number, s] : fresh) EXPECT_EQ(reused.at(number).built, s.built);
    }
    EXPECT_EQ(numbers(reused), (std::vector<std::uint32_t>{2, 3, 7, 50, 100}));
    EXPECT_EQ(word(protocol, reused.at(100), "time"), 2u);
    EXPECT_THROW((void)reused.at(120), std::out_of_range);
    world::MapWorld outside = area_tree(true);
    const SnapshotWorldCod1 outside_view{&outside, &models, {}, {}};
    collect_snapshot_entities(frame, 7, {-150, 0, 0}, outside_view, 0, protocol, reused);
    EXPECT_TRUE(reused.empty());
}

// Targeted entries that fall between culled ones, fill after fill, take the
// room of the entries past the end: the list holds no more than the largest
// selection it was filled with, and each fill what a fresh one selects.
TEST_P(EntitySelection, AListFilledAgainWithEntriesBetweenOthersKeepsItsLength) {
    for (std::uint32_t n = 10; n < 40; n += 2) add_culled(n, {});
    for (std::uint32_t n = 11; n < 20; n += 2) add_targeted(1, 0, n, {});
    SnapshotEntitiesCod1 reused;
    for (int fill = 0; fill < 50; ++fill) {
        const std::uint32_t client = 10 + static_cast<std::uint32_t>(fill % 7) * 2;
        collect_snapshot_entities(frame, client, eye, without_map, 0, protocol, reused);
        ASSERT_EQ(numbers(reused),
                  numbers(collect_snapshot_entities(frame, client, eye, without_map, 0, protocol)));
    }
    // 15 culled less the client's own, and the 5 targeted.
    EXPECT_EQ(reused.size(), 19u);
    EXPECT_EQ(reused.held(), 19u);
}

TEST_P(EntitySelection, TheMapsAreasAndPvsDecide) {
    add_culled(100, {.origin = {60, 0, 0}});    // area 0, cluster 0
    add_culled(101, {.origin = {-50, 0, 0}});   // area 1: not connected
    add_culled(102, {.origin = {-150, 0, 0}});  // area 2
    add_targeted(1, 0, 103, {.origin = {-150, 0, 0}});
    add_targeted(0, 0, 104, {.origin = {-150, 0, 0}});
    EXPECT_EQ(numbers(collect_snapshot_entities(frame, 7, eye, with_map, 0, protocol)),
              (std::vector<std::uint32_t>{100, 104}));
    // A box of the view's own replaces the entity's: 102 judged where the box is.
    with_map.boxes[102] = EntityBoxCod1{{60, -1, -1}, {70, 1, 1}};
    EXPECT_EQ(numbers(collect_snapshot_entities(frame, 7, eye, with_map, 0, protocol)),
              (std::vector<std::uint32_t>{100, 102, 104}));
    // Without a map every test passes.
    EXPECT_EQ(numbers(collect_snapshot_entities(frame, 7, eye, without_map, 0, protocol)),
              (std::vector<std::uint32_t>{100, 101, 102, 103, 104}));
}

TEST_P(EntitySelection, AnEntityThatFollowsAnotherIsSeenAsThatOne) {
    add_culled(100, {.origin = {60, 0, 0}});
    add_culled(101, {.origin = {-150, 0, 0}});
    add_always(102, {.origin = {-150, 0, 0}});
    // Each follower stands where the view cannot see it.
    add_culled(200, {.etype = 265, .origin = {-150, 0, 0}, .other = 100});
    add_culled(201, {.etype = 265, .origin = {60, 0, 0}, .other = 101});
    add_culled(202, {.etype = 265, .origin = {-150, 0, 0}, .other = 102});
    add_culled(203, {.etype = 265, .origin = {60, 0, 0}, .other = 500});
    // Followers of nobody are judged by themselves.
    add_culled(204, {.etype = 265, .origin = {60, 0, 0}, .other = 1023});
    add_culled(205, {.etype = 3, .origin = {60, 0, 0}, .other = 500});
    EXPECT_EQ(numbers(collect_snapshot_entities(frame, 7, eye, with_map, 0, protocol)),
              (std::vector<std::uint32_t>{100, 102, 200, 202, 204, 205}));
}

TEST_P(EntitySelection, TheDistanceLimitCullsPastTheNearestFace) {
    // Default box: one unit each way, grown by one: x 40..44 about 42. The
    // view stands inside the box's extent on y and z, 30 units short on x.
    add_culled(100, {.origin = {42, 0, 0}});
    const math::Vec3 view{10.0f, 1.0f, -1.5f};
    frame.cull_distance_on = true;
    struct Case {
        float limit;
        bool seen;
    };
    for (const Case c : {Case{900.0f, true}, Case{899.99f, false}, Case{1e9f, true}, Case{0.0f, false}}) {
        SCOPED_TRACE(c.limit);
        frame.cull_distance_squared = c.limit;
        EXPECT_EQ(collect_snapshot_entities(frame, 7, view, with_map, 0, protocol).contains(100), c.seen);
    }
    frame.cull_distance_on = false;
    frame.cull_distance_squared = 0.0f;
    EXPECT_TRUE(collect_snapshot_entities(frame, 7, view, with_map, 0, protocol).contains(100));
}

TEST_P(EntitySelection, OneWorldServesFramesOfOtherStatesAndTimes) {
    // A mover heading from area 0 to area 2 at 100 units a second.
    game::wire::NetfieldValues v = game::wire::new_entity_values(protocol);
    game::wire::set_state_i32(v, protocol.entity, "eType", 5);
    game::wire::set_state_i32(v, protocol.entity, "pos.trType", 2);
    game::wire::set_state_f32(v, protocol.entity, "pos.trBase[0]", 60.0f);
    game::wire::set_state_f32(v, protocol.entity, "pos.trDelta[0]", -100.0f);
    game::wire::set_state_field(v, protocol.entity, "otherEntityNum", 1023);
    auto [built, converted] = game::wire::share_u32_list(std::move(v), protocol);
    frame.culled.emplace(100, FrameEntityState{100, built, converted});
    add_culled(101, {.origin = {70, 0, 0}});
    for (const auto& [time, seen] : {std::pair{0, true}, std::pair{2000, false}, std::pair{100, true}}) {
        SCOPED_TRACE(time);
        frame.game_time = time;
        EXPECT_EQ(collect_snapshot_entities(frame, 7, eye, with_map, 0, protocol).contains(100), seen);
    }
    // Another frame's state of the same number, elsewhere.
    add_culled(101, {.origin = {-150, 0, 0}});
    EXPECT_FALSE(collect_snapshot_entities(frame, 7, eye, with_map, 0, protocol).contains(101));
}

// Frames of three states of one number taking turns through one world see
// what each frame sees through a world of its own.
TEST_P(EntitySelection, StatesOfOneNumberTakingTurnsAreEachJudgedAsTheirOwn) {
    const std::array<math::Vec3, 3> places{math::Vec3{70, 0, 0}, math::Vec3{-150, 0, 0}, math::Vec3{60, 0, 0}};
    std::array<FrameEntityStates, 3> frames;
    for (std::size_t i = 0; i < places.size(); ++i) {
        frames[i].culled.emplace(101, state(protocol, 101, {.origin = places[i]}));
    }
    for (const std::size_t i : {0u, 1u, 2u, 0u, 1u, 2u, 1u, 0u}) {
        SCOPED_TRACE(i);
        const SnapshotWorldCod1 fresh{&map, &models, {}, {}};
        const bool seen = collect_snapshot_entities(frames[i], 7, eye, fresh, 0, protocol).contains(101);
        EXPECT_EQ(collect_snapshot_entities(frames[i], 7, eye, with_map, 0, protocol).contains(101), seen);
        EXPECT_EQ(seen, i != 1);
    }
}

TEST_P(EntitySelection, ATimeOffsetShiftsTheChosenStates) {
    add_culled(100, {.time = 1000});
    add_culled(101, {.time = 0});
    const SnapshotEntitiesCod1 same = collect_snapshot_entities(frame, 7, eye, without_map, 0, protocol);
    EXPECT_EQ(same.at(100).built, frame.culled.at(100).built);

    const SnapshotEntitiesCod1 late = collect_snapshot_entities(frame, 7, eye, without_map, 25, protocol);
    EXPECT_EQ(word(protocol, late.at(100), "time"), 1025u);
    EXPECT_EQ(word(protocol, late.at(101), "time"), 0u);
    EXPECT_EQ(word(protocol, frame.culled.at(100), "time"), 1000u);
}

// Seeded frames of standing and moving states, followers and boxed
// entities, culled for several views through the room each frame hands
// back to the next, select what a fresh world of each frame selects.
TEST_P(EntitySelection, TheRoomOneFrameHandsOnSelectsAsAFreshWorld) {
    std::mt19937 random(124);
    std::uniform_real_distribution<float> x(-260.0f, 260.0f);
    std::uniform_int_distribution<std::uint32_t> pick(0, 9);
    const std::array<math::Vec3, 4> eyes{eye, math::Vec3{-50, 0, 0}, math::Vec3{-150, 0, 0},
                                         math::Vec3{5, 0, 0}};
    MessagesSpareCod1 spare;
    for (int f = 0; f < 12; ++f) {
        SCOPED_TRACE(f);
        FrameEntityStates states;
        states.game_time = 1000 + 50 * f;
        states.cull_distance_on = f % 3 == 0;
        states.cull_distance_squared = 40000.0f;
        const std::uint32_t count = 20 + pick(random) * 3;
        for (std::uint32_t n = 70; n < 70 + count; ++n) {
            Fields fields{.origin = {x(random), 0, 0}};
            const std::uint32_t kind = pick(random);
            if (kind == 0) fields = {.etype = 265, .other = 70 + pick(random)};
            if (kind == 1) fields.etype = 5;
            states.culled.insert_or_assign(n, state(protocol, n, fields));
        }
        MessagesFrameCod1 kept;
        take_messages_room(spare, kept);
        kept.world.map = &map;
        kept.world.entity_view = &models;
        SnapshotWorldCod1 fresh{&map, &models, {}, {}};
        for (std::uint32_t b = 0; b < 3; ++b) {
            const float at = x(random);
            const EntityBoxCod1 box{{at - 4, -4, -4}, {at + 40 * static_cast<float>(b), 4, 4}};
            kept.world.boxes.insert_or_assign(72 + b * 5, box);
            fresh.boxes.insert_or_assign(72 + b * 5, box);
        }
        for (std::uint32_t client = 0; client < 8; ++client) {
            const math::Vec3& view = eyes[client % eyes.size()];
            const std::int32_t offset = client % 3 == 2 ? 25 : 0;
            collect_snapshot_entities(states, client + 70, view, kept.world, offset, protocol,
                                      kept.selection);
            EXPECT_EQ(numbers(kept.selection),
                      numbers(collect_snapshot_entities(states, client + 70, view, fresh, offset, protocol)));
        }
        give_back_messages_room(kept, spare);
        // What goes back holds none of the frame's states.
        for (const auto& ways : spare.visibility_cache) {
            for (const StateVisibilityCod1& way : ways) EXPECT_FALSE(way.words);
        }
        if (f > 0) {
            EXPECT_GE(spare.box_scratch.walk.capacity(), world::BOX_WALK_MAX_LEAFS);
        }
    }
    EXPECT_FALSE(spare.visibility_cache.empty());
}

// Views of one frame that stand in one cluster and area take the verdicts the
// first of them reached, and each still selects what its own cull selects:
// its own number left out, targeted entries by their rules, followers as
// what they follow, an archived frame's states judged apart, and every view
// judged alone while a distance limit holds.
TEST_P(EntitySelection, ViewsOfOneClusterShareVerdictsAndSelectAsTheirOwnCull) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> x(-260.0f, 260.0f);
    std::uniform_int_distribution<std::uint32_t> pick(0, 9);
    // Two eyes in each of the three clusters.
    const std::array<math::Vec3, 6> eyes{eye,
                                         math::Vec3{120, 0, 0},
                                         math::Vec3{-50, 0, 0},
                                         math::Vec3{-20, 0, 0},
                                         math::Vec3{-150, 0, 0},
                                         math::Vec3{-200, 0, 0}};
    MessagesSpareCod1 spare;
    for (int f = 0; f < 6; ++f) {
        SCOPED_TRACE(f);
        std::array<FrameEntityStates, 2> sources;
        for (FrameEntityStates& states : sources) {
            states.game_time = 1000 + 50 * f;
            states.cull_distance_on = f == 4;
            states.cull_distance_squared = 40000.0f;
            for (std::uint32_t n = 0; n < 24; ++n) {
                Fields fields{.origin = {x(random), 0, 0}};
                if (pick(random) == 0) fields = {.etype = 265, .other = pick(random)};
                states.culled.insert_or_assign(n, state(protocol, n, fields));
            }
            for (std::uint32_t k = 0; k < 6; ++k) {
                const TargetRule rule{k % 5, k % 2 == 0 ? std::uint64_t{k} : std::uint64_t{0x15}};
                states.targeted.push_back(
                    TargetedState{rule, state(protocol, 30 + k, {.origin = {x(random), 0, 0}})});
            }
            states.always.insert_or_assign(3, state(protocol, 3, {}));
        }
        MessagesFrameCod1 kept;
        take_messages_room(spare, kept);
        kept.world.map = &map;
        kept.world.entity_view = &models;
        SnapshotWorldCod1 fresh{&map, &models, {}, {}};
        for (std::uint32_t client = 0; client < 12; ++client) {
            SCOPED_TRACE(client);
            const FrameEntityStates& states = sources[client % 4 == 3 ? 1 : 0];
            const math::Vec3& view = eyes[client % eyes.size()];
            collect_snapshot_entities(states, client, view, kept.world, 0, protocol, kept.selection);
            EXPECT_EQ(numbers(kept.selection),
                      numbers(collect_snapshot_entities(states, client, view, fresh, 0, protocol)));
        }
        // Three clusters for each of the two frames.
        EXPECT_EQ(kept.world.verdicts_used, f == 4 ? 0u : 6u);
        give_back_messages_room(kept, spare);
    }
    EXPECT_FALSE(spare.cull_verdicts.empty());
}

// The words a client's frame is given, taken straight from the selection by
// address, equal the converted words of a fresh selection of each view,
// state for state and by identity, over seeded frames whose groups replace
// one another's numbers and hold states without converted words, with the
// word list, the selection and the world kept from view to view and frame
// to frame, and shifted views (which copy states) taking turns with
// unshifted ones. A list held from an earlier view keeps its words while
// the states it borrows from stand.
TEST_P(EntitySelection, WordsTakenByAddressEqualAFreshSelectionFrameAfterFrame) {
    std::mt19937 random(360);
    std::uniform_real_distribution<float> x(-260.0f, 260.0f);
    std::uniform_int_distribution<std::uint32_t> pick(0, 9);
    const std::array<math::Vec3, 4> eyes{eye, math::Vec3{-50, 0, 0}, math::Vec3{-150, 0, 0}, math::Vec3{120, 0, 0}};
    MessagesSpareCod1 spare;
    brov::cod1::NumberedWords kept_words;
    brov::cod1::SnapshotFrame kept_frame;
    // The last frame's states, which the words kept from its views borrow.
    FrameEntityStates last_states;
    std::size_t shifted_views = 0;
    std::size_t replaced = 0;
    std::size_t unconverted = 0;
    for (int f = 0; f < 30; ++f) {
        SCOPED_TRACE(f);
        FrameEntityStates states;
        states.game_time = 1000 + 50 * f;
        states.cull_distance_on = f % 4 == 1;
        states.cull_distance_squared = 40000.0f;
        const std::uint32_t count = 10 + pick(random) * 4;
        for (std::uint32_t n = 0; n < count; ++n) {
            if (pick(random) < 3) continue;
            Fields fields{.origin = {x(random), 0, 0}, .time = pick(random)};
            if (pick(random) == 0) fields = {.etype = 265, .other = pick(random) * 4};
            FrameEntityState s = state(protocol, n, fields);
            if (pick(random) == 0) {
                s.converted.reset();
                ++unconverted;
            }
            states.culled.insert_or_assign(n, std::move(s));
        }
        for (std::uint32_t k = 0; k < pick(random); ++k) {
            const std::uint32_t number = pick(random) < 5 ? pick(random) * 4 : 60 + pick(random);
            const TargetRule rule{k % 5, k % 2 == 0 ? std::uint64_t{k} : std::uint64_t{0x15}};
            states.targeted.push_back(TargetedState{rule, state(protocol, number, {.origin = {x(random), 0, 0}})});
        }
        for (std::uint32_t k = 0; k < pick(random) / 2; ++k) {
            const std::uint32_t number = pick(random) < 5 ? pick(random) * 4 : 80 + pick(random);
            if (states.culled.contains(number)) ++replaced;
            states.always.insert_or_assign(number, state(protocol, number, {.time = k}));
        }
        MessagesFrameCod1 kept;
        take_messages_room(spare, kept);
        kept.world.map = &map;
        kept.world.entity_view = &models;
        SnapshotWorldCod1 fresh{&map, &models, {}, {}};
        for (std::uint32_t client = 0; client < 10; ++client) {
            SCOPED_TRACE(client);
            const math::Vec3& view = eyes[(client + static_cast<std::uint32_t>(f)) % eyes.size()];
            const std::int32_t offset = (client + static_cast<std::uint32_t>(f)) % 4 == 3 ? 25 : 0;
            if (offset != 0) ++shifted_views;
            const brov::cod1::NumberedWords held = kept_words;
            const std::vector<std::vector<std::uint32_t>> held_words = [&] {
                std::vector<std::vector<std::uint32_t>> out;
                for (const auto& [n, w] : held) out.push_back(w.words());
                return out;
            }();
            collect_snapshot_entity_words(states, client * 4, view, kept.world, offset, protocol, kept.selection,
                                          kept_words);
            const SnapshotEntitiesCod1 selected =
                collect_snapshot_entities(states, client * 4, view, fresh, offset, protocol);
            std::vector<std::uint32_t> expected_numbers;
            std::vector<std::vector<std::uint32_t>> expected_words;
            for (const auto& [n, s] : selected) {
                if (!s.converted) continue;
                expected_numbers.push_back(n);
                expected_words.push_back(*s.converted);
            }
            std::vector<std::uint32_t> got_numbers;
            std::vector<std::vector<std::uint32_t>> got_words;
            for (const auto& [n, w] : kept_words) {
                got_numbers.push_back(n);
                got_words.push_back(w.words());
                // An unshifted view names the frame's very words.
                if (offset == 0) {
                    EXPECT_EQ(w.list(), selected.find(n)->second.converted.get());
                }
            }
            EXPECT_EQ(got_numbers, expected_numbers);
            EXPECT_EQ(got_words, expected_words);
            std::size_t i = 0;
            for (const auto& [n, w] : held) EXPECT_EQ(w.words(), held_words[i++]);

            // A client's frame, kept from view to view, takes the same
            // states: unshifted as lent states naming the very words, shifted
            // as words of its list.
            collect_snapshot_entity_words(states, client * 4, view, kept.world, offset, protocol, kept.selection,
                                          kept_frame);
            std::vector<std::uint32_t> frame_numbers;
            std::vector<std::vector<std::uint32_t>> frame_words;
            if (offset == 0) {
                EXPECT_TRUE(kept_frame.entities.empty());
                for (const brov::cod1::LentState& lent : kept_frame.lent_entities) {
                    frame_numbers.push_back(lent.number);
                    frame_words.push_back(*lent.words);
                    EXPECT_EQ(lent.words, selected.find(lent.number)->second.converted.get());
                }
            } else {
                EXPECT_TRUE(kept_frame.lent_entities.empty());
                for (const auto& [n, w] : kept_frame.entities) {
                    frame_numbers.push_back(n);
                    frame_words.push_back(w.words());
                }
            }
            EXPECT_EQ(frame_numbers, expected_numbers);
            EXPECT_EQ(frame_words, expected_words);
        }
        give_back_messages_room(kept, spare);
        last_states = std::move(states);
    }
    EXPECT_GT(shifted_views, 20u);
    EXPECT_GT(replaced, 5u);
    EXPECT_GT(unconverted, 5u);
}

// Many views of each cluster take their words frame after frame, the later
// ones through the verdicts and the number order the first views left: each
// still gets the words of its own fresh cull, by identity. The frames hold
// clients' own numbers among the culled and always-sent states, targeted
// states of every rule (some counting for one client only, so that a later
// view still needs a verdict nobody reached), followers, states without
// converted words, and now and then one number in two groups, where views
// select alone.
TEST_P(EntitySelection, ViewsTakingWordsThroughSharedVerdictsGetTheirOwnCullsWords) {
    std::mt19937 random(1240);
    std::uniform_real_distribution<float> x(-260.0f, 260.0f);
    std::uniform_int_distribution<std::uint32_t> pick(0, 9);
    const std::array<math::Vec3, 6> eyes{eye,
                                         math::Vec3{120, 0, 0},
                                         math::Vec3{-50, 0, 0},
                                         math::Vec3{-20, 0, 0},
                                         math::Vec3{-150, 0, 0},
                                         math::Vec3{-200, 0, 0}};
    constexpr std::uint32_t CLIENTS = 24;
    MessagesSpareCod1 spare;
    std::vector<brov::cod1::NumberedWords> kept_words(CLIENTS);
    std::size_t through_candidates = 0;
    std::size_t apart = 0;
    for (int f = 0; f < 24; ++f) {
        SCOPED_TRACE(f);
        FrameEntityStates states;
        states.game_time = 1000 + 50 * f;
        const bool twice = f % 5 == 2;
        const std::uint32_t count = 20 + pick(random) * 3;
        for (std::uint32_t n = 0; n < count; ++n) {
            // Number 7 is always sent; number 2 is culled, and in some
            // frames targeted too.
            if (n == 7 || (pick(random) < 2 && n != 2)) continue;
            Fields fields{.origin = {x(random), 0, 0}, .time = pick(random)};
            if (pick(random) == 0) fields = {.etype = 265, .other = pick(random) * 5};
            FrameEntityState s = state(protocol, n, fields);
            if (pick(random) == 0) s.converted.reset();
            states.culled.insert_or_assign(n, std::move(s));
        }
        for (std::uint32_t k = 0; k < 3 + pick(random); ++k) {
            // Numbers of their own, out of order, unless this frame repeats
            // a culled one.
            const std::uint32_t number = twice && k == 0 ? 2 : 99 - 3 * k;
            const std::uint32_t kind = k % 6;
            const std::uint64_t argument =
                kind == 3 ? std::uint64_t{pick(random) * 2} : std::uint64_t{0x15} << k;
            states.targeted.push_back(
                TargetedState{{kind, argument}, state(protocol, number, {.origin = {x(random), 0, 0}})});
        }
        for (std::uint32_t k = 0; k < pick(random) / 3; ++k) {
            const std::uint32_t number = 120 + 2 * k + (k == 1 ? 2 : 0);
            states.always.insert_or_assign(number, state(protocol, number, {.time = k}));
        }
        // A client numbered as an always-sent state.
        states.always.insert_or_assign(7, state(protocol, 7, {.time = 3}));
        MessagesFrameCod1 kept;
        take_messages_room(spare, kept);
        kept.world.map = &map;
        kept.world.entity_view = &models;
        SnapshotWorldCod1 fresh{&map, &models, {}, {}};
        for (std::uint32_t client = 0; client < CLIENTS; ++client) {
            SCOPED_TRACE(client);
            const math::Vec3& view = eyes[(client + static_cast<std::uint32_t>(f)) % eyes.size()];
            brov::cod1::NumberedWords& words = kept_words[client];
            collect_snapshot_entity_words(states, client, view, kept.world, 0, protocol, kept.selection,
                                          words);
            const SnapshotEntitiesCod1 selected =
                collect_snapshot_entities(states, client, view, fresh, 0, protocol);
            std::vector<std::uint32_t> expected;
            for (const auto& [n, s] : selected) {
                if (s.converted) expected.push_back(n);
            }
            std::vector<std::uint32_t> got;
            for (const auto& [n, w] : words) {
                got.push_back(n);
                const auto it = selected.find(n);
                if (it != selected.end()) {
                    EXPECT_EQ(w.list(), it->second.converted.get());
                }
            }
            EXPECT_EQ(got, expected);
        }
        for (std::size_t i = 0; i < kept.world.verdicts_used; ++i) {
            const CullVerdictsCod1& verdicts = kept.world.verdicts[i];
            if (verdicts.candidates_made == CANDIDATES_MADE) ++through_candidates;
            if (verdicts.candidates_made == CANDIDATES_UNUSABLE) ++apart;
            EXPECT_EQ(verdicts.candidates_made == CANDIDATES_UNUSABLE, twice);
        }
        give_back_messages_room(kept, spare);
    }
    EXPECT_GT(through_candidates, 50u);
    EXPECT_GT(apart, 10u);
}

// Seeded frames culled through the cache each frame hands back, with the
// boxes kept by what they were made from: every state comes in a new list
// each frame, some with the words of the frame before, some moved, some of
// the eTypes that move along their trajectory with the time, and now and
// then the map changes (its keys forgotten, as a new level world's frame
// forgets them). Every view selects what a fresh world selects.
TEST_P(EntitySelection, BoxesKeptByWhatTheyWereMadeFromSelectAsAFreshWorld) {
    std::mt19937 random(2090);
    std::uniform_real_distribution<float> x(-260.0f, 260.0f);
    std::uniform_int_distribution<std::uint32_t> pick(0, 9);
    const world::MapWorld other_map = area_tree(true);
    const std::array<math::Vec3, 3> eyes{eye, math::Vec3{-50, 0, 0}, math::Vec3{-150, 0, 0}};
    const auto moving = [&](std::uint32_t number, std::uint32_t etype, float from, float speed) {
        game::wire::NetfieldValues v = game::wire::new_entity_values(protocol);
        game::wire::set_state_i32(v, protocol.entity, "eType", static_cast<std::int32_t>(etype));
        // Linear, or staying at the base (stationary or interpolated).
        const std::int32_t pos_type = pick(random) < 4 ? 2 : static_cast<std::int32_t>(pick(random) % 2);
        game::wire::set_state_i32(v, protocol.entity, "pos.trType", pos_type);
        game::wire::set_state_i32(v, protocol.entity, "apos.trType", pick(random) < 2 ? 2 : 0);
        game::wire::set_state_f32(v, protocol.entity, "apos.trDelta[1]", 90.0f);
        game::wire::set_state_i32(v, protocol.entity, "pos.trTime", 1000);
        game::wire::set_state_f32(v, protocol.entity, "pos.trBase[0]", from);
        game::wire::set_state_f32(v, protocol.entity, "pos.trDelta[0]", speed);
        game::wire::set_state_field(v, protocol.entity, "otherEntityNum", 1023);
        auto [built, converted] = game::wire::share_u32_list(std::move(v), protocol);
        return FrameEntityState{number, std::move(built), std::move(converted)};
    };
    std::vector<Fields> standing(24);
    for (Fields& f : standing) f.origin = {x(random), 0, 0};
    MessagesSpareCod1 spare;
    const world::MapWorld* last_map = &map;
    std::size_t moved = 0;
    for (int f = 0; f < 40; ++f) {
        SCOPED_TRACE(f);
        const world::MapWorld* frame_map = f % 13 < 9 ? &map : &other_map;
        if (frame_map != last_map) forget_visibility_keys(spare.visibility_cache);
        last_map = frame_map;
        FrameEntityStates states;
        states.game_time = 1000 + 250 * f;
        for (std::uint32_t n = 0; n < standing.size(); ++n) {
            if (pick(random) == 0) {
                standing[n].origin = {x(random), 0, 0};
                ++moved;
            }
            if (n % 6 == 5) {
                // Moving across the map's three areas, or standing as eType 1.
                const std::uint32_t etype = pick(random) < 4 ? 5 : pick(random) < 5 ? 8 : 1;
                states.culled.insert_or_assign(
                    n, moving(n, etype, -250.0f + 10.0f * static_cast<float>(n), 100.0f));
                continue;
            }
            Fields fields = standing[n];
            if (n % 7 == 3) fields = {.etype = 265, .other = 5};
            states.culled.insert_or_assign(n, state(protocol, n, fields));
        }
        MessagesFrameCod1 kept;
        take_messages_room(spare, kept);
        kept.world.map = frame_map;
        kept.world.entity_view = &models;
        kept.world.keep_keys = true;
        SnapshotWorldCod1 fresh{frame_map, &models, {}, {}};
        for (std::uint32_t client = 0; client < 6; ++client) {
            SCOPED_TRACE(client);
            const math::Vec3& view = eyes[(client + static_cast<std::uint32_t>(f)) % eyes.size()];
            collect_snapshot_entities(states, 99, view, kept.world, 0, protocol, kept.selection);
            EXPECT_EQ(numbers(kept.selection),
                      numbers(collect_snapshot_entities(states, 99, view, fresh, 0, protocol)));
        }
        give_back_messages_room(kept, spare);
    }
    EXPECT_GT(moved, 40u);
}

INSTANTIATE_TEST_SUITE_P(Protocols, EntitySelection, ::testing::Values(1u, 22u));

TEST(EntityVisibleFrom, UnlinkedEntitiesFollowTheSwitchLinkedOnesTheMap) {
    const world::MapWorld map = area_tree();
    const world::Viewer viewer = viewer_at(map, {50, 0, 0});
    EXPECT_EQ(viewer.cluster, 0);
    EXPECT_EQ(viewer.area, 0);
    world::EntityVisibility unlinked;
    unlinked.links.area1 = 0;
    EXPECT_TRUE(entity_visible_from(map, viewer, unlinked, true, false, 0));
    EXPECT_FALSE(entity_visible_from(map, viewer, unlinked, false, false, 0));

    world::EntityVisibility near{world::collect_box_leafs(map, {60, -1, -1}, {70, 1, 1}), {60, -1, -1}, {70, 1, 1}};
    for (const bool skip : {false, true}) {
        SCOPED_TRACE(skip);
        EXPECT_TRUE(entity_visible_from(map, viewer, near, skip, false, 0));
        EXPECT_TRUE(entity_visible_from(map, viewer, near, skip, true, 100));
        EXPECT_FALSE(entity_visible_from(map, viewer, near, skip, true, 99));
    }
    const world::EntityVisibility far{world::collect_box_leafs(map, {-160, -1, -1}, {-150, 1, 1}),
                                      {-160, -1, -1},
                                      {-150, 1, 1}};
    EXPECT_FALSE(entity_visible_from(map, viewer, far, true, false, 0));
}

// Seeded frames whose entities take ever higher numbers, as temp entities
// do while freed numbers wait, culled for several views through the room
// each frame hands back: every view selects what a fresh world selects, the
// cache of boxes and leafs grows by half again rather than number by number,
// each of its ways has room for a full walk from the start, and the room of
// a way already held does not move.
TEST_P(EntitySelection, TheVisibilityCacheGrowsAheadOfCreepingNumbers) {
    std::mt19937 random(3780);
    std::uniform_real_distribution<float> x(-260.0f, 260.0f);
    std::uniform_int_distribution<std::uint32_t> pick(0, 9);
    const std::array<math::Vec3, 3> eyes{eye, math::Vec3{-50, 0, 0}, math::Vec3{-150, 0, 0}};
    MessagesSpareCod1 spare;
    std::size_t growths = 0;
    std::vector<std::pair<const std::int32_t*, const std::int32_t*>> held_room;
    for (int f = 0; f < 40; ++f) {
        SCOPED_TRACE(f);
        FrameEntityStates states;
        states.game_time = 1000 + 50 * f;
        for (std::uint32_t n = 0; n < 20; ++n) {
            states.culled.insert_or_assign(n, state(protocol, n, {.origin = {x(random), 0, 0}}));
        }
        // Three fresh numbers a frame above the standing ones.
        for (std::uint32_t k = 0; k < 3 + pick(random) / 5; ++k) {
            const std::uint32_t number = 40 + 3 * static_cast<std::uint32_t>(f) + k;
            states.targeted.push_back(
                TargetedState{{1, 0}, state(protocol, number, {.origin = {x(random), 0, 0}})});
        }
        MessagesFrameCod1 kept;
        take_messages_room(spare, kept);
        kept.world.map = &map;
        kept.world.entity_view = &models;
        const std::size_t size_before = kept.world.visibility_cache.size();
        SnapshotWorldCod1 fresh{&map, &models, {}, {}};
        for (std::uint32_t client = 0; client < 6; ++client) {
            const math::Vec3& view = eyes[client % eyes.size()];
            collect_snapshot_entities(states, 999, view, kept.world, 0, protocol, kept.selection);
            EXPECT_EQ(numbers(kept.selection),
                      numbers(collect_snapshot_entities(states, 999, view, fresh, 0, protocol)));
        }
        if (kept.world.visibility_cache.size() != size_before) ++growths;
        std::size_t i = 0;
        for (const auto& ways : kept.world.visibility_cache) {
            for (const StateVisibilityCod1& way : ways) {
                EXPECT_GE(way.visibility.links.clusters.capacity(), world::LEAF_LINKS_MAX_CLUSTERS);
            }
            // A number's two ways trade places, each with its room.
            const std::pair<const std::int32_t*, const std::int32_t*> room = std::minmax(
                ways[0].visibility.links.clusters.data(), ways[1].visibility.links.clusters.data());
            if (i < held_room.size()) {
                EXPECT_EQ(room, held_room[i]);
            } else {
                held_room.push_back(room);
            }
            ++i;
        }
        give_back_messages_room(kept, spare);
    }
    EXPECT_GE(spare.visibility_cache.size(), 40u + 3u * 39u);
    EXPECT_LE(growths, 6u);
}

}  // namespace
}  // namespace brov::hosts::cod1
