// Parses per second of a 4 KB CoD2 weapon file, and the CoD1 build of the
// same text (split into pairs, then built into a CoD1 definition) measured in
// the same run: "cod2_vs_cod1" is the CoD2 parse's time over the CoD1 build's.
// Parses per second of a 10 KiB CoD4 weapon file of 400 keys, against the
// shared pair splitter alone on the same text: "cod4_vs_keyvalue".
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/text.h"
#include "cod2/weapon.h"
#include "cod4/weapon_file.h"
#include "game/weapon/weapon_def.h"
#include "game/weapon/weapon_file.h"
#include "tools/fixtures/weapon_file.h"

namespace {

// Numeric values for the number fields, names for the enumerations and
// short texts for the rest, in table order until the text passes 4 KB.
std::string weapon_text() {
    brov::tools::WeaponKeys keys;
    std::string text;
    for (const brov::cod2::WeaponField& f : brov::cod2::weapon_fields_cod2()) {
        using T = brov::cod2::WeaponFieldType;
        std::string value;
        switch (f.type) {
            case T::String: value = "weapon_text"; break;
            case T::Int:
            case T::Bool: value = "1"; break;
            case T::Float: value = "0.5"; break;
            case T::Milliseconds: value = "0.25"; break;
            case T::PlayerAnimType: value = "rifle"; break;
            case T::WeaponType:
            case T::WeaponClass:
            case T::AdsOverlayReticle:
            case T::WeaponSlot:
            case T::Stance:
            case T::ProjExplosionType:
            case T::OffhandClass: value = std::string(brov::cod2::weapon_enum_names_cod2(f.type)[0]); break;
        }
        keys.emplace_back(std::string(f.name), value);
        text = brov::tools::weapon_file_text(keys);
        if (text.size() >= 4096) break;
    }
    return text;
}

const std::string& text() {
    static const std::string t = weapon_text();
    return t;
}

const std::vector<std::string> ANIM_TYPES{"none", "rifle", "smg", "pistol"};

double seconds_of(const auto& run, int rounds) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_WeaponFileCod2(benchmark::State& state) {
    const std::string& t = text();
    for (auto _ : state) {
        auto def = brov::cod2::parse_weapon_file_cod2("bench", t, ANIM_TYPES);
        if (!def) state.SkipWithError(def.error().message().c_str());
        benchmark::DoNotOptimize(def);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t.size()));
    const auto cod2 = [&] { benchmark::DoNotOptimize(brov::cod2::parse_weapon_file_cod2("bench", t, ANIM_TYPES)); };
    const auto cod1 = [&] {
        const auto pairs = brov::game::weapon::parse_keyvalue_file(brov::utf8_lossy(t));
        benchmark::DoNotOptimize(brov::game::weapon::build_weapon_def(pairs));
    };
    state.counters["cod2_vs_cod1"] = seconds_of(cod2, 200) / seconds_of(cod1, 200);
}
BENCHMARK(BM_WeaponFileCod2)->Unit(benchmark::kMicrosecond);

// The first 400 keys of the CoD4 table with a value of their type each, the
// display name padded until the file is 10 KiB.
std::string cod4_weapon_text() {
    using T = brov::cod4::WeaponFieldTypeCod4;
    constexpr std::size_t KEYS = 400;
    constexpr std::size_t BYTES = 10240;
    brov::tools::WeaponKeys keys;
    for (std::size_t i = 0; i < KEYS; ++i) {
        const brov::cod4::WeaponKeyCod4& row = brov::cod4::WEAPON_KEY_TABLE_COD4[i];
        std::string value = "weapon_text";
        switch (row.type) {
            case T::Int:
            case T::Bool: value = "1"; break;
            case T::Float: value = "0.5"; break;
            case T::Milliseconds: value = "0.25"; break;
            case T::PlayerAnimType: value = "autorifle"; break;
            default: {
                const auto names = brov::cod4::weapon_enum_names_cod4(row.type);
                if (!names.empty()) value = std::string(names[0]);
                break;
            }
        }
        keys.emplace_back(std::string(row.key), value);
    }
    const std::size_t size = brov::tools::weapon_file_text(keys).size();
    for (auto& [key, value] : keys)
        if (key == "displayName" && size < BYTES) value.append(BYTES - size, 'x');
    return brov::tools::weapon_file_text(keys);
}

void BM_WeaponFileCod4(benchmark::State& state) {
    static const std::string t = cod4_weapon_text();
    const auto anim_types = brov::cod4::default_player_anim_types_cod4();
    for (auto _ : state) {
        auto file = brov::cod4::parse_weapon_file_cod4("bench", t, anim_types);
        if (!file) state.SkipWithError(file.error().message().c_str());
        benchmark::DoNotOptimize(file);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t.size()));
    const auto cod4 = [&] {
        benchmark::DoNotOptimize(brov::cod4::parse_weapon_file_cod4("bench", t, anim_types));
    };
    const auto pairs = [&] { benchmark::DoNotOptimize(brov::parse_keyvalue_file(t)); };
    state.counters["cod4_vs_keyvalue"] = seconds_of(cod4, 200) / seconds_of(pairs, 200);
}
BENCHMARK(BM_WeaponFileCod4)->Unit(benchmark::kMicrosecond);

}  // namespace
