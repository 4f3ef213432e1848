#pragma once
// The builtin sets: for each of the five served games, the names its scripts
// may call as functions and as methods, each with the handler this host runs
// for it (or none where the family is not implemented here). A set comes from
// the shared tables (one row per name and handler), the game's name lists
// and, for CoD2 and CoD4, the game's own rows that take the place of a shared
// handler. Each set is built once per process on first use and is read-only
// afterwards, so it may be shared across threads.

#include <array>
#include <iterator>
#include <span>
#include <string_view>
#include <utility>

#include "base/game_kind.h"
#include "base/text.h"
#include "game/host_types/game_host_fwd.h"
#include "game/host_types/host_records.h"
#include "game/rules_profile.h"

namespace brov::game::builtins {

using BuiltinHandler = host::BuiltinFn;
using BuiltinEntry = host::BuiltinEntry;
using BuiltinSet = host::BuiltinSet;

// One row of a builtin table. A null handler stands for a name whose family
// this host does not implement yet.
struct BuiltinRow {
    std::string_view name;
    BuiltinHandler handler = nullptr;
};

using NameList = std::span<const std::string_view>;
using SharedHandlers = ExactNameTable<BuiltinHandler>;

// Enters every name of `functions` (as a function) and of `methods` (as a
// method), each with the shared tables' handler of its name, or none.
BuiltinSet build_builtin_set(GameKind game, std::span<const NameList> functions, std::span<const NameList> methods);

// Makes sure `name` is in the set (with `shared`'s handler, or none; an
// existing entry keeps its handler) and sets its method or function flag.
void add_listed_builtin(BuiltinSet& set, const SharedHandlers& shared, std::string_view name, bool as_method);

// Gives each row's name the row's handler, its flags kept. A row whose name
// the set lacks is the internal error `missing_message`.
void apply_game_rows(BuiltinSet& set, std::span<const BuiltinRow> rows, const char* missing_message);

// The five sets; the first call builds the set.
const BuiltinSet* builtin_set_cod1_1();
const BuiltinSet* builtin_set_cod1_5();
const BuiltinSet* builtin_set_uo();
const BuiltinSet* builtin_set_cod2();
const BuiltinSet* builtin_set_cod4();

// The CoD2 and CoD4 rows. The CoD4 rows name CoD4 handlers, so they are
// defined in game/cod4/builtin_rows.cpp and reached here through the link.
std::span<const BuiltinRow> cod2_rows();
std::span<const BuiltinRow> cod4_rows();
// The rows of `unserved_builtin` handlers: those of the shared tables and
// CoD4's own.
std::span<const BuiltinRow> shared_unserved_rows();
std::span<const BuiltinRow> cod4_unserved_rows();

// The checks every handler shares, each failing with BadType and its fixed
// text: an entity receiver that names a live entity; a player (a live entity
// below 64 linked to a client); a live HUD element; the bool and number
// coercions of an argument.
gsc::VmResult<entity::EntityHandle> entity_receiver(host::GameHost& host, gsc::Receiver self);
gsc::VmResult<entity::EntityHandle> player_receiver(host::GameHost& host, gsc::Receiver self);
gsc::VmResult<entity::EntityHandle> hud_receiver(host::GameHost& host, gsc::Receiver self);
gsc::VmResult<bool> bool_argument(const gsc::Value& v);
gsc::VmResult<double> number_argument(const gsc::Value& v);
// Whether the entity number is a live player (`player_receiver`'s test).
bool is_live_player_number(host::GameHost& host, std::uint32_t number);

// A listed name nothing gives a behaviour for: its first call of the level
// fails with Custom "{name} is not served on {game}" and does nothing; later
// calls of the name in that level do nothing and give Undefined.
gsc::VmResult<gsc::Value> unserved_builtin(host::GameHost& host, std::string_view name);

// Rows of `unserved_builtin` handlers, one a name of `NAMES` (an array of
// names with static storage).
template <const auto& NAMES, std::size_t I>
gsc::VmResult<gsc::Value> unserved_builtin_at(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                              std::span<const gsc::Value>) {
    return unserved_builtin(host, NAMES[I]);
}
template <const auto& NAMES, std::size_t... I>
constexpr auto unserved_rows(std::index_sequence<I...>) {
    return std::array<BuiltinRow, sizeof...(I)>{{{NAMES[I], &unserved_builtin_at<NAMES, I>}...}};
}
template <const auto& NAMES>
constexpr auto unserved_rows() {
    return unserved_rows<NAMES>(std::make_index_sequence<std::size(NAMES)>{});
}

// Undefined, whatever it is given.
gsc::VmResult<gsc::Value> builtin_noop(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                       std::span<const gsc::Value> args);
// Int 0, whatever it is given.
gsc::VmResult<gsc::Value> builtin_return_zero(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                              std::span<const gsc::Value> args);

}  // namespace brov::game::builtins
