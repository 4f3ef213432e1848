/*
 * Turns the multiplayer anim tree and the player anim script into the lookup tables a level uses.
 * The loader parses both sources, collects the anim names the script mentions, numbers the tree
 * from them, and then derives lengths, legs flags, command numbers, timing rows and frequencies.
 * Later steps read what earlier ones stored, so their order matters. The two functions after it
 * run the same loader and then either share the result beside a new cache or pair it with a list
 * of type names.
 */
#include "game/anim/player_anim.h"

#include <set>
#include <utility>

namespace brov::game::anim {
namespace {

constexpr std::array<std::pair<std::string_view, std::uint32_t>, 9> PAIN_NAMES = {{
    {"flinch_backward", 0x1},
    {"flinch_left", 0x2},
    {"flinch_right", 0x4},
    {"stumble_forward", 0x8},
    {"stumble_backward", 0x10},
    {"stumble_walk_forward", 0x20},
    {"stumble_walk_backward", 0x40},
    {"stumble_crouch_forward", 0x80},
    {"stumble_crouch_backward", 0x100},
}};

std::string text_of(const std::vector<std::uint8_t>& bytes) {
    return file_text(std::span<const std::uint8_t>(bytes));
}

void add_anims(const std::vector<ScriptCommand>& commands, std::set<std::string>& out) {
    for (const ScriptCommand& c : commands) out.insert(c.anim);
}

void add_entry_anims(const ScriptEntry& entry, std::set<std::string>& out) {
    for (const ScriptClause& clause : entry.clauses) {
        add_anims(clause.legs, out);
        add_anims(clause.torso, out);
    }
}

// Compares exactly, which works because the script parser has already lower-cased condition values
// and expanded defines.
bool strafes(const ScriptClause& clause) {
    for (const ScriptCondition& c : clause.conditions)
        if (c.kind == ConditionKind::Strafing)
            for (const std::string& v : c.values)
                if (v == "left" || v == "right") return true;
    return false;
}

// Merges flags over all states, so an anim used under several entries gathers the bits of each:
// one listed under both "walk" and "run" ends with 0x10 | 0x400 = 0x410. Torso commands and events
// add nothing here.
HashedNameMap<LegsAnimFlags> build_legs_flags(const ParsedAnimScript& parsed) {
    HashedNameMap<LegsAnimFlags> out;
    for (const auto& [state, entries] : parsed.states) {
        for (const ScriptEntry& entry : entries) {
            const std::uint32_t m = movetype_bit(entry.name);
            const std::uint32_t p = pain_bit(entry.name);
            for (const ScriptClause& clause : entry.clauses) {
                const bool s = strafes(clause);
                for (const ScriptCommand& cmd : clause.legs) {
                    // A repeated anim gets its existing flags back, so the lines below add to them
                    // instead of starting again from zero.
                    LegsAnimFlags& f = *out.try_emplace(cmd.anim, LegsAnimFlags{}).first;
                    f.move_types |= m;
                    f.pains |= p;
                    f.strafe = f.strafe || s;
                }
            }
        }
    }
    return out;
}

}  // namespace

std::uint32_t movetype_bit(std::string_view name) {
    for (std::size_t i = 0; i < MOVETYPE_NAMES.size(); ++i)
        if (equal_folded(name, MOVETYPE_NAMES[i])) return 2U << i;
    return 0;
}

std::uint32_t pain_bit(std::string_view name) {
    for (const auto& [n, bit] : PAIN_NAMES)
        if (equal_folded(name, n)) return bit;
    return 0;
}

const LegsAnimFlags* anim_name_find(std::string_view name, const PlayerAnimScript& script) {
    return script.legs_flags.find(name);
}

Result<PlayerAnimScript> load_player_anim_script(const fs::AssetSource& source) {
    PlayerAnimScript out;
    out.tree = BROV_TRY(load_animtree_file(source, "multiplayer"));
    const std::optional<std::vector<std::uint8_t>> bytes = source.read_file("mp/playeranim.script");
    if (!bytes) return make_error("mp/playeranim.script not found in pk3s");
    out.parsed = BROV_TRY(parse_player_anim_script(text_of(*bytes)));

    // Event anims go into both sets: they need numbers like the rest, and their lengths are
    // recorded separately.
    std::set<std::string> used, event_anims;
    for (const auto& [state, entries] : out.parsed.states)
        for (const ScriptEntry& entry : entries) add_entry_anims(entry, used);
    for (const auto& [name, entry] : out.parsed.events) {
        add_entry_anims(entry, used);
        add_entry_anims(entry, event_anims);
    }
    out.numbering = number_anim_tree(out.tree, used);
    world::fill_xanim_lengths(event_anims, source, out.event_anim_lengths);
    out.legs_flags = build_legs_flags(out.parsed);
    // Needs the tree, the numbering and the legs flags in place, as it resolves each number to a
    // node name and then to flags.
    index_legs_flags(out);
    index_command_anims(out);

    std::set<std::string> death;
    // A script without a "death" event leaves the set empty and is no error.
    if (const ScriptEntry* entry = out.parsed.events.find("death")) add_entry_anims(*entry, death);
    HashedNameMap<std::uint32_t> move_types;
    for (const auto& [name, flags] : out.legs_flags) move_types.insert_or_assign(name, flags.move_types);
    // Holds the addresses of the locals above, so they must stay alive until the rows are built.
    const AnimRowInputs inputs{&move_types, &death, CLIMB_MOVE_MASK, &out.parsed.blend_times};
    out.rows = build_anim_rows(out.numbering, out.tree, source, 0, static_cast<std::int32_t>(out.numbering.order.size()),
                               inputs);

    std::vector<std::uint32_t> leaves;
    collect_complete_leaves(out.tree, 0, false, leaves);
    fill_anim_frequencies(leaves, out.tree, source, out.complete_anims);
    return out;
}

Result<PlayerAnimHandle> install_player_anim_script(const fs::AssetSource& source) {
    PlayerAnimScript script = BROV_TRY(load_player_anim_script(source));
    return PlayerAnimHandle{std::make_shared<const PlayerAnimScript>(std::move(script)),
                            std::make_shared<world::XAnimCache>()};
}

Result<PlayerAnimTypes> load_player_anim_types(const fs::AssetSource& source) {
    std::vector<std::string> types;
    if (const std::optional<std::vector<std::uint8_t>> bytes = source.read_file("mp/playeranimtypes.txt")) {
        const std::string text = text_of(*bytes);
        // Each word is copied into a string of its own, because the views point into `text`, which
        // ends with this block.
        for (std::string_view w : split_white_space(text)) types.emplace_back(w);
    }
    PlayerAnimScript script = BROV_TRY(load_player_anim_script(source));
    return PlayerAnimTypes{std::move(script), std::move(types)};
}

}  // namespace brov::game::anim
