/*
 * Checks the word indexes and field translations against the netfield tables they are derived
 * from. Some tests compare fixed words, others work the expected word out again from the rows, and
 * two feed in an altered table or namer to see that a missing row or name stays absent. The last
 * one calls both cached getters from several threads and compares the addresses they return.
 */
#include "cod4/state_words.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "base/hash.h"
#include "cod4/net/delta.h"

namespace brov::cod4 {
namespace {

TEST(Cod4EntityWords, SharedTableETypesAreEqual) {
    const auto& words = cod4_entity_words();
    for (std::uint32_t e : {5u, 10u, 11u, 15u, 16u}) EXPECT_EQ(words[e], words[0]) << e;
    // eType 40 takes the table of 17.
    EXPECT_EQ(update_field_cache_entry(40), words[17]);
    EXPECT_EQ(update_field_cache_entry(17), words[17]);
}

TEST(Cod4EntityWords, WordsAreTheRowOffsetsOverFour) {
    // The byte offsets 152, 8 and 136 give words 38, 2 and 34; the trajectory slots are checked
    // for presence alone.
    const Cod4EntityWords w = update_field_cache_entry(0);
    EXPECT_EQ(w.words[0], 152u / 4u);  // solid
    EXPECT_EQ(w.words[1], 8u / 4u);    // lerp.eFlags
    EXPECT_EQ(w.words[2], 136u / 4u);  // index
    for (std::size_t i = 3; i < w.words.size(); ++i) EXPECT_TRUE(w.words[i].has_value()) << i;
}

TEST(Cod4EntityWords, ATableWithoutSolidLeavesThatSlotNone) {
    // A copy is edited so that the shared table stays as it is; renaming the row hides it from the
    // lookup and leaves its offset alone.
    std::vector<NetFieldCod4> table(ENTITY_FIELDS_COD4_DEFAULT.begin(), ENTITY_FIELDS_COD4_DEFAULT.end());
    for (NetFieldCod4& row : table) {
        if (row.name == "solid") row.name = "notSolid";
    }
    const Cod4EntityWords w = entity_words_of_table(table);
    EXPECT_FALSE(w.words[0].has_value());
    for (std::size_t i = 1; i < w.words.size(); ++i) {
        EXPECT_EQ(w.words[i], update_field_cache_entry(0).words[i]) << i;
        EXPECT_TRUE(w.words[i].has_value()) << i;
    }
}

TEST(Cod4StateFieldName, Renames) {
    struct Case {
        std::string_view in;
        std::optional<std::string> out;
    };
    // The rows cover prefixing, the one full rename, names passed as they are and names dropped;
    // "time" beside "time2" shows that near names are kept apart.
    const Case cases[] = {
        {"eFlags", "lerp.eFlags"},
        {"pos.trBase[0]", "lerp.pos.trBase[0]"},
        {"apos.trType", "lerp.apos.trType"},
        {"leanf", "lerp.u.player.leanf"},
        {"index", "index"},
        {"solid", "solid"},
        {"time2", "time2"},
        {"weapon", "weapon"},
        {"surfType", "surfType"},
        {"legsAnim", "legsAnim"},
        {"events[2]", "events[2]"},
        {"eventParms[0]", "eventParms[0]"},
        {"attackerEntityNum", "attackerEntityNum"},
        {"eType", std::nullopt},
        {"angles2[0]", std::nullopt},
        {"origin2[2]", std::nullopt},
        {"scale", std::nullopt},
        {"animMovetype", std::nullopt},
        {"fTorsoHeight", std::nullopt},
        {"time", std::nullopt},
        {"constantLight", std::nullopt},
        {"dmgFlags", std::nullopt},
        {"not a field", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(cod4_state_field_name(c.in), c.out) << c.in;
}

std::size_t common_index(std::string_view name) {
    for (std::size_t i = 0; i < COMMON_STATE_FIELDS_COD4.size(); ++i)
        if (COMMON_STATE_FIELDS_COD4[i] == name) return i;
    // Reports the unknown name and returns 0, which keeps the caller's indexing in range; the test
    // has failed by then.
    ADD_FAILURE() << name;
    return 0;
}

TEST(Cod4StateTranslations, TrajectoryTypesGetTagOne) {
    const Cod4StateTranslations& t = cod4_state_translations();
    for (std::size_t e = 0; e < TRANSLATED_ENTITY_TYPES_COD4; ++e) {
        for (std::string_view name : {"pos.trType", "apos.trType"}) {
            const StateFieldEntry entry = t.lists[e][common_index(name)];
            // A table may lack either field, so an absent entry is let pass here; the check on
            // eType 0 after the loop makes sure that tag 1 does occur.
            if (entry.tag != STATE_FIELD_ABSENT) {
                EXPECT_EQ(entry.tag, STATE_FIELD_TRAJECTORY_TYPE) << e << name;
            }
        }
        const StateFieldEntry base = t.lists[e][common_index("pos.trBase[0]")];
        EXPECT_EQ(base.tag, STATE_FIELD_FOUND) << e;
    }
    EXPECT_EQ(t.lists[0][common_index("pos.trType")].tag, STATE_FIELD_TRAJECTORY_TYPE);
    EXPECT_EQ(t.etype_word, 1u);
}

// A plain function, since `StateFieldNamer` is a function pointer; it drops one column and hands
// the others to the real namer.
std::optional<std::string> drop_time2(std::string_view name) {
    if (name == "time2") return std::nullopt;
    return cod4_state_field_name(name);
}

TEST(Cod4StateTranslations, ANameWithoutTranslationIsAbsentEverywhere) {
    for (std::uint32_t e = 0; e < TRANSLATED_ENTITY_TYPES_COD4; ++e) {
        const Cod4StateTranslation list = state_translation_for(e, drop_time2);
        EXPECT_EQ(list[common_index("time2")].tag, STATE_FIELD_ABSENT) << e;
        // The other entries are those of the built lists.
        const Cod4StateTranslation& built = cod4_state_translations().lists[e];
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (COMMON_STATE_FIELDS_COD4[i] != "time2") {
                EXPECT_EQ(list[i], built[i]) << e << " " << i;
            }
        }
    }
}

// Works out the wanted word by its own scan and division rather than through the code under test,
// so a mistake in the lookup shows as a mismatch.
TEST(Cod4StateTranslations, FoundWordsMatchTheTables) {
    const Cod4StateTranslations& t = cod4_state_translations();
    for (std::uint32_t e = 0; e < TRANSLATED_ENTITY_TYPES_COD4; ++e) {
        const auto table = entity_fields_cod4(e);
        for (std::size_t i = 0; i < COMMON_STATE_FIELDS_COD4.size(); ++i) {
            const std::optional<std::string> name = cod4_state_field_name(COMMON_STATE_FIELDS_COD4[i]);
            std::optional<std::uint32_t> want;
            for (const NetFieldCod4& row : table) {
                if (name && row.name == *name) {
                    want = row.offset / 4u;
                    break;
                }
            }
            const StateFieldEntry entry = t.lists[e][i];
            // Absence must agree both ways: a column without a name, or whose name has no row,
            // must carry the absent tag.
            ASSERT_EQ(entry.tag != STATE_FIELD_ABSENT, want.has_value()) << e << " " << COMMON_STATE_FIELDS_COD4[i];
            if (want) {
                EXPECT_EQ(entry.word, *want);
            }
        }
    }
}

TEST(Cod4OnceBuiltValues, ConcurrentFirstUsesSeeOneValue) {
    std::vector<std::thread> threads;
    std::vector<const void*> seen(8);
    std::vector<const void*> seen_t(8);
    for (int i = 0; i < 8; ++i) {
        // `i` is captured by value because the loop goes on changing it. Each thread writes its
        // own slots of vectors sized beforehand, so the writes need no lock.
        threads.emplace_back([&, i] {
            seen[i] = &cod4_entity_words();
            seen_t[i] = &cod4_state_translations();
        });
    }
    for (std::thread& t : threads) t.join();
    // The joins above make the slots readable here; a set of size 1 means that all eight callers
    // got the same object.
    EXPECT_EQ(std::set<const void*>(seen.begin(), seen.end()).size(), 1u);
    EXPECT_EQ(std::set<const void*>(seen_t.begin(), seen_t.end()).size(), 1u);
}

}  // namespace
}  // namespace brov::cod4
