/*
 * Builds a frame's network record list by filtering the state table and looking up each remaining
 * entity.
 */
#include "game/cod1/frame_net_records.h"

namespace brov::game::cod1 {

namespace {

// Entries of this kind never reach the list.
constexpr std::uint8_t SKIPPED_KIND = 2;

}  // namespace

std::vector<EntityNetRecord> entity_net_records_cod1(std::span<const EntityStateTableEntryCod1> entries,
                                                     const EntityNetworkLookupCod1& network) {
    std::vector<EntityNetRecord> out;
    for (const EntityStateTableEntryCod1& entry : entries) {
        if (entry.kind == SKIPPED_KIND) continue;
        // Calling an empty std::function would throw, so a missing lookup counts as no record.
        const EntityNetworkRecordCod1* record = network ? network(entry.entity) : nullptr;
        if (record == nullptr || !record->active) continue;
        EntityNetRecord r{};
        r[0] = entry.entity;
        // Word 0 holds the entity number, so values[0] lands in r[1] and values[5] in r[6].
        for (std::size_t i = 0; i < record->values.size(); ++i) r[i + 1] = record->values[i];
        out.push_back(r);
    }
    return out;
}

}  // namespace brov::game::cod1
