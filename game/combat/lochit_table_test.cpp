/*
 * Covers the default multipliers, the texts the parser accepts and rejects, and the loader's
 * fallback and quiet success. The parser tests run over tables of cases, with the text as the
 * trace that names a failing one. The loader tests read from an in-memory source and create the
 * log capture before the load, so that its lines are caught.
 */
#include "game/combat/lochit_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "fs/asset_source_testing.h"
#include "testing/log_capture.h"

namespace brov::game::combat {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

float at(const LocationDamageTable& table, HitLocation location) { return table[static_cast<std::size_t>(location)]; }

TEST(LochitTable, DefaultsAreFullDamageButTheGun) {
    const LocationDamageTable table = default_location_damage_table();
    for (std::size_t i = 0; i < HIT_LOCATION_COUNT; ++i) {
        SCOPED_TRACE(HIT_LOCATION_NAMES[i]);
        EXPECT_EQ(table[i], i == static_cast<std::size_t>(HitLocation::Gun) ? 0.0f : 1.0f);
    }
}

TEST(LochitTable, ParsesKeysAndTrimmedValues) {
    // The expected multipliers of three locations; torso stands for TorsoUpper.
    struct Case {
        std::string_view text;
        float head, gun, torso;
    };
    // A location the text leaves out is expected at its default, 1 for head and torso and 0 for
    // the gun. The third case has white space around the whole text and gives head twice, so 4
    // wins over 3. A bare header is a valid file, and INF is read as infinity.
    const Case cases[] = {
        {"LOCDMGTABLE\\head\\2.5\\gun\\1", 2.5f, 1.0f, 1.0f},
        {"LOCDMGTABLE\\head\\ 2 ", 2.0f, 0.0f, 1.0f},
        {"  \r\nLOCDMGTABLE\\torso_upper\\0.5\\head\\3\\head\\4\n\n", 4.0f, 0.0f, 0.5f},
        {"LOCDMGTABLE", 1.0f, 0.0f, 1.0f},
        {"LOCDMGTABLE\\gun\\INF", 1.0f, INFINITY, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Result<LocationDamageTable> table = parse_lochit_damage_table(bytes_of(c.text));
        // Stops the test here on a failed parse, since the lines below dereference the result.
        ASSERT_TRUE(table) << table.error().message();
        EXPECT_EQ(at(*table, HitLocation::Head), c.head);
        EXPECT_EQ(at(*table, HitLocation::Gun), c.gun);
        EXPECT_EQ(at(*table, HitLocation::TorsoUpper), c.torso);
        // No case names the left foot, so it shows that entries left out are not touched.
        EXPECT_EQ(at(*table, HitLocation::LeftFoot), 1.0f);
    }
}

TEST(LochitTable, FirstFaultGivesItsMessage) {
    struct Case {
        std::string_view text, message;
    };
    // Several messages follow from how the text is split. A trailing backslash leaves an empty
    // key, hence the message that begins with a space. In "LOCDMGTABLEhead\2" the word head falls
    // into the ignored first piece, so 2 is taken as a key. A lone "bogus" fails for its missing
    // value before its name is checked.
    const Case cases[] = {
        {"LOCDMGTABL", "does not appear to be a hitloc damage table"},
        {"locdmgtable\\head\\2", "does not appear to be a hitloc damage table"},
        {"LOCDMGTABLE\\ head\\2", " head is not a hit location"},
        {"LOCDMGTABLE\\Head\\2", "Head is not a hit location"},
        {"LOCDMGTABLE\\head", "head has no value"},
        {"LOCDMGTABLE\\bogus", "bogus has no value"},
        {"LOCDMGTABLE\\head\\2\\", " has no value"},
        {"LOCDMGTABLE\\", " has no value"},
        {"LOCDMGTABLEhead\\2", "2 has no value"},
        {"LOCDMGTABLE\\head\\ two \\gun\\1", "head:  two  is not a number"},
        {"LOCDMGTABLE\\head\\2\\neck\\x", "neck: x is not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Result<LocationDamageTable> table = parse_lochit_damage_table(bytes_of(c.text));
        ASSERT_FALSE(table);
        EXPECT_EQ(table.error().message(), c.message);
    }
}

TEST(LochitTable, LoaderFallsBackToDefaultsWithOneErrorLine) {
    // An absent file stands for a source that has no such path, as opposed to one with bad
    // content.
    struct Case {
        std::optional<std::string_view> file;
        std::string_view line;
    };
    // In the second case head is read correctly before neck fails, yet the defaults are still
    // expected, so the 9 must not survive.
    const Case cases[] = {
        {std::nullopt,
         "ERROR brov_server::game::combat] info/mp_lochit_dmgtable not in the mounted paks; every hit location does "
         "full damage"},
        {"LOCDMGTABLE\\head\\9\\neck",
         "ERROR brov_server::game::combat] info/mp_lochit_dmgtable: neck has no value; every hit location does full "
         "damage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        brov::testing::LogCapture log("lochit_table_load.log");
        fs::testing::MemorySource source;
        if (c.file) source.put("info/mp_lochit_dmgtable", *c.file);
        EXPECT_EQ(load_lochit_damage_table(source), default_location_damage_table());
        const std::string text = log.text();
        EXPECT_NE(text.find(c.line), std::string::npos) << text;
        // Searches again from just past the first "ERROR", so a second error line fails the test.
        EXPECT_EQ(text.find("ERROR", text.find("ERROR") + 1), std::string::npos) << text;
    }
}

TEST(LochitTable, LoaderGivesTheParsedTableInSilence) {
    brov::testing::LogCapture log("lochit_table_ok.log");
    fs::testing::MemorySource source;
    // The final newline is trimmed with the text, and the gun is lifted from its default of 0.
    source.put("info/mp_lochit_dmgtable", "LOCDMGTABLE\\head\\2\\gun\\0.25\n");
    const LocationDamageTable table = load_lochit_damage_table(source);
    // 2 and 0.25 are exact in binary, so plain equality holds.
    EXPECT_EQ(at(table, HitLocation::Head), 2.0f);
    EXPECT_EQ(at(table, HitLocation::Gun), 0.25f);
    EXPECT_EQ(log.text().find("ERROR"), std::string::npos);
}

}  // namespace
}  // namespace brov::game::combat
