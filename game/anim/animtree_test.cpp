/*
 * Feeds short tree texts and in-memory xanim files through the parser, the numbering and the row
 * builder, and compares the results with expected values worked out by hand. Parsed trees are
 * flattened to one line by `shape`, and numberings to name lists by `order_names`, so that a
 * mismatch prints readably. `tree_of` and `anim_file` build the inputs. The row tests depend on
 * the numbering tests' rule that the last-written sibling gets the lowest number.
 */
#include "game/anim/animtree.h"

#include <gtest/gtest.h>

#include "fs/asset_source_testing.h"
#include "tools/fixtures/xanim_writer.h"

namespace brov::game::anim {
namespace {

// Reports a parse failure without stopping the test and hands back a tree with no nodes, not even
// a root. `shape` then throws from its `at` instead of reading past the end.
AnimTree tree_of(std::string_view text) {
    Result<AnimTree> r = build_animtree(text);
    if (!r) {
        ADD_FAILURE() << r.error().message();
        return {};
    }
    return std::move(*r);
}

// "name[child, ...]" for the tree below `node`, with flags as "+l" loopsync,
// "+s" sync, "+c" complete.
std::string shape(const AnimTree& tree, std::uint32_t node = 0) {
    const AnimTreeNode& n = tree.nodes.at(node);
    std::string out = n.name;
    if (n.loopsync) out += "+l";
    if (n.sync) out += "+s";
    if (n.complete) out += "+c";
    if (n.children.empty()) return out;
    out += "[";
    // Recurses into the children in file order, so `a{b}c` prints as `root[a[b], c]`. A node with
    // an empty block looks the same as one without a block.
    for (std::size_t i = 0; i < n.children.size(); ++i) out += (i ? ", " : "") + shape(tree, n.children[i]);
    return out + "]";
}

// Opens `depth` blocks inside one another around a single leaf; `nested(2)` is `n0 { n1 { leaf }
// }`. It serves to probe the nesting limit from both sides.
std::string nested(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "n" + std::to_string(i) + " { ";
    text += "leaf";
    for (int i = 0; i < depth; ++i) text += " }";
    return text;
}

TEST(AnimTree, Errors) {
    const std::pair<std::string, const char*> cases[] = {
        {"", "animtree has no blocks"},
        {"// nothing\n/* at\nall */\n", "animtree has no blocks"},
        {"a { b", "unterminated block in animtree"},
        {"a }", "unbalanced `}` in animtree"},
        {"{", "unexpected `{` in animtree"},
        {"a { { b } }", "unexpected `{` in animtree"},
        {nested(65), "animtree nesting depth exceeded"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        Result<AnimTree> r = build_animtree(text);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), message);
    }
    // The top level is not counted as a block, so 64 nested blocks still parse, while the 65 in
    // the table above fail.
    EXPECT_TRUE(build_animtree(nested(64)));
}

TEST(AnimTree, ShapesAndFlags) {
    // Flag words are matched by exact case and only after a name: `Complete` becomes a node, and
    // so does a leading `complete`. `loopsync` sets both `loopsync` and `sync`, while
    // `nonloopsync` sets `sync` alone. A word starting with a colon never becomes a node, even
    // when it is not a known flag.
    const std::pair<const char*, const char*> cases[] = {
        {"a{b}c", "root[a[b], c]"},
        {"a { }", "root[a]"},
        {"x complete loopsync", "root[x+l+s+c]"},
        {"x nonloopsync", "root[x+s]"},
        {"x :complete", "root[x+c]"},
        {"x :whatever y", "root[x, y]"},
        {"x Complete", "root[x, Complete]"},
        {"complete loopsync", "root[complete+l+s]"},
        {"pb_stand_alert loopsync { pb_crouch_alert complete }", "root[pb_stand_alert+l+s[pb_crouch_alert+c]]"},
        {"a /* b\n c */ d", "root[a, d]"},
        {"a /* b\n c", "root[a]"},
        {"a /* b */ c */", "root[a, c, */]"},
        {"a // b\nc", "root[a, c]"},
        {"a\r\nb\r\n", "root[a, b]"},
    };
    for (const auto& [text, want] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(shape(tree_of(text)), want);
    }
}

TEST(AnimTree, StripCommentsKeepsTheLineCount) {
    EXPECT_EQ(strip_comments("a/*\n\n*/d"), "a\n\nd");
    // The block comment opens inside the line comment and runs on.
    EXPECT_EQ(strip_comments("a // x /* y\nb */ c"), "a \n c");
    // The line feed that ends the last line opens no further line. The text has the lines `a`, `b`
    // and an empty one, and joining those three gives back only two line feeds.
    EXPECT_EQ(strip_comments("a\r\nb\n\n"), "a\nb\n");
    EXPECT_EQ(strip_comments("a\rb"), "a\rb");
}

TEST(AnimTree, LoadsTheFileThroughTheSource) {
    fs::testing::MemorySource source;
    Result<AnimTree> missing = load_animtree_file(source, "multiplayer");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "animtrees/multiplayer.atr not found in pk3s");
    // The lone byte 0xFF cannot occur in UTF-8, which makes the loader take its other decoding
    // path.
    source.put("animtrees/multiplayer.atr", "a { b \xff }");
    const Result<AnimTree> tree = load_animtree_file(source, "multiplayer");
    ASSERT_TRUE(tree);
    // Not UTF-8, so read as Latin-1: the byte is the name of a node.
    EXPECT_EQ(shape(*tree), "root[a[b, \xC3\xBF]]");
}

