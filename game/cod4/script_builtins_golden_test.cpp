// Golden scripts of the CoD4 stats, string table, string, random, obituary
// and trigger-claim builtins: every .gsc under game/cod4/testdata/script is
// the callback file of a CoD4 level whose zone holds the string tables
// "mp/RankTable.csv" and "mp/unlocks.csv" (below) and whose map holds a
// "trigger_use" "use", a "trigger_use_touch" "touch" and a
// "trigger_multiple" "many". Clients 0 to 5 connect after the load; their
// stats blocks are zero but for client 0's 200 at offset 2003, 305419896 at
// 2004 to 2007 and -7 at 7992 to 7995. Header lines besides frames and cvars:
//
//   // free slot: <client>                 the client's slot counts as free
//   // random: xorshift|lagged <seed>      the host's random source
//   // block: <client> <offset> <byte>     checked after the run
//   // claims                              print the use triggers' claims
//
// What a script says it appends to the cvar "said", each line ended by ";".
// After each frame: "frame <n>", the said lines, the script errors as
// "error <text>", each reliable command as "command <client> <text>" and
// each temp event as "event <n> kind <k> parm <p> words <surfType>
// <otherEntityNum> <attackerEntityNum>" (the queues are emptied); with
// "claims", "claims" and "<entity number>:<client or none>" for each use
// trigger.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cod4/zone_testing.h"
#include "engine/cvars.h"
#include "game/cod4/level_setup.h"
#include "game/cod4/script_load_testing.h"
#include "game/host/level_state.h"
#include "game/script/golden_testing.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/bsp59.h"
#include "tools/fixtures/fastfile_writer.h"
#include "tools/fixtures/installs.h"

namespace brov::game::cod4 {
namespace {

namespace stdfs = std::filesystem;

constexpr std::uint32_t TABLE_ZONE_STRING_TABLE_TYPE = 32;
constexpr std::uint32_t TABLE_ZONE_CLIENTS = 6;

// The rank table: column 1's search cells repeat with another case, and an
// absent cell comes before an empty one; column 0 holds "05" before "5";
// the last row's last cell is absent.
tools::ZoneImageWriter table_zone() {
    tools::ZoneImageWriter w({{tools::FF_INLINE, "main"}}, 2);
    w.entry(0, TABLE_ZONE_STRING_TABLE_TYPE, tools::FF_INLINE);
    tools::ff_string_table(w, "mp/RankTable.csv", 3, 5,
                           {"0", "MP_Rank", "Private",        //
                            "1", "mp_rank", "Second",         //
                            "05", std::nullopt, "ZeroFive",   //
                            "5", "", "Five",                  //
                            "1.5", "x", std::nullopt});
    w.entry(1, TABLE_ZONE_STRING_TABLE_TYPE, tools::FF_INLINE);
    tools::ff_string_table(w, "mp/unlocks.csv", 2, 2, {"a", "b", "c", "d"});
    return w;
}

tools::Bsp59Map trigger_room() {
    tools::Bsp59Map map = tools::scene_box_room();
    map.record.entity_string +=
        "{\n\"classname\" \"trigger_use\"\n\"targetname\" \"use\"\n}\n"
        "{\n\"classname\" \"trigger_use_touch\"\n\"targetname\" \"touch\"\n}\n"
        "{\n\"classname\" \"trigger_multiple\"\n\"targetname\" \"many\"\n}\n";
    return map;
}

void put_word(StatsBlock& block, std::size_t at, std::uint32_t word) {
    for (std::size_t k = 0; k < 4; ++k) block[at + k] = static_cast<std::uint8_t>(word >> (8 * k));
}

struct ScriptGolden {
    explicit ScriptGolden(const stdfs::path& file) : golden(script::testing::read_golden_script(file)) {
        if (!load_setup()) return;
        auto mounted = tools::mount_bsp59_map(fixture.f.dir.path(), "pak0.pk3", "maps/mp/t1.bsp", trigger_room());
        EXPECT_TRUE(mounted) << (mounted ? "" : mounted.error().joined());
        if (mounted) fixture.f.files = std::move(*mounted);
        fixture.f.scripts["maps/mp/gametypes/_callbacksetup.gsc"] = golden.source;
        CvarStore cvars;
        for (const auto& [name, value] : golden.cvars) engine::set_cvar(cvars, name, value);
        Cod4LevelData data = testing::cod4_level_data();
        data.string_tables = std::shared_ptr<const StringTableMapCod4>(setup, &setup->string_tables);
        fixture.load(std::move(data), {}, std::move(cvars));
        if (!fixture.level) return;
        fixture.state().level_clock.time = 1000;
        for (std::uint32_t c = 0; c < TABLE_ZONE_CLIENTS; ++c) fixture.cod4().stats_blocks.at(c).fill(0);
        StatsBlock& block = fixture.cod4().stats_blocks.at(0);
        block[2003] = 200;
        put_word(block, 2004, 305419896u);
        put_word(block, 7992, static_cast<std::uint32_t>(-7));
        for (std::uint32_t c = 0; c < TABLE_ZONE_CLIENTS; ++c) fixture.connect(c, "p" + std::to_string(c));
        read_header();
        take_printed();
    }

