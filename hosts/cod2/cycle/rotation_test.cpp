/*
 * Checks the rotation step on plain strings, with no host or cvars involved. The first test feeds
 * each step's leftover text into the next, as the command does through its cvar, until the list
 * wraps around. The table test covers keyword case, quoting, comments and each of the three
 * failure messages, and the last test reads the captured log.
 */
#include "hosts/cod2/cycle/rotation.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/log_capture.h"

namespace brov::hosts::cod2 {
namespace {

using brov::testing::LogCapture;

TEST(Cod2MapRotate, StepsThroughTheListAndStartsOver) {
    const std::string rotation = "gametype tdm map mp_toujane gametype dm map mp_carentan";
    RotationStepCod2 first = map_rotate_cod2(rotation, "");
    EXPECT_EQ(first.map, "mp_toujane");
    EXPECT_EQ(first.gametype, "tdm");
    // The space before "gametype" stays, since reading stops right behind the map name; the next
    // step skips it.
    EXPECT_EQ(first.current, " gametype dm map mp_carentan");
    EXPECT_TRUE(first.message.empty());

    RotationStepCod2 second = map_rotate_cod2(rotation, first.current);
    EXPECT_EQ(second.map, "mp_carentan");
    EXPECT_EQ(second.gametype, "dm");
    EXPECT_EQ(second.current, "");

    // The leftover text is now empty, so this step reloads the whole rotation and yields the first
    // pair again.
    RotationStepCod2 third = map_rotate_cod2(rotation, second.current);
    EXPECT_EQ(third.map, "mp_toujane");
    EXPECT_EQ(third.gametype, "tdm");
}

TEST(Cod2MapRotate, KeywordsQuotesAndMessages) {
    struct Case {
        std::string rotation;
        std::string current;
        std::optional<std::string> map;
        std::optional<std::string> gametype;
        std::string message;
    };
    // An empty `current` makes the step start from `rotation`. In the last two rows `current` is
    // filled: one holds only a comment and falls back to the rotation, the other has its own
    // words, so mp_b wins over the rotation's mp_a. In "gametype tdm gametype" the tdm already
    // read is kept although the step ends without a map.
    const Case cases[] = {
        {"MAP mp_a", "", "mp_a", std::nullopt, ""},
        {"GameType sd Map mp_a", "", "mp_a", "sd", ""},
        {"map \"mp with space\" map mp_b", "", "mp with space", std::nullopt, ""},
        {"map \"mp \\\"q\\\" \\\\x\"", "", "mp \"q\" \\x", std::nullopt, ""},
        {"gametype tdm", "", std::nullopt, "tdm", "No map specified in sv_mapRotation - forcing map_restart."},
        {"gametype tdm gametype", "", std::nullopt, "tdm",
         "No gametype specified after 'gametype' keyword in sv_mapRotation - forcing map_restart."},
        {"map", "", std::nullopt, std::nullopt,
         "No map specified after 'map' keyword in sv_mapRotation - forcing map_restart."},
        {"", "", std::nullopt, std::nullopt, "No map specified in sv_mapRotation - forcing map_restart."},
        {"map mp_a", "   // only a comment", "mp_a", std::nullopt, ""},
        {"map mp_a", "gametype dm map /* skip */ mp_b", "mp_b", "dm", ""},
    };
    for (const Case& c : cases) {
        // Names the failing row by its two inputs, since all rows share the same expectations.
        SCOPED_TRACE(c.rotation + " | " + c.current);
        RotationStepCod2 step = map_rotate_cod2(c.rotation, c.current);
        EXPECT_EQ(step.map, c.map);
        EXPECT_EQ(step.gametype, c.gametype);
        EXPECT_EQ(step.message, c.message);
    }
}

TEST(Cod2MapRotate, UnknownWordsAreLoggedAndConsumed) {
    LogCapture log("cod2_rotation_unknown.log");
    RotationStepCod2 step = map_rotate_cod2("exec x.cfg map mp_a", "");
    EXPECT_EQ(step.map, "mp_a");
    const std::string text = log.text();
    EXPECT_NE(text.find("brov_server::cod2::cycle] Unknown keyword 'exec' in sv_mapRotation."), std::string::npos)
        << text;
    EXPECT_NE(text.find("Unknown keyword 'x.cfg' in sv_mapRotation."), std::string::npos) << text;
    // Unknown words are gathered during the step and logged after it, so this checks that they
    // keep the order of the text.
    EXPECT_LT(text.find("'exec'"), text.find("'x.cfg'"));
}

}  // namespace
}  // namespace brov::hosts::cod2
