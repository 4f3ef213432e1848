#include "hosts/cod1/sim_ops.h"

#include <algorithm>

#include "net/codec.h"

namespace brov::hosts::cod1 {

namespace {

// Moves the entries of `client` out of `from`, keeping both orders.
template <typename T, typename ClientOf>
std::vector<T> take_entries(std::vector<T>& from, std::uint64_t client, ClientOf client_of) {
    std::vector<T> taken;
    std::vector<T> kept;
    for (T& entry : from) (client_of(entry) == client ? taken : kept).push_back(std::move(entry));
    from = std::move(kept);
    return taken;
}

}  // namespace

ClientOpsCod1 take_client_ops(PlayerOpQueuesCod1& queues, std::uint64_t client) {
    ClientOpsCod1 out;
    out.ammo_ops = take_entries(queues.ammo_ops, client, [](const AmmoOp& op) { return op.slot; });
    out.sim_ops = take_entries(queues.sim_ops, client, [](const QueuedSimOpCod1& op) { return op.client; });
    return out;
}

bool has_client_ops(const PlayerOpQueuesCod1& queues, std::uint64_t client) {
    return std::any_of(queues.ammo_ops.begin(), queues.ammo_ops.end(),
                       [&](const AmmoOp& op) { return op.slot == client; }) ||
           std::any_of(queues.sim_ops.begin(), queues.sim_ops.end(),
                       [&](const QueuedSimOpCod1& op) { return op.client == client; });
}

std::int32_t cvar_truncated_cod1(const CvarStore& cvars, std::string_view name) {
    const Cvar* cvar = cvar_find(cvars, name);
    if (cvar == nullptr) return 0;
    return net::trunc_to_i32(static_cast<float>(parse_float_lenient(cvar->value)));
}

MovementCvarsCod1 read_movement_cvars(const CvarStore& cvars) {
    MovementCvarsCod1 out;
    if (const Cvar* c = cvar_find(cvars, "bg_ladder_yawcap")) out.ladder_yaw_cap = parse_int_lenient(c->value);
    if (const Cvar* c = cvar_find(cvars, "bg_lmg_yawcap")) out.lmg_yaw_cap = parse_int_lenient(c->value);
    if (const Cvar* c = cvar_find(cvars, "bg_nofatigue")) out.no_fatigue = parse_int_lenient(c->value) != 0;
    return out;
}

}  // namespace brov::hosts::cod1
