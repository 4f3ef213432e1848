/*
 * Checks the config text tokenizer, the cvar store, the cvar listing and the mirror that copies
 * marked cvars into the configstring table. The small tests feed literal input and compare it with
 * literal output, often over a table of cases whose text SCOPED_TRACE adds to a failure. Two
 * seeded tests instead drive one store through random changes and compare the mirrored table with
 * an independent answer: a mirror of a copied store on another thread, or the texts from
 * mirror_oracle. The mirror and the checked set report trouble as an optional message, so an empty
 * optional means success throughout.
 */
#include "engine/cvars.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <thread>

#include "base/command_text.h"
#include "engine/stock_cvars.h"
#include "testing/log_capture.h"

namespace brov::engine {
namespace {

// A quote ends the word before it as a blank would, so a"b c"d gives three words. An empty pair of
// quotes still gives a word. Comment marks work in the middle of a word, and an unclosed block
// comment swallows the rest of the text. A carriage return is a separator outside quotes but plain
// text inside them.
TEST(Tokenizer, SeparatesQuotesAndComments) {
    struct Case {
        const char* text;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"set a b", {"set", "a", "b"}},
        {"  set\t\"a b\"  c ", {"set", "a b", "c"}},
        {"a \"\" b", {"a", "", "b"}},
        {"a\"b c\"d", {"a", "b c", "d"}},
        {"a // b c", {"a"}},
        {"a//b", {"a"}},
        {"a /* b */ c", {"a", "c"}},
        {"a/*b*/c", {"a", "c"}},
        {"a /* b", {"a"}},
        {"x \"unclosed y", {"x", "unclosed y"}},
        {"set a b\r", {"set", "a", "b"}},
        {"set a \"b\r", {"set", "a", "b\r"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tokenize_command_text(c.text), c.words);
    }
}

// The text holds w0 to w299. Words past the limit are dropped without an error, so the last one
// kept is w255.
TEST(Tokenizer, KeepsAtMost256Words) {
    std::string text;
    for (int i = 0; i < 300; ++i) text += "w" + std::to_string(i) + " ";
    const auto words = tokenize_command_text(text);
    ASSERT_EQ(words.size(), 256u);
    EXPECT_EQ(words.back(), "w255");
}

TEST(Cvars, RegisterAndSetFollowTheUserCreatedRules) {
    CvarStore store;
    set_cvar(store, "G_GameType", "5");
    // The same pointer is read again after the register calls below, so those calls must update
    // the stored entry in place rather than replace it.
    const Cvar* cvar = cvar_find(store, "g_gametype");
    ASSERT_NE(cvar, nullptr);
    EXPECT_EQ(cvar->name, "G_GameType");
    EXPECT_TRUE(cvar->user_created);
    EXPECT_TRUE(cvar->explicit_set);
    EXPECT_TRUE(cvar->modified);
    EXPECT_EQ(cvar->reset_value, "5");

    // The first registration of a cvar the user made takes over its reset value and clears
    // user_created, but leaves the value and the user's spelling of the name alone.
    register_cvar(store, "g_gametype", "1");
    EXPECT_EQ(cvar->value, "5");
    EXPECT_EQ(cvar->reset_value, "1");
    EXPECT_FALSE(cvar->user_created);
    EXPECT_EQ(cvar->name, "G_GameType");

    // By now the cvar counts as registered, so a second default of 2 changes neither the value nor
    // the reset value.
    register_cvar(store, "g_gametype", "2");
    EXPECT_EQ(cvar->value, "5");
    EXPECT_EQ(cvar->reset_value, "1");

    register_cvar(store, "fresh", "d");
    const Cvar* fresh = cvar_find(store, "FRESH");
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->value, "d");
    EXPECT_EQ(fresh->flags, 0u);
    EXPECT_FALSE(fresh->user_created || fresh->explicit_set || fresh->mirrored || fresh->modified);

