#pragma once
// The CoD2 game's wire records: the entity state of a player, of a missile
// and of a temp entity, the translation of the game's event numbers into the
// CoD2 client's, and the name words of a client state. Every value is
// written by netfield name against the CoD2 tables, each name settled to its
// row when the server is compiled. Main thread only; nothing here keeps
// state.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "cod2/net/delta.h"
#include "game/cod2/missile_record.h"
#include "game/cod2/records.h"
#include "game/temp_entity/temp_entity_event.h"
#include "net/codec.h"

namespace brov::game::cod2 {

// An entity state of the frame snapshot: the CoD2 words and number, a second
// word (0 from these builders) and the flag the host's snapshot builder
// reads (set for missiles and for temp entities that name no target).
struct Cod2EntityStateRecord {
    brov::cod2::EntityState state;
    std::uint32_t second_word = 0;
    bool flag = false;
    bool operator==(const Cod2EntityStateRecord& o) const {
        return state.number == o.state.number && state.words == o.state.words && second_word == o.second_word &&
               flag == o.flag;
    }
};

// The row of netfield `name` in a CoD2 table, found when the server is
// compiled: a name the table lacks does not compile.
consteval std::size_t cod2_netfield_row(net::NetFieldTable table, std::string_view name) {
    const std::optional<std::size_t> row = net::state_field_index(table, name);
    if (!row) throw "no CoD2 netfield of that name";
    return *row;
}

// A record of the shared entity-state pass's values (CoD2 table order).
Cod2EntityStateRecord cod2_entity_state_from_values(std::uint32_t number, std::span<const std::uint32_t> values);

// The 199 names of the CoD2 client's entity events, by number.
std::span<const std::string_view> cod2_event_names();

// The CoD2 number of a game event: 1 to 143 unchanged, 173 and 174 the small
// and large bullet hits, 144 to 201 by name; none for 0, above 201, and the
// names the CoD2 client lacks.
std::optional<std::uint32_t> cod2_event_number(std::uint32_t game_event);

// Truncation toward zero with saturation (NaN 0), back to float.
float cod2_truncated_float(float v);

// The entity state of the player of `slot`, none at pm_type 4 or 5.
// `weapon` is the game state's current weapon.
std::optional<Cod2EntityStateRecord> cod2_player_entity_state(const Cod2ClientRecord& record, std::size_t slot,
                                                              std::uint32_t weapon);
// The same, written over `out` (every word of it); false, `out` as it was,
// where there is none.
bool cod2_player_entity_state_into(const Cod2ClientRecord& record, std::size_t slot, std::uint32_t weapon,
                                   Cod2EntityStateRecord& out);

// What a missile's state is built from.
struct Cod2MissileWire {
    std::optional<std::uint32_t> owner;
    Cod2MissileState state = Cod2MissileState::Flying;
    std::uint32_t entity = 0;
    std::array<std::int32_t, 4> event_types{};
    std::array<std::int32_t, 4> event_params{};
    std::uint32_t event_count = 0;
    struct Trajectory {
        std::int32_t type = 0;
        std::int32_t time = 0;
        std::array<float, 3> base{};
        std::array<float, 3> delta{};
    };
    Trajectory pos;
    Trajectory apos;
    std::int32_t spawn_time = 0;
    std::int32_t ground_entity = world::ENTITY_NUM_NONE;
    std::int32_t surface_type = 0;
    bool is_projectile = false;
    std::int32_t weapon = 0;
};

// A missile's entity state, with flag 1.
Cod2EntityStateRecord cod2_missile_entity_state(const Cod2MissileWire& missile);

// A temp entity's state under `number`, eType 10 + its CoD2 event number;
// none for an event the CoD2 client does not know.
std::optional<Cod2EntityStateRecord> cod2_temp_entity_state(const temp_entity::TempEntityEvent& event,
                                                            std::uint32_t number);

// The eight name words of a client state: the name in Latin-1 (a character
// above U+00FF becomes '.'), at most 31 bytes, zero-padded to 32, read as
// little-endian words.
std::array<std::uint32_t, 8> cod2_client_name_words(std::string_view name);

// A client state of client `k` with only its name and team 3.
brov::cod2::ClientState cod2_client_name_entry(std::size_t k, std::string_view name);

// At most this many attachments ride in a client state.
inline constexpr std::size_t CLIENT_ATTACHMENTS_COD2 = 6;

// Gives a client state the game's words: the team code (0 none, 1 axis,
// 2 allies, 3 other), the model index and the (model, tag) indexes of the
// first six attachments; later attachments are left out and the slots past
// the list keep 0.
void cod2_set_client_entry_game_words(brov::cod2::ClientState& entry, std::uint32_t team, std::uint32_t model_index,
                                      std::span<const std::pair<std::uint32_t, std::uint32_t>> attachments);

}  // namespace brov::game::cod2
