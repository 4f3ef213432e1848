/*
 * Answers questions about anim numbers and names from the loaded tables, and fills the two indexes
 * those tables carry. A number is masked to its slot, the slot gives a tree node, and the node's
 * name leads to legs flags or turret commands. Turret poses go on from the node to its middle
 * child and that child's children. Blend lists are evaluated apart from the tables, from the
 * records and the time alone.
 */
#include "game/anim/player_anim_lookup.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/text.h"

namespace brov::game::anim {
namespace {

// Both steps are bounds-checked, since the numbering may name a node the tree lacks. Number 0x201
// has slot 1, the same as number 1. `index` may be null and is written only on success.
const AnimTreeNode* numbered_node(const PlayerAnimScript& script, std::uint32_t anim, std::uint32_t* index) {
    const std::uint32_t slot = anim & ANIM_NUMBER_MASK;
    if (slot >= script.numbering.order.size()) return nullptr;
    const std::uint32_t node = script.numbering.order[slot];
    if (node >= script.tree.nodes.size()) return nullptr;
    if (index != nullptr) *index = node;
    return &script.tree.nodes[node];
}

// The earlier of the two middles for an even count.
const std::uint32_t* middle_child(const AnimTreeNode& node) {
    // Without this return, size() - 1 would wrap around for a node that has no children.
    if (node.children.empty()) return nullptr;
    return &node.children[(node.children.size() - 1) / 2];
}

// Compares exactly, so the caller passes a lower-cased name; the script parser stores command
// anims in lower case.
bool has_turret_command(const std::vector<ScriptClause>& clauses, std::string_view anim) {
    for (const ScriptClause& clause : clauses) {
        for (const auto* list : {&clause.legs, &clause.torso}) {
            for (const ScriptCommand& command : *list) {
                if (command.turret_anim && command.anim == anim) return true;
            }
        }
    }
    return false;
}

}  // namespace

LegsAnimFlags lookup_anim_name_uncached(const PlayerAnimScript& script, std::uint32_t anim) {
    const AnimTreeNode* node = numbered_node(script, anim, nullptr);
    if (node == nullptr) return {};
    const LegsAnimFlags* flags = anim_name_find(node->name, script);
    return flags != nullptr ? *flags : LegsAnimFlags{};
}

LegsAnimFlags lookup_anim_name(const PlayerAnimScript& script, std::uint32_t anim) {
    const std::vector<LegsAnimFlags>& by_number = script.legs_flags_by_number;
    // Differing sizes mean the index was not built or the numbering has since grown or shrunk, so
    // the name search answers instead. A change that keeps the length does not show here, which is
    // why index_legs_flags has to be run again after it.
    if (by_number.size() != script.numbering.order.size()) return lookup_anim_name_uncached(script, anim);
    const std::uint32_t slot = anim & ANIM_NUMBER_MASK;
    return slot < by_number.size() ? by_number[slot] : LegsAnimFlags{};
}

void index_legs_flags(PlayerAnimScript& script) {
    script.legs_flags_by_number.clear();
    const auto count = static_cast<std::uint32_t>(script.numbering.order.size());
    // Fills through the uncached search, so the half-built index is not consulted while it grows.
    for (std::uint32_t slot = 0; slot < count; ++slot)
        script.legs_flags_by_number.push_back(lookup_anim_name_uncached(script, slot));
}

void index_command_anims(PlayerAnimScript& script) {
    const auto index = [&](std::vector<ScriptClause>& clauses) {
        for (ScriptClause& clause : clauses) {
            // A "both" command is stored as a separate copy in each list, so each copy needs its
            // number set.
            for (std::vector<ScriptCommand>* list : {&clause.legs, &clause.torso}) {
                for (ScriptCommand& command : *list) {
                    const std::uint32_t* n = script.numbering.names.find(command.anim);
                    command.number = n != nullptr ? *n : ANIM_COMMAND_UNNUMBERED;
                }
            }
        }
    };
    for (auto& [name, entries] : script.parsed.states) {
        for (ScriptEntry& entry : entries) index(entry.clauses);
    }
    for (auto& [name, entry] : script.parsed.events) index(entry.clauses);
}

const ScriptEntry* find_anim_by_name(const ParsedAnimScript& parsed, std::string_view name) {
    const auto& storage = parsed.events.storage();
    const auto it = storage.find(name);
    // The pointer leads into `parsed` and is valid only while that event stays there.
    return it != storage.end() ? &it->second : nullptr;
}

bool lookup_lowercase_name(const ParsedAnimScript& parsed, std::string_view name) {
    const std::string lower = fold_name(trim_white_space(name));
    for (const auto& [state_name, entries] : parsed.states) {
        for (const ScriptEntry& entry : entries) {
            if (has_turret_command(entry.clauses, lower)) return true;
        }
    }
    for (const auto& [event_name, entry] : parsed.events) {
        if (has_turret_command(entry.clauses, lower)) return true;
    }
    return false;
}

std::optional<std::pair<std::uint64_t, WeightedNodes>> resolve_player_anim(const PlayerAnimScript& script,
                                                                           std::uint32_t anim,
                                                                           const TurretPoseInput& seat) {
    // Kind 5 poses in any mode, kind 2 in mode 2 only, and kind 1 in modes 1 to 3.
    const bool seat_posed = seat.kind == 5 || (seat.kind == 2 && seat.mode == 2) ||
                            (seat.kind == 1 && seat.mode >= 1 && seat.mode <= 3);
    std::uint32_t n = 0;
    const AnimTreeNode* node = numbered_node(script, anim, &n);
    if (node == nullptr || !seat_posed) return std::nullopt;
    if (!lookup_lowercase_name(script.parsed, node->name)) return std::nullopt;
    const std::uint32_t* m = middle_child(*node);
    if (m == nullptr || *m >= script.tree.nodes.size()) return std::nullopt;
    const AnimTreeNode& middle = script.tree.nodes[*m];
    const std::uint32_t* l = middle_child(middle);
    if (l == nullptr) return std::nullopt;

    WeightedNodes list;
    // Only kind 1 in modes 1 and 3 blends towards a side; the other posed seats fall through to
    // the centre leaf at full weight.
    if (seat.kind == 1 && seat.mode != 2) {
        float g = std::fabs(seat.offset) / seat.range;
        // An offset beyond the range counts as full deflection, and so does NaN, which 0 / 0
        // produces.
        if (std::isnan(g) || g > 1.0f) g = 1.0f;
        if (g != 0.0f) {
            // An offset of -22.5 with range 45 gives g = 0.5, so the centre and the last child
            // weigh 0.5 each. A NaN offset fails the comparison and also takes the last child. At
            // g = 1 the centre stays in the list with weight 0.
            const std::uint32_t side = seat.offset > 0.0f ? middle.children.front() : middle.children.back();
            list = {{*l, 1.0f - g}, {side, g}};
        }
    }
    if (list.empty()) list = {{*l, 1.0f}};
    return std::make_pair(std::uint64_t{n}, std::move(list));
}

std::vector<std::pair<std::uint64_t, WeightedNodes>> collect_blend_list_weights(const AnimBlendList& record,
                                                                               std::int32_t time_ms) {
    std::vector<std::pair<std::uint64_t, WeightedNodes>> out;
    for (const AnimBlendList* r = &record; r != nullptr; r = r->link) {
        if (!r->list) continue;
        WeightedNodes weights;
        // The elapsed time wraps as the game's 32-bit subtraction does.
        const auto elapsed = static_cast<std::int32_t>(static_cast<std::uint32_t>(time_ms) -
                                                       static_cast<std::uint32_t>(r->start_ms));
        for (const BlendEntry& entry : r->list->entries) {
            float weight = entry.to;
            // A blend time of zero or less puts the entry at its target at once and avoids
            // dividing by zero.
            if (entry.blend_ms > 0.0f) {
                const float q = static_cast<float>(elapsed) / entry.blend_ms;
                // Clamping q at 0 holds the entry at `from` before the start time. Going from 0 to
                // 1 over 200 ms, 50 ms in gives q = 0.25 and weight 0.25.
                if (q < 1.0f) weight = entry.from + std::max(q, 0.0f) * (entry.to - entry.from);
            }
            if (weight > 0.0f) weights.emplace_back(entry.node, weight);
        }
        // Added even when no entry kept a weight, so the result has one element per record with a
        // list.
        out.emplace_back(r->list->id, std::move(weights));
    }
    return out;
}

}  // namespace brov::game::anim
