#pragma once
// Support for the CoD2 movement's tests, fuzz target and benchmark: fixture
// rooms loaded through the real map reader, clip map and level world, a
// standing player, commands and weapon definitions. No test framework.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "cod2/d3dbsp/clipmap.h"
#include "cod2/d3dbsp/reader.h"
#include "cod2/weapon.h"
#include "cod2/world.h"
#include "game/cod2/pmove.h"
#include "tools/fixtures/d3dbsp.h"

namespace brov::game::cod2::testing {

struct ExtraBrush {
    math::Vec3 mins{};
    math::Vec3 maxs{};
    std::uint32_t surface_flags = 0;
    std::uint32_t contents = 1;
    // Planes beyond the six bounds (outward normal, distance): slopes.
    std::vector<world::BspPlane> cuts{};
};

// The box room with world brushes added to model 0 and both leafs; each
// brush gets its own material with the surface flags given, and its cuts as
// planes of its own.
inline tools::D3dbspFile room_with(const std::vector<ExtraBrush>& brushes) {
    tools::D3dbspFile file = tools::scene_cod2_box_room();
    brov::cod2::D3dbspMap& m = file.map;
    for (const ExtraBrush& b : brushes) {
        const std::uint32_t index =
            tools::add_d3dbsp_room_brush(m, b.mins, b.maxs, "textures/extra", b.surface_flags, b.contents);
        const auto material = static_cast<std::int16_t>(m.materials.size() - 1);
        for (const world::BspPlane& cut : b.cuts) {
            m.brush_sides.push_back({static_cast<std::uint32_t>(m.planes.size()), material});
            m.planes.push_back(cut);
            ++m.brushes[index].side_count;
        }
    }
    return file;
}

// 194 thin pillars on a 36-unit grid and 6 low steps: with the room's six
// walls, 206 brushes.
inline std::vector<ExtraBrush> pillar_brushes() {
    std::vector<ExtraBrush> brushes;
    for (int i = 0; i < 14; ++i) {
        for (int j = 0; j < 14; ++j) {
            if (brushes.size() == 194) break;
            const float x = -234.0f + 36.0f * static_cast<float>(i);
            const float y = -234.0f + 36.0f * static_cast<float>(j);
            brushes.push_back({{x, y, 0.0f}, {x + 4.0f, y + 4.0f, 120.0f}, 0});
        }
    }
    for (int k = 0; k < 6; ++k) {
        const float x = -200.0f + 70.0f * static_cast<float>(k);
        brushes.push_back({{x, 200.0f, 0.0f}, {x + 30.0f, 240.0f, 12.0f}, 0});
    }
    return brushes;
}

struct Scene {
    std::shared_ptr<const world::BspFileV59> record;
    std::shared_ptr<world::SharedClipMap> clip;
    brov::cod2::Cod2LevelWorld level;

