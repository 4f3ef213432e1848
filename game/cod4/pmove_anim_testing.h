#pragma once
// Support for the CoD4 move's tests: the player anim tables of the project's
// CoD4 anim tree and player anim script fixtures, numbered over every anim
// the script names. No test framework; a fixture that does not parse is an
// internal error.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/internal_error.h"
#include "game/anim/animtree.h"
#include "game/anim/player_anim.h"
#include "game/anim/player_anim_script.h"
#include "tools/fixtures/playeranim_script.h"

namespace brov::game::cod4::testing {

inline void collect_script_anims_cod4(const std::vector<anim::ScriptClause>& clauses, std::set<std::string>& out) {
    for (const anim::ScriptClause& c : clauses) {
        for (const anim::ScriptCommand& cmd : c.legs) out.insert(cmd.anim);
        for (const anim::ScriptCommand& cmd : c.torso) out.insert(cmd.anim);
    }
}

inline anim::PlayerAnimScript& player_anim_tables_cod4() {
    static anim::PlayerAnimScript tables = [] {
        anim::PlayerAnimScript out;
        Result<anim::AnimTree> tree = anim::build_animtree(tools::cod4_multiplayer_animtree_text());
        Result<anim::ParsedAnimScript> parsed = anim::parse_player_anim_script(tools::cod4_playeranim_script_text());
        if (!tree || !parsed) internal_error("the CoD4 player anim fixtures do not parse");
        out.tree = std::move(*tree);
        out.parsed = std::move(*parsed);
        std::set<std::string> names;
        for (const auto& [state, entries] : out.parsed.states)
            for (const anim::ScriptEntry& e : entries) collect_script_anims_cod4(e.clauses, names);
        for (const auto& [name, e] : out.parsed.events) collect_script_anims_cod4(e.clauses, names);
        out.numbering = anim::number_anim_tree(out.tree, names);
        out.rows.resize(out.numbering.order.size());
        return out;
    }();
    return tables;
}

// The number of an anim of the tables; -1 for a name they lack.
inline std::int32_t player_anim_number_cod4(std::string_view name) {
    const std::uint32_t* n = player_anim_tables_cod4().numbering.names.find(name);
    return n == nullptr ? -1 : static_cast<std::int32_t>(*n);
}

}  // namespace brov::game::cod4::testing
