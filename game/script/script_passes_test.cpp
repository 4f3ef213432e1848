/*
 * Follows a notify's values from the list they are stored in to the script thread that hears them.
 * The first test checks that NotifyArgs equals its source list through copies, moves and
 * reassignment. The second loads a level whose script starts four waiting threads, fills the
 * pending queue by hand and calls run_script_passes once per frame, comparing the printed lines.
 * The frame time and the log position are carried from frame to frame, so each comparison covers
 * only that frame's output.
 */
#include "game/script/script_passes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/host/level_state.h"
#include "game/script/load_testing.h"
#include "testing/log_capture.h"

namespace brov::game::script {
namespace {

using gsc::Value;
using testing::load_error_of;
using testing::LoadFixture;
using testing::script_lines_since;

TEST(NotifyArgs, ReadsAsTheListItWasMadeFrom) {
    // The lengths run from none to five so that both short lists and one too long for the room
    // inside the record are covered. The last list has an undefined value in second place, which
    // must count as an element and not end the list.
    const std::vector<std::vector<Value>> lists = {
        {},
        {Value::integer(1)},
        {Value::integer(1), Value::number(2.5f)},
        {Value::integer(1), Value::number(2.5f), Value::vector({1, 2, 3})},
        {Value::integer(1), Value(), Value::integer(3), Value::integer(4), Value::integer(5)},
    };
    for (const std::vector<Value>& list : lists) {
        SCOPED_TRACE(list.size());
        // The move gets a copy of its own, because `list` is still needed for every comparison
        // below.
        std::vector<Value> moved_in = list;
        const host::NotifyArgs from_copy(list);
        const host::NotifyArgs from_move(std::move(moved_in));
        EXPECT_EQ(from_copy, list);
        EXPECT_EQ(from_move, list);
        EXPECT_EQ(from_copy.size(), list.size());
        EXPECT_EQ(std::vector<Value>(from_move.begin(), from_move.end()), list);

        host::NotifyArgs copied = from_copy;
        EXPECT_EQ(copied, list);
        host::NotifyArgs taken = std::move(copied);
        EXPECT_EQ(taken, list);
        EXPECT_TRUE(copied.empty()) << "a moved-from list is empty";
        // Assigning to the list that was just moved from shows that it can be used again and takes
        // on the new values in full.
        copied = taken;
        EXPECT_EQ(copied, list);
        const std::span<const Value> viewed = taken;
        EXPECT_EQ(std::vector<Value>(viewed.begin(), viewed.end()), list);
    }
    const host::NotifyArgs braced{Value::integer(7), Value::integer(8), Value::integer(9)};
    EXPECT_EQ(braced, (std::vector<Value>{Value::integer(7), Value::integer(8), Value::integer(9)}));
    EXPECT_EQ(braced.at(2), Value::integer(9));
}

// The scripts' entity hears each of four events with up to three values and
// prints what it heard.
constexpr const char* LISTENING_T1_GSC = R"(main()
{
    level.thing = spawn("script_origin", (0, 0, 0));
    println("thing " + level.thing getentitynumber());
    level.thing thread hear("a");
    level.thing thread hear("b");
    level.thing thread hear("c");
    level.thing thread hear("d");
}

hear(event)
{
    for (;;) {
        self waittill(event, x, y, z);
        line = event;
        if (isdefined(x)) line = line + " " + x;
        if (isdefined(y)) line = line + " " + y;
        if (isdefined(z)) line = line + " " + z;
        println(line);
    }
}
)";

TEST(GameNotifies, DeliveredInQueueOrderWithTheirValuesFrameAfterFrame) {
    LoadFixture f;
    f.scripts["maps/mp/t1.gsc"] = LISTENING_T1_GSC;
    brov::testing::LogCapture log("script_passes_notifies.log");
    LevelLoadOutcome r = f.load();
    ASSERT_TRUE(r) << load_error_of(r);
    std::size_t seen = 0;
    std::uint32_t number = 0;
    for (const std::string& line : script_lines_since(log.text(), seen)) {
        // The script prints the entity's number from main(), and the text after the six characters
        // of "thing " is parsed to find that entity in the table.
        if (line.starts_with("thing ")) number = static_cast<std::uint32_t>(std::stoul(line.substr(6)));
    }
    const std::optional<entity::EntityHandle> thing = r->state->table().entity_handle_at(number);
    ASSERT_TRUE(thing);
    // Same slot, next generation: the number belongs to a living entity, but the handle does not,
    // so the delivery must skip it.
    const entity::EntityHandle gone{number, thing->generation + 1};

    // One reference serves all frames, as the delivery swaps the vector's contents and leaves the
    // vector itself in place.
    std::vector<host::PendingNotify>& queue = r->state->script.pending_notifies;
    const auto start = static_cast<std::int32_t>(f.inputs().start_time);
    std::int32_t frame_time = start;
    // Each frame queues the four events in another order, with lists that fit
    // in the record and one that does not, and one notify for a receiver that
    // is no longer there.
    const std::vector<std::vector<std::string>> orders = {
        {"a", "b", "c", "d"}, {"d", "c", "b", "a"}, {"c", "a", "d", "b"}, {"b", "d", "a", "c"}};
    for (std::size_t frame = 0; frame < orders.size(); ++frame) {
        SCOPED_TRACE(frame);
        const auto k = static_cast<std::int32_t>(frame);
        queue.push_back({orders[frame][0], *thing, {Value::integer(k)}});
        // Its 99 would show up in the printed lines if the notify reached the living entity in
        // that slot.
        queue.push_back({orders[frame][1], gone, {Value::integer(99)}});
        queue.push_back({orders[frame][1], *thing, {Value::integer(k), Value::integer(2)}});
        queue.push_back({orders[frame][2], *thing, {}});
        // Four values, while the script's waittill names three variables: the 7 is delivered but
        // has no variable to go to, so it is not printed.
        queue.push_back(
            {orders[frame][3], *thing,
             std::vector<Value>{Value::integer(k), Value::integer(5), Value::integer(6), Value::integer(7)}});
        run_script_passes(*r, frame_time, start + 50 * (k + 1), false);
        EXPECT_TRUE(queue.empty());
        const std::string n = std::to_string(k);
        // The threads woken by one delivery run last woken first.
        EXPECT_EQ(script_lines_since(log.text(), seen),
                  (std::vector<std::string>{orders[frame][3] + " " + n + " 5 6", orders[frame][2],
                                            orders[frame][1] + " " + n + " 2", orders[frame][0] + " " + n}));
    }
}

}  // namespace
}  // namespace brov::game::script
