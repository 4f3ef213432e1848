/*
 * Turns the collision state of a world into a sorted map of small word lists and boxes, so that
 * two moments can be compared entry by entry. Bounds come first: the BVH items widen a box per
 * submodel, and only then are state words and current placements added to those boxes. Placed
 * copies and entity models follow, read through their own lists. Indices go through the checked
 * `at`, so a list that is too short raises an error instead of giving a partial result.
 */
#include "world/collision/fingerprint.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "base/internal_error.h"

namespace brov::world {

namespace {

constexpr float BOX_INF = std::numeric_limits<float>::infinity();

// Compares by bits, not by value: 0.0 and -0.0 give different words, and a NaN with the same bits
// equals itself.
void append_floats(std::vector<std::uint32_t>& words, const math::Vec3& v) {
    for (const float x : v) words.push_back(std::bit_cast<std::uint32_t>(x));
}

void widen(FingerprintEntry& entry, const math::Vec3& mins, const math::Vec3& maxs) {
    for (int i = 0; i < 3; ++i) {
        entry.mins[i] = std::min(entry.mins[i], mins[i]);
        entry.maxs[i] = std::max(entry.maxs[i], maxs[i]);
    }
}

FingerprintEntry whole_space() { return {{}, {-BOX_INF, -BOX_INF, -BOX_INF}, {BOX_INF, BOX_INF, BOX_INF}}; }
// Inverted on purpose: the first `widen` replaces both corners, while a box nothing widens stays
// inverted and covers no space.
FingerprintEntry empty_box() { return {{}, {BOX_INF, BOX_INF, BOX_INF}, {-BOX_INF, -BOX_INF, -BOX_INF}}; }

std::uint32_t item_model(const CollisionWorld& world, const BvhItem& item) {
    switch (item.kind) {
        case BVH_ITEM_BRUSH:
            return at(world.brushes, item.index).model;
        case BVH_ITEM_TERRAIN:
            return at(world.terrain_partition_models, item.index);
        case BVH_ITEM_PATCH:
            return at(world.patches, item.index).model;
        default:
            // Other item kinds count as model 0, whose box is gathered but never emitted, since
            // the loop over submodels starts at 1.
            return 0;
    }
}

}  // namespace

void append_placement_words(std::vector<std::uint32_t>& words, const ModelPlacement& placement) {
    append_floats(words, placement.origin);
    for (const math::Vec3& row : placement.axis) append_floats(words, row);
}

CollisionFingerprint collision_fingerprint(const CollisionWorld& world) {
    CollisionFingerprint out;
    FingerprintEntry variant = whole_space();
    variant.words.push_back(world.collision_variant);
    out.emplace(FingerprintKey{FingerprintKey::Variant, 0}, std::move(variant));

    const std::size_t count = world.submodels.size();
    std::vector<FingerprintEntry> models(count, empty_box());
    for (const BvhItem& item : world.bvh_items) {
        const std::uint32_t model = item_model(world, item);
        if (model < count) widen(models[model], item.mins, item.maxs);
    }

    const std::vector<MovedSubmodel> moved = world.moved_submodels.snapshot();
    for (std::size_t i = 1; i < count; ++i) {
        FingerprintEntry& entry = models[i];
        entry.words.push_back(world.submodel_enabled.load(i, 1) != 0 ? 1 : 0);
        entry.words.push_back(at(world.submodel_owner, i));
        const std::uint64_t contents = at(world.submodel_contents, i);
        entry.words.push_back(static_cast<std::uint32_t>(contents));
        entry.words.push_back(static_cast<std::uint32_t>(contents >> 32));
        const auto placed = std::find_if(moved.begin(), moved.end(), [&](const MovedSubmodel& m) { return m.model == i; });
        // Only a moved submodel gets the 12 placement words, so its entry grows from 4 words to
        // 16. Its box then holds both the items' bounds and the placed bounds.
        if (placed != moved.end()) {
            append_placement_words(entry.words, placed->placement);
            widen(entry, placed->placement.mins, placed->placement.maxs);
        }
        out.emplace(FingerprintKey{FingerprintKey::Submodel, i}, std::move(entry));
    }

    world.placed_copies.read([&](const std::vector<PlacedCopy>& copies) {
        if (copies.empty()) return;
        // The copies share one entry with no bounds of their own, so a change to one copy marks
        // all space as changed. An empty list adds no key.
        FingerprintEntry entry = whole_space();
        for (const PlacedCopy& copy : copies) {
            entry.words.push_back(copy.entity_num);
            entry.words.push_back(copy.contents);
            append_floats(entry.words, copy.origin);
            // An unrotated copy takes 5 words, a rotated one 14.
            if (copy.rotated == 1) {
                for (const float x : copy.axis) entry.words.push_back(std::bit_cast<std::uint32_t>(x));
            }
        }
        out.emplace(FingerprintKey{FingerprintKey::PlacedCopies, 0}, std::move(entry));
    });

    world.entity_models.read([&](const std::vector<EntityModel>& models_list) {
        for (const EntityModel& model : models_list) {
            FingerprintEntry entry{{}, model.placement.mins, model.placement.maxs};
            entry.words.push_back(static_cast<std::uint32_t>(model.model));
            entry.words.push_back(model.contents);
            append_placement_words(entry.words, model.placement);
            // `emplace` keeps the entry already there, so of two models with one entity number the
            // first in the list counts.
            out.emplace(FingerprintKey{FingerprintKey::EntityModel, model.entity_num}, std::move(entry));
        }
    });
    return out;
}

}  // namespace brov::world
