/*
 * Feeds short scripts, written as strings, to parse_player_anim_script and checks the states,
 * events, clauses, commands, blend times and error messages that come back. Where one clause is
 * enough, one_clause wraps a condition line and command lines in a script, parse_ok parses it and
 * clause_of picks the clause out again. Tests that depend on sections, repeated names or missing
 * braces spell out the whole text. The helpers record a failure and hand back an empty value, so a
 * test runs on after one and may report further failures.
 */
#include "game/anim/player_anim_script.h"

#include <gtest/gtest.h>

namespace brov::game::anim {
namespace {

// ADD_FAILURE is used because the fatal ASSERT macros need a function that returns void. After a
// failed parse the caller gets an empty script, on which clause_of then reports "no clause" as
// well.
ParsedAnimScript parse_ok(std::string_view text) {
    Result<ParsedAnimScript> r = parse_player_anim_script(text);
    if (!r) {
        ADD_FAILURE() << r.error().message();
        return {};
    }
    return std::move(*r);
}

// A script of one state "s" with one entry "e" of one clause.
std::string one_clause(std::string_view conditions, std::string_view commands, std::string_view before = "") {
    // `before` lands ahead of "ANIMATIONS", so defines or a whole EVENTS section can come first.
    // `commands` may hold line breaks, which gives the clause several command lines.
    return std::string(before) + "ANIMATIONS\nSTATE s\n{\n e\n {\n  " + std::string(conditions) + "\n  {\n   " +
           std::string(commands) + "\n  }\n }\n}\n";
}

// The reference points into `p`, so the script must outlive it. The fallback is static for the
// same reason: it has to stay valid after the return.
const ScriptClause& clause_of(const ParsedAnimScript& p) {
    static const ScriptClause none;
    const auto* entries = p.states.find("s");
    if (entries == nullptr || entries->empty() || entries->front().clauses.empty()) {
        ADD_FAILURE() << "no clause";
        return none;
    }
    return entries->front().clauses.front();
}

std::vector<std::string> anims(const std::vector<ScriptCommand>& cmds) {
    std::vector<std::string> out;
    // A command becomes its anim, then " (both)", then its duration, so "both a duration 300"
    // would read "a (both) 300". Comparing such strings checks three fields and the order at once.
    for (const auto& c : cmds) out.push_back(c.anim + (c.both ? " (both)" : "") +
                                             (c.duration ? " " + std::to_string(*c.duration) : ""));
    return out;
}

TEST(PlayerAnimScript, CommandLinesSplitAtBodyParts) {
    // One line holds three commands, each starting at a body part word. The "both" command lands
    // in the legs list and the torso list, flagged in each.
    const ParsedAnimScript p = parse_ok(one_clause("default", "torso pt_fire legs pl_stand duration 300 both pb_x"));
    const ScriptClause& c = clause_of(p);
    EXPECT_EQ(anims(c.torso), (std::vector<std::string>{"pt_fire", "pb_x (both)"}));
    EXPECT_EQ(anims(c.legs), (std::vector<std::string>{"pl_stand 300", "pb_x (both)"}));

    // The word after "duration" is no number here, and no anim follows "both", so pl_x has no
    // duration and no second command appears.
    const ParsedAnimScript q = parse_ok(one_clause("default", "legs pl_x duration both"));
    EXPECT_EQ(anims(clause_of(q).legs), (std::vector<std::string>{"pl_x"}));
    EXPECT_TRUE(clause_of(q).torso.empty());

    // Keywords and the anim name match in any case. The "wave" line and the bare "legs" add no
    // command, which leaves one.
    const ParsedAnimScript r = parse_ok(one_clause("default", "LEGS PL_Y TurretAnim\nwave pl_z\nlegs"));
    ASSERT_EQ(clause_of(r).legs.size(), 1u);
    EXPECT_EQ(clause_of(r).legs[0].anim, "pl_y");
    EXPECT_TRUE(clause_of(r).legs[0].turret_anim);
}

TEST(PlayerAnimScript, DurationWords) {
    // A duration must be an unsigned 32-bit number as a whole word, with an optional plus sign.
    // 4294967295 is the largest that fits; one more gives no duration instead of wrapping to 0,
    // and "12ms" is not cut down to 12.
    const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
        {"+250", 250}, {"4294967295", 4294967295u}, {"-1", std::nullopt},
        {"4294967296", std::nullopt}, {"12ms", std::nullopt}, {"+", std::nullopt},
    };
    for (const auto& [word, want] : cases) {
        SCOPED_TRACE(word);
        const ParsedAnimScript p = parse_ok(one_clause("default", std::string("legs a duration ") + word));
        // A bad duration costs the command only its duration, not its place in the list. The size
        // check also guards the index below.
        ASSERT_EQ(clause_of(p).legs.size(), 1u);
        EXPECT_EQ(clause_of(p).legs[0].duration, want);
    }
}

TEST(PlayerAnimScript, BlendTimeWords) {
    // Blend times are read more loosely than durations: leading digits count, so "12ms" gives 12,
    // a word without any gives 0, and negative values are kept.
    const std::pair<const char*, std::int32_t> cases[] = {{"12ms", 12}, {"x", 0}, {"-50", -50}};
    for (const auto& [word, want] : cases) {
        SCOPED_TRACE(word);
        const ParsedAnimScript p = parse_ok(one_clause("default", std::string("legs a blendtime ") + word));
        EXPECT_EQ(clause_of(p).legs[0].blend_time, want);
        ASSERT_NE(p.blend_times.find("a"), nullptr);
        EXPECT_EQ(*p.blend_times.find("a"), want);
    }
    // With no word after "blendtime" nothing is stored at all, unlike "x", which stores 0.
    const ParsedAnimScript last = parse_ok(one_clause("default", "legs a blendtime"));
    EXPECT_FALSE(clause_of(last).legs[0].blend_time.has_value());
    EXPECT_TRUE(last.blend_times.empty());
}

TEST(PlayerAnimScript, FireWeaponAnimsBlendIn30UnlessTheyOrALaterCommandSaySo) {
    const std::string fire = "EVENTS\nfireweapon\n{\n default\n {\n  torso pt_a\n  torso pt_b blendtime 5\n }\n}\n";
    const std::string later = one_clause("default", "torso pt_a blendtime 80");
    {
        const ParsedAnimScript p = parse_ok(fire);
        EXPECT_EQ(*p.blend_times.find("pt_a"), 30);
        EXPECT_EQ(*p.blend_times.find("pt_b"), 5);
        EXPECT_EQ(p.events.find("fireweapon")->name, "fireweapon");
    }
    // Blend times are kept per anim name for the whole script, and the last write wins. Here 30
    // from the event is followed by 80; in the reverse order below, 80 is overwritten by 30.
    EXPECT_EQ(*parse_ok(fire + later).blend_times.find("pt_a"), 80);
    EXPECT_EQ(*parse_ok(later + fire).blend_times.find("pt_a"), 30);
}

TEST(PlayerAnimScript, Conditions) {
    auto conds = [](std::string_view line, std::string_view before = "") {
        // The script is a temporary that dies with this statement. The lambda's plain return type
        // copies the conditions out first; returning a reference would leave it dangling.
        return clause_of(parse_ok(one_clause(line, "legs a", before))).conditions;
    };
    EXPECT_TRUE(conds("Default").empty());
    EXPECT_TRUE(conds("DEFAULT").empty());
    // "default" must match as a whole word, so this longer word becomes an ordinary condition of
    // kind Other.
    const auto defaults = conds("defaults");
    ASSERT_EQ(defaults.size(), 1u);
    EXPECT_EQ(defaults[0].kind, ConditionKind::Other);
    EXPECT_EQ(defaults[0].name, "defaults");

    const std::string define = "DEFINES\nset weapons pistols = colt luger\n";
    const auto after = conds("weapons pistols, movetype walk", define);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].kind, ConditionKind::Weapons);
    EXPECT_EQ(after[0].values, (std::vector<std::string>{"colt", "luger"}));
    EXPECT_EQ(after[1].kind, ConditionKind::MoveType);
    EXPECT_EQ(after[1].values, (std::vector<std::string>{"walk"}));
    // The condition before the define keeps the word.
    const std::string before_define =
        "ANIMATIONS\nSTATE s\n{\n e\n {\n  weapons pistols\n  {\n   legs a\n  }\n }\n}\n" + define;
    EXPECT_EQ(clause_of(parse_ok(before_define)).conditions[0].values, (std::vector<std::string>{"pistols"}));

    // Only the upper-case "AND" is a separator that drops out; the lower-case "and" stays as a
    // value.
    EXPECT_EQ(conds("weapons pistol AND rifle")[0].values, (std::vector<std::string>{"pistol", "rifle"}));
    EXPECT_EQ(conds("weapons Pistol and rifle")[0].values, (std::vector<std::string>{"pistol", "and", "rifle"}));
    // The comma splits the line into two pieces, and the empty second one still yields a
    // condition.
    const auto trailing = conds("weapons rifle,");
    ASSERT_EQ(trailing.size(), 2u);
    EXPECT_EQ(trailing[1].kind, ConditionKind::Other);
    EXPECT_EQ(trailing[1].name, "");
    EXPECT_TRUE(trailing[1].values.empty());
    EXPECT_EQ(conds("Strafing LEFT")[0].kind, ConditionKind::Strafing);
    EXPECT_EQ(conds("Strafing LEFT")[0].values, (std::vector<std::string>{"left"}));
    EXPECT_EQ(conds("playeranimtype rifle")[0].name, "playeranimtype");
}

