/*
 * Implements script functions for player stats, string table lookups, array keys and random
 * numbers. The stat builtins check receiver and arguments, then go through stat_read and
 * stat_write, which alone know the byte layout of a stats block; a changed stat is also queued to
 * the client as a command. Table lookups go through string_table_lookup, which builds an index per
 * table and column on first use and keeps it in the host state. The random builtins draw from one
 * generator shared with the game, so whether a call draws at all affects later results elsewhere.
 */
#include "game/cod4/script_builtins.h"

#include <cstring>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/internal_error.h"
#include "base/text.h"
#include "game/builtins/client.h"
#include "game/cod4/builtin_checks.h"
#include "game/cod4/level_setup.h"
#include "game/host/game_host.h"
#include "math/game_random.h"

namespace brov::game::cod4 {

namespace {

using gsc::Value;
using gsc::VmError;
using gsc::VmResult;

constexpr std::size_t BYTE_STAT_OFFSET = 4;
constexpr std::size_t INT_STAT_OFFSET = 2004;

// Needs an index of at least 2000, since the unsigned subtraction would wrap below that; both
// callers handle byte stats first. Index 3497 gives 2004 + 4 * 1497 = 7992, the first of its four
// bytes.
std::size_t int_stat_offset(std::uint32_t index) {
    return INT_STAT_OFFSET + 4 * static_cast<std::size_t>(index - FIRST_INT_STAT_COD4);
}

// The receiver of a stats method as a client number: an entity, then a live
// player, else Custom "<name>: entity must be a player entity".
VmResult<std::uint32_t> stats_player(host::GameHost& host, gsc::Receiver self, std::string_view name) {
    VmResult<entity::EntityHandle> e = cod4_entity_receiver(self);
    if (!e) return e.error();
    if (!is_live_player(host, *e)) return VmError::custom(fmt::format("{}: entity must be a player entity", name));
    return e->number;
}

// The shared random source of the host; the level load makes it one cell
// with the game's.
math::GameRandom& script_random(host::GameHost& host) { return *host.randoms.game; }

// The random builtins' conversion of a product: toward zero, NaN 0, above
// 2147483520 2147483647.
std::int32_t random_product_int(float product) { return cod4_int_from_number(product); }

// Adds as unsigned because signed overflow is undefined in C++; the sum wraps around modulo 2^32
// instead.
std::int32_t wrapping_add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// Shared body of the two table lookup builtins, which differ only in whether the result is a plain
// or a localized string. Argument types are all checked before the table is touched.
VmResult<Value> table_lookup_value(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::span<const Value> args,
                                   bool localized) {
    if (args.size() < 4 || args[0].kind() != gsc::ValueKind::String) {
        return VmError::bad_type("tableLookup takes a table, a column, a value and a column");
    }
    if (!args[1].is_int()) return VmError::bad_type("tableLookup's search column is an int");
    if (!args[3].is_int()) return VmError::bad_type("tableLookup's result column is an int");
    // Cells are text, so a number is searched for by its rendered form.
    const std::optional<std::string> value = gsc::render_value_text(args[2], ctx.atoms());
    if (!value) return VmError::bad_type("tableLookup's value is a string or a number");
    // A copy: interning the result may move the atom table's texts.
    const std::string table(ctx.atoms().text(args[0].as_atom()));
    VmResult<std::optional<std::string>> found =
        string_table_lookup(cod4_host_state(host), table, args[1].as_int(), *value, args[3].as_int());
    if (!found) return found.error();
    // A row that was not found and a cell that is empty both reach the script as an empty string,
    // so it can't tell them apart; only a table that isn't loaded is an error.
    const gsc::Atom text = ctx.intern_exact(found->value_or(std::string()));
    return localized ? Value::localized(text) : Value::string(text);
}

}  // namespace

std::optional<std::int32_t> stat_read(const StatsBlock& block, std::uint32_t index) {
    if (index > LAST_STORED_STAT_COD4) return std::nullopt;
    if (index < FIRST_INT_STAT_COD4) return block[BYTE_STAT_OFFSET + index];
    const std::size_t at = int_stat_offset(index);
    // Put together byte by byte, so the result does not depend on the machine's byte order or on
    // alignment. Each byte is widened to unsigned before its shift, and four bytes of 255 come
    // back as -1.
    const std::uint32_t word = static_cast<std::uint32_t>(block[at]) | static_cast<std::uint32_t>(block[at + 1]) << 8 |
                               static_cast<std::uint32_t>(block[at + 2]) << 16 |
                               static_cast<std::uint32_t>(block[at + 3]) << 24;
    return static_cast<std::int32_t>(word);
}

void stat_write(StatsBlock& block, std::uint32_t index, std::int32_t value) {
    if (index > LAST_STORED_STAT_COD4) return;
    const auto word = static_cast<std::uint32_t>(value);
    if (index < FIRST_INT_STAT_COD4) {
        // Only the low byte is kept: 300 would be stored as 44. setStat refuses such values before
        // it gets here.
        block[BYTE_STAT_OFFSET + index] = static_cast<std::uint8_t>(word);
        return;
    }
    const std::size_t at = int_stat_offset(index);
    // Lowest byte first, matching stat_read: 258 is written as 2, 1, 0, 0.
    for (std::size_t k = 0; k < 4; ++k) block[at + k] = static_cast<std::uint8_t>(word >> (8 * k));
}

VmResult<std::optional<std::string>> string_table_lookup(HostState& state, std::string_view table,
                                                         std::int32_t search_column, std::string_view value,
                                                         std::int32_t result_column) {
    std::string name = fold_name(table);
    // Holds a share of the table, so it stays alive for the rest of the lookup.
    std::shared_ptr<const StringTableRecordCod4> loaded;
    if (state.string_tables) {
        const auto it = state.string_tables->find(name);
        if (it != state.string_tables->end()) loaded = it->second;
    }
    if (!loaded) return VmError::custom(fmt::format("string table {} is not loaded", name));
    // Returning here keeps bad columns from leaving entries in the index map. It also guarantees a
    // positive column count below, because with zero columns no search column passes; the loop
    // step and the division rely on that.
    if (search_column < 0 || search_column >= loaded->columns) return std::optional<std::string>();

    TableColumnIndex& index = state.table_column_index[{std::move(name), search_column}];
    // A new entry has no table yet and so differs from the loaded one, which makes first use and a
    // reloaded table take the same path. The entry keeps a share of the table it indexed, so a new
    // table can't turn up at the old address and pass for it.
    if (index.table != loaded) {
        index.table = loaded;
        index.rows.clear();
        const auto columns = static_cast<std::size_t>(loaded->columns);
        const auto column = static_cast<std::size_t>(search_column);
        // Cells lie row after row, so stepping by the column count stays in one column: with 3
        // columns and search column 1 it visits cells 1, 4 and 7, and dividing by 3 gives rows 0,
        // 1 and 2.
        for (std::size_t at = column; at < loaded->cells.size(); at += columns) {
            const std::optional<std::string>& cell = loaded->cells[at];
            // The first row wins; absent cells are never found.
            if (cell) index.rows.try_emplace(fold_name(*cell), static_cast<std::int32_t>(at / columns));
        }
    }
    // The searched value is folded just as the keys were; without that, mixed-case values would
    // never match.
    const auto row = index.rows.find(fold_name(value));
    if (row == index.rows.end()) return std::optional<std::string>();
    return std::optional<std::string>(gsc::vm::string_table_cell(loaded->cells, loaded->columns, result_column,
                                                                 row->second));
}

// The order of the checks decides which error a script sees: a receiver that is no entity is
// reported first, then a bad argument, and only then an entity that is not a player.
VmResult<Value> builtin_getstat_cod4(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                     std::span<const Value> args) {
    VmResult<entity::EntityHandle> e = cod4_entity_receiver(self);
    if (!e) return e.error();
    if (args.empty() || !args[0].is_int()) return VmError::bad_type("getStat takes an int");
    VmResult<std::uint32_t> client = stats_player(host, self, "getstat");
    if (!client) return client.error();
    // A negative index becomes a huge unsigned one, so the single upper check covers both ends; -1
    // is reported as 4294967295.
    const auto index = static_cast<std::uint32_t>(args[0].as_int());
    if (index >= STAT_LIMIT_COD4) return VmError::custom(fmt::format("getstat: invalid index {}", index));
    if (brov::at(host.clients.records, *client).state == host::CLIENT_SLOT_FREE) {
        return VmError::custom("getstat: called on a disconnected player");
    }
    const StatsBlock& block = brov::at(cod4_host_state(host).stats_blocks, *client);
    // Indexes 3498 and 3499 pass the limit but have no storage, so they read as 0.
    return Value::integer(stat_read(block, index).value_or(0));
}

VmResult<Value> builtin_setstat_cod4(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                     std::span<const Value> args) {
    // Unlike getStat, the player check comes before any look at the arguments.
    VmResult<std::uint32_t> client = stats_player(host, self, "setstat");
    if (!client) return client.error();
    if (const Cvar* developer_script = cvar_find(host.cvars(), "developer_script")) {
        const std::optional<std::int32_t> on = parse_i32_strict(trim_white_space(developer_script->value));
        if (on && *on != 0) return VmError::custom("setstat: developer_script is false.");
    }
    if (args.size() != 2) return VmError::custom(fmt::format("setstat: takes 2 arguments, got {}.", args.size()));
    if (!args[0].is_int() || !args[1].is_int()) return VmError::bad_type("setStat takes two ints");
    const auto index = static_cast<std::uint32_t>(args[0].as_int());
    const std::int32_t value = args[1].as_int();
    if (index >= STAT_LIMIT_COD4) return VmError::custom(fmt::format("setstat: invalid index {}", index));
    // Refused rather than cut down, since a byte stat keeps only the low byte and 256 would turn
    // into 0.
    if (index < FIRST_INT_STAT_COD4 && (value < 0 || value > 255)) {
        return VmError::custom(
            fmt::format("setstat: index {} is a byte value, and you're trying to set it to {}", index, value));
    }
    StatsBlock& block = brov::at(cod4_host_state(host).stats_blocks, *client);
    const std::optional<std::int32_t> stored = stat_read(block, index);
    // Ends quietly in two cases: the index is 3498 or 3499 and has no storage, or the value is
    // already there. Setting the same value repeatedly therefore queues no commands.
    if (!stored || *stored == value) return Value();
    stat_write(block, index, value);
    // Sent only after the block has changed, so both sides end up with the same value; setting
    // stat 2301 to 50 queues "N 2301 50".
    builtins::push_client_command(host, *client, fmt::format("N {} {}", index, value));
    return Value();
}

VmResult<Value> builtin_tablelookup_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                         std::span<const Value> args) {
    return table_lookup_value(host, ctx, args, false);
}

