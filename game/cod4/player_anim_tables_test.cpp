/*
 * Checks the lazily built player anim tables against an in-memory source, with the file requests
 * it records showing when a build really reads. The tests cover one build per set, one warning for
 * a set that fails, the numbering of anim names, and the weapon class handed to the move. Each
 * test makes its own host state, so no cached tables pass from one to the next.
 */
#include "game/cod4/player_anim_tables.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fs/asset_source_testing.h"
#include "testing/log_capture.h"
#include "tools/fixtures/playeranim_script.h"

namespace brov::game::cod4 {
namespace {

// Without the files the source still exists, so a build is attempted and fails. That differs from
// a null source, for which no build is tried and no warning is logged.
std::shared_ptr<fs::testing::MemorySource> anim_tables_source(bool with_files) {
    auto source = std::make_shared<fs::testing::MemorySource>();
    source->kind = GameKind::Cod4;
    if (with_files) {
        source->put("animtrees/multiplayer.atr", tools::cod4_multiplayer_animtree_text());
        source->put("mp/playeranim.script", tools::cod4_playeranim_script_text());
    }
    return source;
}

std::size_t count_of(const std::string& text, std::string_view piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

TEST(PlayerAnimTablesCod4, TheTablesAreBuiltOnceFromTheLevelsSet) {
    std::unique_ptr<HostState> state = new_cod4_host_state();
    // This call already uses up the one try, with no source present. The build below works only
    // because storing a source clears that flag.
    EXPECT_EQ(ensure_player_anims_cod4(*state), nullptr);

    const auto source = anim_tables_source(true);
    keep_player_anim_source_cod4(*state, source);
    const anim::PlayerAnimScript* tables = ensure_player_anims_cod4(*state);
    ASSERT_NE(tables, nullptr);
    EXPECT_NE(tables->parsed.events.find("fireweapon"), nullptr);
    // The count is taken after the first build, so an unchanged count shows that the second call
    // read nothing.
    const std::size_t reads = source->asked.size();
    EXPECT_EQ(ensure_player_anims_cod4(*state), tables);
    EXPECT_EQ(source->asked.size(), reads);

    // A new set forgets the old tables.
    keep_player_anim_source_cod4(*state, nullptr);
    // Storing the null source dropped the cached tables, so the older pointer must not be read
    // from here on.
    EXPECT_EQ(ensure_player_anims_cod4(*state), nullptr);
}

TEST(PlayerAnimTablesCod4, ASetThatDoesNotBuildIsWarnedAboutOnce) {
    // The capture has to be in place before the first build, because the warning is logged only
    // then.
    brov::testing::LogCapture log("cod4_player_anim_tables.log", "warn");
    std::unique_ptr<HostState> state = new_cod4_host_state();
    const auto source = anim_tables_source(false);
    keep_player_anim_source_cod4(*state, source);
    EXPECT_EQ(ensure_player_anims_cod4(*state), nullptr);
    // A failed build must be remembered like a good one: the next call returns null again with no
    // further file requests.
    const std::size_t reads = source->asked.size();
    EXPECT_EQ(ensure_player_anims_cod4(*state), nullptr);
    EXPECT_EQ(source->asked.size(), reads);
    const std::string text = log.text();
    // Two failing calls, one line. The checks after it look for the cause and the log target in
    // the same text.
    EXPECT_EQ(count_of(text, "cod4 hit poses: "), 1u);
    EXPECT_NE(text.find("not found in pk3s"), std::string::npos);
    EXPECT_NE(text.find("brov_server::game::cod4::combat"), std::string::npos);
}

TEST(PlayerAnimTablesCod4, AnimNamesRunByNumberUpToTheEndOrTheLastNumber) {
    std::unique_ptr<HostState> state = new_cod4_host_state();
    keep_player_anim_source_cod4(*state, anim_tables_source(true));
    const anim::PlayerAnimScript* tables = ensure_player_anims_cod4(*state);
    ASSERT_NE(tables, nullptr);
    const std::vector<std::uint32_t>& order = tables->numbering.order;
    // The ranges below use numbers 1, 2 and 3, so the fixture needs at least four anims.
    ASSERT_GT(order.size(), 3u);
    const std::vector<std::string> all = collect_anim_names(*tables, 0, 512);
    // Holds only while the fixture has at most 512 anims and each of them has a name, since
    // collecting stops at the bound or at the first gap.
    ASSERT_EQ(all.size(), order.size());
    for (std::size_t n = 0; n < all.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(all[n], tables->tree.nodes[order[n]].name);
    }
    // The end is not included, so 1 to 3 gives numbers 1 and 2.
    EXPECT_EQ(collect_anim_names(*tables, 1, 3), (std::vector<std::string>{all[1], all[2]}));
    // At most 512 names were collected and they cover the whole numbering, so 600 lies past its
    // end. That gives an empty list, not an error.
    EXPECT_TRUE(collect_anim_names(*tables, 600, 700).empty());
    EXPECT_TRUE(collect_anim_names(*tables, 3, 3).empty());
}

TEST(PlayerAnimTablesCod4, TheMovesAnimSideTakesTheWeaponsClass) {
    std::unique_ptr<HostState> state = new_cod4_host_state();
    WeaponDefCod4 pistol;
    pistol.name = "colt45_mp";
    pistol.weapon_class = 4;
    WeaponDefCod4 odd;
    odd.name = "odd_mp";
    odd.weapon_class = 900;
    state->weapon_table.records.push_back(pistol);
    state->weapon_table.records.push_back(odd);
    // The index is counted back from the end, so the test holds whether or not a new state already
    // has weapon rows.
    const auto pistol_at = static_cast<std::int32_t>(state->weapon_table.records.size() - 2);
    // Empty tables are enough, because only the pointer is passed through.
    const anim::PlayerAnimScript tables;
    const struct {
        std::int32_t weapon;
        // Class 4 fits the byte and 900 is clamped to 255. The index -1 and the one just past the
        // last row have no row and give class 0.
        std::uint8_t weapon_class;
    } cases[] = {{pistol_at, 4}, {pistol_at + 1, 255}, {-1, 0}, {pistol_at + 2, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.weapon);
        const PlayerAnimContextCod4 context = player_anim_context_cod4(*state, &tables, c.weapon);
        EXPECT_EQ(context.script, &tables);
        EXPECT_EQ(context.weapon_class, c.weapon_class);
        EXPECT_EQ(context.anim_type, 0);
    }
}

}  // namespace
}  // namespace brov::game::cod4
