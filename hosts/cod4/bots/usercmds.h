#pragma once
// The CoD4 host's side of its bots' usercmds: the usercmds of
// bots/cod4/usercmds over the host's bot state, and the brain adapter the
// CoD4 bots' tick runs: those usercmds with the menu answers, noises and
// attacker note of bots/cod4/adapter. Main thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bots/cod4/usercmds.h"
#include "bots/engage.h"
#include "bots/record.h"
#include "cod4/net/usercmd.h"
#include "hosts/cod4/bots/admin.h"
#include "hosts/cod4/bots/driver.h"

namespace brov::hosts::cod4 {

// `assemble_usercmds_cod4` over the host's bot state; none without it.
std::optional<std::vector<brov::cod4::Cod4UserCmd>> build_bot_usercmds_cod4(Cod4Host& host,
                                                                            std::uint64_t slot,
                                                                            const bots::BotUsercmd& fight,
                                                                            const bots::BotView& inputs);

// The CoD4 bots' brain adapter, the one a served tick runs: the menu answers
// and weapon-switch orders, the noises, the attacker note (published in
// `attacker_note`) and the usercmds above.
class Cod4BrainAdapter final : public Cod4BotAdapter {
  public:
    void bot_adapter_cod4(BotHostStateCod4& state, std::uint64_t slot, std::span<const std::string> menus,
                          std::uint32_t server_id, std::vector<bots::BotCommand>& commands) override;
    std::vector<bots::NoiseEvent> gather_noises_cod4(BotHostStateCod4& state,
                                                     game::script::Level& level) override;
    void note_attacker_cod4(BotHostStateCod4& state, game::script::Level& level, std::uint64_t slot) override;
    std::optional<std::vector<brov::cod4::Cod4UserCmd>> build_bot_usercmds_cod4(
        Cod4Host& host, std::uint64_t slot, const bots::BotUsercmd& fight,
        const bots::BotView& inputs) override;
};

}  // namespace brov::hosts::cod4
