/*
 * Turns names into configstring numbers and passes text writes through an equality check. The
 * index functions search the slots a kind has handed out and, where allowed, take the slot at that
 * kind's counter; the write runs through `set_configstring_ref` into `set_configstring`, which
 * stores the text, renews the revision and queues the change. The allocator holds counters and a
 * layout pointer but no texts, so it must be used with the table it was created from. `create`
 * reads that table once: a text later put directly at or past a counter is not found by name.
 */
#include "engine/configstrings.h"

#include <atomic>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "base/game_commands.h"
#include "base/internal_error.h"
#include "base/text.h"

namespace brov::engine {
namespace {

// Every game version's ranges in one table, so they are read side by side.
constexpr ConfigStringLayout LAYOUTS[] = {
    {"CoD 1.1",
     {{{21, 28}, {29, 43}, {109, 139}, {269, 523}, {525, 779}, {781, 843},
       {845, 1099}, {1101, 1115}, {1180, 1211}, {1245, 1499}, {1501, 1627}}},
     {140, 203}, 204, 1212, 2048, 12},
    {"UO 1.51",
     {{{22, 37}, {38, 52}, {118, 148}, {406, 660}, {662, 916}, {918, 996},
       {998, 1252}, {1254, 1268}, {1333, 1364}, {1398, 1652}, {1654, 1908}}},
     {149, 276}, 277, 1365, 2048, 13},
    {"CoD2",
     {{{23, 30}, {31, 45}, {111, 141}, {335, 589}, {591, 845}, {847, 909},
       {911, 1165}, {1167, 1181}, {1246, 1277}, {1311, 1565}, {1567, 1693}}},
     {142, 237}, 238, 1278, 2048, 12},
    {"CoD4",
     {{{2259, 2266}, {2267, 2281}, {2282, 2313}, {830, 1341}, {1342, 1597}, {1598, 1697},
       {1698, 1953}, {1954, 1969}, {1970, 2001}, {309, 820}, {2002, 2257}}},
     {20, 147}, 148, 277, 2442, 9},
};

// Looked up by the enumerator's number, so the order must follow `ConfigStringKind`: `Effect` is 5
// and reads the sixth entry.
constexpr std::array<std::string_view, CONFIGSTRING_KIND_COUNT> KIND_NAMES = {
    "StatusIcon", "HeadIcon", "Tag", "Model", "SoundAlias", "Effect",
    "FxTag", "ShellShock", "Menu", "Localized", "Shader",
};

// A larger count would run into the `Localized` range: CoD4's hint slots are 277 to 308 and its
// `Localized` range starts at 309.
constexpr std::size_t HINT_STRING_SLOTS = 32;

std::size_t kind_slot(ConfigStringKind kind) { return static_cast<std::size_t>(kind); }

// The bound is tested on the 64-bit index, before the cast could narrow it.
std::string& table_slot(ConfigStrings& cs, std::uint64_t index) {
    if (index >= cs.table.size()) internal_error("configstring index outside the table");
    return cs.table[static_cast<std::size_t>(index)];
}

// A default-constructed allocator has no layout; this stops it before the pointer is followed.
const ConfigStringLayout& layout_of(const ConfigStringAllocator& alloc) {
    if (alloc.layout == nullptr) internal_error("configstring allocator without a layout");
    return *alloc.layout;
}

// The 1-based position of an index within its kind's range.
std::int32_t position_in_range(const ConfigStringLayout& layout, ConfigStringKind kind, std::uint64_t index) {
    // Adding 1 keeps 0 free to mean "no name": CoD 1.1 effects at 781 and 843 give 1 and 63. The
    // index must not lie below the range, or the unsigned subtraction wraps.
    return static_cast<std::int32_t>(index - layout.range(kind).first + 1);
}

// `what` only words the error. A name already in the table is answered whatever `may_allocate`
// says; the flag matters for absent names alone.
gsc::VmResult<std::int32_t> named_index(ConfigStringAllocator& alloc, ConfigStrings& cs, ConfigStringKind kind,
                                        std::string_view what, std::string_view name, bool may_allocate) {
    // Must come before the search: an empty name would match a hole in the range, or else use up a
    // number for a slot that stays blank.
    if (name.empty()) return std::int32_t{0};
    const ConfigStringLayout& layout = layout_of(alloc);
    if (auto found = find_configstring(alloc, cs, kind, name)) return position_in_range(layout, kind, *found);
    if (!may_allocate) return gsc::VmError::custom(fmt::format("{} \"{}\" not precached", what, name));
    auto made = configstring_index_for(alloc, cs, kind, name);
    if (!made) return std::move(made).error();
    return position_in_range(layout, kind, made.value());
}

// The limits and NaN are tested before the cast, because converting a double that does not fit an
// `int32_t` is undefined. The cast drops the fraction: 2.5 s gives 2500, and 1.5 ms gives 1.
std::int32_t saturate_ms(double seconds) {
    const double ms = seconds * 1000.0;
    if (std::isnan(ms)) return 0;
    if (ms >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (ms <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(ms);
}

}  // namespace

std::string_view configstring_kind_debug_name(ConfigStringKind kind) { return brov::at(KIND_NAMES, kind_slot(kind)); }

// `named_index` builds the effect, shader and localized string texts on its own, so a change of
// wording here must be made there too.
std::string configstring_kind_name(ConfigStringKind kind, std::string_view name) {
    switch (kind) {
        case ConfigStringKind::Model: return fmt::format("model '{}' not precached", name);
        case ConfigStringKind::Effect: return fmt::format("effect \"{}\" not precached", name);
        case ConfigStringKind::Localized: return fmt::format("localized string \"{}\" not precached", name);
        case ConfigStringKind::Shader: return fmt::format("shader \"{}\" not precached", name);
        default: return fmt::format("{} \"{}\" not precached", configstring_kind_debug_name(kind), name);
    }
}

// These return references into a static table, so an allocator can keep the pointer for as long as
// the process runs. The subscripts depend on the order of `LAYOUTS`.
const ConfigStringLayout& cs_layout_cod11() { return LAYOUTS[0]; }
const ConfigStringLayout& cs_layout_uo() { return LAYOUTS[1]; }
const ConfigStringLayout& cs_layout_cod2() { return LAYOUTS[2]; }
const ConfigStringLayout& cs_layout_cod4() { return LAYOUTS[3]; }

// An unknown protocol number is not an error; it gets the CoD 1.1 layout.
const ConfigStringLayout& cs_layout_for_cod1_protocol(std::int32_t protocol) {
    return protocol == 22 ? cs_layout_uo() : cs_layout_cod11();
}

// `fetch_add` returns the old value, so the first caller gets 1. Relaxed order is enough because
// only uniqueness matters; no other data is published through the counter.
std::uint64_t next_configstrings_revision() {
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void set_configstring(ConfigStrings& cs, std::uint64_t index, std::string text) {
    std::string& slot = table_slot(cs, index);
    if (slot == text) return;
    // Copied, not moved: the queued change below still needs `text`.
    slot = text;
    mark_configstrings_changed(cs);
    cs.changes.push_back(ConfigStringChange{index, std::move(text)});
    // Pushed together with the change, so entry k of both lists describes the same set.
    cs.change_sequences.push_back(next_game_command_sequence());
}

// Setting the same text afterwards with `set_configstring` queues nothing, since the slot already
// holds it.
void write_configstring_text(ConfigStrings& cs, std::uint64_t index, std::string_view text) {
    std::string& slot = table_slot(cs, index);
    if (slot == text) return;
    slot.assign(text);
    mark_configstrings_changed(cs);
}

// Comparing the view first spares building a string when nothing changes.
void set_configstring_ref(ConfigStrings& cs, std::uint64_t index, std::string_view text) {
    if (table_slot(cs, index) == text) return;
    set_configstring(cs, index, std::string(text));
}

ConfigStringAllocator ConfigStringAllocator::create(const ConfigStrings& cs, const ConfigStringLayout& layout) {
    ConfigStringAllocator alloc;
    alloc.layout = &layout;
    for (std::size_t k = 0; k < CONFIGSTRING_KIND_COUNT; ++k) {
        const brov::cod1::CsRange& range = layout.kinds[k];
        // Keeps the scan below, which indexes the table directly, inside its bounds.
        if (range.last >= cs.table.size() || range.first > range.last) {
            internal_error("configstring kind range beyond the table");
        }
        std::uint64_t next = range.first;
        // `i` runs one past the slot it looks at, so the unsigned loop ends cleanly at the first
        // slot and a hit is already the counter value. With only 783 used in 781 to 843, the loop
        // stops at 784; 781 and 782 stay holes that are not handed out.
        for (std::uint64_t i = range.last + 1; i > range.first; --i) {
            if (!cs.table[static_cast<std::size_t>(i - 1)].empty()) {
                next = i;
                break;
            }
        }
        alloc.next[k] = next;
    }
    return alloc;
}

std::optional<std::uint64_t> find_configstring(const ConfigStringAllocator& alloc, const ConfigStrings& cs,
                                               ConfigStringKind kind, std::string_view name) {
    const brov::cod1::CsRange& range = layout_of(alloc).range(kind);
    // The search ends at the counter, not at the range's end, so a kind with nothing handed out
    // returns none without comparing.
    const std::uint64_t end = brov::at(alloc.next, kind_slot(kind));
    for (std::uint64_t i = range.first; i < end; ++i) {
        if (i >= cs.table.size()) internal_error("configstring index outside the table");
        if (equal_folded(cs.table[static_cast<std::size_t>(i)], name)) return i;
    }
    return std::nullopt;
}

gsc::VmResult<std::uint64_t> configstring_index_for(ConfigStringAllocator& alloc, ConfigStrings& cs,
                                                    ConfigStringKind kind, std::string_view name) {
    if (auto found = find_configstring(alloc, cs, kind, name)) return *found;
    std::uint64_t& next = brov::at(alloc.next, kind_slot(kind));
    // A full range leaves the counter one past the last slot: 844 for CoD 1.1 effects, whose last
    // index is 843.
    if (next > layout_of(alloc).range(kind).last) return gsc::VmError::bad_type("configstring range exhausted");
    const std::uint64_t index = next;
    // The counter moves only after the write, so a throw from the index check leaves it unchanged.
    set_configstring_ref(cs, index, name);
    ++next;
    return index;
}

gsc::VmResult<std::int32_t> effect_index(ConfigStringAllocator& alloc, ConfigStrings& cs, std::string_view name,
                                         bool may_allocate) {
    return named_index(alloc, cs, ConfigStringKind::Effect, "effect", name, may_allocate);
}

gsc::VmResult<std::int32_t> shader_index(ConfigStringAllocator& alloc, ConfigStrings& cs, std::string_view name,
                                         bool may_allocate) {
    return named_index(alloc, cs, ConfigStringKind::Shader, "shader", name, may_allocate);
}

gsc::VmResult<std::int32_t> localized_string_index(ConfigStringAllocator& alloc, ConfigStrings& cs,
                                                   std::string_view name, bool may_allocate) {
    return named_index(alloc, cs, ConfigStringKind::Localized, "localized string", name, may_allocate);
}

gsc::VmResult<std::int32_t> numbered_configstring_index(ConfigStringAllocator& alloc, ConfigStrings& cs,
                                                        std::int32_t effect, std::string_view tag) {
    // Padding affects one-digit numbers only: 7 gives "07", 123 stays "123". The digits also mean
    // the name is never empty, so no empty check is needed.
    const std::string name = fmt::format("{:02}{}", effect, tag);
    auto index = configstring_index_for(alloc, cs, ConfigStringKind::FxTag, name);
    if (!index) return std::move(index).error();
    return position_in_range(layout_of(alloc), ConfigStringKind::FxTag, index.value());
}

gsc::VmResult<std::uint64_t> configstring_index_or_error(ConfigStringAllocator& alloc, ConfigStrings& cs,
                                                         ConfigStringKind kind, std::string_view name,
                                                         bool may_allocate) {
    // An empty name gets no special answer here, unlike in `named_index`; it is searched like any
    // other.
    if (auto found = find_configstring(alloc, cs, kind, name)) return *found;
    if (!may_allocate) return gsc::VmError::custom(configstring_kind_name(kind, name));
    return configstring_index_for(alloc, cs, kind, name);
}

std::optional<std::uint32_t> configstring_range_offset(const ConfigStrings& cs, const ConfigStringLayout& layout,
                                                       std::string_view name) {
    const brov::cod1::CsRange& range = layout.range(ConfigStringKind::Menu);
    // Without an allocator there is no counter to stop at, so the whole range is read and gaps are
    // stepped over. The offset counts from 0: slot 1182 in a range from 1180 gives 2.
    for (std::uint32_t i = range.first; i <= range.last; ++i) {
        if (brov::at(cs.table, i) == name) return i - range.first;
    }
    return std::nullopt;
}

bool place_hint_string(ConfigStrings& cs, const ConfigStringLayout& layout, std::string_view text) {
    for (std::size_t i = 0; i < HINT_STRING_SLOTS; ++i) {
        const std::uint64_t index = layout.hint_strings_first + i;
        const std::string& slot = table_slot(cs, index);
        // Tested before the empty check, so an empty `text` returns true at the first blank slot
        // with nothing written. The pass ends at the first gap; an equal text behind it is not
        // seen.
        if (slot == text) return true;
        if (slot.empty()) {
            set_configstring_ref(cs, index, text);
            return true;
        }
    }
    return false;
}

void item_hint_strings(ConfigStringAllocator& alloc, ConfigStrings& cs, const WeaponKeyLookup& weapon) {
    const ConfigStringLayout& layout = layout_of(alloc);
    for (std::string_view key : {"useHintString", "dropHintString"}) {
        const auto text = weapon(key);
        if (!text || text->empty()) continue;
        // All slots taken leaves the CoD2 weapon without the hint.
        (void)place_hint_string(cs, layout, *text);
    }
    for (std::string_view key : {"worldModel", "projectileModel"}) {
        const auto model = weapon(key);
        // An empty model name would otherwise match a hole or use up a model number.
        if (!model || model->empty()) continue;
        // A model that cannot get a number is left out; the weapon still registers.
        (void)configstring_index_for(alloc, cs, ConfigStringKind::Model, *model);
    }
}

std::optional<gsc::VmError> set_vision_configstring(ConfigStrings& cs, const gsc::AtomTable& atoms,
                                                    std::span<const gsc::Value> args, std::uint64_t index,
                                                    std::string_view usage) {
    // Both arguments are checked before the write at the end, so a usage error leaves the slot as
    // it was.
    if (args.empty() || args[0].kind() != gsc::ValueKind::String) return gsc::VmError::bad_type(usage);
    std::int32_t ms = 1000;
    // Arguments after the second are ignored.
    if (args.size() >= 2) {
        const gsc::Value& time = args[1];
        if (time.is_int()) {
            // Whole seconds go through double too: 3 gives 3000, while 3,000,000 s would overflow
            // 32 bits as milliseconds and is held at 2147483647.
            ms = saturate_ms(static_cast<double>(time.as_int()));
        } else if (time.is_float()) {
            ms = saturate_ms(static_cast<double>(time.as_float()));
        } else {
            return gsc::VmError::bad_type(usage);
        }
    }
    set_configstring(cs, index, fmt::format("\"{}\" {}", atoms.text(args[0].as_atom()), ms));
    return std::nullopt;
}

constexpr std::size_t CONFIGSTRING_PIECE_CHARS = 999;

// Lengths are counted in code points, and `starts` keeps each one's byte offset, so a cut never
// falls inside a multi-byte character. An empty text still yields one "d" command.
std::vector<std::string> configstring_commands_cod1(std::uint64_t index, std::string_view text) {
    std::vector<std::size_t> starts;
    for (std::size_t pos = 0; pos < text.size();) {
        starts.push_back(pos);
        next_code_point(text, pos);
    }
    // A split text has at least 1000 characters, so the first piece is never also the last: 1000
    // gives "x" with 999 and "z" with 1.
    if (starts.size() < 1000) return {fmt::format("d {} {}", index, text)};
    std::vector<std::string> out;
    for (std::size_t first = 0; first < starts.size(); first += CONFIGSTRING_PIECE_CHARS) {
        const std::size_t last = first + CONFIGSTRING_PIECE_CHARS;
        const std::size_t from = starts[first];
        const std::size_t to = last < starts.size() ? starts[last] : text.size();
        // For 2000 characters the pieces start at 0, 999 and 1998, giving "x", "y" and a "z" of 2;
        // for 1998 the second piece ends the text and is "z" at once.
        const char letter = first == 0 ? 'x' : (last >= starts.size() ? 'z' : 'y');
        out.push_back(fmt::format("{} {} {}", letter, index, text.substr(from, to - from)));
    }
    return out;
}

}  // namespace brov::engine
