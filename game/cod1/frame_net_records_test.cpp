/*
 * Checks how entity_net_records_cod1 flattens a list of entity entries into network records,
 * asking a callback for each entity's own record, which may be null.
 */
#include "game/cod1/frame_net_records.h"

#include <gtest/gtest.h>

#include <map>

namespace brov::game::cod1 {
namespace {

TEST(FrameNetRecords, OneRecordPerActiveNetworkRecordOfAnEntryNotOfKind2) {
    const std::map<std::uint32_t, EntityNetworkRecordCod1> network = {
        {10, {true, {1, 2, 3, 4, 5, 6}}},
        {11, {false, {9, 9, 9, 9, 9, 9}}},
        {12, {true, {7, 0, 0, 0, 0, 8}}},
        {13, {true, {1, 1, 1, 1, 1, 1}}},
    };
    const std::vector<EntityStateTableEntryCod1> entries = {
        {12, 0},  // active
        {11, 1},  // inactive network record
        {13, 2},  // kind 2
        {14, 0},  // no network record
        {10, 3},  // active
    };
    const std::vector<EntityNetRecord> records =
        entity_net_records_cod1(entries, [&](std::uint32_t e) -> const EntityNetworkRecordCod1* {
            const auto it = network.find(e);
            // Null stands for an entity without a network record, as for 14 here, and makes its
            // entry drop out.
            return it == network.end() ? nullptr : &it->second;
        });
    // The order is that of the entries, not of the map: 12 comes before 10. Each record is the
    // entity number and its six values.
    EXPECT_EQ(records, (std::vector<EntityNetRecord>{{12, 7, 0, 0, 0, 0, 8}, {10, 1, 2, 3, 4, 5, 6}}));
}

TEST(FrameNetRecords, WithoutANetworkTableThereAreNoRecords) {
    const std::vector<EntityStateTableEntryCod1> entries = {{1, 0}, {2, 1}};
    EXPECT_TRUE(entity_net_records_cod1(entries, nullptr).empty());
}

}  // namespace
}  // namespace brov::game::cod1
