#pragma once
// The CoD4 bots' brain adapters: the one a served tick runs, with the menu
// answers, noises and attacker note of bots/cod4/adapter and the usercmds
// of bots/cod4/usercmds over the world's bot state, and the one that stands
// for no brain. Main thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bots/cod4/usercmds.h"
#include "bots/cod4/world.h"
#include "bots/engage.h"
#include "bots/record.h"
#include "cod4/net/usercmd.h"

namespace brov::bots::cod4 {

// `assemble_usercmds_cod4` over the world's bot state; none without it.
std::optional<std::vector<brov::cod4::Cod4UserCmd>> build_bot_usercmds_cod4(BotWorld& world, std::uint64_t slot,
                                                                            const BotUsercmd& fight,
                                                                            const BotView& inputs);

// The CoD4 bots' brain adapter, the one a served tick runs: the menu answers
// and weapon-switch orders, the noises, the attacker note (published in
// `attacker_note`) and the usercmds above.
class Cod4BrainAdapter final : public Cod4BotAdapter {
  public:
    void bot_adapter_cod4(BotHostStateCod4& state, std::uint64_t slot, std::span<const std::string> menus,
                          std::uint32_t server_id, std::vector<BotCommand>& commands) override;
    std::vector<NoiseEvent> gather_noises_cod4(BotHostStateCod4& state, game::script::Level& level) override;
    void note_attacker_cod4(BotHostStateCod4& state, game::script::Level& level, std::uint64_t slot) override;
    std::optional<std::vector<brov::cod4::Cod4UserCmd>> build_bot_usercmds_cod4(BotWorld& world, std::uint64_t slot,
                                                                                const BotUsercmd& fight,
                                                                                const BotView& inputs) override;
};

// The adapter that stands for no brain, held by the driver's views that
// only land commands or take the give-way books and by a tick that is to
// land nothing: it answers no menu, hears nothing, notes no attacker and
// makes no usercmd.
class NeutralBotAdapterCod4 final : public Cod4BotAdapter {
  public:
    void bot_adapter_cod4(BotHostStateCod4& state, std::uint64_t slot, std::span<const std::string> menus,
                          std::uint32_t server_id, std::vector<BotCommand>& commands) override;
    std::vector<NoiseEvent> gather_noises_cod4(BotHostStateCod4& state, game::script::Level& level) override;
    void note_attacker_cod4(BotHostStateCod4& state, game::script::Level& level, std::uint64_t slot) override;
    std::optional<std::vector<brov::cod4::Cod4UserCmd>> build_bot_usercmds_cod4(BotWorld& world, std::uint64_t slot,
                                                                                const BotUsercmd& fight,
                                                                                const BotView& inputs) override;
};

}  // namespace brov::bots::cod4
