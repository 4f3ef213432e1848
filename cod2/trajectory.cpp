/*
 * Turns the words of a CoD2 entity state into trajectories and evaluates them to place the entity.
 * Netfield names are resolved to row numbers by a linear scan, and the results are kept in
 * function-local statics, so later calls index the state directly. `cod2_entity_place_from_state`
 * reads both trajectories and, for one entity type, evaluates them at the given time. Evaluation
 * handles the sine itself and passes other moving kinds to the shared evaluator, renumbered where
 * the numbering differs.
 */
#include "cod2/trajectory.h"

#include <string>

#include "base/internal_error.h"
#include "math/math.h"
#include "net/codec.h"

namespace brov::cod2 {

namespace {

constexpr double TWO_PI = 6.283185307179586;

// Exact comparison: -0.0 counts as zero, a tiny value or a NaN does not.
bool delta_is_zero(const net::Trajectory& tr) {
    return tr.trDelta[0] == 0.0f && tr.trDelta[1] == 0.0f && tr.trDelta[2] == 0.0f;
}

std::array<std::size_t, 9> trajectory_rows(std::string_view name) {
    if (name != "pos" && name != "apos") internal_error("a CoD2 trajectory other than pos and apos");
    std::array<std::size_t, 9> rows{};
    for (std::size_t m = 0; m < rows.size(); ++m) {
        // Builds names such as "pos.trType". The rows keep the order of `TRAJECTORY_MEMBERS`.
        rows[m] = entity_row_cod2(std::string(name) + "." + std::string(net::TRAJECTORY_MEMBERS[m]));
    }
    return rows;
}

}  // namespace

std::size_t entity_row_cod2(std::string_view name) {
    for (std::size_t i = 0; i < ENTITY_FIELDS.size(); ++i) {
        if (ENTITY_FIELDS[i].name == name) return i;
    }
    internal_error("no CoD2 entity netfield of that name");
}

net::Trajectory trajectory_fields_cod2(std::span<const std::uint32_t, ENTITY_WORDS> state, std::string_view name) {
    // Both tables are built on the first call, whichever name it asks for. The calls below pick
    // the overload that takes rows instead of a name.
    static const std::array<std::size_t, 9> pos = trajectory_rows("pos");
    static const std::array<std::size_t, 9> apos = trajectory_rows("apos");
    if (name == "pos") return trajectory_fields_cod2(state, pos);
    if (name == "apos") return trajectory_fields_cod2(state, apos);
    internal_error("a CoD2 trajectory other than pos and apos");
}

math::Vec3 evaluate_trajectory_cod2(const net::Trajectory& tr, std::int32_t time_ms) {
    const auto kind = static_cast<std::int32_t>(tr.trType);
    if (kind == 4) {
        if (tr.trDuration == 0) return tr.trBase;
        // Widened before subtracting, so times far apart don't overflow 32 bits.
        const double elapsed = static_cast<double>(std::int64_t{time_ms} - tr.trTime);
        // The rounding to float here and after the sine is part of the result; keeping doubles
        // throughout could change the last bits. At 100 ms into a period of 400 the phase is 0.25
        // and the sine 1.
        const auto phase = static_cast<float>(elapsed / static_cast<double>(tr.trDuration));
        const auto s = static_cast<float>(math::sin(TWO_PI * static_cast<double>(phase)));
        math::Vec3 out{};
        for (int i = 0; i < 3; ++i) {
            out[i] = static_cast<float>(double{tr.trBase[i]} + double{s} * double{tr.trDelta[i]});
        }
        return out;
    }
    if (kind >= 6 && kind <= 8) {
        // Tested before the renumbering, so these cases never reach the shared evaluator.
        if (tr.trDuration == 0 || delta_is_zero(tr)) return tr.trBase;
        net::Trajectory shared = tr;
        shared.trType = static_cast<net::TrajectoryType>(kind + 2);
        return net::evaluate_trajectory_f32(shared, time_ms);
    }
    // Must come before the shared call: 9 and 10 are valid numbers there, and would run as the
    // motions CoD2 numbers 7 and 8.
    if (kind > 8) return tr.trBase;
    return net::evaluate_trajectory_f32(tr, time_ms);
}

EntityPlaceCod2 cod2_entity_place_from_state(std::span<const std::uint32_t, ENTITY_WORDS> state,
                                             std::int32_t time_ms) {
    static const std::size_t etype_row = entity_row_cod2("eType");
    static const std::size_t solid_row = entity_row_cod2("solid");
    static const std::size_t index_row = entity_row_cod2("index");
    const auto etype = static_cast<std::int32_t>(state[etype_row]);
    const net::Trajectory pos = trajectory_fields_cod2(state, "pos");
    const net::Trajectory apos = trajectory_fields_cod2(state, "apos");
    EntityPlaceCod2 place;
    if (etype == 6) {
        place.origin = evaluate_trajectory_cod2(pos, time_ms);
        place.angles = evaluate_trajectory_cod2(apos, time_ms);
    } else {
        // The trajectory kind is ignored here: even a linear one with a nonzero trDelta stays at
        // its base.
        place.origin = pos.trBase;
        place.angles = apos.trBase;
        if (etype == 1 || etype == 2) {
            place.mins = {-15.0f, -15.0f, 0.0f};
            place.maxs = {15.0f, 15.0f, 70.0f};
        } else if (etype == 9) {
            place.mins = {-32.0f, -32.0f, 0.0f};
            place.maxs = {32.0f, 32.0f, 56.0f};
        } else {
            place.mins = {-1.0f, -1.0f, -1.0f};
            place.maxs = {1.0f, 1.0f, 1.0f};
        }
    }
    // The whole word must match. This holds for any eType, and the index is copied whether or not
    // it names a brush model.
    place.brush_model = state[solid_row] == 0xFFFFFFu;
    place.model_index = state[index_row];
    return place;
}

}  // namespace brov::cod2
