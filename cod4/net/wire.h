#pragma once
// The CoD4 1.7 server messages: the player-state delta, the snapshot and the
// gamestate, written in two passes (change codes first, a plan trimmed after
// its last change, then the fields), and the quantisation of angles that keeps
// the server's copy of a state equal to what the client decodes.
//
// Everything here writes what the server itself holds; nothing parses outside
// input. Frames that break the writers' preconditions (entities not sorted by
// number, numbers outside the wire's range) are internal errors.

#include "cod4/net/delta.h"
#include "net/msg.h"
#include "world/entity_numbers.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace brov::cod4 {

inline constexpr std::size_t STATS_WORDS_COD4 = 5;
inline constexpr std::size_t PS_ARRAY_A_WORDS_COD4 = 64;
inline constexpr std::size_t PS_ARRAY_B_WORDS_COD4 = 128;
inline constexpr std::size_t OBJECTIVES_COD4 = 16;
inline constexpr std::size_t HUD_ELEMS_COD4 = 31;
inline constexpr std::size_t PS_BYTES_COD4 = 128;

// Entity numbers on the wire are 10 bits: 1023 ends a list, 1022 is the world.
inline constexpr std::uint32_t ENTITY_NUMBER_END = world::ENTITY_NUM_NONE;
inline constexpr std::uint32_t MAX_CLIENTS_COD4 = 64;

// Everything a client's player state carries besides the entities.
struct PlayerStateWireCod4 {
    PlayerStateSlots ps{};
    // Set when the movement fields are to be sent whole (against 0).
    bool movement = true;
    std::array<std::uint32_t, STATS_WORDS_COD4> stats{};
    // Sent as 16-bit values.
    std::array<std::uint32_t, PS_ARRAY_A_WORDS_COD4> ps_array_a{};
    std::array<std::uint32_t, PS_ARRAY_B_WORDS_COD4> ps_array_b{};
    std::array<ObjectiveCod4, OBJECTIVES_COD4> objectives{};
    std::array<HudElemCod4, HUD_ELEMS_COD4> hud_current{};
    std::array<HudElemCod4, HUD_ELEMS_COD4> hud_archival{};
    std::array<std::uint8_t, PS_BYTES_COD4> bytes{};

    friend bool operator==(const PlayerStateWireCod4&, const PlayerStateWireCod4&) = default;
};

// A zeroed player state: 553 zero words, empty HUD arrays, zero stats and
// arrays, the movement flag set.
PlayerStateWireCod4 new_player_state_cod4();

struct SnapshotFrameCod4 {
    std::uint32_t server_time = 0;
    std::array<float, 3> reference_origin{};
    PlayerStateWireCod4 player;
    // Sorted by entity number (word 0), each below 1023.
    std::vector<EntityStateCod4> entities;
    // Sorted by client number (word 0), each below 64.
    std::vector<ClientStateCod4> clients;
};

// Entity states by entity number, in number order (frames' entity maps and the
// level's baselines).
using EntityMapCod4 = std::map<std::uint32_t, EntityStateCod4>;

// Plan header: a field count n >= 0, or one of these two.
inline constexpr std::int64_t PLAN_REMOVED = INT64_MIN;
inline constexpr std::int64_t PLAN_UNCHANGED = INT64_MIN + 1;

struct StatePlanCod4 {
    std::int64_t header = 0;
    // Codes of rows 0 to header - 1.
    std::array<std::uint8_t, MAX_STATE_ROWS_COD4> codes{};
};

// Codes of every row of the table chosen by the new state's eType (row 0 from
// the default table's eType row), trimmed after the last change; the header
// is the trimmed count.
StatePlanCod4 plan_entity_cod4(const EntityStateCod4& old_state, const EntityStateCod4& new_state);
StatePlanCod4 plan_client_state_cod4(const ClientStateCod4& old_state, const ClientStateCod4& new_state);

// Removed: bit 1; unchanged: bits 0, 0; a count: bits 0, 1 and the count in
// `width` bits.
void write_entity_header(net::MsgBuf& msg, std::int64_t header, unsigned width);

