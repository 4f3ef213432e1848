/*
 * Feeds a bot's usercmds to the client think in list order, with the connection deciding whether
 * the slot may act and the CoD4 slot holding the last accepted command time.
 */
#include "hosts/cod4/bots/hooks.h"

#include "base/internal_error.h"
#include "game/cod4/client_think.h"
#include "hosts/cod4/host.h"

namespace brov::hosts::cod4 {

void land_bot_cmds_cod4(Cod4Host& host, std::uint64_t slot,
                        std::span<const brov::cod4::Cod4UserCmd> usercmds) {
    for (const brov::cod4::Cod4UserCmd& cmd : usercmds) {
        engine::ClientConn& conn = brov::at(host.engine.clients, static_cast<std::size_t>(slot));
        if (!conn.in_use) return;
        Cod4Slot& cod4 = brov::at(host.slots, static_cast<std::size_t>(slot));
        // A repeated or older time is skipped without ending the list: after 1050, the times 1050
        // and 1060 land only 1060.
        if (conn.state != engine::ConnState::Active || cmd.server_time <= cod4.last_usercmd_time) continue;
        cod4.last_usercmd_time = cmd.server_time;
        if (host.running_level)
            game::cod4::client_think_cod4(*host.running_level, static_cast<std::uint32_t>(slot), cmd);
    }
}

}  // namespace brov::hosts::cod4
