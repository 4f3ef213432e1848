// The player damage callbacks of one frame: 64 damage events through
// `player_damage_callback_from_event` (checks, attacker resolution, argument
// building, the callback start) against 64 bare `Vm::start_thread` calls of
// the same callback with ready-made arguments. "events/bare" is the events'
// time over the bare starts', measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/script_level.h"
#include "game/host/game_host.h"
#include "game/script/clients.h"
#include "game/script/damage.h"
#include "game/script/load.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/bsp59.h"

namespace {

using namespace brov;
namespace script = game::script;

// The total checked at the end is written out for 64 events (2016 is 0 + 1 + ... + 63), so a
// change here needs the same change there.
constexpr int EVENTS = 64;

// The callback adds its third argument, the damage, to `level.total`, which leaves a sum the
// benchmark can check after the loop. `main` of the dm script sets that total to 0 first. The map
// is a function static, so the returned reference stays valid.
const std::map<std::string, std::string>& level_scripts() {
    static const std::map<std::string, std::string> scripts = {
        {"maps/mp/gametypes/_callbacksetup",
         "SetupCallbacks() {}\nCodeCallback_StartGameType() {}\nCodeCallback_PlayerConnect() {}\n"
         "CodeCallback_PlayerDamage(a, b, c, d, e, f, g, h, i)\n{\n    level.total = level.total + c;\n}\n"},
        {"maps/mp/gametypes/dm", "main()\n{\n    maps\\mp\\gametypes\\_callbacksetup::SetupCallbacks();\n    level.total = 0;\n}\n"},
        {"maps/mp/t1", "main() {}\n"},
    };
    return scripts;
}

// Damage runs from 10 to 73, so one frame's events sum to 64 * 10 + 2016 = 2656. Target 0 and
// attacker 1 are the two clients the level is loaded with.
std::vector<script::PlayerDamageEvent> frame_events() {
    std::vector<script::PlayerDamageEvent> events(EVENTS);
    for (int i = 0; i < EVENTS; ++i) {
        script::PlayerDamageEvent& e = events[static_cast<std::size_t>(i)];
        e.target = 0;
        e.attacker = script::AttackerRef::entity_number(1);
        e.damage = 10 + i;
        e.means_of_death = "MOD_RIFLE_BULLET";
        e.weapon = "kar98k_mp";
        e.hit_location = "torso_upper";
        e.point = {1, 2, 3};
        e.direction = {0, 1, 0};
    }
    return events;
}

// Each iteration times both halves with its own clock reads, because the library's reported time
// covers both of them and the building of the events as well. Only the counter compares the two.
void BM_DamageEventsAgainstBareThreadStarts(benchmark::State& state) {
    brov::testing::TempDir dir;
    auto files = tools::mount_bsp59_map(dir.path(), "pak0.pk3", "maps/mp/t1.bsp", tools::scene_box_room());
    if (!files) {
        state.SkipWithError("the room does not mount");
        return;
    }
    std::optional<script::Level> level = bench::load_script_level(*files, level_scripts(), 2);
    if (level) {
        // Both clients are marked as damageable before the first event is sent.
        for (std::uint32_t c = 0; c < 2; ++c) level->state->clients.records.at(c).can_be_damaged = true;
    }
    if (!level) {
        state.SkipWithError("the level does not load");
        return;
    }
    gsc::vm::Vm& vm = level->vm;
    const gsc::FuncRef callback = vm.intern_func_ref(script::CALLBACK_FILE, "CodeCallback_PlayerDamage");
    // The generations are read once, after loading, and go into the entity values that every bare
    // start reuses.
    const std::uint32_t g0 = level->state->table().generation(0);
    const std::uint32_t g1 = level->state->table().generation(1);
    gsc::AtomTable& atoms = vm.atoms();
    // The order follows the callback's nine parameters, a to i. The third is the damage, a
    // constant 10 here, so 64 bare starts add 640.
    const std::vector<gsc::Value> ready{gsc::Value::entity({1, g1}),
                                        gsc::Value::entity({1, g1}),
                                        gsc::Value::integer(10),
                                        gsc::Value::integer(0),
                                        gsc::Value::string(atoms.intern_exact("MOD_RIFLE_BULLET")),
                                        gsc::Value::string(atoms.intern_exact("kar98k_mp")),
                                        gsc::Value::vector({1, 2, 3}),
                                        gsc::Value::vector({0, 1, 0}),
                                        gsc::Value::string(atoms.intern_exact("torso_upper"))};

    double events_total = 0.0;
    double bare_total = 0.0;
    for (auto _ : state) {
        // Built before the clock is read, so its cost stays out of the ratio. The call below is
        // handed the vector by move, so each iteration needs a new one.
        std::vector<script::PlayerDamageEvent> events = frame_events();
        auto start = std::chrono::steady_clock::now();
        script::player_damage_callback_from_event(*level, std::move(events));
        events_total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        start = std::chrono::steady_clock::now();
        for (int i = 0; i < EVENTS; ++i) {
            // The receiver is entity 0, the same one the events name as their target.
            vm.start_thread(*level->state, callback.file, callback.name, gsc::Receiver::entity({0, g0}), ready);
        }
        bare_total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // With no bare time measured, the ratio is reported as 0 instead of dividing by zero.
    state.counters["events/bare"] = bare_total > 0.0 ? events_total / bare_total : 0.0;
    // Every event must have reached the script, or the ratio means nothing.
    script::ThrowawayCtx scratch(vm);
    const gsc::Value total = scratch.ctx.struct_get(vm.level(), vm.atoms().intern_atom("total"));
    // Per iteration the events add 10 + i each and the bare starts 10 each.
    const std::int64_t expected = static_cast<std::int64_t>(state.iterations()) * (64 * 10 + 2016 + 64 * 10);
    // One iteration adds 2656 + 640 = 3296, so ten must leave 32960. The type is tested first, so
    // `as_int` is only called on an integer.
    if (!total.is_int() || total.as_int() != expected) state.SkipWithError("the damage events did not all reach the callback");
}
BENCHMARK(BM_DamageEventsAgainstBareThreadStarts)->Unit(benchmark::kMicrosecond);

}  // namespace
