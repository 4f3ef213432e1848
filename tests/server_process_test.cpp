// The process tests' own guard: no server they start reaches a master
// server outside this machine.

#include "tests/server_process.h"

#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

namespace brov::test {
namespace {

// The test goes by the text of the name, so localhost fails although it usually means this
// machine, and 127.example.com shows that a leading "127." is not enough. An empty name is no
// loopback master either, which fits the emptied sv_master1 case below.
TEST(TestServerMasters, OnlyNumericLoopbackAddressesAreLoopbackMasters) {
    struct Case {
        const char* name;
        bool loopback;
    };
    const Case cases[] = {
        {"127.0.0.1", true},           {"127.0.0.1:1", true},        {"127.1.2.3:20510", true},
        {"localhost", false},          {"codmaster.activision.com", false},
        {"127.example.com", false},    {"10.0.0.1:20510", false},    {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_loopback_master(c.name), c.loopback);
    }
}

TEST(TestServerMasters, TheLogsLookupsOfOutsideNamesAreFound) {
    // The log mixes a loopback lookup, result lines that repeat a name without "Resolving ", and a
    // last line with no newline. Each outside name comes out once, in log order.
    const std::string log =
        "[t INFO  brov_server::master] Resolving 127.0.0.1:1\n"
        "[t INFO  brov_server::master] 127.0.0.1:1 resolved to 127.0.0.1:1\n"
        "[t INFO  brov_server::master] Resolving cod2master.activision.com\n"
        "[t INFO  brov_server::master] Couldn't resolve address: cod2master.activision.com\n"
        "[t INFO  brov_server::master] Resolving master.example.org";
    EXPECT_EQ(outside_master_lookups(log),
              (std::vector<std::string>{"cod2master.activision.com", "master.example.org"}));
    EXPECT_TRUE(outside_master_lookups("[t INFO  brov_server] speaking protocol 1\n").empty());
}

TEST(TestServerMasters, AStartWithoutALoopbackFirstMasterGetsOne) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> expected;
    };
    const std::vector<std::string> loopback = {"--set", "sv_master1=127.0.0.1:1"};
    // The address is appended after the test's own arguments instead of replacing one: the emptied
    // case grows from three entries to five. The last row uses the joined --set=NAME=VALUE form,
    // which has to be recognised too.
    const Case cases[] = {
        {"nothing set", {"mp_demo"}, {"mp_demo", "--set", "sv_master1=127.0.0.1:1"}},
        {"emptied, which means the game's default",
         {"mp_demo", "--set", "sv_master1="},
         {"mp_demo", "--set", "sv_master1=", "--set", "sv_master1=127.0.0.1:1"}},
        {"a loopback master of the test's own", {"--set=sv_master1=127.0.0.1:9000", "mp_demo"},
         {"--set=sv_master1=127.0.0.1:9000", "mp_demo"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(with_loopback_masters(c.args), c.expected);
    }
}

TEST(TestServerMasters, AnOutsideMasterOnTheCommandLineFailsTheTest) {
    // The macro passes only when exactly one non-fatal failure holding this text is raised. Using
    // sv_master2 shows that the check covers more than sv_master1.
    EXPECT_NONFATAL_FAILURE(with_loopback_masters({"mp_demo", "--set", "sv_master2=master.example.org"}),
                            "sv_master2 is \"master.example.org\"");
}

}  // namespace
}  // namespace brov::test
