/*
 * Checks where a swapped weapon comes to rest and how the use key trades a held weapon for a
 * pickup. The position tests pass a made-up box trace to swapped_item_position_cod4, and that
 * trace also asserts the query arguments it receives. The update tests run cod4_use_key_update
 * against a fake host whose call log, event queue and item map show afterwards what was done and
 * in what order.
 */
#include "game/cod4/use_key.h"

#include <gtest/gtest.h>

#include <map>

namespace brov::game::cod4 {
namespace {

using Trace = host::Cod4TraceResult;

// A world of one floor at z = 0 and, optionally, everything solid.
BoxTraceCod4 floor_world(bool all_solid, std::vector<std::pair<math::Vec3, math::Vec3>>* calls = nullptr) {
    // The lambda keeps the raw `calls` pointer, so the vector must outlive the trace.
    return [all_solid, calls](const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
                              const math::Vec3&, std::uint32_t pass, std::uint32_t mask) {
        EXPECT_EQ(pass, 1023u);
        EXPECT_EQ(mask, 0x491u);
        EXPECT_EQ(mins, (math::Vec3{-1.0f, -1.0f, -1.0f}));
        if (calls) calls->push_back({start, end});
        Trace t;
        // A fraction of 0 with both solid flags set means the box could not move at all, not even
        // upwards.
        if (all_solid) {
            t.fraction = 0.0f;
            t.all_solid = true;
            t.start_solid = true;
            return t;
        }
        // The box's bottom at z - 1 meets the floor at 0.
        const float bottom_start = start[2] - 1.0f;
        const float bottom_end = end[2] - 1.0f;
        // Only a downward crossing counts. From z 2.5 to 0.5 the bottom goes from 1.5 to -0.5, so
        // the fraction is 1.5 / 2 = 0.75 and the box stops at z 1. A bottom ending exactly on 0 is
        // not blocked, and a start below the floor passes freely, which lets a sunken box be
        // lifted.
        if (bottom_end < 0.0f && bottom_start >= 0.0f) {
            t.fraction = bottom_start / (bottom_start - bottom_end);
        }
        return t;
    };
}

TEST(SwappedItemPositionCod4, FlatOpenGroundKeepsTheOriginExactly) {
    std::vector<std::pair<math::Vec3, math::Vec3>> calls;
    const BoxTraceCod4 world = floor_world(false, &calls);
    // At z 1 the bottom just touches the floor, so the downward trace is unblocked and the result
    // must equal the origin exactly.
    const math::Vec3 o{12.5f, -3.25f, 1.0f};
    EXPECT_EQ(swapped_item_position_cod4(&world, o), o);
    // The first trace goes up 2 units and the second comes back down from there to the origin.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].second, (math::Vec3{12.5f, -3.25f, 3.0f}));
    EXPECT_EQ(calls[1].first, (math::Vec3{12.5f, -3.25f, 3.0f}));
    EXPECT_EQ(calls[1].second, o);
}

TEST(SwappedItemPositionCod4, SolidLiftAndNoWorldLeaveTheOrigin) {
    const BoxTraceCod4 solid = floor_world(true);
    // Over the open floor this z of 0.3 would rise to 1, so getting it back shows that no
    // correction was made.
    const math::Vec3 o{1.0f, 2.0f, 0.3f};
    EXPECT_EQ(swapped_item_position_cod4(&solid, o), o);
    EXPECT_EQ(swapped_item_position_cod4(nullptr, o), o);
}

TEST(SwappedItemPositionCod4, AnOriginSunkIntoTheFloorRisesOntoIt) {
    const BoxTraceCod4 world = floor_world(false);
    // At 0.5 the box pokes 0.5 into the floor; lifted to 2.5 and let down, it
    // stops with its bottom on the floor.
    const math::Vec3 p = swapped_item_position_cod4(&world, {0.0f, 0.0f, 0.5f});
    EXPECT_FLOAT_EQ(p[2], 1.0f);
}

// Scripted host: a test sets `drop`, `world` and `items` first, then reads back `log`, `pending`
// and `items`.
struct FakeHost final : UseKeySwapHostCod4 {
    Drop drop_weapon(std::uint32_t client, std::uint32_t weapon, entity::EntityHandle replace) override {
        log.push_back("drop " + std::to_string(client) + " " + std::to_string(weapon) + " " +
                      std::to_string(replace.number));
        return drop;
    }
    void take_weapon(std::uint32_t client, std::uint32_t weapon, WeaponEventQueueCod4& queue) override {
        log.push_back("take " + std::to_string(client) + " " + std::to_string(weapon));
        // The host's own queue is set aside while the removal runs.
        EXPECT_TRUE(pending.empty());
        queue.push_back(static_cast<std::int32_t>(weapon));
    }
    WeaponEventQueueCod4& pending_weapon_events() override { return pending; }
    // An unset world becomes null, which the position function answers with the unchanged origin.
    const BoxTraceCod4* world_trace() override { return world ? &*world : nullptr; }
    bool place_item(entity::EntityHandle item, const math::Vec3& position, const math::Vec3& angles,
                    std::uint32_t value) override {
        // Placing fails for a number not seeded in `items`; the generation is not looked at.
        if (!items.contains(item.number)) return false;
        items[item.number] = {position, angles, value};
        return true;
    }
    struct Placed {
        math::Vec3 position{};
        math::Vec3 angles{};
        std::uint32_t value = 0;
    };
    Drop drop;
    // Starts filled so that losing or reordering events that were already queued shows up in the
    // final comparison.
    WeaponEventQueueCod4 pending{7, 8};
    std::optional<BoxTraceCod4> world;
    std::map<std::uint32_t, Placed> items;
    std::vector<std::string> log;
};

PickedUpItemCod4 pickup() { return {{300, 2}, {10.0f, 20.0f, 1.0f}, {0.0f, 90.0f, 0.0f}, 0xabcd}; }

TEST(Cod4UseKeyUpdate, DroppedWeaponTakesThePickupsPlace) {
    FakeHost host;
    host.drop = {true, entity::EntityHandle{400, 1}};
    host.items[400] = {};
    host.world = floor_world(false);
    const auto dropped = cod4_use_key_update(host, 3, pickup(), 12);
    ASSERT_TRUE(dropped.has_value());
    EXPECT_EQ(dropped->number, 400u);
    EXPECT_EQ(host.items[400].position, pickup().origin);
    EXPECT_EQ(host.items[400].angles, pickup().angles);
    EXPECT_EQ(host.items[400].value, 0xabcdu);
    // The drop comes before the take, and it is told the number of the pickup being replaced.
    EXPECT_EQ(host.log, (std::vector<std::string>{"drop 3 12 300", "take 3 12"}));
    // The queue is put back, with what the removal added.
    EXPECT_EQ(host.pending, (WeaponEventQueueCod4{7, 8, 12}));
}

TEST(Cod4UseKeyUpdate, AFailedDropStillTakesTheWeapon) {
    // A drop counts only with both the flag and an entity; these are the three ways to lack one.
    for (const UseKeySwapHostCod4::Drop drop :
         {UseKeySwapHostCod4::Drop{false, std::nullopt}, UseKeySwapHostCod4::Drop{true, std::nullopt},
          UseKeySwapHostCod4::Drop{false, entity::EntityHandle{400, 1}}}) {
        FakeHost host;
        host.drop = drop;
        host.items[400] = {};
        EXPECT_FALSE(cod4_use_key_update(host, 3, pickup(), 12).has_value());
        EXPECT_EQ(host.log.size(), 2u);
        EXPECT_EQ(host.pending, (WeaponEventQueueCod4{7, 8, 12}));
        // Still the default value, so the item was never placed.
        EXPECT_EQ(host.items[400].value, 0u);
    }
}

TEST(Cod4UseKeyUpdate, AnItemMissingFromTheListGivesNone) {
    FakeHost host;
    // Entity 401 is not in `items`, so place_item returns false and the swap reports no dropped
    // item.
    host.drop = {true, entity::EntityHandle{401, 1}};
    EXPECT_FALSE(cod4_use_key_update(host, 3, pickup(), 12).has_value());
}

}  // namespace
}  // namespace brov::game::cod4
