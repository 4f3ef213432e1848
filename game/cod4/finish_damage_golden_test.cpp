// Golden scripts of CoD4 player damage: every .gsc under
// game/builtins/testdata/cod4 is the callback file of a CoD4 level whose
// models hold "com_crate" (its "tag_lid" 10 units forward of "tag_origin")
// and whose weapons are the fixture writer's combat weapons, registered in
// their zone order after the level's default weapon (defaultweapon_mp 1, m4_gl_mp 2,
// gl_m4_mp 3, colt45_mp 4, frag_grenade_mp 5, c4_mp 6, barrett_mp 7). Clients 0 ("Ann") and 1 ("Bo") connect with 100
// health and a body in use; then the frames run, 50 ms apart from level time
// 1000. The model "body_tagged" is a posed player's (its "tag_weapon_right"
// at (10, 0, 50) from its feet, in the bind pose). A hit line starts a damage through `damage_player_cod4` before its
// frame's script pass:
//
//   // hit: <frame> <victim> <attacker> <weapon index> <damage> <means> <location index> [<x> <y> <z>]
//
// (the direction; (1, 0, 0) when not given). What a script says it appends
// to the cvar "said", each line ended by ";" (CoD4 scripts have no print).
// After each frame, "frame <n>", then the said lines, the script errors as
// "error <text>", and the game state the frame left: each queued temp event
// as "event <number> kind <k> client <c> parm <p> attacker <a> weapon <w>
// victim <v> flags <f>", each queued damage effect as "effect <victim>
// <damage> killed <k> attacker <is player> <slot>" (the queue is emptied, as the frame's damage effects
// step would), a body pushed as "knock <client> <x> <y> <z>" (the push is
// then undone), and "health <client> <h>" for a health that changed.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/float_text.h"
#include "engine/cvars.h"
#include "game/cod4/client_record.h"
#include "game/cod4/combat_testing.h"
#include "game/cod4/player_damage.h"
#include "game/cod4/tags_testing.h"
#include "game/cod4/weapon_registration.h"
#include "game/host/level_state.h"
#include "game/script/golden_testing.h"

namespace brov::game::cod4 {
namespace {

namespace stdfs = std::filesystem;

struct GoldenHit {
    int frame = 0;
    PlayerHitCod4 hit;
};

std::vector<GoldenHit> golden_hits(const std::string& source) {
    std::vector<GoldenHit> out;
    std::istringstream lines(source);
    constexpr std::string_view HIT = "// hit: ";
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(HIT, 0) != 0) continue;
        std::istringstream words(line.substr(HIT.size()));
        GoldenHit g;
        g.hit.direction = {1, 0, 0};
        words >> g.frame >> g.hit.victim >> g.hit.attacker >> g.hit.weapon >> g.hit.damage >> g.hit.means_of_death >>
            g.hit.hit_location;
        math::Vec3 dir{};
        if (words >> dir[0] >> dir[1] >> dir[2]) g.hit.direction = dir;
        out.push_back(std::move(g));
    }
    return out;
}

std::string vec_text(const math::Vec3& v) {
    return float_text(v[0]) + " " + float_text(v[1]) + " " + float_text(v[2]);
}

struct DamageGolden {
    explicit DamageGolden(const stdfs::path& file) : golden(script::testing::read_golden_script(file)) {
        fixture.f.scripts["maps/mp/gametypes/_callbacksetup.gsc"] = golden.source;
        CvarStore cvars;
        for (const auto& [name, value] : golden.cvars) engine::set_cvar(cvars, name, value);
        Cod4LevelData data = testing::combat_level_data_cod4();
        // A script model whose lid tag sits 10 units along its forward axis.
        auto poses = std::make_shared<BonePoseTableCod4>();
        (*poses)["com_crate"] = std::make_shared<const std::vector<BonePoseRecordCod4>>(std::vector<BonePoseRecordCod4>{
            {"tag_origin", {0, 0, 0}, {0, 0, 0, 1}}, {"tag_lid", {10, 0, 0}, {0, 0, 0, 1}}});
        data.models.bone_poses = poses;
        fixture.load(std::move(data), {}, std::move(cvars));
        if (!fixture.level) return;
        testing::pose_tagged_players(fixture.cod4(), {10, 0, 50});
        // Registered as a gametype's precache would leave them.
        for (const char* name : tools::COMBAT_WEAPON_NAMES_COD4) EXPECT_TRUE(register_weapon(fixture.state(), name));
        sync_weapon_cache_cod4(fixture.cod4());
        fixture.state().level_clock.time = 1000;
        for (std::uint32_t c = 0; c < 2; ++c) {
            init_game_client_cod4(*fixture.level, c, c == 0 ? "Ann" : "Bo", {});
            script::run_client_events(*fixture.level);
            host::ClientGameState& record = fixture.state().clients.records[c];
            record.health = 100;
            record.max_health = 100;
            record.can_be_damaged = true;
            fixture.cod4().motion.bodies[c].in_use = true;
            health[c] = 100;
        }
        take_printed();
    }