VmResult<Value> builtin_tablelookupistring_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                                std::span<const Value> args) {
    return table_lookup_value(host, ctx, args, true);
}

VmResult<Value> builtin_getarraykeys_cod4(host::GameHost&, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                          std::span<const Value> args) {
    if (args.empty() || args[0].kind() != gsc::ValueKind::Array) return VmError::bad_type("getArrayKeys takes an array");
    // The keys are collected before the result array is created, and the result is numbered from 0
    // in the order they come. Integer keys stay integers and the others become strings, so keys
    // "a" and 5 give "a" at 0 and 5 at 1.
    const std::vector<gsc::ArrayKey> keys = ctx.array_keys(args[0].as_array());
    const gsc::ArrayId out = ctx.new_array();
    std::int32_t next = 0;
    for (const gsc::ArrayKey& key : keys) {
        const Value v = key.is_int() ? Value::integer(key.index()) : Value::string(key.atom());
        ctx.array_set(out, gsc::ArrayKey::int_key(next++), v);
    }
    return Value::array(out);
}

VmResult<Value> builtin_randomint_cod4(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                       std::span<const Value> args) {
    if (args.empty() || !(args[0].is_int() || args[0].is_float())) return VmError::bad_type("randomInt takes a number");
    const std::int32_t n = args[0].is_int() ? args[0].as_int() : cod4_int_from_number(args[0].as_float());
    // Returns without drawing, so a zero or negative limit leaves the shared random sequence where
    // it was.
    if (n <= 0) return Value::integer(0);
    // The product is cut toward zero: with a limit of 5, a draw of 0.5 gives 2.5 and so 2.
    return Value::integer(random_product_int(static_cast<float>(n) * script_random(host).next_float()));
}

