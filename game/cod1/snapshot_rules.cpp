/*
 * Moves archived times onto a later clock, finds where a view stands in the map, and tells whether
 * an entity is broadcast. Both shifts look their protocol rows up by name and write to copies, so
 * the archived values they read, which other holders may share, keep their words. Entity values
 * are held by pointer and can stay shared in the result; player values are copied whole.
 */
#include "game/cod1/snapshot_rules.h"

#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/internal_error.h"
#include "net/codec.h"
#include "net/named_rows.h"

namespace brov::game::cod1 {
namespace {

// The time rows, found once per table rather than by name per state.
constexpr net::FieldNames<4> ENTITY_TIME_FIELDS{{"pos.trTime", "apos.trTime", "time", "time2"}};
// "deltaTime" is not in this list because these rows are skipped when 0, while it is moved even
// then.
constexpr net::FieldNames<6> PLAYER_TIME_FIELDS{
    {"commandTime", "pm_time", "iFoliageSoundTime", "jumpTime", "viewHeightLerpTime", "shellshockTime"}};
constexpr std::array<std::size_t, 4> HUD_TIME_WORDS = {7, 15, 17, 23};

// Time words move by whole milliseconds and wrap as the client's do.
std::uint32_t archive_shifted(std::uint32_t word, std::int32_t offset) { return word + static_cast<std::uint32_t>(offset); }

// A row that the protocol's table lacks is passed over, and a word of 0 stays 0.
template <std::size_t N>
void archive_shift_nonzero(std::vector<std::uint32_t>& words, const net::NamedRows<N>& rows, std::int32_t offset) {
    for (std::size_t id = 0; id < N; ++id) {
        const std::optional<std::size_t> row = rows.row(id);
        if (!row) continue;
        std::uint32_t& word = at(words, *row);
        if (word != 0) word = archive_shifted(word, offset);
    }
}

game::wire::SharedValues archive_shift_values(const game::wire::SharedValues& values, net::NetFieldTable table,
                                      std::int32_t offset) {
    // A form that is null stays null.
    if (!values) return values;
    std::vector<std::uint32_t> copy = *values;
    archive_shift_nonzero(copy, net::named_rows<ENTITY_TIME_FIELDS>(table), offset);
    return std::make_shared<const std::vector<std::uint32_t>>(std::move(copy));
}

}  // namespace

world::Viewer viewer_at(const world::MapWorld& map, const math::Vec3& origin) {
    return world::Viewer{origin, world::point_cluster(map, origin), world::point_area(map, origin)};
}

FrameEntityState shift_archived_state(std::int32_t offset, const FrameEntityState& state,
                                      const game::wire::WireProtocol& protocol) {
    if (offset == 0) return state;
    FrameEntityState out{state.number, archive_shift_values(state.built, protocol.entity, offset), nullptr};
    // When both forms are one object, the results are one object too, with a single copy made.
    // Otherwise each form is shifted from its own words, so the converted one keeps its
    // conversion.
    out.converted = state.converted == state.built ? out.built : archive_shift_values(state.converted, protocol.entity, offset);
    return out;
}

PlayerStateValues shift_archived_state_times(const PlayerStateValues& state, std::int32_t offset,
                                             const game::wire::WireProtocol& protocol) {
    PlayerStateValues out = state;
    archive_shift_nonzero(out.fields, net::named_rows<PLAYER_TIME_FIELDS>(protocol.player), offset);
    // A word of 0 becomes the offset itself here, unlike in the rows above.
    if (const std::optional<std::size_t> row = net::find_row(protocol.player, "deltaTime")) {
        std::uint32_t& word = at(out.fields, *row);
        word = archive_shifted(word, offset);
    }
    for (net::HudElemCod1& elem : out.hud_archival) {
        for (const std::size_t i : HUD_TIME_WORDS) {
            if (elem[i] != 0) elem[i] = archive_shifted(elem[i], offset);
        }
    }
    return out;
}

bool entity_is_broadcast(const game::entity::EntityTable& table, std::uint32_t number) {
    // HUD elements carry no broadcast settings of their own.
    if (number >= game::entity::FIRST_HUD) return false;
    // Asking with the number's current generation gets the entity that lives there now, or null
    // when there is none.
    const game::entity::GameEntity* e = table.get(number, table.generation(number));
    // A negative time such as -1 counts as well, since only 0 means no broadcast time.
    return e != nullptr && (e->broadcast || e->broadcast_time != 0);
}

}  // namespace brov::game::cod1
