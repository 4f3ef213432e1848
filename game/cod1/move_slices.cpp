#include "game/cod1/move_slices.h"

#include <algorithm>

namespace brov::game::cod1 {

namespace {

// Seconds per millisecond as the retail move loop scales a slice: the single
// precision 0.001 widened to double.
constexpr double SECONDS_PER_MS = 0.0010000000474974513;
constexpr std::int32_t MAX_SLICE_MS = 66;
constexpr std::int32_t MAX_MOVE_MS = 1000;
constexpr std::int32_t COLLECT_MOVE_MS = 100;
constexpr std::int8_t JUMP_UP_MOVE = 20;

}  // namespace

void run_move_slices_cod1(std::int32_t start_time, const brov::cod1::UserCmdCod1& command, PlayerMoveCod1& client,
                          const world::TraceContext& context) {
    const std::int64_t t = command.server_time;
    std::int64_t s = start_time;
    // The retail loop clamps the unsigned difference first, so a command older
    // than the start would run a whole second; an old or equal start runs
    // nothing here.
    if (t - s <= 0) return;
    if (t - s > MAX_MOVE_MS) s = t - MAX_MOVE_MS;
    brov::cod1::UserCmdCod1 slice_command = command;
    while (s < t) {
        const std::int64_t slice = std::min<std::int64_t>(t - s, MAX_SLICE_MS);
        s += slice;
        slice_command.server_time = static_cast<std::int32_t>(s);
        world::TraceContext slice_context = context;
        client.pmove_cod1(slice_command, static_cast<float>(static_cast<double>(slice) * SECONDS_PER_MS),
                          slice_context);
        if (client.jump_held()) slice_command.up_move = JUMP_UP_MOVE;
    }
}

std::vector<std::uint32_t> move_collect_touches_cod1(ClientRecordCod1& record, PlayerMoveCod1& client,
                                                     const world::TraceContext& context,
                                                     const brov::cod1::UserCmdCod1& command) {
    if (record.state == brov::cod1::LifeState::Intermission || record.no_move) return {};
    const std::array<float, 3> saved = record.kept;
    world::TouchList touches;
    world::TraceContext collecting = context;
    collecting.touches = &touches;
    run_move_slices_cod1(
        static_cast<std::int32_t>(static_cast<std::uint32_t>(command.server_time) - COLLECT_MOVE_MS), command,
        client, collecting);
    record.kept = saved;
    if (record.state != brov::cod1::LifeState::Playing) return {};
    return world::take_touch_list(touches);
}

}  // namespace brov::game::cod1