VmResult<Value> builtin_randomfloat_cod4(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                         std::span<const Value> args) {
    if (args.empty()) return VmError::bad_type("randomFloat takes a number");
    VmResult<float> x = cod4_number_arg(args[0], "randomFloat takes a number");
    if (!x) return x.error();
    // Draws for zero and negative numbers too, unlike randomInt; a negative argument scales the
    // draw to a negative result.
    return Value::number(*x * script_random(host).next_float());
}

VmResult<Value> builtin_randomintrange_cod4(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                            std::span<const Value> args) {
    if (args.size() < 2 || !args[0].is_int() || !args[1].is_int()) {
        return VmError::bad_type("randomIntRange takes two ints");
    }
    const std::int32_t low = args[0].as_int();
    // The difference is taken with wrapping arithmetic, so negating the lowest integer is well
    // defined. From 10 to 15 the span is 5, and a draw of 0.5 gives 2 after the cut, so 12.
    std::int32_t span = wrapping_add(args[1].as_int(), static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(low)));
    // Equal or reversed bounds become a span of 1, as does a difference that wraps negative: from
    // -2000000000 to 2000000000 it is -294967296. The draw still happens, so the shared sequence
    // advances whatever the bounds.
    if (span < 2) span = 1;
    const float product = static_cast<float>(span) * script_random(host).next_float();
    return Value::integer(wrapping_add(low, random_product_int(product)));
}

VmResult<Value> builtin_randomfloatrange_cod4(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                              std::span<const Value> args) {
    // Widens to double because a single can't hold every 32-bit integer exactly, and marks values
    // that aren't numbers with none.
    const auto wide = [](const Value& v) -> std::optional<double> {
        if (v.is_int()) return static_cast<double>(v.as_int());
        if (v.is_float()) return static_cast<double>(v.as_float());
        return std::nullopt;
    };
    const std::optional<double> low = args.size() < 2 ? std::nullopt : wide(args[0]);
    const std::optional<double> high = args.size() < 2 ? std::nullopt : wide(args[1]);
    if (!low || !high) return VmError::bad_type("randomFloatRange takes numbers");
    const double unit = script_random(host).next_float();
    // Computed in double and rounded to single once, at the end. Reversed bounds need no special
    // case: from 5 to 3, a draw of 0.5 gives 4.
    return Value::number(static_cast<float>(unit * (*high - *low) + *low));
}

}  // namespace brov::game::cod4
