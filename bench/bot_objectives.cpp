// The bots' objective readers for "dom" and "ctf" on a level with four
// domination points and two complete flags, against the bare field reads
// they make: "objectives/field reads" is a reader's time over the time of
// one `read_script_field` per field it reads, timed in the same run; and
// the CoD1/UO host's whole objective inputs of a frame on the same levels,
// where "inputs/gametype objectives" is their time over the reader's.
#include "bots/cod1/objectives.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bots/gametype_objectives.h"
#include "game/entity/table_testing.h"
#include "game/fields/read.h"
#include "game/fields/write.h"
#include "game/host/level_state.h"
#include "game/trigger/trigger.h"

namespace {

using namespace brov;
using gsc::Value;

// The list sits in a function-local static because a builtin is registered as a plain function
// pointer with a fixed signature, so `points_by_name` has no scene to ask. `Scene` fills it, and
// it outlives each scene, so only the scene built last may be in use.
std::vector<game::entity::EntityHandle>& points() {
    static std::vector<game::entity::EntityHandle> p;
    return p;
}

// "getentarray" for the bench: "flag1" to "flag4" name one point each.
gsc::VmResult<Value> points_by_name(game::host::GameHost&, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                    std::span<const Value> args) {
    // A name that matches no point gives back an empty array, not an undefined value. The first
    // argument must be there and hold a string, since it is read as an atom without a check.
    const gsc::ArrayId a = ctx.new_array();
    const std::string_view name = ctx.atoms().text(args[0].as_atom());
    for (std::size_t i = 0; i < points().size(); ++i) {
        // Names count from 1 and the list from 0: "flag3" matches at i = 2. Key 0 is enough,
        // because the names differ and at most one point matches.
        if (name == "flag" + std::to_string(i + 1)) ctx.array_set(a, gsc::ArrayKey::int_key(0), Value::entity(points()[i].ent_id()));
    }
    return Value::array(a);
}

constexpr game::host::BuiltinEntry ENTRIES[] = {{"getentarray", &points_by_name}};

struct Scene : game::entity::testing::ScriptFixture {
    // Declared ahead of `state`, which is built with this set's address: members are initialized
    // in order of declaration and destroyed in reverse, so the set outlives the state that points
    // to it.
    game::host::BuiltinSet builtins{GameKind::Cod1, ENTRIES};
    std::unique_ptr<game::level::LevelState> state =
        game::level::new_level_state(game::RULES_COD1_1_1, {}, &builtins);
    // Holds the two flags under "allies_flag" and "axis_flag", and is handed to the readers as
    // their level object.
    gsc::StructId level = heap.alloc_struct();
    // Every (entity, field) the readers read, in their order.
    std::vector<std::pair<game::entity::EntityHandle, gsc::Atom>> dom_reads;
    // Eight reads a flag, 16 in all, against two a point and 8 in all for `dom_reads`. The peer
    // loop in `run` walks one of these lists, so a change in what a reader reads must be repeated
    // here or the ratio shifts.
    std::vector<std::pair<game::entity::EntityHandle, gsc::Atom>> ctf_reads;

    gsc::Atom atom(std::string_view t) { return atoms.intern_atom(t); }
    // The new handle is dereferenced unchecked, so the spawn must succeed.
    game::entity::EntityHandle thing(float x) {
        const game::entity::EntityHandle h = *state->table().spawn_entity(ctx);
        write(h, "origin", Value::vector({x, 0, 0}));
        game::trigger::insert_trigger(state->triggers, h,
                                      game::trigger::TriggerShape{0, 0, {-8, -8, 0}, {8, 8, 16}},
                                      game::trigger::TriggerKind::Multiple, false, 500);
        return h;
    }
    void write(game::entity::EntityHandle h, std::string_view field, const Value& v) {
        (void)game::fields::write_script_field(*state, ctx, h.number, h.generation, atom(field), v);
    }

