/*
 * Feeds single console lines to a host and compares the exact reply, then reads the cvar store to
 * see what the lines left behind. Most checks are tables of line and reply run by `run_lines` on
 * one host, so later rows rely on cvars that earlier rows created and the row order matters. The
 * toggle cases are independent of each other, with a new host for each.
 */
#include "hosts/cod4/console_cvars.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/cvars.h"
#include "hosts/cod4/console_testing.h"

namespace brov::hosts::cod4 {
namespace {

using engine::cvar_string_or;
using testing::console_host_cod4;
using testing::run_console_cod4;

// One console line and the whole text it must print; an empty reply asserts that the line prints
// nothing.
struct LineCase {
    const char* line;
    const char* reply;
};

// Runs the lines in order, each with its reply.
void run_lines(Cod4Host& host, std::initializer_list<LineCase> lines) {
    for (const LineCase& c : lines) {
        SCOPED_TRACE(c.line);
        // A mismatch does not stop the run, so the rows after it still execute against the same
        // host.
        EXPECT_EQ(run_console_cod4(host, c.line), c.reply);
    }
}

TEST(Cod4CvarCommands, AnIntegerDomainRefusesTheBareNameButNotSet) {
    Cod4Host host = console_host_cod4();
    // `x 11` is refused and the reply after it still shows 5, while `set x 11` stores a value
    // outside 0 to 10. Integer bounds lose their fraction toward zero, 1.9 to 1 and -2.7 to -2,
    // and are kept even with the minimum above the maximum. `X` finds the cvar but prints its
    // registered spelling.
    run_lines(host, {
        {"dvar_int x 5 0 10", ""},
        {"x 11", "'11' is not a valid value for dvar 'x'\n  Domain is any integer from 0 to 10\n"},
        {"x", "\"x\" is: \"5^7\" default: \"5^7\"\n  Domain is any integer from 0 to 10\n"},
        {"x 7", ""},
        {"set x 11", ""},
        {"X", "\"x\" is: \"11^7\" default: \"5^7\"\n  Domain is any integer from 0 to 10\n"},
        {"dvar_int y 0 1.9 -2.7", ""},
        {"y", "\"y\" is: \"0^7\" default: \"0^7\"\n  Domain is any integer from 1 to -2\n"},
        {"dvar_float f 1 0.5 2", ""},
        {"f", "\"f\" is: \"1^7\" default: \"1^7\"\n  Domain is any number from 0.5 to 2\n"},
        {"f 9", ""},
        {"dvar_bool b 1", ""},
        {"b", "\"b\" is: \"1^7\" default: \"1^7\"\n  Domain is 0 or 1\n"},
        {"dvar_int z 1", "USAGE: dvar_int <name> <default> <min> <max>\n"},
        {"DVAR_BOOL z", "USAGE: dvar_bool <name> <default>\n"},
    });
    // 9 lies above the bound of 2: the bare name of a float cvar stores what the integer one
    // refused.
    EXPECT_EQ(cvar_string_or(host.cvars, "f", "-"), "9");
    // An existing cvar keeps its value under a new domain.
    run_lines(host, {{"dvar_int x 3 0 2", ""}});
    // Neither the new default 3 nor the new maximum 2 replaces the 11.
    EXPECT_EQ(cvar_string_or(host.cvars, "x", "-"), "11");
}

TEST(Cod4CvarCommands, TheBareNameShowsTheStoredDefault) {
    Cod4Host host = console_host_cod4();
    engine::register_cvar(host.cvars, "x", "5");
    run_lines(host, {{"set x 11", ""}, {"x", "\"x\" is: \"11^7\" default: \"5^7\"\n"}});
    // The bound goes straight into the map, without `dvar_int`, so the added domain line comes
    // from `cvar_bounds` alone. The 11 above its maximum is shown unchanged.
    host.cvar_bounds.insert_or_assign("x", engine::CvarBound{CVAR_DOMAIN_INT, 0, 10});
    run_lines(host, {{"x", "\"x\" is: \"11^7\" default: \"5^7\"\n  Domain is any integer from 0 to 10\n"}});
}

// With a list, the entry after the current value is taken, and the last one wraps to the first. A
// value not in the list also leads to the first, and the match is case-sensitive: `B` gives `a`,
// where a match with `b` would give `c`. Without a list 0 and 1 swap, and 2 is refused.
TEST(Cod4CvarCommands, ToggleCyclesThroughItsValues) {
    struct Case {
        const char* value;
        const char* reset;
        const char* line;
        const char* reply;
        const char* after;
    } cases[] = {
        {"c", "", "toggle v a b c", "", "a"},
        {"x", "", "toggle v a b c", "", "a"},
        {"B", "", "toggle v a b c", "", "a"},
        {"a", "", "toggle v a b c", "", "b"},
        {"0", "1", "toggle v", "", "1"},
        {"1", "0", "toggle v", "", "0"},
        {"2", "1", "toggle v", "'toggle' with no arguments makes no sense for dvar 'v'\n", "2"},
        {"0", "1", "togglep v", "v toggled to 1\n", "1"},
        {"b", "", "TOGGLEP v a b", "v toggled to a\n", "a"},
        {"0", "1", "toggle", "USAGE: toggle <variable> <optional value sequence>\n", "0"},
        {"0", "1", "toggle w", "toggle failed: dvar 'w' not found.\n", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Several rows share the same line, so the starting value is needed to tell them apart.
        SCOPED_TRACE(c.value);
        Cod4Host host = console_host_cod4();
        engine::register_cvar(host.cvars, "v", c.reset);
        // Set after registering, so that the current value differs from the default in every row.
        engine::set_cvar(host.cvars, "v", c.value);
        EXPECT_EQ(run_console_cod4(host, c.line), c.reply);
        EXPECT_EQ(cvar_string_or(host.cvars, "v", "-"), c.after);
    }
}

TEST(Cod4CvarCommands, SetFamilyProtectsTheFileSystemCvarsAndSetaArchives) {
    Cod4Host host = console_host_cod4();
    // Taken before the lines run, so the later comparison holds whatever the host starts with; "-"
    // stands for a missing cvar.
    const std::string fs_game = cvar_string_or(host.cvars, "fs_game", "-");
    run_lines(host, {
        {"seta fs_game m", "fs_game is write protected.\n"},
        {"set fs_basepath /x", "fs_basepath is write protected.\n"},
        {"seta y 1", ""},
        {"sets s a  b", ""},
        {"setu u 1", ""},
        {"set a", "USAGE: set <variable> <value>\n"},
        {"SETA", "USAGE: seta <variable> <value>\n"},
    });
    EXPECT_EQ(cvar_string_or(host.cvars, "fs_game", "-"), fs_game);
    const Cvar* protected_cvar = cvar_find(host.cvars, "fs_game");
    // A refused `seta` must not leave the archive flag behind either; a host without the cvar
    // passes too.
    EXPECT_TRUE(protected_cvar == nullptr || (protected_cvar->flags & engine::CVAR_ARCHIVE) == 0);
    ASSERT_NE(cvar_find(host.cvars, "y"), nullptr);
    EXPECT_EQ(cvar_find(host.cvars, "y")->flags & engine::CVAR_ARCHIVE, engine::CVAR_ARCHIVE);
    EXPECT_EQ(cvar_find(host.cvars, "s")->flags & engine::CVAR_ARCHIVE, 0u);
    // The words after the name are joined by one space, so the two spaces typed become one.
    EXPECT_EQ(cvar_string_or(host.cvars, "s", "-"), "a b");
    // The usage reply to `set a` must not create the cvar as a side effect.
    EXPECT_EQ(cvar_find(host.cvars, "a"), nullptr);
}

TEST(Cod4CvarCommands, VstrResetSetfromdvarAndSetdvartotime) {
    Cod4Host host = console_host_cod4();
    host.server_time = 4321;
    engine::register_cvar(host.cvars, "r", "start");
    // The quotes keep the semicolons inside the value of `script`; `vstr` splits it later. It has
    // to run before `setfromdvar d b`, because it creates `b`.
    run_lines(host, {
        {"set script \"set a 1; set b 2; set a 3\"", ""},
        {"vstr script", ""},
        {"vstr", "vstr <variablename> : execute a variable command\n"},
        {"vstr nothing", ""},
        {"setfromdvar d missing", "dvar 'missing' doesn't exist\n"},
        {"setfromdvar d", "USAGE: setfromdvar <dest_dvar> <source_dvar>\n"},
        {"setfromdvar d b", ""},
        {"setdvartotime t", ""},
        {"setdvartotime", "USAGE: set <variable>\n"},
        {"set r changed", ""},
        {"reset r", ""},
        {"reset r x", "USAGE: reset <variable>\n"},
        {"reset missing", ""},
        {"reset", "USAGE: reset <variable>\n"},
    });
    // The script sets `a` to 1 and then to 3, so 3 shows that its commands ran in order to the
    // last.
    EXPECT_EQ(cvar_string_or(host.cvars, "a", "-"), "3");
    EXPECT_EQ(cvar_string_or(host.cvars, "b", "-"), "2");
    EXPECT_EQ(cvar_string_or(host.cvars, "d", "-"), "2");
    EXPECT_EQ(cvar_string_or(host.cvars, "t", "-"), "4321");
    EXPECT_EQ(cvar_string_or(host.cvars, "r", "-"), "start");
}

}  // namespace
}  // namespace brov::hosts::cod4
