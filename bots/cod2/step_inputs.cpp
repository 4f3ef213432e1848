/*
 * Turns a frame's bot rows into the inputs the route step works on. For each row,
 * build_step_inputs_cod2 joins the cover input at the same index, the host's player state and view
 * for the slot, and the bot record. The player state goes through movement_snapshot_cod2, which
 * copies floats either as numbers or as raw words. Nothing is kept between calls, but the results
 * point into the caller's rows and covers.
 */
#include "bots/cod2/step_inputs.h"
#include "world/entity_numbers.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace brov::bots::cod2 {

namespace {

constexpr float SNAPSHOT_DEG_TO_RAD = 0.017453292f;
constexpr std::int32_t NO_GROUND_ENTITY = static_cast<std::int32_t>(world::ENTITY_NUM_NONE);
constexpr std::uint8_t STEP_INPUT_VARIANT = 1;

std::uint32_t snapshot_word(float value) { return std::bit_cast<std::uint32_t>(value); }

float time_since_stamp(std::int32_t stamp, std::int32_t level_time) {
    if (stamp < 1) return std::numeric_limits<float>::max();
    // Subtracted in 64 bits, since a negative level time less a large stamp would overflow 32.
    // Stamp 4000 at level time 4500 gives 500; a stamp in the future gives 0.
    const std::int64_t since = std::int64_t{level_time} - stamp;
    if (since <= 0) return 0.0f;
    return static_cast<float>(std::min<std::int64_t>(since, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

MovementSnapshot movement_snapshot_cod2(const ::brov::cod2::Cod2PlayerState& ps, std::int32_t level_time,
                                        std::uint8_t variant) {
    MovementSnapshot snapshot;
    snapshot.position = {ps.origin[0], ps.origin[1], ps.origin[2]};
    snapshot.position_copy = snapshot.position;
    // The words carry the float's bit pattern, not a converted integer: 1.0f becomes 0x3F800000,
    // not 1.
    snapshot.motion_words = {snapshot_word(ps.velocity[0]), snapshot_word(ps.velocity[1]), snapshot_word(ps.velocity[2]),
                             snapshot_word(ps.smoothed_velocity[0])};
    snapshot.yaw = ps.viewangles[1] * SNAPSHOT_DEG_TO_RAD;
    snapshot.yaw_copy = snapshot.yaw;
    snapshot.on_ground = ps.groundEntityNum != NO_GROUND_ENTITY;
    const auto flags = static_cast<std::uint32_t>(ps.pm_flags);
    snapshot.flag_bit5 = (flags >> 5) & 1u;
    snapshot.flag_bit19 = (flags >> 19) & 1u;
    snapshot.time_since = time_since_stamp(ps.jumpTime, level_time);
    snapshot.copied_words = {snapshot_word(ps.vLadderVec[0]), snapshot_word(ps.vLadderVec[1]),
                             snapshot_word(ps.vLadderVec[2]), snapshot_word(ps.jumpOriginZ)};
    snapshot.variant = variant;
    return snapshot;
}

std::vector<RouteInputCod2> build_step_inputs_cod2(std::span<BotViewRow> rows, std::span<const CoverInput> covers,
                                                   const std::map<std::uint64_t, BotRecord>& bots,
                                                   std::uint8_t level_serial, std::int32_t level_time,
                                                   const StepInputSourceCod2& source) {
    std::vector<RouteInputCod2> inputs;
    inputs.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        BotViewRow& row = rows[i];
        RouteInputCod2 input;
        // Points into the caller's span, as cover does, so both arrays must outlive the returned
        // inputs and stay in place.
        input.row = &row;
        input.slot = row.slot;
        input.cover = i < covers.size() ? &covers[i] : nullptr;
        // Either source function may be unset; calling an empty std::function would throw, so its
        // field just stays empty.
        if (const ::brov::cod2::Cod2PlayerState* ps = source.player_state ? source.player_state(row.slot) : nullptr) {
            input.snapshot = movement_snapshot_cod2(*ps, level_time, STEP_INPUT_VARIANT);
        }
        const auto found = bots.find(row.slot);
        const BotRecord* record = found == bots.end() ? nullptr : &found->second;
        // A copy: advancing input.rng does not advance the record's own value.
        input.rng = record != nullptr ? record->rng : 1;
        input.flags = route_record_flags(record);
        input.level_serial = level_serial;
        if (source.player_view) input.player = source.player_view(row.slot);
        inputs.push_back(std::move(input));
    }
    return inputs;
}

}  // namespace brov::bots::cod2