    Scene() {
        // Handles of an earlier scene would otherwise stay at the front of the list, and "flag1"
        // would name an entity of a table that is gone.
        points().clear();
        for (int i = 0; i < 4; ++i) {
            const game::entity::EntityHandle p = thing(100.0f * static_cast<float>(i));
            // Even points go to the allies and odd ones to the axis, two each, at x = 0, 100, 200
            // and 300.
            write(p, "team", Value::string(atom(i % 2 ? "axis" : "allies")));
            points().push_back(p);
            dom_reads.push_back({p, atom("team")});
            dom_reads.push_back({p, atom("origin")});
        }
        const char* names[] = {"allies_flag", "axis_flag"};
        for (int i = 0; i < 2; ++i) {
            // Flag and trigger share a spot, with the mobile trigger 50 and the goal 500 further
            // along x: 0, 50 and 500 for the allies, 1000, 1050 and 1500 for the axis.
            const game::entity::EntityHandle flag = thing(1000.0f * static_cast<float>(i));
            const game::entity::EntityHandle trigger = thing(1000.0f * static_cast<float>(i));
            const game::entity::EntityHandle goal = thing(1000.0f * static_cast<float>(i) + 500);
            const game::entity::EntityHandle mobile = thing(1000.0f * static_cast<float>(i) + 50);
            write(flag, "trigger", Value::entity(trigger.ent_id()));
            write(flag, "goal", Value::entity(goal.ent_id()));
            write(flag, "mobile_trigger", Value::entity(mobile.ent_id()));
            write(flag, "team", Value::string(atom(i ? "axis" : "allies")));
            heap.struct_set(level, atom(names[i]), Value::entity(flag.ent_id()));
            // "carried_by" and "moved" are never written by this scene, so the list also covers
            // reads of fields left unset.
            for (const char* f : {"trigger", "goal", "mobile_trigger", "carried_by", "moved"}) {
                ctf_reads.push_back({flag, atom(f)});
            }
            ctf_reads.push_back({trigger, atom("origin")});
            ctf_reads.push_back({goal, atom("origin")});
            ctf_reads.push_back({flag, atom("team")});
        }
    }
};

// `dom` only picks the list of peer reads and must agree with `gametype`; otherwise the reader is
// measured against another mode's fields.
void run(benchmark::State& bench, const char* gametype, bool dom) {
    Scene scene;
    const auto& reads = dom ? scene.dom_reads : scene.ctf_reads;
    constexpr int PEER_RUNS = 2000;
    const auto peer_start = std::chrono::steady_clock::now();
    for (int i = 0; i < PEER_RUNS; ++i) {
        for (const auto& [h, field] : reads) {
            benchmark::DoNotOptimize(
                game::fields::read_script_field(*scene.state, scene.ctx, h.number, h.generation, field));
        }
    }
    // Seconds for one pass over the whole list, averaged over 2000 passes, not for a single field.
    const double peer = std::chrono::duration<double>(std::chrono::steady_clock::now() - peer_start).count() / PEER_RUNS;
    double total = 0.0;
    for (auto _ : bench) {
        const auto start = std::chrono::steady_clock::now();
        bots::GametypeObjectives read =
            bots::gametype_objectives(scene.ctx, gametype, scene.level, *scene.state, {});
        // The clock stops before `read` is consumed and destroyed, so only the reader's call is
        // counted.
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(read);
    }
    const double mine = total / static_cast<double>(bench.iterations());
    // A reader call of 6 µs against a 2 µs pass over the list gives 3.
    bench.counters["objectives/field reads"] = peer > 0.0 ? mine / peer : 0.0;
    // Counts whole reader calls per second, not single field reads.
    bench.counters["reads/s"] = benchmark::Counter(static_cast<double>(bench.iterations()), benchmark::Counter::kIsRate);
}

// The peer here is the call that `run` measures, so a ratio of 1 would mean the host's inputs add
// no time to the gametype reader.
void run_inputs(benchmark::State& bench, const char* gametype) {
    Scene scene;
    constexpr int PEER_RUNS = 2000;
    const auto peer_start = std::chrono::steady_clock::now();
    for (int i = 0; i < PEER_RUNS; ++i) {
        benchmark::DoNotOptimize(
            bots::gametype_objectives(scene.ctx, gametype, scene.level, *scene.state, {}));
    }
    const double peer = std::chrono::duration<double>(std::chrono::steady_clock::now() - peer_start).count() / PEER_RUNS;
    bots::cod1::ObjectiveScene frame;
    frame.gametype = gametype;
    frame.client_count = 64;
    // One memory serves all iterations: what a call keeps there is present for the next, and only
    // the first starts from an empty one.
    bots::cod1::ObjectiveMemoryCod1 memory;
    double total = 0.0;
    for (auto _ : bench) {
        const auto start = std::chrono::steady_clock::now();
        bots::cod1::Cod1ObjectiveInputs inputs =
            bots::cod1::read_objective_inputs_in(scene.ctx, scene.level, *scene.state, frame, memory);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(inputs);
    }
    const double mine = total / static_cast<double>(bench.iterations());
    bench.counters["inputs/gametype objectives"] = peer > 0.0 ? mine / peer : 0.0;
}

void BM_DominationObjectives(benchmark::State& bench) { run(bench, "dom", true); }
void BM_CaptureFlagObjectives(benchmark::State& bench) { run(bench, "ctf", false); }
BENCHMARK(BM_DominationObjectives)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CaptureFlagObjectives)->Unit(benchmark::kMicrosecond);

void BM_DominationObjectiveInputs(benchmark::State& bench) { run_inputs(bench, "dom"); }
void BM_CaptureFlagObjectiveInputs(benchmark::State& bench) { run_inputs(bench, "ctf"); }
BENCHMARK(BM_DominationObjectiveInputs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CaptureFlagObjectiveInputs)->Unit(benchmark::kMicrosecond);

}  // namespace
