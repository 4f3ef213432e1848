/*
 * Checks the fingerprint on small built worlds: which keys appear, the exact words and their
 * order, and the box of each kind of entry. The tests change a world through its own setters, list
 * updates or `link_entity`, take a new fingerprint and compare it with the earlier one or with
 * literal words. The last two cover broken indices, made by editing the world's lists directly,
 * and the word layout of a placement by itself.
 */
#include "world/collision/fingerprint.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "base/internal_error.h"
#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"
#include "world/collision/entities.h"
#include "world/collision/scene_testing.h"

namespace brov::world {
namespace {

constexpr float BOX_INF = std::numeric_limits<float>::infinity();

// The map iterates in key order, kind first and then number, so the expected lists in the tests
// must be written in that order.
std::vector<FingerprintKey> keys_of(const CollisionFingerprint& f) {
    std::vector<FingerprintKey> keys;
    for (const auto& [key, entry] : f) keys.push_back(key);
    return keys;
}

TEST(CollisionFingerprint, AWorldWithoutSubmodelsHasOnlyTheVariantKey) {
    CollisionWorld world = room();
    world.set_collision_variant(1);
    const CollisionFingerprint f = collision_fingerprint(world);
    // Also shows that empty lists of placed copies and entity models leave no key behind.
    ASSERT_EQ(keys_of(f), (std::vector<FingerprintKey>{{FingerprintKey::Variant, 0}}));
    const FingerprintEntry& variant = f.at({FingerprintKey::Variant, 0});
    EXPECT_EQ(variant.words, (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(variant.mins, (math::Vec3{-BOX_INF, -BOX_INF, -BOX_INF}));
    EXPECT_EQ(variant.maxs, (math::Vec3{BOX_INF, BOX_INF, BOX_INF}));
}

TEST(CollisionFingerprint, PlacedCopiesAndEntityModelsAddTheirKeys) {
    CollisionWorld world = room();
    PlacedCopy copy;
    copy.entity_num = 40;
    copy.contents = 1;
    copy.origin = {1, 2, 3};
    // Takes over the contents and origin of `copy`, so the two differ only in entity number and
    // rotation.
    PlacedCopy rotated = copy;
    rotated.entity_num = 41;
    rotated.rotated = 1;
    rotated.axis = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    world.placed_copies.update(world.has_placed_copies, [&](std::vector<PlacedCopy>& list) {
        list = {copy, rotated};
    });
    EntityModel model;
    // Wider than 32 bits on purpose: the entry holds only the low word, so 0x100000003 is expected
    // as 3.
    model.model = 0x100000003ull;
    model.entity_num = 77;
    model.contents = 5;
    model.placement.origin = {10, 20, 30};
    model.placement.axis = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    model.placement.mins = {0, 10, 20};
    model.placement.maxs = {20, 30, 40};
    world.entity_models.update(world.has_entity_models, [&](std::vector<EntityModel>& list) { list = {model}; });

    const CollisionFingerprint f = collision_fingerprint(world);
    ASSERT_EQ(keys_of(f), (std::vector<FingerprintKey>{{FingerprintKey::Variant, 0},
                                                       {FingerprintKey::PlacedCopies, 0},
                                                       {FingerprintKey::EntityModel, 77}}));
    const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
    // 19 words: 5 for the plain copy, then 5 and 9 axis floats for the rotated one. The plain
    // copy's axis must not appear.
    const std::vector<std::uint32_t> copy_words{40, 1, bits(1), bits(2), bits(3),  //
                                                41, 1, bits(1), bits(2), bits(3),  //
                                                0, bits(1), 0, bits(-1), 0, 0, 0, 0, bits(1)};
    EXPECT_EQ(f.at({FingerprintKey::PlacedCopies, 0}).words, copy_words);
    const FingerprintEntry& m = f.at({FingerprintKey::EntityModel, 77});
    // 14 words: the model's low word, its contents, 3 for the origin and 9 for the axis rows.
    const std::vector<std::uint32_t> model_words{3,        5,       bits(10), bits(20), bits(30), bits(1), 0, 0, 0,
                                                 bits(1), 0,        0,        0,        bits(1)};
    EXPECT_EQ(m.words, model_words);
    EXPECT_EQ(m.mins, model.placement.mins);
    EXPECT_EQ(m.maxs, model.placement.maxs);
}

TEST(CollisionFingerprint, MovingADoorChangesOnlyItsKey) {
    CollisionWorld world = door_room();
    const CollisionFingerprint before = collision_fingerprint(world);
    ASSERT_EQ(keys_of(before), (std::vector<FingerprintKey>{{FingerprintKey::Variant, 0},
                                                            {FingerprintKey::Submodel, 1},
                                                            {FingerprintKey::Submodel, 2}}));
    // Enabled flag, owner, and the low and high halves of the contents; no placement yet, as the
    // door has not been linked.
    EXPECT_EQ(before.at({FingerprintKey::Submodel, 1}).words.size(), 4u);
    // Raises the door from its built origin at z 64 to z 128, with x and y unchanged.
    link_entity(world, 1, {110, 0, 128}, {0, 0, 0});
    const CollisionFingerprint after = collision_fingerprint(world);
    ASSERT_EQ(keys_of(after), keys_of(before));
    for (const auto& [key, entry] : before) {
        // Names the failing key as one number: submodel 2 shows as 102, the variant as 0.
        SCOPED_TRACE(key.kind * 100 + key.number);
        if (key == FingerprintKey{FingerprintKey::Submodel, 1}) {
            const FingerprintEntry& moved = after.at(key);
            EXPECT_NE(moved, entry);
            EXPECT_EQ(moved.words.size(), 16u);
            // Linking must leave the four state words as they were; the placement is only appended
            // after them.
            EXPECT_EQ(std::vector<std::uint32_t>(moved.words.begin(), moved.words.begin() + 4),
                      std::vector<std::uint32_t>(entry.words.begin(), entry.words.end()));
            // Words 4, 5 and 6 are the origin's x, y and z, so this is the new height.
            EXPECT_EQ(moved.words[6], std::bit_cast<std::uint32_t>(128.0f));
            // Only the door was linked, so it is the first entry of the moved list.
            const ModelPlacement placement = world.moved_submodels.snapshot().at(0).placement;
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(moved.mins[i], std::min(entry.mins[i], placement.mins[i]));
                EXPECT_EQ(moved.maxs[i], std::max(entry.maxs[i], placement.maxs[i]));
            }
            // The loop above would also pass if the placement lay wholly inside the old box; this
            // makes sure the move really widened it.
            EXPECT_NE(moved.maxs, entry.maxs);
        } else {
            EXPECT_EQ(after.at(key), entry);
        }
    }
}

TEST(CollisionFingerprint, ASubmodelWithoutItemsKeepsTheEmptyBoxUnlessPlaced) {
    // The trigger's brush does not collide, so submodel 2 has no items.
    CollisionWorld world = door_room();
    // Held by value, since the fingerprint it comes from is a temporary that ends with this
    // statement.
    const FingerprintEntry trigger = collision_fingerprint(world).at({FingerprintKey::Submodel, 2});
    EXPECT_EQ(trigger.mins, (math::Vec3{BOX_INF, BOX_INF, BOX_INF}));
    EXPECT_EQ(trigger.maxs, (math::Vec3{-BOX_INF, -BOX_INF, -BOX_INF}));
    // The door's brush, moved by the builder to its entity's origin (110, 0, 64).
    const FingerprintEntry door = collision_fingerprint(world).at({FingerprintKey::Submodel, 1});
    EXPECT_EQ(door.mins, (math::Vec3{210, -32, 64}));
    EXPECT_EQ(door.maxs, (math::Vec3{230, 32, 192}));

    link_entity(world, 2, {-110, 50, 32}, {0, 0, 0});
    const FingerprintEntry placed = collision_fingerprint(world).at({FingerprintKey::Submodel, 2});
    const std::vector<MovedSubmodel> moved = world.moved_submodels.snapshot();
    ASSERT_EQ(moved.size(), 1u);
    // Widening the inverted box by one placement gives exactly that placement's box, with nothing
    // left of the infinities.
    EXPECT_EQ(placed.mins, moved[0].placement.mins);
    EXPECT_EQ(placed.maxs, moved[0].placement.maxs);
}

TEST(CollisionFingerprint, IdenticalWorldsCompareEqual) {
    CollisionWorld a = door_room();
    CollisionWorld b = door_room();
    // A turned door makes the axis words come from computed floats, which must match bit for bit
    // in both worlds.
    link_entity(a, 1, {110, 10, 64}, {0, 45, 0});
    link_entity(b, 1, {110, 10, 64}, {0, 45, 0});
    a.set_submodel_owner(1, 90);
    b.set_submodel_owner(1, 90);
    EXPECT_EQ(collision_fingerprint(a), collision_fingerprint(b));
    // Flips the first word of submodel 2's entry from 1 to 0; nothing else differs between the two
    // worlds.
    b.set_submodel_enabled(2, 0);
    EXPECT_NE(collision_fingerprint(a), collision_fingerprint(b));
}

// Each case builds its own world, because a bad item left from an earlier case would throw first
// and hide the one under test.
TEST(CollisionFingerprint, AnIndexOutsideItsListIsAnInternalError) {
    {
        CollisionWorld world = door_room();
        // The index equals the size of the list, the smallest one that is out of range.
        world.bvh_items.push_back({BVH_ITEM_BRUSH, static_cast<std::uint32_t>(world.brushes.size()), {}, {}});
        EXPECT_THROW(collision_fingerprint(world), InternalError);
    }
    {
        CollisionWorld world = door_room();
        // Index 0 is already outside here, as this world has no patches.
        world.bvh_items.push_back({BVH_ITEM_PATCH, 0, {}, {}});
        EXPECT_THROW(collision_fingerprint(world), InternalError);
    }
    {
        CollisionWorld world = door_room();
        world.bvh_items.push_back({BVH_ITEM_TERRAIN, 3, {}, {}});
        EXPECT_THROW(collision_fingerprint(world), InternalError);
    }
    {
        CollisionWorld world = door_room();
        // The items are all valid this time; the error comes from the later loop, when it asks for
        // the last submodel's owner.
        world.submodel_owner.pop_back();
        EXPECT_THROW(collision_fingerprint(world), InternalError);
    }
}

TEST(CollisionFingerprint, PlacementWords) {
    ModelPlacement p;
    p.origin = {1, -0.0f, 2};
    p.axis = {{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}};
    // The word already there shows that the function appends and does not clear the list: 1 + 12
    // gives 13.
    std::vector<std::uint32_t> words{99};
    append_placement_words(words, p);
    ASSERT_EQ(words.size(), 13u);
    EXPECT_EQ(words[0], 99u);
    // The origin's y of -0.0 keeps its sign bit; a conversion by value would lose it.
    EXPECT_EQ(words[2], 0x80000000u);
    // The axis starts at index 4, after the 99 and three origin words, so 5 is the second float of
    // the first row and 7 the first float of the second row.
    EXPECT_EQ(words[5], std::bit_cast<std::uint32_t>(1.0f));
    EXPECT_EQ(words[7], std::bit_cast<std::uint32_t>(-1.0f));
}

}  // namespace
}  // namespace brov::world
