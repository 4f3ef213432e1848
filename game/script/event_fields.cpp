/*
 * Writes an entity's event ring into the state fields of a frame. Both frame functions go through
 * one shared loop, which copies each present record, overwrites the event fields of the copy from
 * the live entity and stores it in the output map. The input records and the entities are only
 * read.
 */
#include "game/script/event_fields.h"

#include "game/host/game_host.h"

namespace brov::game::script {
namespace {

void with_events(std::span<const std::optional<wire::EntityStateRecord>> records, const level::LevelState& level,
                 net::NetFieldTable table, wire::EntityStateMap& out) {
    const entity::EntityTable& entities = level.table();
    for (const std::optional<wire::EntityStateRecord>& record : records) {
        if (!record) continue;
        wire::EntityStateRecord copy = *record;
        // HUD elements keep no event ring.
        if (copy.number < entity::FIRST_HUD) {
            // Asking with the slot's own current generation means the lookup cannot miss because
            // of a stale handle, only because nothing lives there.
            if (const entity::GameEntity* e = entities.get(copy.number, entities.generation(copy.number))) {
                write_event_sequence(*e, table, copy.values);
            }
        }
        // The key is copied out first, so it does not refer into the record being moved from.
        const std::uint32_t number = copy.number;
        out.insert_or_assign(number, std::move(copy));
    }
}

}  // namespace

void write_event_sequence(const entity::GameEntity& ring, net::NetFieldTable table, wire::NetfieldValues& values) {
    wire::write_entity_events(values, table, ring.events, ring.event_parms, ring.event_sequence);
}

void entity_states_with_events_cod1(std::span<const std::optional<wire::EntityStateRecord>> records,
                                    const level::LevelState& level, net::NetFieldTable table,
                                    wire::EntityStateMap& out) {
    with_events(records, level, table, out);
}

void entity_states_with_events_cod2(std::span<const std::optional<wire::EntityStateRecord>> records,
                                    const level::LevelState& level, net::NetFieldTable table,
                                    wire::EntityStateMap& out) {
    with_events(records, level, table, out);
}

}  // namespace brov::game::script
