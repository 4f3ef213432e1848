/*
 * Checks item registration from both ends: the model lookup and flag text as plain functions, then
 * the whole call against a level. Most of the level tests swap in a scripted registration step,
 * which lets them choose the new classnames, the flags and the refusal without real weapon
 * definitions. Weapon files come from a small archive mounted in a temporary directory. The last
 * test loads a map instead, to show that spawning items leads to the same published flags.
 */
#include "game/host/items.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/configstrings.h"
#include "fs/mount_testing.h"
#include "game/host/level_state_testing.h"
#include "game/script/load_testing.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/weapon_file.h"

namespace brov::game::host {
namespace {

using level::testing::LevelFixture;

// Answers with a fixed list or error text, setting the flags of the numbers
// it is told to, and records every call.
class RecordingRegistration : public ItemRegistration {
public:
    // The error is tested before the flags are touched, so a scripted refusal leaves them as they
    // were, which the refusal test relies on. The name is recorded but does not influence the
    // answer. A number past the end of the flags makes at() throw instead of writing out of
    // bounds.
    Outcome<std::vector<std::string>, std::string> find_item_def_cod1(std::vector<bool>& item_flags,
                                                                     const wire::WeaponList&, std::string_view name,
                                                                     ItemWeaponSlots, bool precache_open) override {
        calls.emplace_back(name);
        precache_seen.push_back(precache_open);
        if (error) return *error;
        for (const std::size_t n : flags_to_set) item_flags.at(n) = true;
        return answer;
    }
    // Kept in a list of its own, so a test can tell which of the two registrations was asked.
    std::optional<std::uint32_t> cod2_register_weapon(GameHost&, std::string_view name) override {
        cod2_calls.emplace_back(name);
        return std::nullopt;
    }

