/*
 * Turns animtree text into a flat node list, numbers its nodes for a player anim script, and
 * builds a table row for each anim number. The text loses its comments, is cut into words and
 * braces, and is parsed recursively into nodes that refer to their children by index. The
 * numbering then picks nodes by the script's names, and the rows join each numbered leaf with its
 * xanim data. A child has a higher index than its parent, which the numbering relies on. A
 * malformed tree is an error, while a missing xanim only leaves its row at the defaults.
 */
#include "game/anim/animtree.h"

#include "net/codec.h"
#include "world/xanim_load.h"

namespace brov::game::anim {
namespace {

// The parser calls itself for each nested block, so this keeps a deeply nested file from using up
// the stack. The top level is depth 0: 64 nested blocks parse and a 65th fails.
constexpr std::uint32_t MAX_DEPTH = 64;

bool is_flag_word(std::string_view w) {
    return w == "loopsync" || w == "nonloopsync" || w == "complete" || w.starts_with(':');
}

// The tokens are views into the text, which must outlive them.
std::vector<AnimTreeToken> tokenise(std::string_view text) {
    std::vector<AnimTreeToken> out;
    for (std::string_view word : split_white_space(text)) {
        std::size_t start = 0;
        // The index runs one past the end, so the last word is closed by the same branch as one
        // cut by a brace. The text legs{a gives the word legs, an opening brace and the word a.
        for (std::size_t i = 0; i <= word.size(); ++i) {
            const bool brace = i < word.size() && (word[i] == '{' || word[i] == '}');
            if (i < word.size() && !brace) continue;
            if (i > start) out.push_back({AnimTreeToken::Kind::Word, word.substr(start, i - start)});
            if (brace) out.push_back({word[i] == '{' ? AnimTreeToken::Kind::Open : AnimTreeToken::Kind::Close, {}});
            start = i + 1;
        }
    }
    return out;
}

// Whether a node at or below each index is named, computed leaves first
// (children always follow their parent).
std::vector<bool> named_below(const AnimTree& tree, const std::set<std::string>& names) {
    // Only the node's name is folded here, so names must already hold folded names.
    std::vector<bool> out(tree.nodes.size(), false);
    for (std::size_t i = tree.nodes.size(); i-- > 0;) {
        bool any = names.count(fold_name(tree.nodes[i].name)) != 0;
        for (std::uint32_t c : tree.nodes[i].children) any = any || (c < out.size() && out[c]);
        out[i] = any;
    }
    return out;
}

// Appends the kept children, last one first, before descending, so siblings get neighbouring
// numbers: a, b, c become c, b, a, followed by what lies below c. A child is kept if it is named
// or has a named node above or below it.
void number_children(const AnimTree& tree, const std::set<std::string>& names, const std::vector<bool>& below,
                     std::uint32_t node, bool inherited, std::vector<std::uint32_t>& order) {
    std::vector<std::uint32_t> kept;
    const auto& children = tree.nodes[node].children;
    for (std::size_t i = children.size(); i-- > 0;)
        if (inherited || below[children[i]]) kept.push_back(children[i]);
    order.insert(order.end(), kept.begin(), kept.end());
    for (std::uint32_t c : kept)
        number_children(tree, names, below, c, inherited || names.count(fold_name(tree.nodes[c].name)) != 0, order);
}

}  // namespace

std::string strip_comments(std::string_view text) {
    std::string uncommented;
    while (true) {
        const std::size_t open = text.find("/*");
        if (open == std::string_view::npos) {
            uncommented += text;
            break;
        }
        uncommented += text.substr(0, open);
        const std::size_t close = text.find("*/", open + 2);
        // An unclosed block comment drops the rest of the text.
        if (close == std::string_view::npos) break;
        // Keeping the newlines holds the words around a multi-line comment apart. A comment within
        // one line leaves nothing behind, so the text on both sides joins up.
        for (std::size_t i = open; i < close; ++i)
            if (text[i] == '\n') uncommented += '\n';
        text.remove_prefix(close + 2);
    }
    std::string out;
    std::string_view rest = uncommented;
    bool first = true;
    while (!rest.empty()) {
        const std::size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        if (const std::size_t cut = line.find("//"); cut != std::string_view::npos) line = line.substr(0, cut);
        // Testing a flag and not whether the output is empty keeps a blank first line. A newline
        // at the very end is lost.
        if (!first) out += '\n';
        out += line;
        first = false;
    }
    return out;
}

// Reads nodes up to the end of the current block and leaves the shared cursor behind its closing
// brace. The parent is an index because adding nodes may move the vector's storage.
Status parse_animtree(std::vector<AnimTreeNode>& nodes, const std::vector<AnimTreeToken>& tokens, std::size_t& cursor,
                      std::uint32_t parent, bool top_level, std::uint32_t depth) {
    if (depth > MAX_DEPTH) return make_error("animtree nesting depth exceeded");
    while (true) {
        if (cursor >= tokens.size()) {
            if (top_level) return ok();
            return make_error("unterminated block in animtree");
        }
        const AnimTreeToken& token = tokens[cursor];
        if (token.kind == AnimTreeToken::Kind::Close) {
            if (top_level) return make_error("unbalanced `}}` in animtree");
            ++cursor;
            return ok();
        }
        if (token.kind == AnimTreeToken::Kind::Open) return make_error("unexpected `{{` in animtree");
        AnimTreeNode node;
        // The first word is the name even if it reads like a flag; flags are recognised only after
        // it.
        node.name = std::string(token.word);
        ++cursor;
        while (cursor < tokens.size() && tokens[cursor].kind == AnimTreeToken::Kind::Word &&
               is_flag_word(tokens[cursor].word)) {
            const std::string_view w = tokens[cursor].word;
            // The word nonloopsync contains loopsync, so both set sync and only the plain one sets
            // loopsync.
            const bool loop = w.find("loopsync") != std::string_view::npos;
            node.loopsync = node.loopsync || (loop && w.find("nonloopsync") == std::string_view::npos);
            node.sync = node.sync || loop;
            node.complete = node.complete || w.find("complete") != std::string_view::npos;
            ++cursor;
        }
        const auto index = static_cast<std::uint32_t>(nodes.size());
        nodes.push_back(std::move(node));
        nodes[parent].children.push_back(index);
        if (cursor < tokens.size() && tokens[cursor].kind == AnimTreeToken::Kind::Open) {
            ++cursor;
            BROV_TRY(parse_animtree(nodes, tokens, cursor, index, false, depth + 1));
        }
    }
}

Result<AnimTree> build_animtree(std::string_view text) {
    // Held in a local because the tokens point into it. The nodes copy their names, so the tree
    // can outlive it.
    const std::string stripped = strip_comments(text);
    const std::vector<AnimTreeToken> tokens = tokenise(stripped);
    AnimTree tree;
    tree.nodes.push_back(AnimTreeNode{"root", {}, false, false, false});
    std::size_t cursor = 0;
    BROV_TRY(parse_animtree(tree.nodes, tokens, cursor, 0, true, 0));
    // Text that is empty or holds only comments parses without error and is rejected here.
    if (tree.nodes[0].children.empty()) return make_error("animtree has no blocks");
    return tree;
}

Result<AnimTree> load_animtree_file(const fs::AssetSource& source, std::string_view name) {
    const std::string path = "animtrees/" + std::string(name) + ".atr";
    const std::optional<std::vector<std::uint8_t>> bytes = source.read_file(path);
    if (!bytes) return make_error("{} not found in pk3s", path);
    return build_animtree(file_text(std::span<const std::uint8_t>(*bytes)));
}

AnimNumbering number_anim_tree(const AnimTree& tree, const std::set<std::string>& names) {
    AnimNumbering out;
    out.order.push_back(0);
    if (!tree.nodes.empty()) number_children(tree, names, named_below(tree, names), 0, false, out.order);
    // try_emplace keeps the first entry, so a name that occurs twice maps to its lowest number.
    for (std::size_t i = 0; i < out.order.size(); ++i)
        out.names.try_emplace(tree.nodes.empty() ? "root" : tree.nodes[out.order[i]].name,
                              static_cast<std::uint32_t>(i));
    return out;
}

// A node's own complete flag counts only for what lies below it, so a leaf needs a complete
// ancestor. A sync node ends the walk even under a complete one.
void collect_complete_leaves(const AnimTree& tree, std::uint32_t node, bool inherited,
                             std::vector<std::uint32_t>& out) {
    const AnimTreeNode& n = tree.nodes.at(node);
    if (n.sync) return;
    if (n.children.empty()) {
        if (inherited) out.push_back(node);
        return;
    }
    for (std::uint32_t c : n.children) collect_complete_leaves(tree, c, inherited || n.complete, out);
}

void fill_anim_frequencies(const std::vector<std::uint32_t>& nodes, const AnimTree& tree,
                           const fs::AssetSource& source, AnimFrequencyMap& out) {
    for (std::uint32_t index : nodes) {
        if (index >= tree.nodes.size()) continue;
        if (const std::optional<world::XAnimInfo> info = world::xanim_info_by_name(source, tree.nodes[index].name))
            out.insert_or_assign(index, std::pair<float, bool>(info->frequency, info->looping));
    }
}

std::vector<AnimRow> build_anim_rows(const AnimNumbering& numbering, const AnimTree& tree,
                                     const fs::AssetSource& source, std::int32_t first, std::int32_t end,
                                     const AnimRowInputs& inputs) {
    std::vector<AnimRow> rows;
    for (std::int64_t i = first; i < end; ++i) {
        // The row is added before the checks, so a skipped number keeps its place and row k stands
        // for first + k.
        AnimRow& row = rows.emplace_back();
        // Only the low nine bits count: 512 maps to 0 and -1 to 511.
        const std::uint32_t number = static_cast<std::uint32_t>(i) & 0x1FFU;
        if (number >= numbering.order.size()) continue;
        const std::uint32_t index = numbering.order[number];
        if (index >= tree.nodes.size() || !tree.nodes[index].children.empty()) continue;
        const std::string& name = tree.nodes[index].name;
        const std::optional<world::XAnimInfo> info = world::xanim_info_by_name(source, name);
        if (!info) continue;
        row.duration = info->duration;
        row.length_ms = info->length_ms;
        row.frequency = info->frequency;
        row.looping = info->looping;
        const float d = info->delta_distance;
        if (info->length_ms != 0) {
            // D × 1000 wraps in 32 bits, then divides as signed numbers.
            const std::int32_t whole = net::trunc_to_i32(d);
            // A distance of 120.7 over 800 ms gives 120 * 1000 / 800 = 150, while the exact speed
            // over 0.8 s is 150.875. The product is unsigned because signed overflow is undefined,
            // and the division is 64-bit because the lowest 32-bit value over -1 does not fit in
            // 32 bits.
            const auto scaled = static_cast<std::int32_t>(static_cast<std::uint32_t>(whole) * 1000U);
            const auto divisor = static_cast<std::int32_t>(info->length_ms);
            row.move_speed = static_cast<std::int32_t>(static_cast<std::int64_t>(scaled) / divisor);
        }
        const std::string folded = fold_name(name);
        const std::uint32_t* flags = inputs.flags ? inputs.flags->find(folded) : nullptr;
        const std::uint32_t word = flags ? *flags : 0;
        if (inputs.zero_speed && inputs.zero_speed->count(folded) != 0) {
            row.move_speed = 0;
            row.move_speed_exact = 0.0f;
            row.moving_flagged = false;
            row.state = AnimRowState::ZeroSpeed;
        } else {
            row.move_speed_exact = row.duration != 0.0f ? d / row.duration : 0.0f;
            // This tests the truncated speed: a distance of 0.9 counts as not moving, though its
            // exact speed is above 0.
            row.moving_flagged = row.move_speed != 0 && (word & inputs.flag_mask) != 0;
            row.state = AnimRowState::Anim;
        }
        const std::int32_t* value = inputs.values ? inputs.values->find(folded) : nullptr;
        // A missing or negative value becomes 0, for zero-speed rows as well.
        row.script_value = value ? std::max(*value, 0) : 0;
    }
    return rows;
}

}  // namespace brov::game::anim