    // A set on an existing cvar marks it modified too.
    Cvar* registered = cvar_find_mut(store, "fresh");
    // fresh was registered with modified off, and this set is the first thing to turn it on.
    set_cvar(store, "fresh", "e");
    EXPECT_TRUE(registered->modified);
}

// Unquoted words after the name are joined with one blank each, so four blanks between My and
// Server become one. Quoting keeps them, as the second command shows, which also runs without a
// newline at its end.
TEST(ConfigText, SetaCollapsesBlanksAndAddsArchive) {
    CvarStore store;
    EXPECT_EQ(exec_config_text(store, "seta sv_hostname My    Server\n", false), 1u);
    const Cvar* cvar = cvar_find(store, "sv_hostname");
    ASSERT_NE(cvar, nullptr);
    EXPECT_EQ(cvar->value, "My Server");
    EXPECT_EQ(cvar->flags & CVAR_ARCHIVE, CVAR_ARCHIVE);
    // Values from config text are not marked explicit, unlike those from a direct set_cvar. That
    // difference is what the keep-explicit mode goes by.
    EXPECT_FALSE(cvar->explicit_set);

    EXPECT_EQ(exec_config_text(store, "set sv_hostname \"My    Server\"", false), 1u);
    EXPECT_EQ(cvar->value, "My    Server");
}

// The returned count is the number of cvars set, not of lines read. A set without a value, an
// unknown command and a commented line count nothing, and an exec line does not stop the line
// after it. Command words match in either case, and setu and sets leave the flags at zero here.
TEST(ConfigText, LinesThatSetNothing) {
    struct Case {
        const char* text;
        std::size_t count;
    };
    const Case cases[] = {
        {"Set x", 0}, {"set", 0}, {"bind x y", 0}, {"", 0}, {"// set a b", 0},
        {"SET a b\nsetu b c\nsets c d\r\n", 3}, {"exec foo.cfg\nset q 1", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case gets a fresh store, and the names within a case differ, so the store's size
        // must equal the returned count.
        CvarStore store;
        EXPECT_EQ(exec_config_text(store, c.text, false), c.count);
        EXPECT_EQ(store.size(), c.count);
        for (const auto& entry : store) EXPECT_EQ(entry.second.flags, 0u);
    }
}

TEST(ConfigText, CrlfAndTrailingCarriageReturn) {
    CvarStore store;
    exec_config_text(store, "set a 1\r\nset b 2\r", false);
    EXPECT_EQ(cvar_find(store, "a")->value, "1");
    // The tokenizer separates at the carriage return, so it never reaches a value.
    EXPECT_EQ(cvar_find(store, "b")->value, "2");
    // The open quote makes the carriage return part of the word, so here it does end up in the
    // value.
    exec_config_text(store, "set c \"3\r", false);
    EXPECT_EQ(cvar_find(store, "c")->value, "3\r");
}

// The last argument of exec_config_text decides who wins. With true, a cvar marked explicit keeps
// its value and the line is not counted. With false, the line replaces the value and clears the
// mark.
TEST(ConfigText, KeepExplicitProtectsCommandLineValues) {
    CvarStore store;
    set_cvar(store, "sv_hostname", "from --set");
    EXPECT_EQ(exec_config_text(store, "set sv_hostname cfg", true), 0u);
    EXPECT_EQ(cvar_find(store, "sv_hostname")->value, "from --set");
    EXPECT_TRUE(cvar_find(store, "sv_hostname")->explicit_set);

    EXPECT_EQ(exec_config_text(store, "set sv_hostname cfg", false), 1u);
    EXPECT_EQ(cvar_find(store, "sv_hostname")->value, "cfg");
    EXPECT_FALSE(cvar_find(store, "sv_hostname")->explicit_set);
}

TEST(CvarList, SeededStoreListingLine) {
    const CvarStore store = seed_retail_cvars_cod1(1);
    const std::string all = list_cvars(store);
    EXPECT_NE(all.find("S   A   sv_hostname \"CoDHost\"\n"), std::string::npos);
    // The total follows a blank line: each cvar line ends in its own newline, and the tail begins
    // with another.
    const std::string tail = "\n" + std::to_string(store.size()) + " total cvars\n";
    ASSERT_GE(all.size(), tail.size());
    EXPECT_EQ(all.substr(all.size() - tail.size()), tail);

    // A pattern narrows the lines shown but not the total, which still counts the whole store.
    EXPECT_EQ(list_cvars(store, "sv_hostname"), "S   A   sv_hostname \"CoDHost\"\n" + tail);
}

TEST(CvarList, PatternsMatchPrefixesAndStars) {
    CvarStore store;
    for (const char* name : {"sv_hostname", "SV_Fps", "ui_hostname", "hostx", "g_gametype", "xe", "exe"}) {
        set_cvar(store, name, "v");
    }
    // Walks the store itself, so the names come out in key order. Keys ignore case, which is why
    // SV_Fps sorts before sv_hostname.
    auto listed = [&](std::string_view pattern) {
        std::vector<std::string> names;
        for (const auto& entry : store) {
            if (cvar_pattern_matches(pattern, entry.second.name)) names.push_back(entry.second.name);
        }
        return names;
    };
    // A pattern needs to match only the start of a name, as if a star stood at its end. That is
    // how *host finds hostx and both hostname cvars.
    EXPECT_EQ(listed("*host"), (std::vector<std::string>{"hostx", "sv_hostname", "ui_hostname"}));
    EXPECT_EQ(listed("sv_"), (std::vector<std::string>{"SV_Fps", "sv_hostname"}));
    EXPECT_EQ(listed("*e*x"), (std::vector<std::string>{"exe"}));
    // The first star stops at the e at index 0, the second at the x at index 1, and the trailing e
    // is left over. In xe no x follows the e, so that name fails.
    EXPECT_TRUE(cvar_pattern_matches("*e*x", "exe"));
    EXPECT_FALSE(cvar_pattern_matches("*e*x", "xe"));
    EXPECT_TRUE(cvar_pattern_matches("?v_f", "sv_fps"));
    EXPECT_TRUE(cvar_pattern_matches("[a-t]v", "sv"));
    // The s of sv lies inside a-t but just past the end of a-r.
    EXPECT_FALSE(cvar_pattern_matches("[a-r]v", "sv"));
    EXPECT_TRUE(cvar_pattern_matches("*", ""));
    // A star can stand for nothing at all, while a question mark needs one character to use up.
    EXPECT_FALSE(cvar_pattern_matches("?", ""));
    // Only the first occurrence after a star is tried.
    EXPECT_FALSE(cvar_pattern_matches("*ab?c", "abxabyc"));
    // A bracket that is never closed does not make the pattern fail.
    EXPECT_TRUE(cvar_pattern_matches("[x", "[xyz"));

    const std::string text = list_cvars(store, "*host");
    EXPECT_NE(text.find(" sv_hostname \"v\"\n"), std::string::npos);
    EXPECT_NE(text.find(" ui_hostname \"v\"\n"), std::string::npos);
    EXPECT_EQ(text.find("g_gametype"), std::string::npos);
    // Three of the seven names match the pattern, yet the total is still seven.
    EXPECT_NE(text.find("\n7 total cvars\n"), std::string::npos);
}

// The mask has eight stars whether the value has one character or seven, so the listing does not
// give away the length. An empty password is shown as empty, which lets an admin see that none is
// set. Names with and without the underscore are covered.
TEST(CvarList, PasswordsAreMaskedWhenSet) {
    CvarStore store;
    set_cvar(store, "rcon_password", "hunter2");
    set_cvar(store, "G_PASSWORD", "");
    set_cvar(store, "sv_privatePassword", "x");
    set_cvar(store, "rconpassword", "y");
    const std::string text = list_cvars(store);
    // The eight leading blanks are the seven empty flag columns and the blank that parts them from
    // the name.
    EXPECT_NE(text.find("        rcon_password \"********\"\n"), std::string::npos);
    EXPECT_NE(text.find(" G_PASSWORD \"\"\n"), std::string::npos);
    EXPECT_NE(text.find(" sv_privatePassword \"********\"\n"), std::string::npos);
    EXPECT_NE(text.find(" rconpassword \"********\"\n"), std::string::npos);
    EXPECT_EQ(text.find("hunter2"), std::string::npos);
}

TEST(CvarList, FlagColumnsInOrder) {
    CvarStore store;
    set_cvar(store, "all", "1");
    // The flags are written straight into the entry, since set_cvar takes none. Eight flags go in
    // and seven letters come out, so not every flag has a letter of its own.
    cvar_find_mut(store, "all")->flags = CVAR_SCRIPT_SERVERINFO | CVAR_USERINFO | CVAR_ROM | CVAR_INIT |
                                         CVAR_ARCHIVE | CVAR_LATCH | CVAR_CHEAT | CVAR_SYSTEMINFO;
    EXPECT_EQ(list_cvars(store), "SURIALC all \"1\"\n\n1 total cvars\n");
}

// Both the semicolon and the newline separate commands, except inside quotes. Pieces with nothing
// but blanks are dropped, and the carriage return of a CRLF ending goes too. Leading blanks of a
// kept piece stay, as in the second piece of the first case.
TEST(SplitCommands, QuotedSeparatorsStayInside) {
    EXPECT_EQ(split_command_text("say \"a;b\"; map x"), (std::vector<std::string>{"say \"a;b\"", " map x"}));
    EXPECT_EQ(split_command_text("a\nb\r\n;  ;c"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(split_command_text("say \"x\ny\"\nz"), (std::vector<std::string>{"say \"x\ny\"", "z"}));
    EXPECT_EQ(split_command_text(" \t ; \n"), (std::vector<std::string>{}));
}

TEST(Mirror, WritesNamesAndValuesInKeyOrder) {
    CvarStore store;
    const CvarPair pairs[] = {{"b_two", "2"}, {"A_One", "1"}};
    // This cvar exists before the install, so the test also shows that installing overwrites both
    // the value and the reset value of a cvar already there.
    set_cvar(store, "b_two", "old");
    install_mirrored_cvars(store, pairs);
    EXPECT_EQ(cvar_find(store, "b_two")->value, "2");
    EXPECT_EQ(cvar_find(store, "b_two")->reset_value, "2");
    const ConfigStringLayout& layout = cs_layout_cod11();
    ConfigStrings cs(layout.table_length);
    // A leftover text in a name slot past the two used ones. The mirror has to empty it, or
    // clients would read a cvar that is no longer in the set.
    cs.table[160] = "stale";
    ASSERT_FALSE(mirror_cvars_to_configstrings(store, layout, cs));
    // Keys sort without regard to case, so A_One takes slot 140 ahead of b_two although it was
    // given second. The slot gets the spelling of the name, not the key. The value of slot 140
    // sits 64 further on, in 204.
    EXPECT_EQ(cs.table[140], "A_One");
    EXPECT_EQ(cs.table[141], "b_two");
    EXPECT_EQ(cs.table[204], "1");
    EXPECT_EQ(cs.table[205], "2");
    EXPECT_EQ(cs.table[160], "");
    // Mirror writes go to the table alone and are not recorded in the change list.
    EXPECT_TRUE(cs.changes.empty());

    // A second install replaces the set.
    const CvarPair other[] = {{"c", "3"}};
    install_mirrored_cvars(store, other);
    // The cvar itself stays in the store and only loses its mark. The next mirror then moves c
    // into slot 140 and empties 141.
    EXPECT_FALSE(cvar_find(store, "A_One")->mirrored);
    ASSERT_FALSE(mirror_cvars_to_configstrings(store, layout, cs));
    EXPECT_EQ(cs.table[140], "c");
    EXPECT_EQ(cs.table[141], "");
}

// More mirrored cvars than the step gathers on the stack, in a layout with
// room for them, over slots that hold other texts.
TEST(Mirror, ALargeSetFillsItsSlotsInKeyOrder) {
    CvarStore store;
    std::vector<std::string> names;
    std::vector<std::string> values;
    for (int i = 0; i < 100; ++i) {
        // Starting at 100 keeps all names at three digits, so text order equals number order and
        // names[i] is what slot i must hold. With m9 and m10 the two orders would differ.
        names.push_back("m" + std::to_string(100 + i));
        values.push_back(std::to_string(100 + i));
    }
    std::vector<CvarPair> pairs;
    // Pairs are made only after both vectors have stopped growing, so they would stay valid even
    // if they merely refer to the strings.
    for (std::size_t i = 0; i < names.size(); ++i) pairs.push_back({names[i], values[i]});
    install_mirrored_cvars(store, pairs);
    const ConfigStringLayout& layout = cs_layout_uo();
    ConfigStrings cs(layout.table_length);
    for (std::uint32_t i = layout.mirror_names.first; i <= layout.mirror_names.last; ++i) cs.table[i] = "stale";
    for (std::uint32_t i = 0; i < 128; ++i) cs.table[layout.mirror_values_first + i] = "stale";
    ASSERT_FALSE(mirror_cvars_to_configstrings(store, layout, cs));
    // Slots 0 to 99 hold the set and slots 100 to 127 must have lost their stale text, in the
    // names and the values alike.
    for (std::uint32_t i = 0; i < 128; ++i) {
        SCOPED_TRACE(i);
        const std::string name = i < 100 ? names[i] : "";
        EXPECT_EQ(cs.table[layout.mirror_names.first + i], name);
        EXPECT_EQ(cs.table[layout.mirror_values_first + i], i < 100 ? values[i] : "");
    }
}

// The mirror keeps its walk over the store between frames; after any change
// to the store it writes what a mirror of a fresh copy of the store writes.
TEST(Mirror, AKeptWalkWritesWhatAFreshStoreWrites) {
    std::mt19937 random(4481);
    const ConfigStringLayout& layout = cs_layout_uo();
    CvarStore store;
    CvarStore other;
    set_cvar(other, "o_only", "x");
    ConfigStrings kept(layout.table_length);
    for (int round = 0; round < 600; ++round) {
        SCOPED_TRACE(round);
        // Only 24 names are in play, so sets, erases and flips keep hitting cvars that exist, and
        // the whole set fits the range in each round.
        const std::string name = "m" + std::to_string(random() % 24);
        switch (random() % 6) {
            case 0:
                set_cvar(store, name, std::to_string(random() % 5));
                break;
            case 1:
                store.erase(name);
                break;
            case 2:
                // Flips the mark directly in the entry, without a set or an install. The kept walk
                // has to notice this kind of change as well.
                if (Cvar* cvar = store.find(name)) cvar->mirrored = !cvar->mirrored;
                break;
            case 3: {
                std::vector<std::string> names;
                std::vector<std::string> values;
                // Draws zero to five pairs. An empty list and repeated names are both possible and
                // must be handled like any other set.
                for (std::uint32_t i = random() % 6; i > 0; --i) {
                    names.push_back("m" + std::to_string(random() % 24));
                    values.push_back(std::to_string(random() % 5));
                }
                std::vector<CvarPair> pairs;
                for (std::size_t i = 0; i < names.size(); ++i) pairs.push_back({names[i], values[i]});
                install_mirrored_cvars(store, pairs);
                break;
            }
            case 4: {
                // Another store's mirror between two of this one's.
                ConfigStrings elsewhere(layout.table_length);
                ASSERT_FALSE(mirror_cvars_to_configstrings(other, layout, elsewhere));
                break;
            }
            default:
                break;  // no change: the kept walk answers
        }
        // The kept table carries its texts from round to round while the fresh one starts empty,
        // so they can be equal only if the mirror clears the slots it no longer uses.
        ASSERT_FALSE(mirror_cvars_to_configstrings(store, layout, kept));
        // The fresh mirror runs on a thread of its own, so it neither reads
        // nor replaces this thread's kept walk.
        const CvarStore copy = store;
        ConfigStrings fresh(layout.table_length);
        // Starts as true so that only a mirror that really ran and succeeded can clear it. The
        // assertion stays outside the thread, because a fatal one inside the lambda would leave
        // only the lambda.
        bool failed = true;
        std::thread([&] { failed = mirror_cvars_to_configstrings(copy, layout, fresh).has_value(); }).join();
        ASSERT_FALSE(failed);
        ASSERT_EQ(kept.table, fresh.table);
    }
}

// The cs_layout_cod11 range has 64 name slots, from 140 up to the values at 204, so 65 cvars are
// one too many. The whole table is compared, which means the mirror must find out that the set
// does not fit before it writes the first slot.
TEST(Mirror, ExhaustedRangeChangesNothing) {
    CvarStore store;
    std::vector<std::string> names;
    for (int i = 0; i < 65; ++i) names.push_back("m" + std::to_string(100 + i));
    std::vector<CvarPair> pairs;
    for (const auto& n : names) pairs.push_back({n, "v"});
    install_mirrored_cvars(store, pairs);
    const ConfigStringLayout& layout = cs_layout_cod11();
    ConfigStrings cs(layout.table_length);
    cs.table[140] = "keep";
    const auto before = cs.table;
    const auto error = mirror_cvars_to_configstrings(store, layout, cs);
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, "cvar mirror range exhausted");
    EXPECT_EQ(error->size(), 27u);
    EXPECT_EQ(cs.table, before);
}

// The fs_ cvars refuse both setters, while sv_cheats refuses the console and accepts a script. The
// message uses the stored spelling, so FS_GAME is refused as fs_game. An unknown name is not
// protected and is simply created.
TEST(CheckedSet, ProtectsInitAndRomCvars) {
    CvarStore store = seed_retail_cvars_cod1(1);
    struct Case {
        const char* name;
        CvarSetter setter;
        const char* refusal;  // null: set
    };
    const Case cases[] = {
        {"fs_homepath", CvarSetter::Console, "fs_homepath is write protected.\n"},
        {"fs_basepath", CvarSetter::Console, "fs_basepath is write protected.\n"},
        {"fs_game", CvarSetter::Console, "fs_game is write protected.\n"},
        {"fs_homepath", CvarSetter::Script, "fs_homepath is write protected.\n"},
        {"fs_basepath", CvarSetter::Script, "fs_basepath is write protected.\n"},
        {"FS_GAME", CvarSetter::Script, "fs_game is write protected.\n"},
        {"sv_cheats", CvarSetter::Console, "sv_cheats is read only.\n"},
        {"sv_cheats", CvarSetter::Script, nullptr},
        {"g_gametype", CvarSetter::Console, nullptr},
        {"brand_new", CvarSetter::Console, nullptr},
    };
    brov::testing::LogCapture log("cvars_checked_log.txt", "warn");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fallback text stands for a missing cvar, so before and after can be compared even
        // for brand_new, which does not exist yet.
        const std::string before = cvar_string_or(store, c.name, "<none>");
        const auto refusal = set_cvar_checked(store, c.name, "changed", c.setter);
        if (c.refusal) {
            ASSERT_TRUE(refusal);
            EXPECT_EQ(*refusal, c.refusal);
            EXPECT_EQ(cvar_string_or(store, c.name, "<none>"), before);
        } else {
            EXPECT_FALSE(refusal);
            EXPECT_EQ(cvar_string_or(store, c.name, "<none>"), "changed");
        }
    }
    // A refusal is also written to the log, not just handed back to the caller.
    EXPECT_NE(log.text().find("fs_homepath is write protected."), std::string::npos);
}

}  // namespace
}  // namespace brov::engine

