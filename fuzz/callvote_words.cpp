// Arbitrary vote words through the scripts' vote road of a CoD2 level: no
// crash, every reply one of the three refusals, and no client's total of new
// script strings above the budget.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "game/host/level_state.h"
#include "game/script/clients.h"
#include "gsc/vm/vm.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_callvote_words {

namespace {

using namespace brov::game;

script::Level& vote_level() {
    static std::unique_ptr<script::Level> level = [] {
        auto l = std::make_unique<script::Level>(
            script::Level{.state = level::new_level_state(RULES_COD2, {}), .vm = brov::gsc::vm::create_vm()});
        l->state->own.cvars.insert_or_assign("g_oldVoting", brov::Cvar{"0"});
        script::ThrowawayCtx scratch(l->vm);
        (void)l->state->table().init_client_entity(scratch.ctx, 0, nullptr);
        l->state->clients.records.at(0).state = 0;
        return l;
    }();
    return *level;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    script::Level& level = vote_level();
    const std::string_view commands[] = {"callvote", "vote", "VOTE", "CallVote"};
    std::vector<std::string> words{std::string(commands[data[0] % 4])};
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::size_t start = 0;
    while (start <= rest.size() && words.size() < 8) {
        const std::size_t end = rest.find('\n', start);
        words.emplace_back(rest.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    const std::vector<commands::CommandReply> replies = script::handle_callvote_command(level, 0, words, 1000);
    if (replies.size() > 1) __builtin_trap();
    for (const commands::CommandReply& r : replies) {
        if (r.text != "e \"GAME_VOTINGNOTENABLED\"" && r.text != "e \"GAME_VOTINGNOTENOUGHPLAYERS\"" &&
            r.text != "e \"GAME_INVALIDVOTESTRING\"") {
            __builtin_trap();
        }
    }
    for (const auto& [client, budget] : level.string_budgets) {
        if (budget.bytes > script::CLIENT_STRING_BUDGET) __builtin_trap();
    }
    return 0;
}

}  // namespace brov_fuzz_callvote_words
