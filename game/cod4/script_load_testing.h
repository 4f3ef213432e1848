#pragma once
// A CoD4 level for tests: the room map and in-memory scripts of
// `LoadFixture`, with "codescripts/struct" and a callback file whose
// callbacks keep what they were given on `level` (CoD4's println prints
// nothing), loaded through `load_level_scripts_cod4` with a level data
// record that defines "defaultweapon_mp" and a weapon with an alternate and
// hint strings.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/cvars.h"
#include "game/cod4/script_load.h"
#include "game/fields/write.h"
#include "game/host_types/game_host_fwd.h"
#include "game/script/clients.h"
#include "game/script/context.h"
#include "game/script/load_testing.h"

namespace brov::game::cod4::testing {

inline constexpr std::string_view COD4_CALLBACKS_GSC = R"(SetupCallbacks() {}

CodeCallback_StartGameType()
{
    level.started = 1;
}

CodeCallback_PlayerConnect()
{
    self thread watch_death();
}

watch_death()
{
    self waittill("death", a);
    level.death_self = self;
    level.death_attacker = a;
}

CodeCallback_PlayerDisconnect() {}
CodeCallback_PlayerDamage(a, b, c, d, e, f, g, h, i, j) {}

CodeCallback_PlayerKilled(a, b, c, d, e, f, g, h, i, j)
{
    level.killed_self = self;
    level.killed_inflictor = a;
    level.killed_attacker = b;
    level.killed_damage = c;
    level.killed_mod = d;
    level.killed_weapon = e;
    level.killed_dir = f;
    level.killed_hitloc = g;
    level.killed_time = h;
    level.killed_anim = i;
    level.killed_tenth = isdefined(j);
}
)";

inline constexpr std::string_view COD4_DM_GSC = R"(main()
{
    maps\mp\gametypes\_callbacksetup::SetupCallbacks();
    level.dm_main = 1;
}
)";

inline constexpr std::string_view STRUCT_GSC = "InitStructs() {}\nCreateStruct() {}\n";

// "defaultweapon_mp" plus "m4_gl_mp", whose alternate "gl_m4_mp" names it
// back; the two carry a use and a drop hint and their models.
inline Cod4LevelData cod4_level_data(bool with_default_weapon = true) {
    Cod4LevelData data;
    auto def = [&](std::string name, std::optional<std::string> alt, std::optional<std::string> use_hint,
                   std::optional<std::string> drop_hint, std::vector<std::string> models) {
        auto d = std::make_shared<Cod4WeaponDef>();
        d->def.name = name;
        d->def.alt_weapon = alt;
        d->alt_weapon = std::move(alt);
        d->use_hint = std::move(use_hint);
        d->drop_hint = std::move(drop_hint);
        d->models = std::move(models);
        data.weapon_defs[name] = std::move(d);
    };
    if (with_default_weapon) def("defaultweapon_mp", std::nullopt, std::nullopt, std::nullopt, {"weapon_default"});
    def("m4_gl_mp", "gl_m4_mp", "WEAPON_PICKUP", "WEAPON_DROP", {"weapon_m4", "projectile_m203"});
    def("gl_m4_mp", "m4_gl_mp", "WEAPON_PICKUP", std::nullopt, {"weapon_m4"});
    data.seed = 77;
    return data;
}

// CoD4 scripts have no print of their own, so test scripts append what they
// say to the cvar "said", each line ended by ";": the lines said since the
// last call, the cvar emptied.
inline std::vector<std::string> take_said_lines(CvarStore& cvars) {
    std::vector<std::string> out;
    const std::string said = engine::cvar_string_or(cvars, "said", "");
    for (std::size_t at = 0; at < said.size();) {
        const std::size_t end = std::min(said.find(';', at), said.size());
        out.push_back(said.substr(at, end - at));
        at = end + 1;
    }
    engine::set_cvar(cvars, "said", "");
    return out;
}