    bool load_setup() {
        EXPECT_TRUE(tools::write_cod4_install(install_dir.path()));
        const brov::cod4::Cod4Install install{install_dir.path(), install_dir / "zone", std::nullopt};
        Result<brov::cod4::ZoneAssets> walked = brov::cod4::testing::walk_image(table_zone());
        EXPECT_TRUE(walked) << (walked ? "" : walked.error().joined());
        if (!walked) return false;
        auto zone = std::make_shared<const brov::cod4::ZoneAssets>(std::move(*walked));
        Result<LevelSetupCod4> built = cod4_build_weapon_table(install, {zone}, nullptr, nullptr);
        EXPECT_TRUE(built) << (built ? "" : built.error().joined());
        if (!built) return false;
        setup = std::make_shared<const LevelSetupCod4>(std::move(*built));
        return true;
    }

    void read_header() {
        script::testing::for_each_golden_header(golden.source, [&](const std::string& key, auto& words) {
            if (key == "free") {
                std::string slot;
                std::uint32_t client = 0;
                words >> slot >> client;
                fixture.state().clients.records.at(client).state = host::CLIENT_SLOT_FREE;
            } else if (key == "random:") {
                std::string mode;
                std::uint32_t seed = 0;
                words >> mode >> seed;
                *fixture.state().randoms.game =
                    mode == "lagged" ? math::GameRandom::lagged(seed) : math::GameRandom::xorshift(seed);
            } else if (key == "claims") {
                print_claims = true;
            } else if (key == "block:") {
                std::size_t client = 0, offset = 0;
                unsigned value = 0;
                words >> client >> offset >> value;
                block_checks.push_back({client, offset, value});
            }
        });
    }

    void run() {
        script::testing::run_golden_frames(*fixture.level, golden, printed, [](int) {}, [this] { take_printed(); });
        for (const BlockCheck& check : block_checks) {
            SCOPED_TRACE("block " + std::to_string(check.client) + " offset " + std::to_string(check.offset));
            EXPECT_EQ(fixture.cod4().stats_blocks.at(check.client).at(check.offset), check.value);
        }
    }

    void take_printed() {
        level::LevelState& state = fixture.state();
        for (std::string& line : testing::take_said_lines(state.cvars())) printed.push_back(std::move(line));
        for (std::string& line : script::testing::script_errors_since(fixture.level->vm, errors)) {
            printed.push_back(std::move(line));
        }
        for (const QueuedServerCommand& c : std::exchange(state.outgoing.commands, {})) {
            EXPECT_GT(c.sequence, last_sequence) << c.text;
            last_sequence = c.sequence;
            printed.push_back("command " + (c.one_client ? std::to_string(c.slot) : std::string("all")) + " " + c.text);
        }
        for (const temp_entity::QueuedTempEntity& q : std::exchange(state.temp_events.entities, {})) {
            const temp_entity::TempEntityEvent& e = q.event;
            printed.push_back("event " + std::to_string(e.event) + " kind " + std::to_string(e.header[0]) + " parm " +
                              std::to_string(e.eventParm) + " words " + std::to_string(e.surfType) + " " +
                              std::to_string(e.otherEntityNum) + " " + std::to_string(e.attackerEntityNum));
        }
        if (!print_claims) return;
        std::string claims = "claims";
        for (const auto& [packed, record] : state.triggers) {
            if (record.kind != trigger::TriggerKind::Use) continue;
            claims += " " + std::to_string(entity::EntityHandle::unpack(packed).number) + ":" +
                      (record.claimed_by ? std::to_string(*record.claimed_by) : std::string("none"));
        }
        printed.push_back(claims);
    }

    struct BlockCheck {
        std::size_t client = 0;
        std::size_t offset = 0;
        unsigned value = 0;
    };

    brov::testing::TempDir install_dir;
    std::shared_ptr<const LevelSetupCod4> setup;
    script::testing::GoldenScript golden;
    testing::Cod4Level fixture;
    std::vector<BlockCheck> block_checks;
    bool print_claims = false;
    std::vector<std::string> printed;
    std::size_t errors = 0;
    std::uint64_t last_sequence = 0;
};

TEST(Cod4ScriptBuiltinsGolden, EachFilePrintsWhatItsCommentsExpect) {
    const std::vector<stdfs::path> files = script::testing::golden_script_files(
        stdfs::path(BROV_SOURCE_DIR) / "game" / "cod4" / "testdata" / "script");
    ASSERT_FALSE(files.empty());
    for (const stdfs::path& p : files) {
        SCOPED_TRACE(p.filename().string());
        ScriptGolden g(p);
        ASSERT_TRUE(g.fixture.level);
        g.run();
    }
}

}  // namespace
}  // namespace brov::game::cod4
