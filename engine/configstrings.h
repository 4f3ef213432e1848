#pragma once
// Configstrings: the numbered texts every client is kept in step with.
//
// A level holds one `ConfigStrings` table with the list of changes since the
// last flush, and one `ConfigStringAllocator` that finds or hands out the
// number of a name within its kind's range. Clients refer to a model or an
// effect by that number, so the ranges are those the retail clients expect:
// one `ConfigStringLayout` per game version. Main thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cod1/protocol.h"
#include "cod4/net/constant_cs.h"
#include "gsc/atom.h"
#include "gsc/value.h"

namespace brov::engine {

// The eleven kinds of named configstrings; the value is the index into a
// layout's `kinds`.
enum class ConfigStringKind : std::uint8_t {
    StatusIcon = 0,
    HeadIcon = 1,
    Tag = 2,
    Model = 3,
    SoundAlias = 4,
    Effect = 5,
    FxTag = 6,
    ShellShock = 7,
    Menu = 8,
    Localized = 9,
    Shader = 10,
};
inline constexpr std::size_t CONFIGSTRING_KIND_COUNT = 11;

// "StatusIcon", "Model", ...: the debug name that reaches error messages.
std::string_view configstring_kind_debug_name(ConfigStringKind kind);

// The not-precached text of a kind: "model '{}' not precached" for `Model`;
// "{} \"{}\" not precached" with "effect", "localized string" or "shader" for
// those kinds, and with the debug name for every other kind.
std::string configstring_kind_name(ConfigStringKind kind, std::string_view name);

// The configstring ranges of one game version. Every range lies inside the
// table (the tests check each layout).
struct ConfigStringLayout {
    std::string_view version;                           // for messages: "CoD 1.1", "CoD4", ...
    std::array<brov::cod1::CsRange, CONFIGSTRING_KIND_COUNT> kinds{};  // inclusive
    brov::cod1::CsRange mirror_names{};                             // the cvar mirror's name slots
    std::uint32_t mirror_values_first = 0;              // as many value slots as name slots
    std::uint32_t hint_strings_first = 0;
    std::uint32_t table_length = 0;
    // The fog configstring `setcullfog` and `setexpfog` write and the CoD1
    // snapshot's view distance reads; the level load clears it to "0".
    std::uint32_t fog_index = 0;

    const brov::cod1::CsRange& range(ConfigStringKind kind) const { return kinds[static_cast<std::size_t>(kind)]; }
};

// The four layouts: CoD 1.1 and 1.5 share one.
const ConfigStringLayout& cs_layout_cod11();
const ConfigStringLayout& cs_layout_uo();
const ConfigStringLayout& cs_layout_cod2();
const ConfigStringLayout& cs_layout_cod4();
// The layout of a CoD1-family protocol: UO for 22, else the CoD 1.1 one.
const ConfigStringLayout& cs_layout_for_cod1_protocol(std::int32_t protocol);

struct ConfigStringChange {
    std::uint64_t index = 0;
    std::string text;
    bool operator==(const ConfigStringChange&) const = default;
};

// A fresh revision, never handed out before in this process (never 0).
std::uint64_t next_configstrings_revision();

// A level's table: fixed length, an empty text is a free slot; `changes` and
// the parallel `change_sequences` list the sets since the flush drained them.
// `revision` is fresh for every table made and after every set that changes
// a text, so whoever keeps a copy of the table can tell it is still current
// without comparing 2,048 texts; a text written into `table` directly must
// be followed by `mark_configstrings_changed`.
struct ConfigStrings {
    explicit ConfigStrings(std::size_t length) : table(length) {}

    std::vector<std::string> table;
    std::vector<ConfigStringChange> changes;
    std::vector<std::uint64_t> change_sequences;
    std::uint64_t revision = next_configstrings_revision();
};

inline void mark_configstrings_changed(ConfigStrings& cs) { cs.revision = next_configstrings_revision(); }

// Writes `text` into slot `index` as a host writes the entries it keeps
// itself: no change is queued, and the revision moves only when the text
// differs. An index at or beyond the table is an internal error.
void write_configstring_text(ConfigStrings& cs, std::uint64_t index, std::string_view text);

// Stores one configstring and queues the change with a fresh game-command
// sequence number; a text equal to the slot's current one does nothing (no
// change, no number). An index at or beyond the table is an internal error.
void set_configstring(ConfigStrings& cs, std::uint64_t index, std::string text);
void set_configstring_ref(ConfigStrings& cs, std::uint64_t index, std::string_view text);

// The per-level counters of the kinds: `next[k]` is the index the kind's next
// new name receives; the slots from the range's first index up to it are the
// ones handed out.
struct ConfigStringAllocator {
    const ConfigStringLayout* layout = nullptr;
    std::array<std::uint64_t, CONFIGSTRING_KIND_COUNT> next{};
    // CoD4: the texts its clients hold before any gamestate; empty for the
    // other games.
    std::span<const brov::cod4::ConstantConfigstringCod4> constants{};

