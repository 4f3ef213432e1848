#pragma once
// Anim trees: the animtree text format, the tree it describes, and the
// tables the player anims are numbered and timed by.
//
// An animtree text is anim names in nested braced blocks, each name
// optionally followed by flag words. Node 0 of every tree is the synthetic
// "root"; a parent always precedes its children, siblings keep file order.
// Numbering gives anim numbers only to the nodes a set of names needs; the
// rows carry the timing of each number, read from the anims' xanim files.
// Nothing here logs; failures are error values with fixed texts.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "fs/asset_source.h"

namespace brov::game::anim {

struct AnimTreeNode {
    std::string name;  // as written
    std::vector<std::uint32_t> children;
    bool loopsync = false;
    bool sync = false;
    bool complete = false;
};

struct AnimTree {
    std::vector<AnimTreeNode> nodes;
};

struct AnimTreeToken {
    enum class Kind : std::uint8_t { Open, Close, Word };
    Kind kind = Kind::Word;
    std::string_view word;  // for `Word`
};

// Comments removed: block comments first (each keeping its line feeds; one
// never closed drops the rest of the text), then every line cut at its first
// "//". Lines end at "\n" (a "\r" before it is dropped) and are joined by
// "\n". Shared with the player anim script.
std::string strip_comments(std::string_view text);

// Parses one block at `cursor` below `parent`, appending nodes. Blocks nest
// at most 64 deep below the top level.
Status parse_animtree(std::vector<AnimTreeNode>& nodes, const std::vector<AnimTreeToken>& tokens, std::size_t& cursor,
                      std::uint32_t parent, bool top_level, std::uint32_t depth);

// The tree of an animtree text; "animtree has no blocks" when it names no
// node.
Result<AnimTree> build_animtree(std::string_view text);

// The tree of "animtrees/{name}.atr"; "{path} not found in pk3s" when the
// source has no such file.
Result<AnimTree> load_animtree_file(const fs::AssetSource& source, std::string_view name);

// ---------------------------------------------------------------------------
// Numbering and rows.

struct AnimNumbering {
    std::vector<std::uint32_t> order;    // node index of each anim number; 0 the root
    HashedNameMap<std::uint32_t> names;  // folded node name → smallest number
};

// Numbers the nodes that `names` (folded anim names) need: a child is kept
// when it, something below it, or an ancestor is named. The kept children of
// one node get consecutive numbers, last-written first, depth first.
AnimNumbering number_anim_tree(const AnimTree& tree, const std::set<std::string>& names);

// Appends the leaves below `complete` nodes, skipping every `sync` subtree;
// `inherited` tells that a `complete` node lies above `node`.
void collect_complete_leaves(const AnimTree& tree, std::uint32_t node, bool inherited,
                             std::vector<std::uint32_t>& out);

// Node index → (frequency, looping) of each listed node whose xanim is found.
using AnimFrequencyMap = std::map<std::uint32_t, std::pair<float, bool>>;
void fill_anim_frequencies(const std::vector<std::uint32_t>& nodes, const AnimTree& tree,
                           const fs::AssetSource& source, AnimFrequencyMap& out);

// What a row of the anim table holds: an anim with its facts, a zero-speed
// anim, or no anim (a group, a name past the numbering or without an xanim:
// only the state is meaningful then).
enum class AnimRowState : std::uint8_t { Anim = 0, ZeroSpeed = 1, None = 2 };

struct AnimRow {
    float duration = 0.0f;
    std::uint32_t length_ms = 0;
    float frequency = 0.0f;
    std::int32_t move_speed = 0;        // whole units per second
    float move_speed_exact = 0.0f;      // units per second
    std::int32_t script_value = 0;      // never negative
    bool looping = false;
    bool moving_flagged = false;
    AnimRowState state = AnimRowState::None;
};

// What the caller knows of anims by folded name.
struct AnimRowInputs {
    const HashedNameMap<std::uint32_t>* flags = nullptr;  // flag word; absent 0
    const std::set<std::string>* zero_speed = nullptr;
    std::uint32_t flag_mask = 0;
    const NameMap<std::int32_t>* values = nullptr;  // script value; absent 0
};

// One row per number of [first, end), numbers taken modulo 512.
std::vector<AnimRow> build_anim_rows(const AnimNumbering& numbering, const AnimTree& tree,
                                     const fs::AssetSource& source, std::int32_t first, std::int32_t end,
                                     const AnimRowInputs& inputs);

}  // namespace brov::game::anim
