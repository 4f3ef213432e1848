/*
 * Turns a frame's dropped weapons, missiles, explosions, temp events and script effects into
 * entity states and merges them into one map keyed by entity number. These sources run in a fixed
 * order and insert whole states, so the last one to use a number decides its words. Two closing
 * passes, for team-and-owner marks and for physics objects, insert nothing: they patch words of
 * states already in the map, so they have to come after the inserting sources. The merge also
 * erases side-map entries of dead entities from the host state, so it is more than a read of it.
 */
#include "game/cod4/snapshot_states.h"

#include <bit>
#include <cmath>
#include <string_view>
#include <utility>

#include "game/cod4/entity_state.h"
#include "game/cod4/env_builtins.h"
#include "game/cod4/explosion.h"

namespace brov::game::cod4 {

namespace {

// Added to an event number to form word 1 of the state: event 35 gives 52, and an event with extra
// values gives 17 + 61 = 78.
constexpr std::uint32_t EVENT_KIND_BASE_COD4 = 17;
constexpr std::uint32_t EXTRA_VALUES_EVENT_COD4 = 61;
constexpr std::uint32_t ITEM_KIND_COD4 = 3;
constexpr std::uint32_t VEHICLE_KIND_COD4 = 13;
// An item's index is the model variant times this plus the weapon number, so the two can be told
// apart again only while the weapon number stays below 128.
constexpr std::uint32_t WEAPON_VARIANT_STRIDE_COD4 = 128;
constexpr std::uint32_t PHYSICS_TRAJECTORY_COD4 = 8;
// The largest signed 32-bit value.
constexpr std::uint32_t PHYSICS_DURATION_COD4 = 2147483647;

constexpr std::array<std::string_view, 3> DATA_NAMES{"lerp.u.anonymous.data[0]", "lerp.u.anonymous.data[1]",
                                                     "lerp.u.anonymous.data[2]"};
constexpr std::array<std::string_view, 3> POS_BASE_NAMES{"lerp.pos.trBase[0]", "lerp.pos.trBase[1]",
                                                         "lerp.pos.trBase[2]"};
constexpr std::array<std::string_view, 3> POS_DELTA_NAMES{"lerp.pos.trDelta[0]", "lerp.pos.trDelta[1]",
                                                          "lerp.pos.trDelta[2]"};
constexpr std::array<std::string_view, 3> APOS_BASE_NAMES{"lerp.apos.trBase[0]", "lerp.apos.trBase[1]",
                                                          "lerp.apos.trBase[2]"};
constexpr std::array<std::string_view, 3> APOS_DELTA_NAMES{"lerp.apos.trDelta[0]", "lerp.apos.trDelta[1]",
                                                           "lerp.apos.trDelta[2]"};

std::uint32_t float_word(float f) { return std::bit_cast<std::uint32_t>(f); }
// A negative value keeps its bit pattern, so -1 becomes 4294967295.
std::uint32_t int_word(std::int32_t v) { return static_cast<std::uint32_t>(v); }

// Replaces a state as a whole: no word of an earlier state under the same number survives.
void put_all(brov::cod4::EntityMapCod4& map, std::vector<std::pair<std::uint32_t, EntityStateCod4>> states) {
    for (auto& [number, state] : states) map.insert_or_assign(number, std::move(state));
}

// Number and generation are tested together, so a handle from an earlier use of the same number
// does not pass.
bool handle_live(const entity::EntityTable& table, const entity::EntityHandle& handle) {
    return table.alive(handle.number, handle.generation);
}

}  // namespace

EntityStateCod4 temp_event_state_cod4(const temp_entity::TempEntityEvent& event, std::uint32_t number) {
    EntityStateCod4 state{};
    state[0] = number;
    const bool extra = event.extra_present != 0;
    // With extra values the event's own number has no part in the kind: event 41 gives 78, not 58.
    state[1] = EVENT_KIND_BASE_COD4 + (extra ? EXTRA_VALUES_EVENT_COD4 : int_word(event.event));
    set_entity_word_cod4(state, "eventParm", int_word(event.eventParm));
    set_entity_word_cod4(state, "surfType", int_word(event.surfType));
    set_entity_word_cod4(state, "otherEntityNum", int_word(event.otherEntityNum));
    set_entity_word_cod4(state, "attackerEntityNum", int_word(event.attackerEntityNum));
    set_entity_word_cod4(state, "weapon", int_word(event.weapon));
    set_entity_word_cod4(state, "clientNum", int_word(event.clientNum));
    set_entity_word_cod4(state, "un1", int_word(event.scale));
    if (extra) {
        // The clients read the second and third values crossed.
        set_entity_word_cod4(state, DATA_NAMES[0], int_word(event.extra_a));
        set_entity_word_cod4(state, DATA_NAMES[1], int_word(event.extra_c));
        set_entity_word_cod4(state, DATA_NAMES[2], int_word(event.extra_b));
    }
    // The vector's place depends on the event number even when extra values set the kind. It is
    // written after them, so for events 57, 58 and 60 it replaces the data words that both use.
    if (event.vector_present) {
        if (event.event == 57 || event.event == 58) {
            for (std::size_t i = 0; i < 2; ++i) set_entity_word_cod4(state, DATA_NAMES[i], float_word(event.vector[i]));
        } else if (event.event == 60) {
            for (std::size_t i = 0; i < 3; ++i) set_entity_word_cod4(state, DATA_NAMES[i], float_word(event.vector[i]));
        } else {
            for (std::size_t i = 0; i < 3; ++i) {
                set_entity_word_cod4(state, APOS_BASE_NAMES[i], float_word(event.vector[i]));
            }
        }
    }
    // The words hold float bits, not integers: -10.7 becomes the word of -10.0f. A coordinate
    // between -1 and 0 becomes negative zero, whose word is not 0.
    for (std::size_t i = 0; i < 3; ++i) {
        set_entity_word_cod4(state, POS_BASE_NAMES[i], float_word(std::trunc(event.origin[i])));
    }
    return state;
}

void event_entity_states_cod4(std::span<const temp_entity::QueuedTempEntity> records, const entity::EntityTable& table,
                              std::vector<TempEventStateCod4>& out) {
    for (const temp_entity::QueuedTempEntity& record : records) {
        // This stops rather than skips, so live entities queued behind a dead one give no state in
        // this call. What `out` held before stays in front.
        if (!handle_live(table, record.handle)) break;
        out.push_back({record.handle.number, temp_event_state_cod4(record.event, record.handle.number),
                       record.event.header});
    }
}

std::optional<std::pair<std::uint32_t, EntityStateCod4>> next_item_entity_state_cod4(
    std::span<const ItemRecordCod4> items, const entity::EntityTable& table, std::size_t& at) {
    while (at < items.size()) {
        // The cursor moves before the liveness test, so a dead record is passed for good and the
        // loop ends. A caller starts at 0 and hands the same variable back until it gets none.
        const ItemRecordCod4& item = items[at++];
        if (!handle_live(table, item.entity)) continue;
        EntityStateCod4 state{};
        state[0] = item.entity.number;
        state[1] = ITEM_KIND_COD4;
        // Variant 2 of weapon 5 gives 2 * 128 + 5 = 261.
        set_entity_word_cod4(state, "index", std::uint32_t{item.weapon_model} * WEAPON_VARIANT_STRIDE_COD4 + item.weapon);
        set_entity_word_cod4(state, "clientNum", item.dropper);
        set_entity_word_cod4(state, "groundEntityNum", item.ground);
        set_entity_word_cod4(state, "lerp.pos.trType", item.trType);
        set_entity_word_cod4(state, "lerp.pos.trTime", int_word(item.trTime));
        set_entity_word_cod4(state, "lerp.pos.trDuration", int_word(item.trDuration));
        for (std::size_t i = 0; i < 3; ++i) {
            set_entity_word_cod4(state, POS_BASE_NAMES[i], float_word(item.first_position[i]));
            set_entity_word_cod4(state, POS_DELTA_NAMES[i], float_word(item.first_vector[i]));
            set_entity_word_cod4(state, APOS_BASE_NAMES[i], float_word(item.angles[i]));
        }
        return std::pair{item.entity.number, state};
    }
    return std::nullopt;
}

std::vector<TempEventStateCod4> add_frame_entity_states_cod4(brov::cod4::EntityMapCod4& map, HostState& cod4,
                                                             std::span<const temp_entity::QueuedTempEntity> temp_events,
                                                             const entity::EntityTable& table) {
    std::size_t at = 0;
    while (std::optional<std::pair<std::uint32_t, EntityStateCod4>> item =
               next_item_entity_state_cod4(cod4.items, table, at)) {
        map.insert_or_assign(item->first, item->second);
    }
    put_all(map, missile_entity_states_cod4(cod4.missiles, table));
    put_all(map, explosion_event_states_cod4(cod4.explosion_events));
    // Collected in a vector first because the caller gets them back as well. These copies keep
    // each state as it was entered, whatever the later steps do to the map.
    std::vector<TempEventStateCod4> temps;
    event_entity_states_cod4(temp_events, table, temps);
    for (const TempEventStateCod4& temp : temps) map.insert_or_assign(temp.number, temp.state);
    // Each pass searches afresh after its erase, so no iterator is held across a change to the
    // side map.
    while (const std::optional<entity::EntityHandle> stale = first_stale_handle_in_table(cod4.entity_words, table)) {
        cod4.entity_words.erase(stale->packed());
    }
    put_all(map, script_effect_states_cod4(cod4.script_effects, table));
    // A mark needs a live entity and a state already in the map. It sets that state's kind to 13,
    // whatever the source gave it, and fills one more word; the rest stays.
    for (const auto& [key, value] : cod4.team_and_owner) {
        const entity::EntityHandle handle = entity::EntityHandle::unpack(key);
        if (!handle_live(table, handle)) continue;
        const auto found = map.find(handle.number);
        if (found == map.end()) continue;
        found->second[1] = VEHICLE_KIND_COD4;
        set_entity_word_cod4(found->second, "lerp.u.vehicle.teamAndOwnerIndex", value);
    }
    // There is no liveness test here: the key is reduced to its entity number, so an object of
    // another generation still patches the state under that number. Base position and angles stay
    // as the source wrote them.
    for (const auto& [key, object] : cod4.physics) {
        const auto found = map.find(entity::EntityHandle::unpack(key).number);
        if (found == map.end()) continue;
        EntityStateCod4& state = found->second;
        set_entity_word_cod4(state, "lerp.pos.trType", PHYSICS_TRAJECTORY_COD4);
        set_entity_word_cod4(state, "lerp.apos.trType", PHYSICS_TRAJECTORY_COD4);
        set_entity_word_cod4(state, "lerp.pos.trTime", int_word(object.launch_time));
        set_entity_word_cod4(state, "lerp.pos.trDuration", PHYSICS_DURATION_COD4);
        for (std::size_t i = 0; i < 3; ++i) {
            set_entity_word_cod4(state, POS_DELTA_NAMES[i], float_word(object.contact[i]));
            set_entity_word_cod4(state, APOS_DELTA_NAMES[i], float_word(object.force[i]));
        }
    }
    return temps;
}

}  // namespace brov::game::cod4
