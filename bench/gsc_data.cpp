// Script data model: interning, allocation and collection.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "gsc/atom.h"
#include "gsc/heap.h"
#include "gsc/vm/collect.h"
#include "gsc/vm/host.h"
#include "gsc/vm/vm.h"

namespace {

using namespace brov::gsc;

// The number at the end keeps the names distinct even if letter case is ignored. `upper` changes
// only the capitals in the prefix.
std::vector<std::string> names(std::size_t n, bool upper) {
    std::vector<std::string> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.push_back((upper ? "Player_Field_" : "player_field_") + std::to_string(i));
    return out;
}

void BM_InternHit(benchmark::State& state) {
    const bool upper = state.range(0) != 0;
    AtomTable t;
    auto texts = names(1024, upper);
    // Interning every text up front is what makes each timed call below find an existing atom.
    for (const auto& s : texts) t.intern_atom(s);
    std::size_t i = 0;
    for (auto _ : state) {
        // The mask wraps the index only because 1024 is a power of two: i = 1024 reads texts[0]
        // again.
        benchmark::DoNotOptimize(t.intern_atom(texts[i++ & 1023]));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InternHit)->Arg(0)->Arg(1);

void BM_InternMiss(benchmark::State& state) {
    const bool upper = state.range(0) != 0;
    auto texts = names(1 << 16, upper);
    AtomTable t;
    std::size_t i = 0;
    for (auto _ : state) {
        // After 65536 names the table has seen them all, and going round again would measure hits.
        // The table is therefore replaced along with the index reset, with the clock stopped.
        if (i == texts.size()) {
            state.PauseTiming();
            t = AtomTable();
            i = 0;
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(t.intern_atom(texts[i++]));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InternMiss)->Arg(0)->Arg(1);

void BM_AllocStruct(benchmark::State& state) {
    Heap h;
    for (auto _ : state) {
        benchmark::DoNotOptimize(h.alloc_struct());
        // Caps memory at 1048576 structs however many iterations run. Dropping the full heap is
        // kept out of the timing.
        if (h.structs.size() >= (1u << 20)) {
            state.PauseTiming();
            h = Heap();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AllocStruct);

void BM_AllocArray(benchmark::State& state) {
    Heap h;
    for (auto _ : state) {
        benchmark::DoNotOptimize(heap_alloc_object(h, {}));
        // Same cap as for structs, counted on the array store.
        if (h.arrays.size() >= (1u << 20)) {
            state.PauseTiming();
            h = Heap();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AllocArray);

// The least host that `collect` can be given: `gc_roots` adds nothing, so whatever survives a
// collection is held by the VM itself and not by the host.
class NoHost : public brov::gsc::vm::ScriptHost {
public:
    VmResult<Value> call_builtin(brov::gsc::vm::ScriptCtx&, Atom name, Receiver, std::span<const Value>) override {
        return VmError::missing_builtin(name);
    }
    Value get_field(brov::gsc::vm::ScriptCtx&, std::uint32_t, std::uint32_t, Atom) override { return Value(); }
    void set_field_unchecked(brov::gsc::vm::ScriptCtx&, std::uint32_t, std::uint32_t, Atom, const Value&) override {}
    // Reports success while dropping the value, so a later `read_field` still yields nothing.
    brov::Outcome<void, VmError> set_field(brov::gsc::vm::ScriptCtx&, std::uint32_t, std::uint32_t, Atom,
                                           const Value&) override {
        return {};
    }
    bool entity_alive(std::uint32_t, std::uint32_t) override { return true; }
    std::optional<Value> read_field(brov::gsc::vm::ScriptCtx&, std::uint32_t, std::uint32_t, Atom) override { return std::nullopt; }
    void run_host_op(brov::gsc::vm::ScriptCtx&, std::uint32_t) override {}
    bool is_print_builtin(brov::gsc::vm::ScriptCtx&, Atom) override { return false; }
    void gc_roots(std::vector<Value>&) override {}
};

// Builds the 100000 objects once, before the loop, so the timing covers collection alone. Half are
// structs with one field and half are arrays with one element.
void BM_CollectLive100k(benchmark::State& state) {
    brov::gsc::vm::Vm vm = brov::gsc::vm::create_vm();
    NoHost host;
    Atom field = vm.atoms().intern_atom("f");
    for (int i = 0; i < 100000; ++i) {
        Value v;
        if (i % 2 == 0) {
            StructId s = vm.heap().alloc_struct();
            vm.heap().struct_set(s, field, Value::integer(i));
            v = Value::structure(s);
        } else {
            ArrayId a = heap_alloc_object(vm.heap(), {});
            vm.heap().array_set(a, ArrayKey::int_key(0), Value::integer(i));
            v = Value::array(a);
        }
        // Each object gets its own key in the game array, so none replaces another and all stay
        // referenced from there between passes. For example, i = 3 stores an array holding 3 at
        // key 0 under key 3.
        vm.heap().array_set(vm.game(), ArrayKey::int_key(i), v);
    }
    for (auto _ : state) vm.collect(host);
    // Items are objects and not passes, so the rate reads as objects per second. The game array
    // itself is not counted.
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_CollectLive100k)->Unit(benchmark::kMillisecond);

}  // namespace