namespace brov::engine {
namespace {

// The mirror's texts worked out from scratch: `table` with its mirror ranges
// holding the mirrored cvars of `store` in key order and nothing past them;
// none when they do not fit.
std::optional<std::vector<std::string>> mirror_oracle(const CvarStore& store, const ConfigStringLayout& layout,
                                                      std::vector<std::string> table) {
    // Both ends of the range count, hence the added one: 140 to 203 gives 64 slots.
    const std::uint32_t slots = layout.mirror_names.last - layout.mirror_names.first + 1;
    std::uint32_t i = 0;
    for (const auto& [key, cvar] : store) {
        if (!cvar.mirrored) continue;
        // Tested only when another mirrored cvar turns up, so a set that fills the range exactly
        // still fits and the next one over gives none. The table is a copy, so the caller's stays
        // as it was.
        if (i == slots) return std::nullopt;
        // An entry without a name of its own is written under its key.
        table[layout.mirror_names.first + i] = cvar.name.empty() ? key : cvar.name;
        table[layout.mirror_values_first + i] = cvar.value;
        ++i;
    }
    for (; i < slots; ++i) {
        table[layout.mirror_names.first + i].clear();
        table[layout.mirror_values_first + i].clear();
    }
    return table;
}

// Seeded runs of what happens to a store and a table between frames, each
// followed by the frame's marked mirror, against the texts worked out anew:
// frames with nothing changed, cvars set (mirrored or not, through the
// store's own calls), a new mirrored set (now and then too large for the
// range), texts written into the ranges and elsewhere, a layout switch, an
// older copy of the table put back, and another store's unmarked mirror
// into the same table.
TEST(Mirror, TheMarkedMirrorOfEveryFrameMatchesTheTextsWorkedOutAnew) {
    const ConfigStringLayout* layouts[] = {&cs_layout_cod11(), &cs_layout_uo()};
    // One table serves both layouts, because a run can switch layout while keeping the table, so
    // it is sized for the longer one.
    const std::size_t length = std::max(cs_layout_cod11().table_length, cs_layout_uo().table_length);
    std::size_t quiet_frames = 0;
    std::size_t repaired_frames = 0;
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        // Gives 0 to n - 1, so n must not be zero.
        auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
        auto name_of = [](std::uint32_t k) { return "mc_" + std::to_string(k); };
        CvarStore store;
        CvarStore other;
        const CvarPair other_pairs[] = {{"zz_other", "elsewhere"}};
        install_mirrored_cvars(other, other_pairs);
        // Names are drawn with repeats, so the set can hold fewer cvars than count. Whether it
        // fits is therefore left to mirror_oracle and not judged from count.
        auto install = [&](std::uint32_t count) {
            std::vector<std::string> names;
            std::vector<std::string> values;
            for (std::uint32_t k = 0; k < count; ++k) {
                names.push_back(name_of(pick(200)));
                values.push_back(std::to_string(pick(5)));
            }
            std::vector<CvarPair> pairs;
            for (std::size_t k = 0; k < names.size(); ++k) pairs.push_back({names[k], values[k]});
            install_mirrored_cvars(store, pairs);
        };
        install(1 + pick(20));
        const ConfigStringLayout* layout = layouts[0];
        ConfigStrings cs(length);
        std::optional<ConfigStrings> saved;
        for (int frame = 0; frame < 50; ++frame) {
            SCOPED_TRACE(frame);
            const std::uint32_t op = pick(12);
            if (op == 1 || op == 2) {
                // Mostly one of the set; sometimes a cvar the set lacks.
                set_cvar(store, name_of(pick(200)), std::to_string(pick(5)));
            } else if (op == 3) {
                // Changes the value through the pointer, without set_cvar. The store cannot be
                // empty here: the first install adds at least one cvar and no step erases any.
                if (Cvar* cvar = cvar_find_mut(store, store.begin()->first)) cvar->value = std::to_string(pick(5));
            } else if (op == 4) {
                const std::uint32_t size = pick(8);
                // Past either range, past CoD 1.1's only, or fitting both.
                install(size == 0 ? 129 + pick(10) : size == 1 ? 65 + pick(60) : pick(30));
            } else if (op == 5) {
                const std::uint32_t slots = layout->mirror_names.last - layout->mirror_names.first + 1;
                // One write in three lands anywhere in the table, one in the name range and one in
                // the value range.
                const std::uint32_t at = pick(3) == 0 ? pick(static_cast<std::uint32_t>(length))
                                         : pick(2) == 0 ? layout->mirror_names.first + pick(slots)
                                                        : layout->mirror_values_first + pick(slots);
                write_configstring_text(cs, at, pick(2) == 0 ? "" : "written " + std::to_string(pick(3)));
            } else if (op == 6) {
                // Texts written under the former layout stay in the table. Those outside the new
                // ranges must survive the mirror, and the oracle keeps them because it starts from
                // the current table.
                layout = layouts[pick(2)];
            } else if (op == 7) {
                // The first time round there is nothing to put back, so a copy is saved. Later the
                // step either restores that copy or saves a newer one.
                if (saved && pick(2) == 0) {
                    cs = *saved;
                } else {
                    saved = cs;
                }
            } else if (op == 8) {
                (void)mirror_cvars_to_configstrings(other, *layout, cs);
            }
            // Taken after the random step, so the comparisons below see only what the marked
            // mirror did.
            const std::vector<std::string> before = cs.table;
            const std::uint64_t revision = cs.revision;
            const std::optional<std::vector<std::string>> want = mirror_oracle(store, *layout, before);
            const std::optional<std::string> error = mirror_cvars_to_configstrings_marked(store, *layout, cs);
            if (!want) {
                EXPECT_EQ(error, std::optional<std::string>("cvar mirror range exhausted"));
                EXPECT_EQ(cs.table, before);
            } else {
                EXPECT_FALSE(error);
                EXPECT_EQ(cs.table, *want);
            }
            // Comparing the two answers checks both directions: a changed text must move the
            // revision, and a mirror that changed nothing must leave it alone.
            EXPECT_EQ(cs.revision != revision, cs.table != before);
            EXPECT_TRUE(cs.changes.empty());
            if (cs.table != before) ++repaired_frames;
            // Steps 0 and 9 to 11 touch nothing, which is 4 of 12 draws, or about 333 of the 1000
            // frames. The threshold of 150 below leaves wide room for that.
            if ((op == 0 || op >= 9) && want) ++quiet_frames;
        }
    }
    // Both kinds of frame came up often.
    EXPECT_GT(quiet_frames, 150u);
    EXPECT_GT(repaired_frames, 100u);
}

}  // namespace
}  // namespace brov::engine
