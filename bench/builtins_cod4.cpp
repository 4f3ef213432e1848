// CoD4 player damage and perks on every one of 64 players through the CoD4
// builtin dispatch: each player gets a perk and then a rifle hit through
// finishPlayerDamage (the blood events, the knockback and the damage effect
// included). "vs_cod2" is the CoD4 round's time over the CoD2 give-and-damage
// round on as many players in the same run, so 0.5 means the CoD4 round
// takes half as long. The weapon round gives every one of 64 players the
// rifle with giveWeapon and takes it again with takeWeapon (the weapon
// command each give queues included), against the same CoD2 round
// ("vs_cod2"). The sound round has every one of 64 players play a
// sound to its team (each call reads the team of all 64 clients) against
// the CoD2 playSound on as many players. The table round looks up every
// row of a 500-row string table through tableLookup and its column index;
// "vs_row_scan" is its time over a scan of the same rows for the same
// values in the same run. The random round draws randomInt on CoD4 against
// the CoD2 randomInt ("vs_cod2"). The steering round has each of 8
// helicopters take six steering calls (speed, yaw speed, hover, goal, goal
// yaw, pitch and roll) against as many UO setSpeed calls on 8 path
// vehicles ("vs_uo"). The input round has every one of 64 players read
// its six buttons and get four client dvars in one setClientDvars call,
// against four setClientCvar calls on as many CoD2 players. The trace round runs 64 seeded
// `bullettrace` calls across the fixture room through the CoD4 dispatch
// against `bullettracepassed` of CoD2 on the same segments of the same
// room's clip map ("vs_cod2"); the cone round sets `sightconetrace` on a
// player (five samples) against the same call on an entity that is no
// player, as a script model is (one sample), from the same points
// ("player_vs_model").
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/text.h"
#include "bench/builtins_cod2_round.h"
#include "cod4/collision/collision_world.h"
#include "game/cod4/host_state.h"
#include "game/cod4/level.h"
#include "game/cod4/level_setup.h"
#include "game/cod4/vehicle_builtins.h"
#include "game/link_services.h"
#include "game/link_services_testing.h"
#include "game/temp_entity/temp_entity_event.h"
#include "game/vehicle/records.h"
#include "tools/fixtures/clipmap_fixture.h"
#include "world/clipmap/trace.h"