    // Left empty, it stands for a name that registers nothing new.
    std::vector<std::string> answer;
    // When set, it wins over answer and flags_to_set.
    std::optional<std::string> error;
    // Independent of answer: a test may name new classnames without setting a flag, as the one for
    // a repeated model does.
    std::vector<std::size_t> flags_to_set;
    std::vector<std::string> calls;
    // Runs parallel to calls, one entry for each.
    std::vector<bool> precache_seen;
    std::vector<std::string> cod2_calls;
};

// The item-model weapons in one archive, mounted.
struct ItemWeaponFiles {
    // Writes the archive first, then mounts its directory. A failed step is reported but does not
    // stop the constructor, and files stays null if the mount fails.
    ItemWeaponFiles() {
        std::vector<tools::WeaponFileEntry> entries;
        for (const tools::CannedWeapon& w : {tools::weapon_with_alternate(), tools::alternate_weapon(),
                                             tools::shared_model_weapon(), tools::take_damage_grenade()}) {
            entries.push_back({w.name, w.text()});
        }
        // Reached only by a path that climbs out of "weapons/mp".
        entries.push_back({"../x", tools::weapon_file_text({{"worldModel", "xmodel/escaped"}})});
        EXPECT_TRUE(tools::write_weapon_pk3(dir / "main/pak0.pk3", entries));
        auto mounted = fs::testing::mount_pk3_fixture(dir / "main", std::nullopt, false);
        EXPECT_TRUE(mounted) << mounted.error().message();
        if (mounted) files = std::move(*mounted);
    }
    // Declared before files, so the file set is destroyed while the directory object still exists.
    brov::testing::TempDir dir;
    std::unique_ptr<fs::FileSet> files;
};

// The texts of the model range from its first slot up to the first empty one.
std::vector<std::string> model_range(GameHost& level) {
    const brov::cod1::CsRange range = level.configstring_layout().range(engine::ConfigStringKind::Model);
    std::vector<std::string> out;
    // The last slot belongs to the range, hence the inclusive bound.
    for (std::uint32_t i = range.first; i <= range.last && !level.configstrings().table[i].empty(); ++i) {
        out.push_back(level.configstrings().table[i]);
    }
    return out;
}

TEST(ItemModelNames, BuiltInItemsByExactClassnameAndWeaponsByTheirFile) {
    ItemWeaponFiles w;
    struct Case {
        std::string classname;
        std::vector<std::string> models;
    };
    const Case cases[] = {
        {"item_health", {"xmodel/health_medium"}},
        {"item_health_small", {"xmodel/health_small"}},
        {"item_health_large", {"xmodel/health_large"}},
        {"item_ammo_stielhandgranate_open", {"xmodel/ammo_stielhandgranate1"}},
        {"item_ammo_stielhandgranate_closed", {"xmodel/ammo_stielhandgranate2"}},
        // Read as a weapon name, and there is no such file.
        {"Item_Health", {}},
        {"mp44_mp", {"xmodel/weapon_mp44", "xmodel/attach_mp44"}},
        // The same model under two keys is listed twice; an empty value is none.
        {"colt_mp", {"xmodel/weapon_colt", "xmodel/weapon_colt"}},
        {"stielhandgranate_mp", {"xmodel/weapon_stielhandgranate", "xmodel/projectile_stielhandgranate"}},
        {"../x", {}},
        {"nothing_mp", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.classname);
        EXPECT_EQ(item_model_names(w.files.get(), c.classname), c.models);
    }
    // Without a file set a built-in item still has its model, while a weapon has none.
    EXPECT_EQ(item_model_names(nullptr, "item_health"), std::vector<std::string>{"xmodel/health_medium"});
    EXPECT_TRUE(item_model_names(nullptr, "mp44_mp").empty());
}

// The upper-case key is still found as worldModel, the empty attachModel is dropped and the
// unknown key is ignored, which leaves w, k and p.
TEST(ItemModelValues, TheFourModelKeysInTheirOrderWhateverTheFileOrder) {
    const weapon::KeyValueFile file = weapon::parse_keyvalue_file(tools::weapon_file_text(
        {{"projectileModel", "p"}, {"pickupModel", "k"}, {"attachModel", ""}, {"WORLDMODEL", "w"}, {"other", "o"}}));
    EXPECT_EQ(item_model_values(file), (std::vector<std::string>{"w", "k", "p"}));
}

TEST(ItemFlagsText, GroupsOfFourFromTheStart) {
    struct Case {
        std::vector<std::size_t> set;
        std::size_t count;
        std::string text;
    };
    // Flag 68 is bit 0 of group 17, so the eighteenth digit is 1; flag 69 is bit 1 of that group
    // and gives 2. With five flags, flag 4 opens a second group of one, giving "01". Three unset
    // flags still make one digit.
    const Case cases[] = {
        {{0}, 70, "1" + std::string(17, '0')},
        {{0, 68}, 70, "100000000000000001"},
        {{0, 1, 2, 3, 69}, 70, "f0000000000000000" + std::string("2")},
        {{4}, 5, "01"},
        {{4, 5}, 6, "03"},
        {{}, 3, "0"},
        {{}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<bool> flags(c.count, false);
        for (const std::size_t n : c.set) flags[n] = true;
        EXPECT_EQ(item_flags_text(flags), c.text);
    }
}

TEST(ResolveItemByName, NewClassnamesGetTheirModelsInOrderAndConfigstringEightTheFlags) {
    LevelFixture f(RULES_COD1_1_1);
    ItemWeaponFiles w;
    // The level gets a plain pointer while w keeps ownership, so w has to stay alive through the
    // call.
    f.level->assets.file_set = w.files.get();
    RecordingRegistration reg;
    reg.answer = {"mp44_mp", "mp44_semi_mp"};
    // Flags 5 and 6 are bits 1 and 2 of the second group, 2+4, which is the 6 in the expected
    // text. The 1 before it is flag 0, already set on this level before the call.
    reg.flags_to_set = {5, 6};
    ASSERT_TRUE(resolve_item_by_name(*f.level, "mp44_mp", {}, reg));
    EXPECT_EQ(reg.calls, std::vector<std::string>{"mp44_mp"});
    EXPECT_EQ(reg.precache_seen, std::vector<bool>{true});
    EXPECT_EQ(model_range(*f.level),
              (std::vector<std::string>{"xmodel/weapon_mp44", "xmodel/attach_mp44", "xmodel/weapon_mp44_semi"}));
    EXPECT_EQ(f.level->configstrings().table[ITEM_FLAGS_CONFIGSTRING], "16" + std::string(16, '0'));
}

TEST(ResolveItemByName, AModelListedTwiceTakesOneSlot) {
    LevelFixture f(RULES_COD1_1_1);
    ItemWeaponFiles w;
    f.level->assets.file_set = w.files.get();
    RecordingRegistration reg;
    reg.answer = {"colt_mp"};
    // Both keys of the weapon name the same model, so the lookup lists it twice; the second
    // request is met by the slot the first one took.
    ASSERT_TRUE(resolve_item_by_name(*f.level, "colt_mp", {}, reg));
    EXPECT_EQ(model_range(*f.level), std::vector<std::string>{"xmodel/weapon_colt"});
}

TEST(ResolveItemByName, ARefusalIsCustomAndChangesNothing) {
    LevelFixture f(RULES_COD1_1_1);
    f.level->level_start.precache_window_open = false;
    RecordingRegistration reg;
    reg.error = "game tried to register the item 'Med Health' after initialization finished";
    // Emptied so that the check below sees only changes made by the call itself.
    f.level->configstrings().changes.clear();
    // The table and the flags are copied before the call, as the comparison afterwards needs their
    // old contents.
    const std::vector<std::string> before = f.level->configstrings().table;
    const std::vector<bool> flags = f.level->items.flags;
    const gsc::VmResult<void> r = resolve_item_by_name(*f.level, "item_health", {}, reg);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), gsc::VmErrorKind::Custom);
    EXPECT_EQ(r.error().text(), "game tried to register the item 'Med Health' after initialization finished");
    EXPECT_EQ(reg.precache_seen, std::vector<bool>{false});
    EXPECT_EQ(f.level->configstrings().table, before);
    EXPECT_TRUE(f.level->configstrings().changes.empty());
    EXPECT_EQ(f.level->items.flags, flags);
}

// Two calls with the window closed. The scripted step answers with an empty list, which counts as
// success, so the planted text is replaced by the real flags. The second call uses the default
// step, whose refusal returns before the rewrite and leaves the planted text standing.
TEST(ResolveItemByName, NothingNewStillRewritesConfigstringEight) {
    LevelFixture f(RULES_COD1_1_1);
    f.level->level_start.precache_window_open = false;
    engine::set_configstring(f.level->configstrings(), ITEM_FLAGS_CONFIGSTRING, "stale");
    RecordingRegistration reg;
    ASSERT_TRUE(resolve_item_by_name(*f.level, "item_health", {}, reg));
    EXPECT_EQ(f.level->configstrings().table[ITEM_FLAGS_CONFIGSTRING], "1" + std::string(17, '0'));
    EXPECT_TRUE(model_range(*f.level).empty());
    // The default step refuses a new item once the window closed, and
    // nothing changes.
    engine::set_configstring(f.level->configstrings(), ITEM_FLAGS_CONFIGSTRING, "stale");
    const gsc::VmResult<void> late = resolve_item_by_name(*f.level, "item_health");
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().text(), "game tried to register the item 'Med Health' after initialization finished");
    EXPECT_EQ(f.level->configstrings().table[ITEM_FLAGS_CONFIGSTRING], "stale");
}

