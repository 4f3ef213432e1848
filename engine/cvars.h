#pragma once
// The server's cvar operations on the shared `CvarStore` record: register,
// set (plain and checked), run a configuration text, list, split console
// text into commands, and the mirror that copies a chosen set of cvars into
// two configstring ranges.
//
// Every value is text; names are found ignoring ASCII case and shown as first
// written. The store belongs to one server record and lives on the main thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"
#include "engine/configstrings.h"

namespace brov::engine {

// Flag bits of `Cvar::flags`.
inline constexpr std::uint32_t CVAR_ARCHIVE = 0x0001;
inline constexpr std::uint32_t CVAR_USERINFO = 0x0002;
inline constexpr std::uint32_t CVAR_SERVERINFO = 0x0004;
inline constexpr std::uint32_t CVAR_SYSTEMINFO = 0x0008;
inline constexpr std::uint32_t CVAR_INIT = 0x0010;
inline constexpr std::uint32_t CVAR_LATCH = 0x0020;
inline constexpr std::uint32_t CVAR_ROM = 0x0040;
inline constexpr std::uint32_t CVAR_CHEAT = 0x0200;
inline constexpr std::uint32_t CVAR_SCRIPT_SERVERINFO = 0x2000;

// Makes sure the cvar exists with `default_value` as its default. A new one
// takes the name as written and the default as value; an existing
// user-created one keeps its value, takes the default and stops counting as
// user-created; any other existing one is left alone.
void register_cvar(CvarStore& store, std::string_view name, std::string_view default_value);

// Sets the value and marks it explicit and modified, creating a
// user-created cvar when none exists. Flags are not consulted.
void set_cvar(CvarStore& store, std::string_view name, std::string_view value);

// Who asks for a checked set.
enum class CvarSetter : std::uint8_t { Console, Script };

// The set of the consoles, rcon and the `setcvar` builtin after start-up. An
// `INIT` cvar answers "{} is write protected.\n"; from a console a `ROM` one
// answers "{} is read only.\n" (scripts may set those). A refusal changes
// nothing and returns its text; none means the value was set. A script's
// refusal is also logged at warn level.
std::optional<std::string> set_cvar_checked(CvarStore& store, std::string_view name, std::string_view value,
                                            CvarSetter setter);

// The value, or `fallback` when the cvar is absent.
std::string cvar_string_or(const CvarStore& store, std::string_view name, std::string_view fallback);

// Runs the set-family lines ("set", "seta", "sets", "setu", any case, with a
// name and at least one value word) of a configuration text and returns how
// many set a cvar. The value is the words from the third joined by single
// blanks. With `keep_explicit`, a cvar whose value is explicit is skipped. A
// value set here is not explicit; "seta" adds `ARCHIVE`. Other lines are
// ignored silently.
std::size_t exec_config_text(CvarStore& store, std::string_view text, bool keep_explicit);

// True when the listing pattern matches the start of `name` (ASCII case
// ignored; "?", "[set]" with ranges, and "*" taking the first occurrence of
// the run that follows it).
bool cvar_pattern_matches(std::string_view pattern, std::string_view name);

// The cvar listing: for each matching cvar in key order seven flag columns
// (S U R I A L C, a blank for a clear flag), then " {name} \"{value}\"\n";
// then "\n{N} total cvars\n" with N counting every cvar. A non-empty value of
// a password cvar shows as "********".
std::string list_cvars(const CvarStore& store, std::string_view pattern = {});

// Makes the pairs the mirrored set: the mark is cleared everywhere, then
// each pair is registered and takes the pair's value as value and default.
struct CvarPair {
    std::string_view name;
    std::string_view value;
};
void install_mirrored_cvars(CvarStore& store, std::span<const CvarPair> pairs);

// Writes the mirrored cvars, in key order, into the layout's name and value
// ranges after emptying both; queues no change. More mirrored cvars than
// name slots gives "cvar mirror range exhausted" and changes nothing.
std::optional<std::string> mirror_cvars_to_configstrings(const CvarStore& store, const ConfigStringLayout& layout,
                                                         ConfigStrings& cs);
// The same over the mirrored cvars a caller gathered from its own walk of
// the store, in key order, each with its key; for a caller that walks the
// store every frame for other work too.
struct MirroredCvar {
    const std::string* key = nullptr;
    const Cvar* cvar = nullptr;
};
std::optional<std::string> mirror_gathered_cvars_to_configstrings(std::span<const MirroredCvar> mirrored,
                                                                  const ConfigStringLayout& layout,
                                                                  ConfigStrings& cs);
// The mirrored cvars of the store in key order, each with its key, as
// `mirror_cvars_to_configstrings` gathers them: the view holds until the
// store changes or the thread gathers another store's.
std::span<const MirroredCvar> gather_mirrored_cvars(const CvarStore& store);
// As `mirror_cvars_to_configstrings`, and the table's revision moves when a
// slot's text changed (never when every slot held its text already), for a
// keeper that tells an unchanged table by its revision. The CoD1 host keeps
// its table so; CoD2's keeps its marks across the mirror on purpose.
std::optional<std::string> mirror_cvars_to_configstrings_marked(const CvarStore& store,
                                                                const ConfigStringLayout& layout,
                                                                ConfigStrings& cs);

// Splits console or configuration text into commands at ';', line feeds and
// carriage returns outside double quotes; pieces of only white space are
// dropped, the others kept unchanged.
std::vector<std::string> split_command_text(std::string_view text);

}  // namespace brov::engine
