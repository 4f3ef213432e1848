#include "game/cod4/client_builtins.h"

#include <vector>

#include "game/builtins/client.h"
#include "game/builtins/cod2.h"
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

gsc::VmResult<gsc::Value> builtin_istalking_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                                 std::span<const gsc::Value> args) {
    gsc::VmResult<gsc::Value> checked = builtins::builtin_istalking(host, ctx, self, args);
    if (!checked) return checked;
    const std::vector<ClientRecordCod4>& records = cod4_host_state(host).client_records;
    const gsc::EntId e = self.entity_id();
    if (e.number >= records.size() || !records[e.number].talking) return gsc::Value::integer(0);
    return builtins::talking_answer(host, records[e.number].talk_time);
}

}  // namespace brov::game::cod4
