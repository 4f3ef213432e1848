// Golden scripts of the CoD4 aircraft, physics and guided-rocket builtins:
// every .gsc under game/cod4/testdata/aircraft is the callback file of a
// CoD4 level whose zone holds the script model "fx_crate" (which serves as
// the helicopter's model) and whose weapons are the fixture writer's combat
// weapons (m4_gl_mp 2 fires bullets, gl_m4_mp 3 is a projectile weapon).
// Before the load the test writes these vehicle info files into the mounted
// data, as loose files beside the level's archive:
//
//   vehicles/heli_test      a header word, accel 10, turretRotRate " x ",
//                           bulletDamage 0
//   vehicles/heli_noheader  grenadeDamage 0 and accel 5, without a header
//   vehicles/heli_armed     turretWeapon " M4_GL_MP ", turretVertSpanUp 40
//   vehicles/heli_rocket    turretWeapon gl_m4_mp
//
// Clients 0 ("Ann") and 1 ("Bo") connect; then the frames run, 50 ms apart
// from level time 1000. Before each frame every helicopter whose entity has
// the targetname "wreck" gets health 0, and every "rocket" entity whose
// targetname is "guided" and that has no missile record gets one aimed at
// the world with the offset (9, 9, 9).
//
// What a script says it appends to the cvar "said", each line ended by ";".
// After each frame: "frame <n>", the said lines, the script errors as
// "error <text>", then what the frame changed in the host state:
//   heli <n> new <field> <value> ...   a new record: its origin and angles,
//                                      and each field unlike the start
//                                      values written out below
//   heli <n> <field> <value> ...       the fields of a record that changed
//   heli <n> gone                      a record dropped
//   shot <vehicle> tag <t> target <e> missile <e> weapon <w> offset <v>
//   event <number> parm <p> angles <v> at <v>    a queued temp event
//   physics <n> time <t> contact <v> force <v> solid <s> damageable <d>
//   plane <n> <teamAndOwnerIndex>
//   missile <n> target <e> offset <v>  a missile record's target changed
// (queues are emptied; "none" for an absent tag, target or missile).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/float_text.h"
#include "engine/cvars.h"
#include "fs/asset_source.h"
#include "fs/mount_testing.h"
#include "game/cod4/combat_testing.h"
#include "game/cod4/env_level_testing.h"
#include "game/cod4/vehicle_builtins.h"
#include "game/cod4/weapon_cache.h"
#include "game/cod4/weapon_registration.h"
#include "game/host/level_state.h"
#include "game/script/golden_testing.h"
#include "world/entity_numbers.h"

