// Parses any text as a player anim script and checks that every name it
// kept is lower-cased.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/text.h"
#include "game/anim/player_anim_script.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_playeranim_script {

namespace {

void check_folded(std::string_view s) {
    if (brov::has_ascii_upper(s)) __builtin_trap();
}

void check_entry(const brov::game::anim::ScriptEntry& entry) {
    check_folded(entry.name);
    for (const auto& clause : entry.clauses) {
        for (const auto& cond : clause.conditions) {
            check_folded(cond.name);
            for (const auto& v : cond.values) check_folded(v);
        }
        for (const auto& c : clause.legs) check_folded(c.anim);
        for (const auto& c : clause.torso) check_folded(c.anim);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = brov::game::anim::parse_player_anim_script(text);
    if (!parsed) return 0;
    for (const auto& [name, entries] : parsed->states)
        for (const auto& e : entries) check_entry(e);
    for (const auto& [name, e] : parsed->events) check_entry(e);
    return 0;
}

}  // namespace brov_fuzz_playeranim_script
