#include "game/cod4/client_builtins.h"

#include <vector>

#include "game/builtins/client.h"
#include "game/cod4/host_state.h"

namespace brov::game::cod4 {

gsc::VmResult<gsc::Value> builtin_stopshellshock_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                      gsc::Receiver self, std::span<const gsc::Value> args) {
    gsc::VmResult<gsc::Value> stopped = builtins::builtin_stopshellshock(host, ctx, self, args);
    if (!stopped) return stopped;
    std::vector<ClientRecordCod4>& records = cod4_host_state(host).client_records;
    if (const gsc::EntId e = self.entity_id(); e.number < records.size()) {
        records[e.number].shellshock = 0;
        if (e.number < END_FRAME_CLIENTS_COD4) cod4_host_state(host).end_frame.facts[e.number].shellshock_start = 0;
    }
    return gsc::Value();
}

}  // namespace brov::game::cod4
