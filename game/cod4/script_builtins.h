#pragma once
// The CoD4 builtins that the rank, unlock and class scripts lean on: a
// player's stats block read and written by stat index (every change mirrored
// to the client as "N <index> <value>"), the zones' string tables searched
// by column through a per-column index, and the random numbers drawn from
// the host's shared `GameRandom`. Every check comes before anything is
// drawn, stored or queued. Main thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "game/cod4/host_state.h"
#include "game/host_types/game_host_fwd.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"

namespace brov::game::cod4 {

// Stat indexes 0 to 1999 are bytes at offsets 4 to 2003, 2000 to 3497
// little-endian 32-bit integers at 2004 to 7995; 3498 and 3499 are accepted
// and store nothing; 3500 and above are invalid.
inline constexpr std::uint32_t FIRST_INT_STAT_COD4 = 2000;
inline constexpr std::uint32_t LAST_STORED_STAT_COD4 = 3497;
inline constexpr std::uint32_t STAT_LIMIT_COD4 = 3500;

// The stored value of `index`: the byte zero-extended or the integer; none
// above 3497.
std::optional<std::int32_t> stat_read(const StatsBlock& block, std::uint32_t index);
// Stores the low byte (byte stats) or the whole value; nothing above 3497.
void stat_write(StatsBlock& block, std::uint32_t index, std::int32_t value);

// The cell in `result_column` of the first row whose `search_column` cell
// equals `value` with ASCII case folded on both sides; none when the column
// is out of range or no present cell matches, "" when the result column or
// its cell is missing. A table not loaded is Custom "string table {} is not
// loaded" with the lower-cased name. The column's index is kept in `state`
// and rebuilt when the loaded table object is another.
gsc::VmResult<std::optional<std::string>> string_table_lookup(HostState& state, std::string_view table,
                                                              std::int32_t search_column, std::string_view value,
                                                              std::int32_t result_column);

#define BROV_COD4_SCRIPT_BUILTIN(name)                                                                  \
    gsc::VmResult<gsc::Value> builtin_##name##_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, \
                                                    gsc::Receiver self, std::span<const gsc::Value> args);
BROV_COD4_SCRIPT_BUILTIN(getstat)
BROV_COD4_SCRIPT_BUILTIN(setstat)
BROV_COD4_SCRIPT_BUILTIN(tablelookup)
BROV_COD4_SCRIPT_BUILTIN(tablelookupistring)
BROV_COD4_SCRIPT_BUILTIN(getarraykeys)
BROV_COD4_SCRIPT_BUILTIN(randomint)
BROV_COD4_SCRIPT_BUILTIN(randomfloat)
BROV_COD4_SCRIPT_BUILTIN(randomintrange)
BROV_COD4_SCRIPT_BUILTIN(randomfloatrange)
#undef BROV_COD4_SCRIPT_BUILTIN

}  // namespace brov::game::cod4
