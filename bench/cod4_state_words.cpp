// Reads of the solid, eFlags and trajectory base words of CoD4 entity
// states through the once-built word indexes, against a name lookup in the
// eType's netfield table per read, as a ratio measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string_view>
#include <vector>

#include "cod4/net/delta.h"
#include "cod4/state_words.h"

namespace {

using namespace brov::cod4;

// Makes 256 states whose words differ by position and by state: word 5 of state 2 is 2 * 61 + 5 =
// 127.
std::vector<EntityStateCod4> states() {
    std::vector<EntityStateCod4> out(256);
    for (std::size_t i = 0; i < out.size(); ++i) {
        for (std::size_t w = 0; w < out[i].size(); ++w) out[i][w] = static_cast<std::uint32_t>(i * 61 + w);
        // Has to follow the fill, which also writes this word. The remainder keeps the type in
        // range and cycles through the types, so the reads cover many field tables.
        out[i][ENTITY_TYPE_WORD] = static_cast<std::uint32_t>(i % ENTITY_TYPES_COD4);
    }
    return out;
}

// Scans the table of the state's own type from the start. Offsets are in bytes and words are four
// bytes wide, so offset 8 reads word 2. A name the type lacks gives 0, which leaves the caller's
// sum unchanged, just as the indexed path skips an empty index.
std::uint32_t by_name(const EntityStateCod4& s, std::string_view name) {
    for (const NetFieldCod4& row : entity_fields_cod4(s[ENTITY_TYPE_WORD])) {
        if (row.name == name) return s[row.offset / 4U];
    }
    return 0;
}

void BM_EntityWordsAgainstNameLookup(benchmark::State& state) {
    const std::vector<EntityStateCod4> all = states();
    // Fetched before the clock starts, so building the indexes isn't part of the measured reads.
    const auto& words = cod4_entity_words();
    double index_seconds = 0;
    double name_seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        std::uint64_t sum = 0;
        for (const EntityStateCod4& s : all) {
            // A type outside the table falls back to entry 17. The states made here stay in range,
            // so only the cost of the check is measured.
            const Cod4EntityWords& w = words[s[ENTITY_TYPE_WORD] < ENTITY_TYPES_COD4 ? s[ENTITY_TYPE_WORD] : 17];
            for (const auto& index : w.words) {
                if (index) sum += s[*index];
            }
        }
        benchmark::DoNotOptimize(sum);
        index_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        std::uint64_t sum2 = 0;
        for (const EntityStateCod4& s : all) {
            for (std::string_view name : ENTITY_WORD_NAMES_COD4) sum2 += by_name(s, name);
        }
        benchmark::DoNotOptimize(sum2);
        name_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Below 1 the indexes are faster: 2 ms against 10 ms gives 0.2.
    state.counters["index_over_name_lookup"] = name_seconds > 0 ? index_seconds / name_seconds : 0;
}
BENCHMARK(BM_EntityWordsAgainstNameLookup);

}  // namespace
