#pragma once
// The script HUD elements of a CoD1-family snapshot, per receiving client: the
// archived and the current array, each of fixed 30-word records in the order
// the CoD1-family HUD netfield tables expect (`net::HudElemCod1`), which the
// snapshot writer delta-encodes. Also the reader the HUD tweens use to take a
// field's current value as an integer.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "game/entity/fields.h"
#include "game/host_types/game_host_fwd.h"
#include "game/host_types/host_records.h"
#include "gsc/value.h"
#include "net/ps_arrays.h"

namespace brov::game::wire {

using HudWireRecord = net::HudElemCod1;

// Each array holds at most this many records, the first in slot order.
inline constexpr std::size_t HUD_RECORDS_PER_ARRAY = 31;

// A cell as an integer: an Int as it is, a Float truncated toward zero and
// saturated (NaN 0), anything else 0.
std::int32_t hud_cell_as_int(const gsc::Value& cell);
// A cell as f32: a Float as it is, an Int converted, anything else 0.
float hud_cell_as_f32(const gsc::Value& cell);

// The elements client `client` of team `team` sees, as (archived, current).
// An element is seen when its team owner is 0 or `team` and its client
// owner is 1023 or `client`; a non-zero "archived" cell files it in the
// archived array. Words 28 and 29 (the texture coordinates) stay 0 when the
// host's protocol sends fewer than 30 HUD fields (protocols 1 and 6).
std::pair<std::vector<HudWireRecord>, std::vector<HudWireRecord>> cod1_write_hud_elems(const host::GameHost& host,
                                                                                       std::uint32_t client,
                                                                                       std::uint32_t team);
// The same into `archived` and `current`, emptied first, so their room
// serves again.
void cod1_write_hud_elems_into(const host::GameHost& host, std::uint32_t client, std::uint32_t team,
                               std::vector<HudWireRecord>& archived, std::vector<HudWireRecord>& current);

// The HUD cells the wire records read, each found by name once: every walk
// of the elements that the same field tables serve (those of one host
// while no script adds a field, as through the snapshots of one frame)
// then reads them by index. `get` answers as a lookup by name would:
// Undefined for a name that is no cell or a cell past the element's.
enum class HudCell : std::uint8_t { Color, Fontscale, Y, X, Aligny, Alignx, Font, Sort, Label, Archived };
inline constexpr std::size_t HUD_CELL_COUNT = 10;
class HudWireCells {
public:
    explicit HudWireCells(const entity::FieldLookups& lookups);
    const gsc::Value& get(const std::vector<gsc::Value>& cells, HudCell k) const;

private:
    std::array<std::optional<std::uint32_t>, HUD_CELL_COUNT> index_{};
};
// The same records through cells found from `host`'s field lookups.
void cod1_write_hud_elems_into(const host::GameHost& host, const HudWireCells& cells, std::uint32_t client,
                               std::uint32_t team, std::vector<HudWireRecord>& archived,
                               std::vector<HudWireRecord>& current);

// The elements `client` of team `team` sees as (archived, current), at most
// 31 each, the first in slot order; with `skip_untyped` an element of type
// 0 is passed over before it is counted.
std::pair<std::vector<const entity::HudElem*>, std::vector<const entity::HudElem*>> visible_hud_elems(
    const host::GameHost& host, std::uint32_t client, std::uint32_t team, bool skip_untyped);
// The element's cell `name` through the game's HUD field lookup; Undefined
// when the name is no cell.
const gsc::Value& hud_elem_cell(const host::GameHost& host, const entity::HudElem& elem, std::string_view name);

// The named field cell of a live entity (below 1024) or HUD element, as an
// integer like `hud_cell_as_int`; 0 when the handle names nothing or the name
// is no cell of the game's field table.
std::int32_t hud_field_as_int(const host::GameHost& host, std::uint32_t number, std::uint32_t generation,
                              std::string_view field);

}  // namespace brov::game::wire
