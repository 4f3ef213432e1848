#include "hosts/cod4/clients.h"

#include "base/log.h"
#include "engine/clients.h"
#include "engine/cvars.h"
#include "hosts/cod4/client_msg.h"
#include "hosts/cod4/drop.h"
#include "hosts/cod4/host.h"

namespace brov::hosts::cod4 {

namespace {

std::int32_t cvar_int_cod4(Cod4Host& host, std::string_view name) {
    return parse_int_lenient(cvar_string_cod4(host, name));
}

}  // namespace

void check_timeouts_cod4(Cod4Host& host) {
    const std::int32_t now = host.server_time;
    const std::int64_t active_limit = engine::seconds_before(now, cvar_int_cod4(host, "sv_timeout"));
    const std::int64_t connect_limit = engine::seconds_before(now, cvar_int_cod4(host, "sv_connectTimeout"));
    const std::int64_t zombie_limit = engine::seconds_before(now, cvar_int_cod4(host, "sv_zombietime"));
    for (std::size_t slot = 0; slot < host.engine.clients.size(); ++slot) {
        engine::ClientConn& conn = host.engine.clients[slot];
        if (!conn.in_use) continue;
        if (conn.last_packet_time > host.server_time) conn.last_packet_time = host.server_time;
        if (conn.state == engine::ConnState::Dropped) {
            if (conn.last_packet_time < zombie_limit) {
                log::debug(COD4_TARGET, "Going from CS_ZOMBIE to CS_FREE for client #{}", slot);
                free_connection_cod4(host, slot);
            }
            continue;
        }
        Cod4Slot& cod4 = host.slots.at(slot);
        const std::int64_t limit = conn.state == engine::ConnState::Active ? active_limit : connect_limit;
        if (conn.last_packet_time < limit) {
            if (++cod4.timeout_count > TIMEOUT_STEPS_COD4) drop_client_cod4(host, host.table, host.drop_side(), slot,
                                                                             "EXE_TIMEDOUT");
        } else {
            cod4.timeout_count = 0;
        }
    }
}

}  // namespace brov::hosts::cod4