    void run() {
        const std::vector<GoldenHit> hits = golden_hits(golden.source);
        // The queue stays for the print below instead of being drained.
        struct KeepEffects : RunningLevelStepsCod4 {
            void player_damage_effects(script::Level&) override {}
        } steps;
        script::testing::run_golden_frames(
            *fixture.level, golden, printed,
            [&](int frame) {
                for (const GoldenHit& h : hits) {
                    if (h.frame == frame) damage_player_cod4(*fixture.level, steps, h.hit);
                }
            },
            [this] { take_printed(); });
    }

    void take_printed() {
        for (std::string& line : testing::take_said_lines(fixture.state().cvars())) printed.push_back(std::move(line));
        for (std::string& line : script::testing::script_errors_since(fixture.level->vm, errors)) {
            printed.push_back(std::move(line));
        }
        level::LevelState& state = fixture.state();
        for (const temp_entity::QueuedTempEntity& q : std::exchange(state.temp_events.entities, {})) {
            const temp_entity::TempEntityEvent& e = q.event;
            printed.push_back("event " + std::to_string(e.event) + " kind " + std::to_string(e.header[0]) +
                              " client " + std::to_string(e.header[1]) + " parm " + std::to_string(e.eventParm) +
                              " attacker " + std::to_string(e.extra_a) + " weapon " + std::to_string(e.weapon) +
                              " victim " + std::to_string(e.clientNum) + " flags " + std::to_string(e.scale) +
                              " at " + vec_text(e.origin));
        }
        HostState& cod4 = fixture.cod4();
        for (const DamageEffectCod4& e : std::exchange(cod4.damage_effects, {})) {
            printed.push_back("effect " + std::to_string(e.victim) + " " + std::to_string(e.damage) + " killed " +
                              std::to_string(e.killed) + " attacker " + std::to_string(e.attacker_reference[0]) +
                              " " + std::to_string(e.attacker_reference[8]));
        }
        for (std::uint32_t c = 0; c < 2; ++c) {
            math::Vec3& v = cod4.motion.bodies[c].velocity;
            if (v != math::Vec3{}) printed.push_back("knock " + std::to_string(c) + " " + vec_text(v));
            v = {};
            cod4.client_records[c].knock_velocity = {};
            const std::int32_t now = state.clients.records[c].health;
            if (now != health[c]) printed.push_back("health " + std::to_string(c) + " " + std::to_string(now));
            health[c] = now;
        }
    }

    script::testing::GoldenScript golden;
    testing::Cod4Level fixture;
    std::vector<std::string> printed;
    std::size_t errors = 0;
    std::array<std::int32_t, 2> health{};
};

TEST(Cod4DamageGolden, EachFilePrintsWhatItsCommentsExpect) {
    const std::vector<stdfs::path> files = script::testing::golden_script_files(
        stdfs::path(BROV_SOURCE_DIR) / "game" / "builtins" / "testdata" / "cod4");
    ASSERT_FALSE(files.empty());
    for (const stdfs::path& p : files) {
        SCOPED_TRACE(p.filename().string());
        DamageGolden g(p);
        ASSERT_TRUE(g.fixture.level);
        g.run();
    }
}

}  // namespace
}  // namespace brov::game::cod4
