#include "hosts/cod2/bots/hooks.h"

namespace brov::hosts::cod2 {

std::vector<bots::NoiseEvent> gather_noises_cod2(bots::cod2::Cod2BotHostState&, const Cod2HookGame*) {
    return {};
}

Cod2MenuRewrite rewrite_menu_commands_cod2(std::span<const std::string>, std::span<const std::string>,
                                           std::uint32_t) {
    return {};
}

void answer_bot_menus_cod2(BotHostStateCod2&, const Cod2HookGame*, std::uint64_t, std::uint32_t,
                           std::vector<bots::BotCommand>&, const Cod2WeaponMenuChooser&) {}

void note_attacker_cod2(bots::cod2::Cod2BotHostState&, const Cod2HookGame*, std::uint64_t) {}

bots::Sighting bot_sight_cod2(const BotHostStateCod2&, const Cod2HookGame*, std::uint64_t,
                              std::span<const std::int32_t>) {
    return {};
}

std::optional<bots::PlayerView> bot_view_source_cod2(const Cod2HookGame*, std::uint64_t) {
    return std::nullopt;
}

void end_bot_tick_cod2(bots::cod2::Cod2BotHostState&) {}

}  // namespace brov::hosts::cod2