// Turns the node indices back into names, so that position i of the result is the name behind anim
// number i.
std::vector<std::string> order_names(const AnimTree& tree, const AnimNumbering& n) {
    std::vector<std::string> out;
    for (std::uint32_t node : n.order) out.push_back(tree.nodes[node].name);
    return out;
}

TEST(AnimNumbering, KeepsWhatTheNamesNeed) {
    struct Case {
        const char* tree;
        std::set<std::string> names;
        std::vector<std::string> order;
    };
    // In the last case `p` and `u` are kept as ancestors and `r` and `t` as descendants of `q`,
    // while `s` is related to no named node and drops out. The children of the root are numbered
    // first, `u` 1 and `p` 2, then `v` below `u`, then `q` below `p`, then `t` and `r`.
    const Case cases[] = {
        {"a b c", {}, {"root"}},
        {"a b c", {"b"}, {"root", "b"}},
        {"a b c", {"a", "c"}, {"root", "c", "a"}},
        // The named node's subtree and its ancestors; the groups depth first.
        {"p { q { r t } s } u { v }", {"q", "v"}, {"root", "u", "p", "v", "q", "t", "r"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tree);
        const AnimTree tree = tree_of(c.tree);
        const AnimNumbering n = number_anim_tree(tree, c.names);
        EXPECT_EQ(order_names(tree, n), c.order);
        // Holds only because no two kept names in these cases fold to the same text; the next test
        // covers that collision.
        EXPECT_EQ(n.names.size(), c.order.size());
        ASSERT_NE(n.names.find("root"), nullptr);
        EXPECT_EQ(*n.names.find("root"), 0u);
    }
}

TEST(AnimNumbering, FoldedNamesKeepTheSmallerNumber) {
    const AnimTree tree = tree_of("Run RUN");
    const AnimNumbering n = number_anim_tree(tree, {"run"});
    // Both spellings fold to `run` and both nodes are kept. `RUN` is written last and so gets
    // number 1, which is the number the shared name must map to.
    EXPECT_EQ(order_names(tree, n), (std::vector<std::string>{"root", "RUN", "Run"}));
    EXPECT_EQ(n.names.size(), 2u);
    EXPECT_EQ(*n.names.find("run"), 1u);
}

TEST(AnimNumbering, CompleteLeavesSkipSyncSubtrees) {
    // `s` is skipped with its leaf `l2` because `loopsync` implies `sync`, and `n` because it is
    // `sync` itself. `l3` counts although `m` has no flag, since `complete` carries down from `c`.
    // `k` is a leaf that is `complete` itself, but nothing above it is, so it is not listed.
    const AnimTree tree = tree_of("c complete { l1 s loopsync { l2 } m { l3 } n nonloopsync } k complete");
    std::vector<std::uint32_t> leaves;
    collect_complete_leaves(tree, 0, false, leaves);
    std::vector<std::string> names;
    for (std::uint32_t i : leaves) names.push_back(tree.nodes[i].name);
    EXPECT_EQ(names, (std::vector<std::string>{"l1", "l3"}));
}

// An anim of `frame_count` frames at 30 looping, whose delta part moves
// `distance` along x over the whole anim when given.
std::string anim_file(std::uint16_t frame_count, bool looping, std::optional<float> distance = std::nullopt) {
    tools::XAnimSpec spec = tools::simple_xanim(frame_count, 30, 1, looping);
    if (distance) {
        spec.flags = static_cast<std::uint8_t>(spec.flags | 2);
        tools::XAnimPartSpec delta;
        // A looping anim spans as many intervals as it has frames, one that does not loop spans
        // one fewer. The second key therefore sits at frame 30 for 30 looping frames, but at 29
        // for 30 frames without looping.
        const auto last = static_cast<std::uint16_t>(frame_count - (looping ? 0 : 1));
        delta.trans = {{0, 0, 0}, {*distance, 0, 0}};
        delta.trans_frames = {0, last};
        spec.delta = delta;
    }
    return tools::write_xanim(spec);
}

TEST(AnimRows, TimingAndSpeeds) {
    const AnimTree tree = tree_of("walk run death climb group { member } gone zero");
    fs::testing::MemorySource source;
    source.put("xanim/walk", anim_file(30, true, 120.7f));
    source.put("xanim/run", anim_file(30, true, 240.0f));
    source.put("xanim/death", anim_file(30, true, 50.0f));
    source.put("xanim/climb", anim_file(30, true, 10.0f));
    source.put("xanim/member", anim_file(30, true));
    source.put("xanim/zero", anim_file(1, false));
    // The siblings are numbered from the last one back, `zero` 1 up to `walk` 7. `member` is not
    // named but comes along below `group` as number 8.
    const AnimNumbering numbering =
        number_anim_tree(tree, {"walk", "run", "death", "climb", "group", "gone", "zero"});
    const HashedNameMap<std::uint32_t> flags = [] {
        HashedNameMap<std::uint32_t> f;
        f.insert_or_assign("walk", 0x10);
        f.insert_or_assign("climb", 0x10000);
        f.insert_or_assign("death", 0x10000);
        return f;
    }();
    const std::set<std::string> zero_speed = {"death"};
    NameMap<std::int32_t> values;
    values.insert_or_assign("run", -50);
    values.insert_or_assign("walk", 120);
    // The inputs hold plain pointers, so the maps and the set must stay alive for both
    // `build_anim_rows` calls below.
    const AnimRowInputs inputs{&flags, &zero_speed, 0x30000, &values};
    // Asks for one number more than the numbering has, to get a row that lies past its end.
    const std::vector<AnimRow> rows = build_anim_rows(numbering, tree, source, 0,
                                                      static_cast<std::int32_t>(numbering.order.size()) + 1, inputs);
    ASSERT_EQ(rows.size(), numbering.order.size() + 1);
    // For kept names only: `find` gives null for a name without a number, and the pointer is not
    // checked here.
    auto row = [&](const char* name) { return rows.at(*numbering.names.find(name)); };

    EXPECT_EQ(rows[0].state, AnimRowState::None);      // the root has children
    EXPECT_EQ(rows.back().state, AnimRowState::None);  // past the numbering
    EXPECT_EQ(row("group").state, AnimRowState::None);
    EXPECT_EQ(row("gone").state, AnimRowState::None);

    const AnimRow walk = row("walk");
    EXPECT_EQ(walk.state, AnimRowState::Anim);
    EXPECT_EQ(walk.length_ms, 1000u);
    EXPECT_EQ(walk.duration, 1.0f);
    EXPECT_EQ(walk.frequency, 1.0f);
    EXPECT_EQ(walk.looping, true);
    // The whole-number speed drops the fraction: 120.7 units over one second give 120, while the
    // exact field keeps 120.7.
    EXPECT_EQ(walk.move_speed, 120);
    EXPECT_EQ(walk.move_speed_exact, 120.7f / walk.duration);
    EXPECT_EQ(walk.moving_flagged, 0);  // 0x10 is outside the mask
    EXPECT_EQ(walk.script_value, 120);

    EXPECT_EQ(row("run").move_speed, 240);
    // The script value handed in is -50, and a negative value ends up as 0 in the row.
    EXPECT_EQ(row("run").script_value, 0);
    EXPECT_EQ(row("climb").moving_flagged, 1);

    const AnimRow death = row("death");
    EXPECT_EQ(death.state, AnimRowState::ZeroSpeed);
    EXPECT_EQ(death.move_speed, 0);
    EXPECT_EQ(death.move_speed_exact, 0.0f);
    // The flag word of `death` does lie inside the mask, but a zero-speed row reports neither
    // speed nor flag. Its length is still read from the anim.
    EXPECT_EQ(death.moving_flagged, 0);
    EXPECT_EQ(death.length_ms, 1000u);

    const AnimRow zero = row("zero");
    EXPECT_EQ(zero.state, AnimRowState::Anim);
    // A single frame without looping spans no interval, so the length is 0 and the speed must come
    // out as 0 instead of a division by zero.
    EXPECT_EQ(zero.length_ms, 0u);
    EXPECT_EQ(zero.move_speed_exact, 0.0f);

    // Numbers are taken modulo 512.
    const std::vector<AnimRow> wrapped = build_anim_rows(numbering, tree, source, 512 + 1, 512 + 2, inputs);
    ASSERT_EQ(wrapped.size(), 1u);
    EXPECT_EQ(wrapped[0].length_ms, rows[1].length_ms);
    EXPECT_EQ(wrapped[0].state, rows[1].state);
}

TEST(AnimRows, FrequenciesOfTheListedLeaves) {
    const AnimTree tree = tree_of("a b c");
    fs::testing::MemorySource source;
    source.put("xanim/a", anim_file(30, true));
    source.put("xanim/b", anim_file(11, false));
    AnimFrequencyMap map{{3, {9.0f, true}}};
    // Node 3 has no xanim and index 99 is past the tree, so neither is written; the entry already
    // held for node 3 must survive. For `b`, 11 frames without looping are 10 intervals at 30 per
    // second, a third of a second, hence the frequency 3.
    fill_anim_frequencies({1, 2, 3, 99}, tree, source, map);
    const AnimFrequencyMap want{{1, {1.0f, true}}, {2, {3.0f, false}}, {3, {9.0f, true}}};
    EXPECT_EQ(map, want);
}

}  // namespace
}  // namespace brov::game::anim
