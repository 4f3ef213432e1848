// Arbitrary pending server commands and menu configstrings through a CoD2
// bot's menu answers and through the CoD4 brain adapter (scripts choose both
// texts): no crash, every answer a menu response "mr {id} ..." of one line,
// every rewritten command either passed on as it came or a menu name given
// before it, every CoD4 weapon-switch order at 20 ticks and every CoD4 class
// answer one of the five classes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "bots/cod2/hooks.h"
#include "bots/cod4/adapter.h"
#include "bots/host_state.h"
#include "bots/menus.h"
#include "engine/cvars.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_bot_menus_cod2 {

namespace {

using namespace brov;

constexpr std::size_t MENU_LINES = 8;
constexpr std::uint32_t SERVER_ID = 4000000001u;

// The input's lines: the first 8 are menu configstrings 1246 to 1253, the
// rest server commands.
void split_lines(std::string_view text, std::vector<std::string>& menus, std::vector<std::string>& commands) {
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string line(text.substr(start, end - start));
        (menus.size() < MENU_LINES ? menus : commands).push_back(std::move(line));
        start = end + 1;
    }
}

void check_answer(const std::string& text) {
    if (!text.starts_with("mr ") || text.find('\n') != std::string::npos) std::abort();
    const std::vector<std::string_view> words = split_white_space(text);
    if (words.size() < 4 || words[1] != "4000000001") std::abort();
}

bool is_command(const std::vector<std::string>& commands, const std::string& text) {
    for (const std::string& c : commands) {
        if (c == text) return true;
    }
    return false;
}

// Takes the first weapon the menu offers that nobody took.
std::optional<std::string> first_free(std::string_view suffix, std::span<const std::string> taken,
                                      const bots::WeaponAllowed& allowed, std::uint64_t) {
    const auto lists = bots::match_menu_name(bots::cod2_weapon_table(), suffix);
    if (!lists) return std::nullopt;
    for (const std::string& w : bots::build_menu_responses(*lists, allowed)) {
        bool free = true;
        for (const std::string& t : taken) free = free && t != w;
        if (free) return w;
    }
    return std::nullopt;
}

// The CoD4 adapter over the same texts as menu names 0 to 7 and commands,
// for three bots (the last without a record) over two ticks.
void run_cod4_adapter(const std::vector<std::string>& menus, const std::vector<std::string>& commands) {
    const bots::cod4::Cod4MenuPass pass = [&] {
        std::map<std::uint64_t, bots::cod4::WeaponSwitchOrder> orders;
        return bots::cod4::pass_menu_commands_cod4(orders, 0, commands, menus);
    }();
    for (std::size_t i = 0; i < pass.items.size(); ++i) {
        const std::string& item = pass.items[i];
        if (is_command(commands, item)) continue;
        if (!item.starts_with("v g_scriptMainMenu ") || i + 1 >= pass.items.size()) std::abort();
    }
    std::map<std::uint64_t, bots::cod4::WeaponSwitchOrder> orders;
    std::map<std::uint64_t, std::uint32_t> classes;
    std::vector<bots::BotRecord> records(2);
    records[0].requested_team = "allies";
    records[1].requested_team = "axis";
    for (int round = 0; round < 2; ++round) {
        std::vector<bots::BotCommand> out;
        for (std::uint64_t slot = 0; slot < 3; ++slot) {
            bots::BotRecord* record = slot < records.size() ? &records[slot] : nullptr;
            bots::cod4::bot_adapter_cod4(orders, classes, record, slot, &commands, menus, SERVER_ID, out);
        }
        for (const bots::BotCommand& command : out) {
            if (command.slot > 1) std::abort();
            check_answer(command.text);
        }
        for (const auto& [slot, order] : orders) {
            if (slot > 2 || order.ticks != bots::cod4::WEAPON_SWITCH_TICKS) std::abort();
        }
        for (const auto& [slot, index] : classes) {
            if (slot > 1 || index >= bots::cod4::CLASS_RESPONSES.size()) std::abort();
        }
    }
}

}  // namespace

}  // namespace brov_fuzz_bot_menus_cod2

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brov_fuzz_bot_menus_cod2;
    using namespace brov;
    if (size > 4096) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> menus, commands;
    split_lines(text, menus, commands);
    std::vector<std::string> configstrings(2048);
    for (std::size_t i = 0; i < menus.size(); ++i)
        configstrings[bots::cod2::COD2_MENU_CONFIGSTRING + i] = menus[i];

    const bots::cod2::Cod2MenuRewrite rewrite =
        bots::cod2::rewrite_menu_commands_cod2(commands, configstrings, SERVER_ID);
    for (const std::string& close : rewrite.closes) check_answer(close);
    for (std::size_t i = 0; i < rewrite.items.size(); ++i) {
        const std::string& item = rewrite.items[i];
        if (is_command(commands, item)) continue;
        if (!item.starts_with("v g_scriptMainMenu ") || i + 1 >= rewrite.items.size()) std::abort();
    }

    CvarStore cvars;
    engine::set_cvar(cvars, "scr_allow_m1garand", "1");
    engine::set_cvar(cvars, "scr_allow_thompson", "1");
    bots::cod2::Cod2HookGame game;
    game.configstrings = configstrings;
    game.cvars = &cvars;
    bots::cod2::BotHostStateCod2 state = bots::new_bot_host_state(bots::cod2::Cod2BotHostState{}, true);
    for (std::uint64_t slot = 0; slot < 2; ++slot) {
        bots::BotRecord& record = state.admin.records[slot];
        record.requested_team = slot == 0 ? "allies" : "axis";
        record.bot_weapon_table = bots::cod2_weapon_table();
    }
    for (int round = 0; round < 2; ++round) {
        std::vector<bots::BotCommand> out;
        for (std::uint64_t slot = 0; slot < 2; ++slot) {
            state.game.pending_server_commands[slot] = commands;
            const bots::cod2::Cod2WeaponMenuChooser chooser =
                slot == 0 ? bots::cod2::Cod2WeaponMenuChooser(first_free)
                          : bots::cod2::Cod2WeaponMenuChooser{};
            bots::cod2::answer_bot_menus_cod2(state, &game, slot, SERVER_ID, out, chooser);
        }
        for (const bots::BotCommand& command : out) {
            if (command.slot > 1) std::abort();
            check_answer(command.text);
        }
        bots::cod2::end_bot_tick_cod2(state.game);
    }
    run_cod4_adapter(menus, commands);
    return 0;
}