    world::TraceContext context() const {
        world::TraceContext c;
        c.world = level.collision.get();
        return c;
    }
};

// None (with the error on stderr) when the room does not load.
inline std::unique_ptr<Scene> load_scene(const tools::D3dbspFile& file) {
    auto map = brov::cod2::load_d3dbsp(tools::write_d3dbsp(file));
    if (!map) {
        std::fprintf(stderr, "fixture room: %s\n", map.error().joined().c_str());
        return nullptr;
    }
    auto scene = std::make_unique<Scene>();
    scene->record = std::make_shared<const world::BspFileV59>(brov::cod2::cod2_build_world(*map));
    auto clip = brov::cod2::build_clip_map_cod2_level(*map);
    if (!clip) {
        std::fprintf(stderr, "fixture room: %s\n", clip.error().joined().c_str());
        return nullptr;
    }
    scene->clip = *clip;
    auto level = brov::cod2::cod2_build_level_world(scene->record, scene->clip, brov::cod2::Cod2MapInfo{});
    if (!level) {
        std::fprintf(stderr, "fixture room: %s\n", level.error().joined().c_str());
        return nullptr;
    }
    scene->level = std::move(*level);
    return scene;
}

// The plain box room, loaded once for the tests that add nothing to it.
inline const Scene& box_room() {
    static const std::unique_ptr<Scene> scene = load_scene(tools::scene_cod2_box_room());
    return *scene;
}

// Every networked value, the smoothed velocity and the weapon-reset byte.
inline bool same_state(const Cod2PlayerState& a, const Cod2PlayerState& b) {
    return brov::cod2::player_state_words(a) == brov::cod2::player_state_words(b) &&
           a.smoothed_velocity == b.smoothed_velocity && a.weapon_reset == b.weapon_reset;
}

// A weapon definition with every field at its default but those given.
struct FieldValue {
    std::string_view name;
    brov::cod2::WeaponValue value;
};
inline brov::cod2::Cod2WeaponDef weapon_def(std::initializer_list<FieldValue> fields) {
    using brov::cod2::WeaponFieldType;
    brov::cod2::Cod2WeaponDef def;
    def.name = "test_mp";
    for (const auto& f : brov::cod2::weapon_fields_cod2()) {
        switch (f.type) {
            case WeaponFieldType::String:
                def.values.emplace_back(std::string{});
                break;
            case WeaponFieldType::Int:
            case WeaponFieldType::Milliseconds:
                def.values.emplace_back(std::int32_t{0});
                break;
            case WeaponFieldType::Bool:
                def.values.emplace_back(false);
                break;
            case WeaponFieldType::Float:
                def.values.emplace_back(0.0f);
                break;
            default:
                def.values.emplace_back(brov::cod2::WeaponEnumIndex{0});
                break;
        }
    }
    for (const FieldValue& f : fields) def.values.at(*brov::cod2::weapon_field_index(f.name)) = f.value;
    return def;
}

// Solid, seen by the mantle's wall probe, and mantled onto.
inline constexpr std::uint32_t MANTLE_BLOCK_CONTENTS = tools::COD2_MANTLE_LEDGE_CONTENTS;

// The room with a mantle block over x 100..200, y −100..100 rising `height`
// from the floor.
inline std::unique_ptr<Scene> ledge_room(float height) {
    return load_scene(room_with({{{100.0f, -100.0f, 0.0f}, {200.0f, 100.0f, height}, 0, MANTLE_BLOCK_CONTENTS}}));
}

// Where a player box rests on the room's floor (the traces keep 0.125 off).
inline constexpr float FLOOR_Z = 0.125f;

// The surface flags of surface type 5, and where a player box rests on a
// pad of that type whose top is at z 8.
inline constexpr std::uint32_t SURFACE_TYPE_5 = 5u << 20;
inline constexpr float PAD_Z = 8.125f;

// A standing, alive player on the ground at `origin`, facing yaw 0.
inline Cod2PlayerState standing_player(const math::Vec3& origin, std::int32_t time = 1000) {
    Cod2PlayerState ps;
    ps.commandTime = time;
    ps.origin = origin;
    ps.pm_type = 0;
    ps.gravity = 800;
    ps.speed = 190;
    ps.mins = {-15.0f, -15.0f, 0.0f};
    ps.maxs = {15.0f, 15.0f, 70.0f};
    ps.viewHeightTarget = 60;
    ps.viewHeightCurrent = 60.0f;
    ps.groundEntityNum = 1022;
    ps.jumpTime = -10000;
    return ps;
}

inline Cod2UserCmd command(std::int32_t time, std::int8_t forward = 0, std::int8_t right = 0,
                           std::uint32_t buttons = 0, float yaw = 0.0f) {
    Cod2UserCmd c;
    c.server_time = time;
    c.forward_move = forward;
    c.right_move = right;
    c.buttons = buttons;
    c.angles[1] = static_cast<std::int32_t>(yaw * 65536.0f / 360.0f) & 0xFFFF;
    return c;
}

// One step's context and locals around a player, for the step pieces.
struct Stepper {
    Cod2PmoveContext pm;
    Cod2PmoveLocals pml;
};
inline std::unique_ptr<Stepper> stepper(Cod2PlayerState& ps, const world::TraceContext& ctx, std::int32_t msec = 50,
                                        const Cod2UserCmd& cmd = {}) {
    auto s = std::make_unique<Stepper>();
    s->pm.touch_ents.emplace();
    s->pm.ps = &ps;
    s->pm.trace_ctx = ctx;
    s->pm.cmd = cmd;
    s->pm.tracemask = pmove_tracemask_cod2(ps.pm_type);
    s->pm.mins = ps.mins;
    s->pm.maxs = ps.maxs;
    s->pml.msec = msec;
    s->pml.frametime = static_cast<float>(msec) * 0.001f;
    s->pml.previous_origin = ps.origin;
    s->pml.previous_velocity = ps.velocity;
    return s;
}

// An event a move added, with its parameter.
struct PmoveEvent {
    std::int32_t event;
    std::int32_t parm;
    bool operator==(const PmoveEvent&) const = default;
};

// Runs commands every `step` ms for `duration` ms, each built by `make`.
template <typename Make>
void run_for(Cod2PlayerState& ps, const world::TraceContext& ctx, std::int32_t duration, std::int32_t step,
             Make make, const Cod2PmoveSettings& settings = {}) {
    Cod2UserCmd old = make(ps.commandTime);
    const std::int32_t end = ps.commandTime + duration;
    for (std::int32_t t = ps.commandTime + step; t <= end; t += step) {
        pmove_from_entity_cod2(ps, make(t), old, ctx, settings, 0.0f);
    }
}

}  // namespace brov::game::cod2::testing
