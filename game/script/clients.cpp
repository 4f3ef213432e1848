#include "game/script/clients.h"

#include <fmt/format.h>

#include <utility>

#include "base/log.h"
#include "game/area/area_tree.h"
#include "game/entity/hud_slab.h"
#include "game/fields/write.h"
#include "platform/tick_profile.h"

namespace brov::game::script {

namespace {

constexpr std::string_view TARGET = "brov_server::game::script::clients";
constexpr std::string_view HOST_TARGET = "brov_server::game::host";

// The slot's entity when it is in use and carries client fields.
std::optional<entity::EntityHandle> client_entity(Level& level, std::uint32_t client) {
    entity::EntityTable& table = level.state->table();
    if (client >= entity::CLIENT_SLOT_COUNT) return std::nullopt;
    const std::uint32_t generation = table.generation(client);
    const entity::GameEntity* e = table.get(client, generation);
    if (!e || !e->is_client()) return std::nullopt;
    return entity::EntityHandle{client, generation};
}

void notify_client(Level& level, entity::EntityHandle h, std::string_view event, std::span<const gsc::Value> args) {
    const gsc::Atom atom = level.vm.atoms().intern_atom(event);
    level.vm.flush_notifies_clients(h.number, h.generation, atom, args);
}

void run_connect(Level& level, std::uint32_t client, std::string_view name) {
    std::optional<entity::EntityHandle> h;
    {
        ThrowawayCtx scratch(level.vm);
        h = spawn_client_entity(level, scratch.ctx, client, name);
    }
    if (h) start_client_callback(level, "CodeCallback_PlayerConnect", h->number, h->generation);
}

void run_begin(Level& level, std::uint32_t client) {
    if (const std::optional<entity::EntityHandle> h = client_entity(level, client)) {
        notify_client(level, *h, "begin", {});
    } else {
        log::warn(TARGET, "client {}: begin with no entity, connect never ran", client);
    }
}

void run_disconnect(Level& level, std::uint32_t client) {
    level::LevelState& state = *level.state;
    if (const std::optional<entity::EntityHandle> h = client_entity(level, client)) {
        gsc::AtomTable& atoms = level.vm.atoms();
        const std::vector<gsc::Value> args{gsc::Value::string(atoms.intern_exact("-1")),
                                           gsc::Value::string(atoms.intern_exact("disconnect"))};
        notify_client(level, *h, "menuresponse", args);
    }
    if (client < level.saved_pers.size()) level.saved_pers[client].reset();
    entity::release_client_hud_elems(state.table().hud_slab(), client);
    if (const std::optional<entity::EntityHandle> h = client_entity(level, client)) {
        start_client_callback(level, "CodeCallback_PlayerDisconnect", h->number, h->generation);
        level.vm.end_threads_of_receiver(gsc::Receiver::entity(gsc::EntId{h->number, h->generation}));
    }
    if (client < state.area_tree.links.size()) area::area_unlink_entity(state.area_tree, client);
    // A number past the client slots is another entity's (64 is the first
    // body): its references are not the leaving client's to clear.
    if (client < entity::CLIENT_SLOT_COUNT) state.table().reset_references_to(client);
    state.table().free_client_slot(client);
}

}  // namespace

void queue_client_event(Level& level, ClientEvent event) { level.state->client_events.push_back(std::move(event)); }

Status start_callback_thread(Level& level, std::string_view file, std::string_view function, gsc::Receiver self,
                             std::vector<gsc::Value> args) {
    gsc::vm::Vm& vm = level.vm;
    const gsc::FuncRef ref = vm.intern_func_ref(file, function);
    if (!vm.find_function(ref.file, ref.name)) return make_error("{}.gsc defines no {}()", file, function);
    if (file == CALLBACK_FILE) args = level.state->extra_callback_args(function, std::move(args));
    vm.start_thread(*level.state, ref.file, ref.name, self, std::move(args));
    return ok();
}

void start_client_callback(Level& level, std::string_view callback, std::uint32_t number,
                           std::uint32_t generation) {
    const Status started =
        start_callback_thread(level, CALLBACK_FILE, callback, gsc::Receiver::entity(gsc::EntId{number, generation}), {});
    if (!started) log::error(TARGET, "gsc: {}", started.error().joined());
}

void start_client_connect_scripts(Level& level, const ClientEvent& event) {
    switch (event.kind) {
        case ClientEventKind::Connect: run_connect(level, event.client, event.name); return;
        case ClientEventKind::Begin: run_begin(level, event.client); return;
        case ClientEventKind::Disconnect: run_disconnect(level, event.client); return;
    }
}

void run_client_events(Level& level) {
    platform::ProfileScope span("threads/client events");
    std::vector<ClientEvent> events = std::exchange(level.state->client_events, {});
    for (const ClientEvent& e : events) start_client_connect_scripts(level, e);
}

void flush_client_callbacks(Level& level, std::uint32_t client) {
    std::vector<ClientEvent> events = std::exchange(level.state->client_events, {});
    for (const ClientEvent& e : events) start_client_connect_scripts(level, e);
    run_disconnect(level, client);
}

std::optional<entity::EntityHandle> spawn_client_entity(Level& level, gsc::vm::ScriptCtx& ctx, std::uint32_t client,
                                                        std::string_view name) {
    level::LevelState& state = *level.state;
    const Cvar* speed = cvar_find(state.cvars(), "g_speed");
    const std::int32_t g_speed = speed ? parse_int_lenient(speed->value) : 0;

    if (host::ClientGameState* old = state.client_record(client)) {
        host::ClientGameState fresh;
        fresh.state = old->state;
        fresh.state_value = old->state_value;
        fresh.player_height = old->player_height;
        fresh.max_speed = g_speed;
        *old = std::move(fresh);
    }
    std::optional<gsc::vm::LiftedTree> saved;
    if (client < level.saved_pers.size()) saved = std::exchange(level.saved_pers[client], std::nullopt);

    if (client_entity(level, client) && client < state.area_tree.links.size()) {
        area::AreaLink& link = state.area_tree.links[client];
        link.absmin = {};
        link.absmax = {};
        link.contents = 0;
    }

    Result<entity::EntityHandle> made = state.table().init_client_entity(ctx, client, saved ? &*saved : nullptr);
    if (!made) {
        log::error(HOST_TARGET, "client {}: no entity: {}", client, made.error().joined());
        return std::nullopt;
    }
    const entity::EntityHandle h = *made;
    const gsc::Value value = gsc::Value::string(ctx.intern_exact(name));
    if (std::optional<gsc::VmError> refused =
            fields::host_set_field_unchecked(state, ctx, h.number, h.generation, ctx.atoms().intern_atom("name"), value)) {
        log::error(HOST_TARGET, "client {}: name not set: {}", client, refused->text());
    }
    return h;
}

}  // namespace brov::game::script