// Three models meet one free slot. The first takes it, the second finds the range full and is
// logged, and the third is already in the first slot and needs no new one. The call still succeeds
// and the flags stay set.
TEST(ResolveItemByName, AFullModelRangeWarnsPerModelAndKeepsTheItem) {
    LevelFixture f(RULES_COD1_1_1);
    ItemWeaponFiles w;
    f.level->assets.file_set = w.files.get();
    const brov::cod1::CsRange range = f.level->configstring_layout().range(engine::ConfigStringKind::Model);
    // Every slot but the last is taken; the last model is already there.
    for (std::uint32_t i = range.first; i < range.last; ++i) {
        engine::set_configstring(f.level->configstrings(), i, "xmodel/filler" + std::to_string(i));
    }
    engine::set_configstring(f.level->configstrings(), range.first, "xmodel/weapon_mp44_semi");
    // The fillers were written straight to the table, so the cursors are built anew from its
    // present contents before the call.
    f.level->own.configstring_cursors =
        engine::ConfigStringAllocator::create(f.level->configstrings(), f.level->configstring_layout());
    RecordingRegistration reg;
    reg.answer = {"mp44_mp", "mp44_semi_mp"};
    reg.flags_to_set = {5, 6};
    // Has to exist before the call, or the warning would not be captured.
    brov::testing::LogCapture log("items_full_range.log", "warn");
    ASSERT_TRUE(resolve_item_by_name(*f.level, "mp44_mp", {}, reg));
    const std::string text = log.text();
    EXPECT_EQ(f.level->configstrings().table[range.last], "xmodel/weapon_mp44");
    EXPECT_NE(text.find("gsc: item model xmodel/attach_mp44 not indexed: configstring range exhausted"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("brov_server::game::host"), std::string::npos) << text;
    // No warning for the third model shows that the loop went on after the failure and found the
    // model in place.
    EXPECT_EQ(text.find("weapon_mp44_semi"), std::string::npos) << text;
    EXPECT_TRUE(f.level->items.flags[5]);
    EXPECT_EQ(f.level->configstrings().table[ITEM_FLAGS_CONFIGSTRING], "16" + std::string(16, '0'));
}

TEST(ResolveItemByName, ACod2LevelAsksTheCod2RegistrationAndNeverFails) {
    LevelFixture f(RULES_COD2);
    f.level->level_start.precache_window_open = false;
    RecordingRegistration reg;
    // Would turn the call into a failure if the CoD1 step were asked, so success also proves the
    // branch.
    reg.error = "never asked";
    const std::vector<std::string> before = f.level->configstrings().table;
    EXPECT_TRUE(resolve_item_by_name(*f.level, "kar98k_mp", {}, reg));
    EXPECT_EQ(reg.cod2_calls, std::vector<std::string>{"kar98k_mp"});
    EXPECT_TRUE(reg.calls.empty());
    // Covers the flag text as well: configstring 8 is not rewritten on this path.
    EXPECT_EQ(f.level->configstrings().table, before);
}

// Flag 67 is bit 3 of group 16, giving 8, and flag 68 is bit 0 of group 17, giving 1; together
// they form the "81" at the end of the text. The leading 1 is flag 0.
TEST(ResolveItemByName, TheMapSpawnOfARoomWithItemsReachesIt) {
    script::testing::LoadFixture f(tools::scene_room_with_items());
    script::LevelLoadOutcome r = f.load();
    ASSERT_TRUE(r) << r.error().error.joined();
    // The map's two health items (indexes 67 and 68 of 1.1) are registered,
    // and configstring 8 says so.
    EXPECT_EQ(r->state->configstrings().table[ITEM_FLAGS_CONFIGSTRING], "1" + std::string(15, '0') + "81");
}

}  // namespace
}  // namespace brov::game::host
