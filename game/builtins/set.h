#pragma once
// The builtin sets: for each of the five served games, the names its scripts
// may call as functions and as methods, each with the handler this host runs
// for it. A builtin is one row: its name, the games and versions that list
// it, how scripts call it and its handler; a name that two games answer with
// different handlers is one row per handler. Each set is built once per
// process on first use and is read-only afterwards, so it may be shared
// across threads.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/game_kind.h"
#include "base/text.h"
#include "game/host_types/game_host_fwd.h"
#include "game/host_types/host_records.h"
#include "game/rules_profile.h"

namespace brov::game::builtins {

using BuiltinHandler = host::BuiltinFn;
using BuiltinEntry = host::BuiltinEntry;
using BuiltinSet = host::BuiltinSet;

// The games and versions that list a row, one bit each.
struct Listing {
    std::uint8_t bits = 0;
    constexpr Listing operator|(Listing other) const { return Listing{static_cast<std::uint8_t>(bits | other.bits)}; }
    constexpr bool lists(GameProfile version) const { return (bits >> static_cast<unsigned>(version)) & 1u; }
};
inline constexpr Listing COD1_1{1u << static_cast<unsigned>(GameProfile::Cod1_1_1)};
inline constexpr Listing COD1_5{1u << static_cast<unsigned>(GameProfile::Cod1_1_5)};
inline constexpr Listing UO{1u << static_cast<unsigned>(GameProfile::UnitedOffensive)};
inline constexpr Listing COD2{1u << static_cast<unsigned>(GameProfile::Cod2)};
inline constexpr Listing COD4{1u << static_cast<unsigned>(GameProfile::Cod4)};
// Every CoD1 version, the two from 1.5 on, and all five.
inline constexpr Listing COD1 = COD1_1 | COD1_5 | UO;
inline constexpr Listing SINCE_1_5 = COD1_5 | UO;
inline constexpr Listing EVERY_GAME = COD1 | COD2 | COD4;

// How scripts may call a builtin: without a receiver, with one, or both.
enum class Call : std::uint8_t { Function, Method, Both };
inline constexpr Call FUNCTION = Call::Function;
inline constexpr Call METHOD = Call::Method;
inline constexpr Call BOTH = Call::Both;

// One builtin of the games in `games`.
struct BuiltinRow {
    std::string_view name;
    Listing games;
    Call call = Call::Function;
    BuiltinHandler handler = nullptr;
};

using RowTables = std::span<const std::span<const BuiltinRow>>;

// The set of `version`: every row of `tables` that lists it. A name two rows
// give the same version is the internal error "a builtin entered twice for
// one game".
BuiltinSet build_builtin_set(GameProfile version, RowTables tables);

// The five sets; the first call builds the set.
const BuiltinSet* builtin_set_cod1_1();
const BuiltinSet* builtin_set_cod1_5();
const BuiltinSet* builtin_set_uo();
const BuiltinSet* builtin_set_cod2();
const BuiltinSet* builtin_set_cod4();

// The rows with CoD4's own handlers, which game/builtins cannot name; they
// are defined in game/cod4/builtin_rows.cpp and reached here through the link.
std::span<const BuiltinRow> cod4_rows();
// The rows of `unserved_builtin` handlers.
std::span<const BuiltinRow> unserved_rows();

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

// A builtin's name as a template argument, so that a handler can know it.
template <std::size_t N>
struct BuiltinName {
    char text[N];
    consteval BuiltinName(const char (&name)[N]) { std::copy_n(name, N, text); }
    constexpr std::string_view view() const { return std::string_view(text, N - 1); }
};
template <BuiltinName NAME>
gsc::VmResult<gsc::Value> unserved_handler(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                           std::span<const gsc::Value>) {
    return unserved_builtin(host, NAME.view());
}
// The row of a name nothing gives a behaviour for.
template <BuiltinName NAME>
constexpr BuiltinRow unserved_row(Listing games, Call call) {
    return BuiltinRow{NAME.view(), games, call, &unserved_handler<NAME>};
}

// Undefined, whatever it is given.
gsc::VmResult<gsc::Value> builtin_noop(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                       std::span<const gsc::Value> args);
// Int 0, whatever it is given.
gsc::VmResult<gsc::Value> builtin_return_zero(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                              std::span<const gsc::Value> args);

}  // namespace brov::game::builtins