TEST(PlayerAnimScript, DefineLines) {
    const std::string body = "ANIMATIONS\nSTATE s\n{\n e\n {\n  weapons g, weapons h i, weapons x\n  {\n   legs a\n  }\n }\n}\n";
    // The "set" lines without a kind and name before the "=" do not make the parse fail. "SET" in
    // capitals defines nothing, so "weapons x" below keeps its word.
    const ParsedAnimScript p = parse_ok(
        "DEFINES\nset weapons g = A AND b\nset weapons h i = c\nset nospace = d\nset = e\nSET weapons x = f\n"
        "set weapons g = B2\n" + body);
    const auto& c = clause_of(p).conditions;
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].values, (std::vector<std::string>{"b2"}));  // the later define replaces
    // "h i" is one define name; its words are looked up one by one.
    EXPECT_EQ(c[1].values, (std::vector<std::string>{"h", "i"}));
    EXPECT_EQ(c[2].values, (std::vector<std::string>{"x"}));
}

TEST(PlayerAnimScript, SectionsAndStates) {
    // "STATE" followed by a tab and lower-case "state" open no block, so only combat is stored.
    // "Events" is not the section keyword either: it is read as an event's name, folded to
    // "events".
    const std::string text =
        "junk before\n"
        "ANIMATIONS\n"
        "STATE combat\n{\n idle\n {\n  default\n  {\n   legs a\n  }\n }\n idle\n {\n  default\n  {\n   legs b\n  }\n "
        "}\n}\n"
        "STATE\tother\n{\n"
        "state lower\n"
        "STATE Combat\n{\n walk\n {\n  default\n  {\n   legs c\n  }\n }\n}\n"
        "EVENTS\n"
        "Events\n{\n default\n {\n  torso d\n }\n}\n";
    const ParsedAnimScript p = parse_ok(text);
    ASSERT_EQ(p.states.size(), 1u);
    const auto& combat = *p.states.find("combat");
    ASSERT_EQ(combat.size(), 1u);  // the second block of the name replaced the first
    EXPECT_EQ(combat[0].name, "walk");
    ASSERT_NE(p.events.find("events"), nullptr);

    // Entries that share a name within one state are both kept in order, whereas a repeated state
    // replaces the earlier one. A clause without commands still counts as a clause.
    const ParsedAnimScript two = parse_ok(
        "ANIMATIONS\nSTATE s\n{\n idle\n {\n }\n idle\n {\n  default\n  {\n  }\n }\n}\n");
    ASSERT_EQ(p.states.find("combat")->size(), 1u);
    EXPECT_EQ(two.states.find("s")->size(), 2u);
    EXPECT_EQ(two.states.find("s")->at(1).clauses.size(), 1u);
}