// The header (count width 6), then for a count n the eType field with the
// default table's row and fields 1 to n - 1 of the new state's table. A count
// beyond the table is an internal error.
void write_entity_cod4(net::MsgBuf& msg, const WireContextCod4& ctx, const EntityStateCod4& old_state,
                       const EntityStateCod4& new_state, const StatePlanCod4& plan);

// The player-state delta against `old` (none: the all-zero player state).
void write_playerstate_cod4(net::MsgBuf& msg, const WireContextCod4& ctx, const PlayerStateWireCod4* old,
                            const PlayerStateWireCod4& now);

// One snapshot: its header, the player state, the entities (new ones against
// their baseline, or zeros when there is none) and the client states.
void write_snapshot_cod4(bool full_origin, net::MsgBuf& msg, const SnapshotFrameCod4* old,
                         const SnapshotFrameCod4& now, std::uint8_t snapshot_flags, std::uint8_t delta_number,
                         const EntityMapCod4& baselines);

// Gamestate items. Texts are the 8-bit wire bytes; each is written raw and
// followed by a 0 byte.
struct ConfigstringCod4 {
    std::uint16_t index = 0;
    std::string text;
};
struct ConfigstringBlockCod4 {
    std::vector<ConfigstringCod4> strings;
};
struct BaselineItemCod4 {
    std::uint32_t number = 0;
    // The baseline's plan against all-zero words.
    StatePlanCod4 plan;
};
struct OtherItemCod4 {
    std::uint8_t value = 0;
    std::string first;
    std::string second;
};
using GamestateItemCod4 = std::variant<ConfigstringBlockCod4, BaselineItemCod4, OtherItemCod4>;

struct GamestateCod4 {
    std::uint32_t reliable_sequence = 0;
    bool long_form = false;
    std::vector<GamestateItemCod4> items;
    // Trailer words 1 to 4.
    std::array<std::uint32_t, 4> trailer{};
};

// The gamestate; a baseline item's state is looked up in `baselines` (a
// missing one is all zeros).
void write_gamestate_cod4(net::MsgBuf& msg, const GamestateCod4& gamestate, const EntityMapCod4& baselines);

// The angle of one -100 or -87 row as the client holds it: times 65536/360
// plus 0.5 rounded to single, truncated, cut to 16 bits, back to degrees. A
// -100 row whose value was not +0.0 but comes out +0.0 holds the float with
// bit pattern 1, so that it still counts as non-zero.
std::uint32_t quantize_angle_cod4(std::int32_t bits, std::uint32_t word);
// The 16-bit value of that quantisation.
std::int16_t quantized_angle_units(std::uint32_t word);

// Quantises every -100 and -87 row of the player state in place.
void quantize_ps_angles_cod4(PlayerStateSlots& ps);
// The same, except that a row whose value changed but whose 16-bit value
// equals the previous frame's keeps the previous frame's word.
void quantize_ps_angles_vs_prev_cod4(PlayerStateSlots& ps, const PlayerStateSlots& previous);

// Quantises the -100 and -87 rows of the table of the state's eType in place.
void quantize_entity_state_cod4(EntityStateCod4& state);
// The states, each quantised, in entity-number order.
EntityMapCod4 quantize_entity_states_cod4(EntityMapCod4 states);

// The six change codes of one objective's fields, none when all are 0 (the
// state word does not count).
using ObjectiveCodesCod4 = std::array<std::uint8_t, OBJECTIVE_FIELDS_COD4.size()>;
std::optional<ObjectiveCodesCod4> objective_codes_cod4(const ObjectiveCod4& old_objective,
                                                       const ObjectiveCod4& new_objective);
// One entry per index in [first, last): indexes beyond either list are an
// internal error.
std::vector<std::optional<ObjectiveCodesCod4>> objective_change_codes_cod4(std::span<const ObjectiveCod4> old_objectives,
                                                                           std::span<const ObjectiveCod4> new_objectives,
                                                                           std::size_t first, std::size_t last);

}  // namespace brov::cod4
