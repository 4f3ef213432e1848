/*
 * Builds the value that decides whether two navigation jobs are the same. The input joins a label,
 * the movement settings, the source's points and the state of the collision world, and is compared
 * by exact bits where it holds floats. The label and the hook identity depend on settings of the
 * calling thread, so the input must be built on the thread that has them in place. The memo key is
 * a copy of an input with some parts dropped and the map identity added to its name.
 */
#include "nav/job_input.h"

#include <bit>
#include <cstdio>

#include "base/float_text.h"
#include "world/collision/fingerprint.h"

namespace brov::nav {

namespace {

// Compares bit patterns, not numbers: 0.0 and -0.0 differ, while a NaN equals a NaN with the same
// bits. An input holding a NaN thus still equals its own copy.
bool job_input_same_points(const std::vector<math::Vec3>& a, const std::vector<math::Vec3>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (int axis = 0; axis < 3; ++axis) {
            if (std::bit_cast<std::uint32_t>(a[i][axis]) != std::bit_cast<std::uint32_t>(b[i][axis])) return false;
        }
    }
    return true;
}

void job_input_push_vec(std::vector<std::uint32_t>& words, const math::Vec3& v) {
    for (int axis = 0; axis < 3; ++axis) words.push_back(std::bit_cast<std::uint32_t>(v[axis]));
}

}  // namespace

bool NavJobInput::operator==(const NavJobInput& other) const {
    return name == other.name && move_flavour == other.move_flavour && hook_identity == other.hook_identity &&
           sizes == other.sizes && job_input_same_points(seed_points, other.seed_points) &&
           job_input_same_points(bound_points, other.bound_points) &&
           job_input_same_points(fill_points, other.fill_points) && entity_flags == other.entity_flags &&
           world_words == other.world_words;
}

// The suffixes have a fixed order, so equal settings give equal text. With default falls, "Arena"
// with mantles and no lip becomes "arena (mantles) (no lip)"; with no mantles and a lip it is just
// "arena".
std::string nav_job_label(std::string_view label, const FallHeights& falls, const NavLabelOptions& options) {
    std::string name(label);
    for (char& c : name) {
        // Only ASCII letters are lowered, whatever the locale; other bytes pass through unchanged.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    // Compared as numbers on purpose: a NaN height is never the default.
    if (!(falls.fall_min_height == 256.0f && falls.fall_max_height == 480.0f)) {
        // Both heights are written even when only one differs from its default.
        name += " (falls " + float_text(falls.fall_min_height) + " " + float_text(falls.fall_max_height) + ")";
    }
    if (options.mantles) name += " (mantles)";
    if (!options.lip) name += " (no lip)";
    return name;
}

// Flattens the world's changeable state into words: the variant, then the moved submodels, placed
// copies and entity models, each in list order. The order of records counts, so the same records
// listed differently give different words. With all three lists empty the result is the variant
// alone.
std::vector<std::uint32_t> world_state_words(const world::CollisionWorld& world) {
    std::vector<std::uint32_t> words;
    words.push_back(world.variant());
    world.moved_submodels.read([&](const std::vector<world::MovedSubmodel>& moved) {
        for (const world::MovedSubmodel& record : moved) {
            words.push_back(static_cast<std::uint32_t>(record.model));
            world::append_placement_words(words, record.placement);
        }
    });
    world.placed_copies.read([&](const std::vector<world::PlacedCopy>& copies) {
        for (const world::PlacedCopy& copy : copies) {
            // Placed copies open with this word and entity models with 0xFFFFFFFE; moved submodels
            // have no leading marker. An unrotated copy takes six words: marker, entity number,
            // contents and three for the origin.
            words.push_back(0xFFFFFFFFu);
            words.push_back(copy.entity_num);
            words.push_back(copy.contents);
            job_input_push_vec(words, copy.origin);
            // The axis counts only for a rotated copy, so axis values left in an unrotated one
            // make no difference.
            if (copy.rotated == 1) {
                for (float f : copy.axis) words.push_back(std::bit_cast<std::uint32_t>(f));
            }
        }
    });
    world.entity_models.read([&](const std::vector<world::EntityModel>& models) {
        for (const world::EntityModel& model : models) {
            words.push_back(0xFFFFFFFEu);
            words.push_back(static_cast<std::uint32_t>(model.model));
            words.push_back(model.entity_num);
            words.push_back(model.contents);
            world::append_placement_words(words, model.placement);
        }
    });
    return words;
}

NavJobInput build_nav_job_input(std::string_view label, const world::CollisionWorld& snapshot,
                                const LevelNavSource& source, std::uint8_t move_flavour,
                                const NavLabelOptions& options) {
    NavJobInput input;
    input.name = nav_job_label(label, thread_fall_heights(), options);
    input.move_flavour = move_flavour;
    // With no hook installed the identity keeps its default value.
    if (const auto& hook = thread_move_hook()) input.hook_identity = hook->key();
    input.sizes = {snapshot.brushes.size(), snapshot.terrain.partitions.size(), snapshot.patches.size(),
                   source.no_go_volumes.size()};
    input.seed_points = source.seed_points;
    input.bound_points = source.bound_points;
    // Each box gives two points, mins then maxs, so three boxes make six points and the list's
    // length also tells the number of boxes.
    input.fill_points.reserve(source.fill_regions.size() * 2);
    for (const NavBox& box : source.fill_regions) {
        input.fill_points.push_back(box.mins);
        input.fill_points.push_back(box.maxs);
    }
    input.entity_flags.reserve(snapshot.submodels.size());
    for (std::size_t entity = 0; entity < snapshot.submodels.size(); ++entity) {
        // Reduced to 0 or 1, so that two different nonzero values compare as equal.
        input.entity_flags.push_back(snapshot.submodel_enabled_at(entity) != 0 ? 1 : 0);
    }
    input.world_words = world_state_words(snapshot);
    return input;
}

NavJobInput nav_memo_key(const NavJobInput& input, std::uint64_t map_identity) {
    NavJobInput key = input;
    // Room for a space, a hash sign, 16 hex digits and the closing zero, 19 bytes in all. An
    // identity of 0x2a gives " #000000000000002a".
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, " #%016llx", static_cast<unsigned long long>(map_identity));
    key.name += suffix;
    // Inputs that differ only in their fill regions or entity flags share one key. The caller's
    // input is left as it was.
    key.fill_points.clear();
    key.entity_flags.clear();
    return key;
}

}  // namespace brov::nav