TEST(PlayerAnimScript, TheFiveErrors) {
    // The message names the innermost block still open when the text ends. In the last case the
    // open comment swallows the braces after it, so the parser meets the end of the file where it
    // wants "{".
    const std::pair<std::string, const char*> cases[] = {
        {"ANIMATIONS\nSTATE s\n", "expected `{`, found end of file"},
        {"ANIMATIONS\nSTATE s\nidle\n", "expected `{`, found idle"},
        {"ANIMATIONS\nSTATE s\n{\n idle\n {\n }\n", "a STATE block that never closes"},
        {"EVENTS\ndeath\n{\n default\n {\n }\n", "a block that never closes"},
        {"EVENTS\ndeath\n{\n default\n {\n  torso x\n", "a clause that never closes"},
        {"EVENTS\ndeath\n{\n default\n torso x\n", "expected `{`, found torso x"},
        {"EVENTS\ndeath /* never closed\n{\n}\n", "expected `{`, found end of file"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        Result<ParsedAnimScript> r = parse_player_anim_script(text);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), message);
    }
}

TEST(PlayerAnimScript, CommentsAndLineEnds) {
    // The entry's name must come out as plain "e", without the space before the comment or a
    // carriage return, even though the comment runs over a line end.
    const std::string text =
        "ANIMATIONS // the states\r\nSTATE s\r\n{\r\n e /* an entry\r\n spanning */\r\n {\r\n  default // always\r\n"
        "  {\r\n   legs a // line\r\n  }\r\n }\r\n}\r\n";
    const ParsedAnimScript p = parse_ok(text);
    EXPECT_EQ(p.states.find("s")->at(0).name, "e");
    EXPECT_EQ(clause_of(p).legs.at(0).anim, "a");
}

}  // namespace
}  // namespace brov::game::anim
