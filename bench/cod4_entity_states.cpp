// The CoD4 snapshot list of 1,000 shared entity rows (translation, the
// hidden test and the hidden-part lookup) against copying the rows, as a
// ratio measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "cod4/state_words.h"
#include "game/cod4/entity_state.h"
#include "game/entity/table.h"

namespace {

using namespace brov;

// Builds the same rows at every run, so results can be compared. With 1,000 rows the numbers are
// 0..999, each used once.
std::vector<game::wire::EntityStateRecord> rows() {
    std::vector<game::wire::EntityStateRecord> out(1000);
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i].number = static_cast<std::uint32_t>(i % 1022);
        out[i].values.assign(cod4::COMMON_STATE_FIELDS_COD4.size(), 0);
        for (std::size_t c = 0; c < out[i].values.size(); ++c) {
            // Every seventh field is zero, and the place shifts from row to row: row 0 has zeros
            // at 0, 7 and 14, row 1 at 4, 11 and 18. The rows thus mix zero and set fields.
            out[i].values[c] = static_cast<std::uint32_t>((i * 59 + c) % 7 == 0 ? 0 : i + c);
        }
        // Written after the loop, which would otherwise overwrite it; the field cycles through
        // 0..9 over the rows.
        out[i].values[12] = static_cast<std::uint32_t>(i % 10);
    }
    return out;
}

void BM_SnapshotStatesAgainstCopyingTheRows(benchmark::State& state) {
    const std::vector<game::wire::EntityStateRecord> all = rows();
    const game::entity::EntityTable table;
    const game::cod4::HiddenPartsTable parts;
    const game::cod4::EntityStateWorldCod4 world{table, parts};
    double list_seconds = 0;
    double copy_seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto list = game::cod4::collect_snapshot_entity_states_cod4(all, world);
        benchmark::DoNotOptimize(list.data());
        list_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        // The list and this copy are both freed at the end of the iteration, after their times are
        // taken, so each span counts building and not freeing.
        std::vector<game::wire::EntityStateRecord> copy = all;
        benchmark::DoNotOptimize(copy.data());
        copy_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["list_over_copy"] = copy_seconds > 0 ? list_seconds / copy_seconds : 0;
}
BENCHMARK(BM_SnapshotStatesAgainstCopyingTheRows);

}  // namespace
