// Golden scripts of the CoD4 weapon builtins: every .gsc under
// game/builtins/testdata/cod4/weapons is the callback file of a CoD4 level
// whose weapons are the fixture writer's combat weapons, registered after
// the level's default weapon (defaultweapon_mp 1, m4_gl_mp 2, gl_m4_mp 3,
// colt45_mp 4, frag_grenade_mp 5, c4_mp 6, barrett_mp 7); colt45_mp accepts
// the models 0 and 2, the others model 0 alone. Clients 0 and 1 connect,
// then the frames run 50 ms apart. What a script says it appends to the
// cvar "said", each line ended by ";". After each frame: "frame <n>", the
// said lines, the script errors as "error <text>", each reliable command
// queued as "command <client> <text>" (the queue is then emptied; every
// command's sequence number must exceed the one before), and
// "model <client> <weapon> <model>" for each weapon given a model other
// than 0.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/cvars.h"
#include "game/cod4/client_record.h"
#include "game/cod4/combat_testing.h"
#include "game/cod4/weapon_registration.h"
#include "game/host/level_state.h"
#include "game/script/golden_testing.h"

namespace brov::game::cod4 {
namespace {

namespace stdfs = std::filesystem;

constexpr std::uint32_t TWO_MODEL_WEAPON = 4;

struct WeaponGolden {
    explicit WeaponGolden(const stdfs::path& file) : golden(script::testing::read_golden_script(file)) {
        fixture.f.scripts["maps/mp/gametypes/_callbacksetup.gsc"] = golden.source;
        CvarStore cvars;
        for (const auto& [name, value] : golden.cvars) engine::set_cvar(cvars, name, value);
        fixture.load(testing::combat_level_data_cod4(), {}, std::move(cvars));
        if (!fixture.level) return;
        for (const char* name : tools::COMBAT_WEAPON_NAMES_COD4) EXPECT_TRUE(register_weapon(fixture.state(), name));
        sync_weapon_cache_cod4(fixture.cod4());
        fixture.cod4().weapon_table.records.at(TWO_MODEL_WEAPON).gun_model_bits = 0b101;
        fixture.state().level_clock.time = 1000;
        for (std::uint32_t c = 0; c < 2; ++c) {
            init_game_client_cod4(*fixture.level, c, c == 0 ? "Ann" : "Bo", {});
            script::run_client_events(*fixture.level);
            fixture.state().clients.records[c].health = 100;
        }
        take_printed();
    }

    void run() {
        script::testing::run_golden_frames(*fixture.level, golden, printed, [](int) {}, [this] { take_printed(); });
    }

    void take_printed() {
        for (std::string& line : testing::take_said_lines(fixture.state().cvars())) printed.push_back(std::move(line));
        for (std::string& line : script::testing::script_errors_since(fixture.level->vm, errors)) {
            printed.push_back(std::move(line));
        }
        for (const QueuedServerCommand& c : std::exchange(fixture.state().outgoing.commands, {})) {
            EXPECT_GT(c.sequence, last_sequence) << c.text;
            last_sequence = c.sequence;
            printed.push_back("command " + (c.one_client ? std::to_string(c.slot) : std::string("all")) + " " + c.text);
        }
        for (std::uint32_t c = 0; c < 2; ++c) {
            ClientInventoryCod4& inv = fixture.cod4().motion.inventory[c];
            for (std::size_t w = 0; w < inv.weapon_models.size(); ++w) {
                if (inv.weapon_models[w] == 0) continue;
                printed.push_back("model " + std::to_string(c) + " " + std::to_string(w) + " " +
                                  std::to_string(inv.weapon_models[w]));
                inv.weapon_models[w] = 0;
            }
        }
    }

    script::testing::GoldenScript golden;
    testing::Cod4Level fixture;
    std::vector<std::string> printed;
    std::size_t errors = 0;
    std::uint64_t last_sequence = 0;
};

TEST(Cod4WeaponBuiltinsGolden, EachFilePrintsWhatItsCommentsExpect) {
    const std::vector<stdfs::path> files = script::testing::golden_script_files(
        stdfs::path(BROV_SOURCE_DIR) / "game" / "builtins" / "testdata" / "cod4" / "weapons");
    ASSERT_FALSE(files.empty());
    for (const stdfs::path& p : files) {
        SCOPED_TRACE(p.filename().string());
        WeaponGolden g(p);
        ASSERT_TRUE(g.fixture.level);
        g.run();
    }
}

}  // namespace
}  // namespace brov::game::cod4