namespace brov::game::cod4 {
namespace {

namespace stdfs = std::filesystem;

std::string aircraft_vec_text(const math::Vec3& v) {
    return float_text(v[0]) + " " + float_text(v[1]) + " " + float_text(v[2]);
}

std::string aircraft_handle_text(const std::optional<entity::EntityHandle>& h) {
    return h ? std::to_string(h->number) : std::string("none");
}

std::string aircraft_flags_text(const VehicleDamageFilterCod4& f) {
    std::string out;
    for (const bool b : {f.bullet, f.armor_piercing, f.grenade, f.projectile, f.projectile_splash, f.heavy_explosive}) {
        out.push_back(b ? '1' : '0');
    }
    return out;
}

using AircraftField = std::pair<const char*, std::function<std::string(const HelicopterCod4&)>>;

// The record's fields as the golden files name them.
const std::vector<AircraftField>& aircraft_fields() {
    static const std::vector<AircraftField> fields = {
        {"owner", [](const HelicopterCod4& h) { return std::to_string(h.owner); }},
        {"team_owner", [](const HelicopterCod4& h) { return std::to_string(h.teamAndOwnerIndex); }},
        {"model", [](const HelicopterCod4& h) { return h.model; }},
        {"model_index", [](const HelicopterCod4& h) { return std::to_string(h.model_index); }},
        {"spawn_origin", [](const HelicopterCod4& h) { return aircraft_vec_text(h.spawn_origin); }},
        {"spawn_angles", [](const HelicopterCod4& h) { return aircraft_vec_text(h.spawn_angles); }},
        {"angles", [](const HelicopterCod4& h) { return aircraft_vec_text(h.angles); }},
        {"goal", [](const HelicopterCod4& h) { return aircraft_vec_text(h.goal); }},
        {"has_goal", [](const HelicopterCod4& h) { return std::to_string(h.has_goal); }},
        {"stop_at_goal", [](const HelicopterCod4& h) { return std::to_string(h.stop_at_goal); }},
        {"goal_speed", [](const HelicopterCod4& h) { return float_text(h.desired_speed); }},
        {"accel", [](const HelicopterCod4& h) { return float_text(h.accel); }},
        {"decel", [](const HelicopterCod4& h) { return float_text(h.decel); }},
        {"yaw_speed", [](const HelicopterCod4& h) { return float_text(h.yaw_speed); }},
        {"yaw_accel", [](const HelicopterCod4& h) { return float_text(h.yaw_accel); }},
        {"yaw_decel", [](const HelicopterCod4& h) { return float_text(h.yaw_decel); }},
        {"yaw_overshoot", [](const HelicopterCod4& h) { return float_text(h.yaw_overshoot_fraction); }},
        {"goal_yaw", [](const HelicopterCod4& h) { return std::to_string(h.goal_yaw_mode) + "/" + float_text(h.goal_yaw); }},
        {"target_yaw",
         [](const HelicopterCod4& h) { return std::to_string(h.target_yaw_mode) + "/" + float_text(h.target_yaw); }},
        {"hover", [](const HelicopterCod4& h) {
             return float_text(h.hover_radius) + "/" + float_text(h.hover_speed) + "/" + float_text(h.hover_accel);
         }},
        {"pitch_roll", [](const HelicopterCod4& h) { return float_text(h.max_pitch) + "/" + float_text(h.max_roll); }},
        {"turning", [](const HelicopterCod4& h) { return float_text(h.turning_factor); }},
        {"near_goal", [](const HelicopterCod4& h) { return float_text(h.near_goal_distance); }},
        {"air_resistance", [](const HelicopterCod4& h) { return float_text(h.drag_speed); }},
        {"health", [](const HelicopterCod4& h) { return std::to_string(h.health); }},
        {"stage", [](const HelicopterCod4& h) { return std::to_string(h.helicopterStage); }},
        {"weapon", [](const HelicopterCod4& h) { return std::to_string(h.turret_weapon); }},
        {"turret", [](const HelicopterCod4& h) {
             return std::to_string(static_cast<unsigned>(h.firing_mode)) + "/" + aircraft_vec_text(h.target_offset) + "/" +
                    std::to_string(h.target_entity.number);
         }},
        {"look_at", [](const HelicopterCod4& h) { return aircraft_handle_text(h.look_at_entity); }},
        {"info_turret", [](const HelicopterCod4& h) {
             return float_text(h.info.turretRotRate) + "/" + float_text(h.info.turretHorizSpanLeft) + "/" +
                    float_text(h.info.turretHorizSpanRight) + "/" + float_text(h.info.turretVertSpanUp) + "/" +
                    float_text(h.info.turretVertSpanDown);
         }},
        {"info_accel", [](const HelicopterCod4& h) { return float_text(h.info.accel); }},
        {"info_suspension", [](const HelicopterCod4& h) { return float_text(h.info.suspensionTravel); }},
        {"info_damage", [](const HelicopterCod4& h) { return aircraft_flags_text(h.info.damage); }},
    };
    return fields;
}

// The start values a new helicopter is compared with.
std::vector<std::string> start_values() {
    HelicopterCod4 h;
    h.yaw_speed = 90.0f;
    h.yaw_accel = 25.0f;
    h.yaw_decel = 15.0f;
    h.yaw_overshoot_fraction = 0.1f;
    h.hover_radius = 30.0f;
    h.hover_speed = 14.08f;
    h.hover_accel = 8.8f;
    h.max_pitch = 25.0f;
    h.max_roll = 25.0f;
    h.turning_factor = 0.5f;
    h.drag_speed = 1056.0f;
    h.health = 99999;
    h.firing_mode = TurretAimCod4::None;
    h.model = "fx_crate";
    std::vector<std::string> out;
    for (const auto& [name, text] : aircraft_fields()) out.push_back(text(h));
    return out;
}

void write_loose(const stdfs::path& path, const std::string& text) {
    stdfs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

struct AircraftGolden {
    explicit AircraftGolden(const stdfs::path& file) : golden(script::testing::read_golden_script(file)) {
        testing::Cod4Level& l = fixture;
        l.f.scripts["maps/mp/gametypes/_callbacksetup.gsc"] = golden.source;
        const stdfs::path main = l.f.dir.path() / "main";
        write_loose(main / "vehicles" / "heli_test", "VEHICLEFILE\\accel\\10\\turretRotRate\\ x \\bulletDamage\\0");
        write_loose(main / "vehicles" / "heli_noheader", "grenadeDamage\\0\\accel\\5");
        write_loose(main / "vehicles" / "heli_armed", "VEHICLEFILE\\turretWeapon\\ M4_GL_MP \\turretVertSpanUp\\40");
        write_loose(main / "vehicles" / "heli_rocket", "VEHICLEFILE\\turretWeapon\\gl_m4_mp");
        Result<std::unique_ptr<fs::FileSet>> mounted = fs::testing::mount_pk3_fixture(main, std::nullopt, false);
        EXPECT_TRUE(mounted) << (mounted ? "" : mounted.error().joined());
        if (!mounted) return;
        l.f.files = std::shared_ptr<fs::FileSet>(std::move(*mounted));
        Cod4LevelData data = zone.level_data();
        for (auto& [name, def] : testing::combat_weapon_defs_cod4()) data.weapon_defs[name] = def;
        data.asset_source = std::make_shared<fs::FileSetSource>(l.f.files);
        CvarStore cvars;
        for (const auto& [name, value] : golden.cvars) engine::set_cvar(cvars, name, value);
        l.load(std::move(data), {}, std::move(cvars));
        if (!l.level) return;
        for (const char* name : tools::COMBAT_WEAPON_NAMES_COD4) EXPECT_TRUE(register_weapon(l.state(), name));
        sync_weapon_cache_cod4(l.cod4());
        l.state().level_clock.time = 1000;
        l.connect(0, "Ann");
        l.connect(1, "Bo");
        take_printed();
    }

    void run() {
        script::testing::run_golden_frames(*fixture.level, golden, printed, [this](int) { before_frame(); },
                                           [this] { take_printed(); });
    }

    std::string text_field(entity::EntityHandle h, const char* field) {
        gsc::vm::ThrowawayCtx scratch(fixture.level->vm);
        const std::optional<gsc::Value> v =
            fixture.state().read_field(scratch.ctx, h.number, h.generation, scratch.ctx.intern_exact(field));
        if (!v || v->kind() != gsc::ValueKind::String) return {};
        return scratch.ctx.atoms().text(v->as_atom());
    }

    void before_frame() {
        HostState& cod4 = fixture.cod4();
        for (HelicopterCod4& v : cod4.vehicles) {
            if (text_field(v.entity, "targetname") == "wreck") v.health = 0;
        }
        for (std::uint32_t n = 64; n <= entity::LAST_ORDINARY; ++n) {
            const std::optional<entity::EntityHandle> h = fixture.state().table().entity_handle_at(n);
            if (!h || text_field(*h, "classname") != "rocket" || text_field(*h, "targetname") != "guided") continue;
            bool recorded = false;
            for (const MissileRecordCod4& m : cod4.missiles) recorded = recorded || m.entity == *h;
            if (recorded) continue;
            MissileRecordCod4 m;
            m.entity = *h;
            m.rocket = true;
            m.has_target = true;
            m.target = entity::EntityHandle{world::ENTITY_NUM_WORLD, 0};
            m.target_offset = {9.0f, 9.0f, 9.0f};
            cod4.missiles.push_back(m);
            missile_targets[h->packed()] = missile_text(m);
        }
    }

    static std::string missile_text(const MissileRecordCod4& m) {
        return "target " + (m.has_target ? std::to_string(m.target.number) : std::string("none")) + " offset " +
               aircraft_vec_text(m.target_offset);
    }

    void take_printed() {
        level::LevelState& state = fixture.state();
        HostState& cod4 = fixture.cod4();
        for (std::string& line : testing::take_said_lines(state.cvars())) printed.push_back(std::move(line));
        for (std::string& line : script::testing::script_errors_since(fixture.level->vm, errors)) {
            printed.push_back(std::move(line));
        }
        std::map<std::uint64_t, std::vector<std::string>> now;
        for (const HelicopterCod4& v : cod4.vehicles) {
            std::vector<std::string> values;
            for (const auto& [name, text] : aircraft_fields()) values.push_back(text(v));
            const auto before = helis.find(v.entity.packed());
            const bool fresh = before == helis.end();
            const std::vector<std::string>& old = fresh ? start : before->second;
            std::string line = "heli " + std::to_string(v.entity.number) + (fresh ? " new" : "");
            bool changed = false;
            for (std::size_t i = 0; i < values.size(); ++i) {
                const std::string name = aircraft_fields()[i].first;
                const bool always = fresh && (name == "spawn_origin" || name == "spawn_angles" || name == "angles");
                if (!always && values[i] == old[i]) continue;
                line += " " + name + " " + values[i];
                changed = true;
            }
            if (fresh || changed) printed.push_back(line);
            now[v.entity.packed()] = std::move(values);
        }
        for (const auto& [key, values] : helis) {
            if (!now.contains(key)) printed.push_back("heli " + std::to_string(entity::EntityHandle::unpack(key).number) + " gone");
        }
        helis = std::move(now);
        for (const TurretFireRequestCod4& r : std::exchange(cod4.turret_fire_requests, {})) {
            printed.push_back("shot " + std::to_string(r.vehicle.number) + " tag " + r.tag.value_or("none") +
                              " target " + (r.has_target ? std::to_string(r.target.number) : std::string("none")) +
                              " missile " + (r.kind == TURRET_FIRE_PROJECTILE_COD4 ? std::to_string(r.projectile.number)
                                                                                   : std::string("none")) +
                              " weapon " + std::to_string(r.weapon) + " offset " + aircraft_vec_text(r.offset));
        }
        for (const temp_entity::QueuedTempEntity& q : std::exchange(state.temp_events.entities, {})) {
            const temp_entity::TempEntityEvent& e = q.event;
            printed.push_back("event " + std::to_string(e.event) + " kind " + std::to_string(e.header[0]) + " parm " +
                              std::to_string(e.eventParm) + " angles " +
                              (e.vector_present ? aircraft_vec_text(e.vector) : std::string("none")) + " at " +
                              aircraft_vec_text(e.origin));
        }
        for (const auto& [key, launch] : cod4.physics) {
            if (!physics_seen.insert(key).second) continue;
            const entity::EntityHandle h = entity::EntityHandle::unpack(key);
            const entity::GameEntity* e = state.table().get(h.number, h.generation);
            printed.push_back("physics " + std::to_string(h.number) + " time " + std::to_string(launch.launch_time) +
                              " contact " + aircraft_vec_text(launch.contact) + " force " +
                              aircraft_vec_text(launch.force) + " solid " + std::to_string(e != nullptr && e->solid) +
                              " damageable " + std::to_string(state.combat.damageable.contains(key)));
        }
        for (const auto& [key, index] : cod4.team_and_owner) {
            if (planes[key] == index + 1) continue;
            planes[key] = index + 1;
            printed.push_back("plane " + std::to_string(entity::EntityHandle::unpack(key).number) + " " +
                              std::to_string(index));
        }
        for (const MissileRecordCod4& m : cod4.missiles) {
            std::string text = missile_text(m);
            std::string& before = missile_targets[m.entity.packed()];
            if (before == text) continue;
            before = text;
            printed.push_back("missile " + std::to_string(m.entity.number) + " " + text);
        }
    }

    testing::FxLevelSetupCod4 zone;
    script::testing::GoldenScript golden;
    testing::Cod4Level fixture;
    std::vector<std::string> printed;
    std::size_t errors = 0;
    const std::vector<std::string> start = start_values();
    std::map<std::uint64_t, std::vector<std::string>> helis;
    std::set<std::uint64_t> physics_seen;
    std::map<std::uint64_t, std::uint64_t> planes;
    std::map<std::uint64_t, std::string> missile_targets;
};

TEST(Cod4AircraftGolden, EachFilePrintsWhatItsCommentsExpect) {
    const std::vector<stdfs::path> files = script::testing::golden_script_files(
        stdfs::path(BROV_SOURCE_DIR) / "game" / "cod4" / "testdata" / "aircraft");
    ASSERT_FALSE(files.empty());
    for (const stdfs::path& p : files) {
        SCOPED_TRACE(p.filename().string());
        AircraftGolden g(p);
        ASSERT_TRUE(g.fixture.level);
        g.run();
    }
}

}  // namespace
}  // namespace brov::game::cod4