struct Cod4Level {
    Cod4Level() { add_scripts(); }
    // The level on `map` in place of the room.
    explicit Cod4Level(const tools::Bsp59Map& map) : f(map) { add_scripts(); }
    void add_scripts() {
        f.scripts["maps/mp/gametypes/_callbacksetup.gsc"] = std::string(COD4_CALLBACKS_GSC);
        f.scripts["maps/mp/gametypes/dm.gsc"] = std::string(COD4_DM_GSC);
        f.scripts["codescripts/struct.gsc"] = std::string(STRUCT_GSC);
    }

    script::LevelLoadOutcome load_outcome(Cod4LevelData data = cod4_level_data(), script::LevelCarry carry = {},
                                          CvarStore cvars = {}, std::vector<std::string> configstrings = {}) {
        return load_level_scripts_cod4("t1", "dm", f.inputs(std::move(cvars), std::move(configstrings)),
                                       std::move(carry), std::move(data));
    }
    void load(Cod4LevelData data = cod4_level_data(), script::LevelCarry carry = {}, CvarStore cvars = {}) {
        script::LevelLoadOutcome r = load_outcome(std::move(data), std::move(carry), std::move(cvars));
        EXPECT_TRUE(r) << (r ? "" : r.error().error.joined());
        if (r) level.emplace(std::move(*r));
    }

    level::LevelState& state() { return *level->state; }
    HostState& cod4() { return cod4_host_state(state()); }
    const std::string& cs(std::uint64_t i) { return state().own.configstrings.table.at(i); }

    // Connects `client` as a live, playing player.
    entity::EntityHandle connect(std::uint32_t client, std::string name) {
        script::queue_client_event(*level,
                                   script::ClientEvent{script::ClientEventKind::Connect, client, std::move(name)});
        script::run_client_events(*level);
        host::ClientGameState& record = state().clients.records.at(client);
        record.state = 0;
        record.health = 100;
        record.max_health = 100;
        record.can_be_damaged = true;
        return handle(client);
    }
    entity::EntityHandle handle(std::uint32_t n) const {
        return entity::EntityHandle{n, level->state->table().generation(n)};
    }
    entity::EntityHandle spawn() {
        gsc::vm::ThrowawayCtx scratch(level->vm);
        return *state().table().spawn_entity(scratch.ctx);
    }
    void place(entity::EntityHandle h, const math::Vec3& origin, const math::Vec3& angles = {}) {
        script::write_origin_angles_closure(level->vm, state(), h, origin, angles);
    }
    void set_text(entity::EntityHandle h, std::string_view field, std::string_view text) {
        gsc::vm::ThrowawayCtx scratch(level->vm);
        (void)fields::write_script_field(state(), scratch.ctx, h.number, h.generation,
                                         script::intern(scratch.ctx, field),
                                         gsc::Value::string(scratch.ctx.intern_exact(text)));
    }
    // What the VM does with a builtin's queues: notifies delivered, calls
    // started with their host operation after them; then one frame runs.
    void drain(gsc::vm::ThrowawayCtx& done) {
        gsc::vm::Vm& vm = level->vm;
        for (gsc::vm::NotifyRow& n : done.notifies) vm.flush_notifies(n.receiver, n.event, n.args);
        for (gsc::vm::CallRow& c : done.calls) {
            vm.start_thread(state(), c.func.file, c.func.name, c.receiver, std::move(c.args));
            if ((c.follow_up & 1u) != 0) {
                gsc::vm::ThrowawayCtx op(vm);
                state().run_host_op(op.ctx, c.host_op);
            }
        }
        done.notifies.clear();
        done.calls.clear();
        now += 50;
        (void)vm.run_frame(state(), now);
    }
    gsc::Value level_field(std::string_view name) {
        gsc::vm::ThrowawayCtx scratch(level->vm);
        return scratch.ctx.struct_get(level->vm.level(), script::intern(scratch.ctx, name));
    }

    script::testing::LoadFixture f;
    std::optional<script::Level> level;
    // The scheduler's clock, which starts at 0 with the level.
    std::uint32_t now = 0;
};

}  // namespace brov::game::cod4::testing