namespace {

using namespace brov;
using brov::bench::PLAYERS;
using game::builtins::testing::BuiltinFixture;
using gsc::Value;

// A CoD4 level with a bullet rifle in its weapon list and 64 players, each
// with a body the knockback pushes.
struct Cod4Players : BuiltinFixture {
    Cod4Players() : BuiltinFixture(game::RULES_COD4) {
        game::cod4::HostState& cod4 = game::cod4::cod4_host_state(*level);
        game::cod4::WeaponDefCod4 rifle;
        rifle.name = "m16_mp";
        cod4.weapon_table.records.push_back(rifle);
        auto kept = std::make_shared<game::cod4::Cod4WeaponDef>();
        kept->def = rifle;
        cod4.weapon_defs["m16_mp"] = kept;
        for (std::uint32_t i = 0; i < PLAYERS; ++i) {
            players.push_back(gsc::Receiver::entity(client(i).ent_id()));
            level->clients.records[i].state = 0;
            level->clients.records[i].health = 100;
            cod4.motion.bodies[i].in_use = true;
        }
        perk = {str("specialty_rof")};
        for (std::uint32_t i = 0; i < PLAYERS; ++i) {
            const Value attacker = Value::entity(players[(i + 1) % PLAYERS].entity_id());
            hits.push_back({attacker, attacker, Value::integer(10), Value::integer(0), str("MOD_RIFLE_BULLET"),
                            str("m16_mp"), Value::vector({1, 2, 3}), Value::vector({0, 3, 4}), str("head"),
                            Value::integer(0)});
        }
    }
    std::vector<gsc::Receiver> players;
    std::vector<Value> perk;
    std::vector<std::vector<Value>> hits;
    std::size_t failures = 0;
};

double cod4_round_seconds(Cod4Players& f) {
    const gsc::Atom setperk = f.atom("setperk");
    const gsc::Atom damage = f.atom("finishplayerdamage");
    const auto start = std::chrono::steady_clock::now();
    for (std::uint32_t i = 0; i < PLAYERS; ++i) {
        if (!f.level->call_builtin(f.ctx, setperk, f.players[i], f.perk)) ++f.failures;
        if (!f.level->call_builtin(f.ctx, damage, f.players[i], f.hits[i])) ++f.failures;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The frame drains what the round queued and the players stand again.
    game::cod4::HostState& cod4 = game::cod4::cod4_host_state(*f.level);
    cod4.damage_effects.clear();
    f.level->temp_events.entities.clear();
    f.notifies.clear();
    f.calls.clear();
    for (std::uint32_t i = 0; i < PLAYERS; ++i) {
        f.level->clients.records[i].health = 100;
        cod4.client_records[i].perks = 0;
        cod4.motion.bodies[i].velocity = {};
        cod4.client_records[i].knock_velocity = {};
    }
    return seconds;
}

// Runs `cod4_round` on the CoD4 players beside the CoD2 give round on as
// many players, and reports their time ratio as "vs_cod2".
template <double (*cod4_round)(Cod4Players&)>
void run_vs_cod2_rounds(benchmark::State& state) {
    Cod4Players cod4_level;
    brov::bench::Cod2Level cod2_level;
    double cod4 = 0.0;
    double cod2 = 0.0;
    for (auto _ : state) {
        cod4 += cod4_round(cod4_level);
        cod2 += brov::bench::cod2_round_seconds(cod2_level);
    }
    if (cod4_level.failures != 0) state.SkipWithError("a CoD4 call failed");
    state.counters["vs_cod2"] = cod2 > 0.0 ? cod4 / cod2 : 0.0;
    state.counters["cod4_rounds"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / (cod4 > 0.0 ? cod4 : 1.0));
}

void BM_PerkAndDamage64Cod4(benchmark::State& state) { run_vs_cod2_rounds<cod4_round_seconds>(state); }
BENCHMARK(BM_PerkAndDamage64Cod4);

double give_take_round_seconds(Cod4Players& f) {
    const gsc::Atom give = f.atom("giveweapon");
    const gsc::Atom take = f.atom("takeweapon");
    const std::vector<Value> rifle = {f.str("m16_mp")};
    const auto start = std::chrono::steady_clock::now();
    for (const gsc::Receiver& p : f.players) {
        if (!f.level->call_builtin(f.ctx, give, p, rifle)) ++f.failures;
        if (!f.level->call_builtin(f.ctx, take, p, rifle)) ++f.failures;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The frame sends what the gives queued.
    f.level->outgoing.commands.clear();
    return seconds;
}

void BM_GiveTakeWeapon64Cod4(benchmark::State& state) { run_vs_cod2_rounds<give_take_round_seconds>(state); }
BENCHMARK(BM_GiveTakeWeapon64Cod4);

// The temp events queued by a round, gone with their reserved entities as
// the frame would free them.
void drop_sound_events(BuiltinFixture& f) {
    for (const game::temp_entity::QueuedTempEntity& q : f.level->temp_events.entities) {
        f.level->table().release_entity_number(q.handle.number, q.handle.generation);
    }
    f.level->temp_events.entities.clear();
}

double sound_round_seconds(BuiltinFixture& f, std::span<const gsc::Receiver> players, gsc::Atom name,
                           const std::vector<Value>& args, std::size_t& failures) {
    const auto start = std::chrono::steady_clock::now();
    for (const gsc::Receiver& p : players) {
        if (!f.level->call_builtin(f.ctx, name, p, args)) ++failures;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    drop_sound_events(f);
    return seconds;
}

void BM_PlaySoundToTeam64Cod4(benchmark::State& state) {
    Cod4Players cod4_level;
    for (std::uint32_t i = 0; i < PLAYERS; ++i) {
        const game::entity::EntityHandle h = game::entity::EntityHandle::of(cod4_level.players[i].entity_id());
        (void)cod4_level.level->set_field(cod4_level.ctx, h.number, h.generation, cod4_level.atom("sessionteam"),
                                          cod4_level.str(i % 2 == 0 ? "axis" : "allies"));
    }
    brov::bench::Cod2Level cod2_level;
    const std::vector<Value> cod4_args = {cod4_level.str("snd_team"), cod4_level.str("axis")};
    const std::vector<Value> cod2_args = {cod2_level.str("snd_team")};
    const gsc::Atom to_team = cod4_level.atom("playsoundtoteam");
    const gsc::Atom play = cod2_level.atom("playsound");
    double cod4 = 0.0;
    double cod2 = 0.0;
    std::size_t failures = 0;
    for (auto _ : state) {
        cod4 += sound_round_seconds(cod4_level, cod4_level.players, to_team, cod4_args, failures);
        cod2 += sound_round_seconds(cod2_level, cod2_level.players, play, cod2_args, failures);
    }
    if (failures != 0) state.SkipWithError("a sound call failed");
    state.counters["vs_cod2"] = cod2 > 0.0 ? cod4 / cod2 : 0.0;
    state.counters["cod4_rounds"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / (cod4 > 0.0 ? cod4 : 1.0));
}
BENCHMARK(BM_PlaySoundToTeam64Cod4);

constexpr std::uint32_t TABLE_ROWS = 500;

// A table of 500 rows: a key "Row<n>" and a value "v<n>".
std::shared_ptr<const game::cod4::StringTableRecordCod4> bench_table() {
    game::cod4::StringTableRecordCod4 table{"mp/bench.csv", {}, 2, static_cast<std::int32_t>(TABLE_ROWS)};
    for (std::uint32_t r = 0; r < TABLE_ROWS; ++r) {
        table.cells.emplace_back("Row" + std::to_string(r));
        table.cells.emplace_back("v" + std::to_string(r));
    }
    return std::make_shared<const game::cod4::StringTableRecordCod4>(std::move(table));
}

// The lookup without an index: the first row whose key cell equals the
// value with case folded.
std::string scan_rows(const game::cod4::StringTableRecordCod4& table, std::string_view value) {
    for (std::size_t at = 0; at + 1 < table.cells.size(); at += 2) {
        if (table.cells[at] && equal_folded(*table.cells[at], value)) return table.cells[at + 1].value_or("");
    }
    return {};
}

void BM_TableLookup500Cod4(benchmark::State& state) {
    Cod4Players f;
    const auto table = bench_table();
    game::cod4::cod4_host_state(*f.level).string_tables = std::make_shared<const game::cod4::StringTableMapCod4>(
        game::cod4::StringTableMapCod4{{"mp/bench.csv", table}});
    const gsc::Atom lookup = f.atom("tablelookup");
    std::vector<std::vector<Value>> calls;
    std::vector<std::string> keys;
    for (std::uint32_t r = 0; r < TABLE_ROWS; ++r) {
        keys.push_back("row" + std::to_string(r));
        calls.push_back({f.str("mp/bench.csv"), Value::integer(0), f.str(keys.back()), Value::integer(1)});
    }
    double indexed = 0.0;
    double scanned = 0.0;
    std::size_t failures = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (const std::vector<Value>& args : calls) {
            if (!f.level->call_builtin(f.ctx, lookup, gsc::Receiver::none(), args)) ++failures;
        }
        indexed += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        for (const std::string& key : keys) benchmark::DoNotOptimize(scan_rows(*table, key));
        scanned += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (failures != 0) state.SkipWithError("a lookup failed");
    state.counters["vs_row_scan"] = scanned > 0.0 ? indexed / scanned : 0.0;
}
BENCHMARK(BM_TableLookup500Cod4);

double random_round_seconds(BuiltinFixture& f, gsc::Atom name, const std::vector<Value>& args, std::size_t& failures) {
    const auto start = std::chrono::steady_clock::now();
    for (std::uint32_t i = 0; i < 1000; ++i) {
        if (!f.level->call_builtin(f.ctx, name, gsc::Receiver::none(), args)) ++failures;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

constexpr std::uint32_t STEERED = 8;

// What one helicopter's round of steering passes, and one UO setSpeed's.
struct SteeringCall {
    gsc::Atom name;
    std::vector<Value> args;
};

double steering_round_seconds(BuiltinFixture& f, std::span<const gsc::Receiver> vehicles,
                              std::span<const SteeringCall> calls, std::size_t& failures) {
    const auto start = std::chrono::steady_clock::now();
    for (const gsc::Receiver& v : vehicles) {
        for (const SteeringCall& c : calls) {
            if (!f.level->call_builtin(f.ctx, c.name, v, c.args)) ++failures;
        }
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_RandomInt1000Cod4(benchmark::State& state) {
    Cod4Players cod4_level;
    brov::bench::Cod2Level cod2_level;
    const std::vector<Value> args = {Value::integer(100)};
    const gsc::Atom cod4_name = cod4_level.atom("randomint");
    const gsc::Atom cod2_name = cod2_level.atom("randomint");
    double cod4 = 0.0;
    double cod2 = 0.0;
    std::size_t failures = 0;
    for (auto _ : state) {
        cod4 += random_round_seconds(cod4_level, cod4_name, args, failures);
        cod2 += random_round_seconds(cod2_level, cod2_name, args, failures);
    }
    if (failures != 0) state.SkipWithError("a randomInt call failed");
    state.counters["vs_cod2"] = cod2 > 0.0 ? cod4 / cod2 : 0.0;
}
BENCHMARK(BM_RandomInt1000Cod4);

void BM_Steering8Cod4(benchmark::State& state) {
    BuiltinFixture cod4_level(game::RULES_COD4);
    BuiltinFixture uo_level(game::RULES_UO);
    std::vector<gsc::Receiver> helicopters;
    std::vector<gsc::Receiver> jeeps;
    for (std::uint32_t i = 0; i < STEERED; ++i) {
        const game::entity::EntityHandle h = *cod4_level.level->table().spawn_entity(cod4_level.ctx);
        game::cod4::push_helicopter_cod4(game::cod4::cod4_host_state(*cod4_level.level),
                                         game::cod4::new_helicopter_record_cod4(h, {}, {0, 0, 500}, {}));
        helicopters.push_back(gsc::Receiver::entity(h.ent_id()));
        const game::entity::EntityHandle j = *uo_level.level->table().spawn_entity(uo_level.ctx);
        uo_level.level->vehicles.vehicles[j] = game::vehicle::Vehicle{};
        jeeps.push_back(gsc::Receiver::entity(j.ent_id()));
    }
    const std::vector<SteeringCall> steering = {
        {cod4_level.atom("setspeed"), {Value::integer(30), Value::integer(10), Value::integer(10)}},
        {cod4_level.atom("setyawspeed"), {Value::integer(90), Value::integer(25), Value::integer(15), Value::number(0.1f)}},
        {cod4_level.atom("sethoverparams"), {Value::integer(30), Value::integer(14), Value::integer(8)}},
        {cod4_level.atom("setvehgoalpos"), {Value::vector({100, 0, 500}), Value::integer(1)}},
        {cod4_level.atom("setgoalyaw"), {Value::integer(45)}},
        {cod4_level.atom("setmaxpitchroll"), {Value::integer(25), Value::integer(25)}},
    };
    const std::vector<SteeringCall> uo_speeds(steering.size(),
                                              {uo_level.atom("setspeed"), {Value::integer(30), Value::integer(10)}});
    double cod4 = 0.0;
    double uo = 0.0;
    std::size_t failures = 0;
    for (auto _ : state) {
        cod4 += steering_round_seconds(cod4_level, helicopters, steering, failures);
        uo += steering_round_seconds(uo_level, jeeps, uo_speeds, failures);
    }
    if (failures != 0) state.SkipWithError("a steering call failed");
    state.counters["vs_uo"] = uo > 0.0 ? cod4 / uo : 0.0;
    state.counters["cod4_rounds"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / (cod4 > 0.0 ? cod4 : 1.0));
}
BENCHMARK(BM_Steering8Cod4);
// Calls `name` with `args` on each player and drops the queued commands.
double command_round_seconds(BuiltinFixture& f, std::span<const gsc::Receiver> players,
                             std::span<const gsc::Atom> names, std::span<const std::vector<Value>> args,
                             std::size_t& failures) {
    const auto start = std::chrono::steady_clock::now();
    for (const gsc::Receiver& p : players) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (!f.level->call_builtin(f.ctx, names[i], p, args[i])) ++failures;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    f.level->outgoing.commands.clear();
    return seconds;
}

void BM_ButtonsAndClientDvars64Cod4(benchmark::State& state) {
    Cod4Players cod4_level;
    game::cod4::HostState& cod4 = game::cod4::cod4_host_state(*cod4_level.level);
    for (std::uint32_t i = 0; i < PLAYERS; ++i) cod4.last_buttons[i] = i * 0x1111u;
    brov::bench::Cod2Level cod2_level;
    std::vector<gsc::Atom> cod4_names;
    std::vector<std::vector<Value>> cod4_args;
    for (const char* button : {"attackbuttonpressed", "meleebuttonpressed", "usebuttonpressed", "adsbuttonpressed",
                               "fragbuttonpressed", "secondaryoffhandbuttonpressed"}) {
        cod4_names.push_back(cod4_level.atom(button));
        cod4_args.emplace_back();
    }
    cod4_names.push_back(cod4_level.atom("setclientdvars"));
    cod4_args.push_back({cod4_level.str("ui_a"), Value::integer(1), cod4_level.str("ui_b"), Value::number(0.5f),
                         cod4_level.str("ui_c"), cod4_level.str("text"), cod4_level.str("ui_d"),
                         Value::vector({1, 2, 3})});
    std::vector<gsc::Atom> cod2_names(4, cod2_level.atom("setclientcvar"));
    std::vector<std::vector<Value>> cod2_args = {{cod2_level.str("ui_a"), Value::integer(1)},
                                                 {cod2_level.str("ui_b"), Value::number(0.5f)},
                                                 {cod2_level.str("ui_c"), cod2_level.str("text")},
                                                 {cod2_level.str("ui_d"), Value::vector({1, 2, 3})}};
    double cod4_time = 0.0;
    double cod2_time = 0.0;
    std::size_t failures = 0;
    for (auto _ : state) {
        cod4_time += command_round_seconds(cod4_level, cod4_level.players, cod4_names, cod4_args, failures);
        cod2_time += command_round_seconds(cod2_level, cod2_level.players, cod2_names, cod2_args, failures);
    }
    if (failures != 0) state.SkipWithError("an input or dvar call failed");
    state.counters["vs_cod2"] = cod2_time > 0.0 ? cod4_time / cod2_time : 0.0;
    state.counters["cod4_rounds"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / (cod4_time > 0.0 ? cod4_time : 1.0));
}
BENCHMARK(BM_ButtonsAndClientDvars64Cod4);

constexpr std::size_t SEGMENTS = 64;

// Seeded segments from inside the room through its far wall.
std::vector<std::pair<math::Vec3, math::Vec3>> room_segments() {
    std::vector<std::pair<math::Vec3, math::Vec3>> out;
    std::uint32_t x = 17;
    const auto unit = [&x] {
        x = x * 1664525u + 1013904223u;
        return static_cast<float>(x >> 8) / 16777216.0f;
    };
    for (std::size_t i = 0; i < SEGMENTS; ++i) {
        out.emplace_back(math::Vec3{16.0f, 40.0f + 176.0f * unit(), 40.0f + 60.0f * unit()},
                         math::Vec3{400.0f, 40.0f + 176.0f * unit(), 40.0f + 60.0f * unit()});
    }
    return out;
}

// A CoD4 level whose collision world is the fixture room.
struct Cod4Room : BuiltinFixture {
    Cod4Room() : BuiltinFixture(game::RULES_COD4) {
        auto world = std::make_shared<brov::cod4::collision::CollisionWorldCod4>();
        world->clip_map = std::make_shared<const world::SharedClipMap>(tools::fixture_cod4_room());
        game::cod4::keep_collision_world_cod4(game::cod4::cod4_host_state(*level), world);
    }
};

// The CoD2 segment trace through the same room's CoD2 clip map.
class Cod2RoomClip final : public game::testing::LinkServicesTesting {
public:
    std::optional<float> cod2_clip_trace(const math::Vec3& start, const math::Vec3& end, std::uint32_t mask) override {
        return world::clipmap_trace_box(map_, start, end, {}, {}, mask).fraction;
    }

private:
    world::SharedClipMap map_ = tools::fixture_cod2_room();
};

// One call of `name` on `self` with each argument list.
double call_round_seconds(BuiltinFixture& f, gsc::Atom name, gsc::Receiver self,
                          const std::vector<std::vector<Value>>& calls, std::size_t& failures) {
    const auto start = std::chrono::steady_clock::now();
    for (const std::vector<Value>& args : calls) {
        const gsc::VmResult<Value> r = f.level->call_builtin(f.ctx, name, self, args);
        if (!r) ++failures;
        benchmark::DoNotOptimize(r);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_BulletTraceCod4(benchmark::State& state) {
    Cod4Room cod4_level;
    BuiltinFixture cod2_level(game::RULES_COD2);
    Cod2RoomClip clip;
    cod2_level.level->link_services = &clip;
    std::vector<std::vector<Value>> calls;
    for (const auto& [from, to] : room_segments()) {
        calls.push_back({Value::vector(from), Value::vector(to), Value::integer(1)});
    }
    const gsc::Atom cod4_name = cod4_level.atom("bullettrace");
    const gsc::Atom cod2_name = cod2_level.atom("bullettracepassed");
    double cod4 = 0.0;
    double cod2 = 0.0;
    std::size_t failures = 0;
    for (auto _ : state) {
        cod4 += call_round_seconds(cod4_level, cod4_name, gsc::Receiver::none(), calls, failures);
        cod2 += call_round_seconds(cod2_level, cod2_name, gsc::Receiver::none(), calls, failures);
    }
    if (failures != 0) state.SkipWithError("a trace call failed");
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(SEGMENTS));
    state.counters["vs_cod2"] = cod2 > 0.0 ? cod4 / cod2 : 0.0;
}
BENCHMARK(BM_BulletTraceCod4);

void BM_SightConeTraceCod4(benchmark::State& state) {
    Cod4Room f;
    game::cod4::HostState& cod4 = game::cod4::cod4_host_state(*f.level);
    const game::entity::EntityHandle player = f.client(0);
    cod4.client_records[0].player.emplace();
    const brov::Result<game::entity::EntityHandle> made = f.level->table().spawn_entity(f.ctx);
    if (!made) {
        state.SkipWithError("no entity");
        return;
    }
    const game::entity::EntityHandle model = *made;
    const gsc::Atom origin = f.atom("origin");
    for (const game::entity::EntityHandle h : {player, model}) {
        (void)f.level->set_field(f.ctx, h.number, h.generation, origin, Value::vector({200, 128, 20}));
    }
    std::vector<std::vector<Value>> calls;
    for (const auto& [from, to] : room_segments()) calls.push_back({Value::vector({from[0] + 20.0f, from[1], from[2]})});
    const gsc::Atom name = f.atom("sightconetrace");
    double on_player = 0.0;
    double on_model = 0.0;
    std::size_t failures = 0;
    for (auto _ : state) {
        on_player += call_round_seconds(f, name, gsc::Receiver::entity(player.ent_id()), calls, failures);
        on_model += call_round_seconds(f, name, gsc::Receiver::entity(model.ent_id()), calls, failures);
    }
    if (failures != 0) state.SkipWithError("a cone call failed");
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(SEGMENTS));
    state.counters["player_vs_model"] = on_model > 0.0 ? on_player / on_model : 0.0;
}
BENCHMARK(BM_SightConeTraceCod4);

}  // namespace