    // Each counter is one past the last non-empty slot of its kind's range,
    // or the range's first index when the range holds no text. The layout is
    // the running game's (never defaulted): another game's ranges would hand
    // out numbers inside this game's other ranges. A range reaching beyond the
    // table is an internal error.
    static ConfigStringAllocator create(const ConfigStrings& cs, const ConfigStringLayout& layout);
};

// The first handed-out index of the kind whose text equals `name` ignoring
// ASCII case; none when absent. An empty name matches the first empty slot
// there.
std::optional<std::uint64_t> find_configstring(const ConfigStringAllocator& alloc, const ConfigStrings& cs,
                                               ConfigStringKind kind, std::string_view name);

// Finds the name, else hands out the kind's next index (the slot takes the
// name as written). A full range is BadType "configstring range exhausted",
// with nothing written and the counter unmoved.
gsc::VmResult<std::uint64_t> configstring_index_for(ConfigStringAllocator& alloc, ConfigStrings& cs,
                                                    ConfigStringKind kind, std::string_view name);

// The 1-based position within the kind's range; 0 for an empty name. When the
// name is absent and `may_allocate` is false: Custom "effect \"x\" not
// precached" (or "shader", "localized string").
gsc::VmResult<std::int32_t> effect_index(ConfigStringAllocator& alloc, ConfigStrings& cs, std::string_view name,
                                         bool may_allocate);
gsc::VmResult<std::int32_t> shader_index(ConfigStringAllocator& alloc, ConfigStrings& cs, std::string_view name,
                                         bool may_allocate);
gsc::VmResult<std::int32_t> localized_string_index(ConfigStringAllocator& alloc, ConfigStrings& cs,
                                                   std::string_view name, bool may_allocate);

// The `FxTag` of an effect on a tag: the name is the effect number with at
// least two digits followed by the tag ("07tag_flash"); always allocates.
// The 1-based position within the range.
gsc::VmResult<std::int32_t> numbered_configstring_index(ConfigStringAllocator& alloc, ConfigStrings& cs,
                                                        std::int32_t effect, std::string_view tag);

// Any kind, the absolute index; an absent name without `may_allocate` is
// Custom with `configstring_kind_name`.
gsc::VmResult<std::uint64_t> configstring_index_or_error(ConfigStringAllocator& alloc, ConfigStrings& cs,
                                                         ConfigStringKind kind, std::string_view name,
                                                         bool may_allocate);

// The offset within the `Menu` range of the first slot holding exactly
// `name` (case counts); none when no slot does.
std::optional<std::uint32_t> configstring_range_offset(const ConfigStrings& cs, const ConfigStringLayout& layout,
                                                       std::string_view name);

// The weapon file's value of a key; none or empty when it has none.
using WeaponKeyLookup = std::function<std::optional<std::string_view>(std::string_view key)>;

// Places a weapon hint string in the 32 slots from the layout's first
// hint-string index: a slot already holding `text` is kept, else the first
// empty slot takes it. False, with nothing written, when all 32 hold other
// texts.
bool place_hint_string(ConfigStrings& cs, const ConfigStringLayout& layout, std::string_view text);

// Registers a CoD2 weapon's hint strings (in the 32 slots from the layout's
// first hint-string index: an equal text stops the search, else the first
// empty slot takes it; all taken does nothing) and its world and projectile
// models (a model that cannot get a number is dropped).
void item_hint_strings(ConfigStringAllocator& alloc, ConfigStrings& cs, const WeaponKeyLookup& weapon);

// The CoD4 vision-set configstrings and their usage texts.
inline constexpr std::uint64_t VISIONSET_NAKED_INDEX = 824;
inline constexpr std::uint64_t VISIONSET_NIGHT_INDEX = 825;
inline constexpr std::string_view VISIONSET_NAKED_USAGE = "USAGE: VisionSetNaked( <visionset name>, <transition time> )";
inline constexpr std::string_view VISIONSET_NIGHT_USAGE = "USAGE: VisionSetNight( <visionset name>, <transition time> )";

// The shared body of `visionsetnaked` and `visionsetnight`: the first
// argument a string, the optional second a number of seconds (default 1);
// sets the configstring to "\"{name}\" {ms}". A missing or wrong argument is
// BadType with `usage` (which must outlive the error: pass a constant).
// Returns none on success.
std::optional<gsc::VmError> set_vision_configstring(ConfigStrings& cs, const gsc::AtomTable& atoms,
                                                    std::span<const gsc::Value> args, std::uint64_t index,
                                                    std::string_view usage);

// The server commands of one configstring: "d {index} {text}" for a text of
// fewer than 1000 characters; else pieces of 999 characters as "x" (first),
// "y" (middle) and "z" (last) commands. CoD1 and CoD2.
std::vector<std::string> configstring_commands_cod1(std::uint64_t index, std::string_view text);

}  // namespace brov::engine
