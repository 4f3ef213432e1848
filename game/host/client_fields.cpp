#include "game/host/client_fields.h"

#include "game/entity/fields.h"
#include "game/host/field_atom.h"
#include "game/host/game_host.h"

namespace brov::game::host {

std::optional<entity::EntityHandle> live_client_handle(const GameHost& host, std::uint32_t number) {
    const std::optional<entity::EntityHandle> handle = host.table().entity_handle_at(number);
    if (!handle) return std::nullopt;
    const entity::GameEntity* e = host.table().get(handle->number, handle->generation);
    if (!e->is_client()) return std::nullopt;
    return handle;
}

std::optional<std::string> client_field_text(GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t number,
                                             std::string_view field) {
    const std::optional<entity::EntityHandle> client = live_client_handle(host, number);
    if (!client) return std::nullopt;
    const std::optional<gsc::Value> v =
        host.read_field(ctx, client->number, client->generation, ctx.intern_exact(field));
    if (!v) return std::nullopt;
    return ctx.value_to_string(*v);
}

namespace {

// What `read` makes of the text of `client`'s field `field` as
// `client_field_text` renders it (none when the field cannot be read or has
// no text). A string is read where the atom table holds it rather than
// copied, since the session and team are read for every client several times a
// frame.
template <typename Read>
auto read_client_field_text(GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle client,
                            FieldNameAtom& field, Read read) {
    const std::optional<gsc::Value> v =
        host.read_field(ctx, client.number, client.generation, field.get(ctx));
    if (!v) return read(std::optional<std::string_view>{});
    if (v->kind() == gsc::ValueKind::String || v->kind() == gsc::ValueKind::Localized) {
        return read(std::optional<std::string_view>(ctx.atoms().text(v->as_atom())));
    }
    const std::optional<std::string> text = ctx.value_to_string(*v);
    return read(text ? std::optional<std::string_view>(*text) : std::nullopt);
}

}  // namespace

std::uint8_t read_client_session_team(GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t number) {
    const std::optional<entity::EntityHandle> client = live_client_handle(host, number);
    if (!client) return entity::read_session_team(std::nullopt);
    thread_local FieldNameAtom sessionteam("sessionteam");
    return read_client_field_text(host, ctx, *client, sessionteam, entity::read_session_team);
}

ClientSessionState read_client_session_state(GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t number) {
    const std::optional<entity::EntityHandle> client = live_client_handle(host, number);
    if (!client) return ClientSessionState{};
    const entity::GameEntity* e = host.table().get(client->number, client->generation);
    thread_local FieldNameAtom sessionstate("sessionstate");
    thread_local FieldNameAtom spectatorclient("spectatorclient");
    ClientSessionState out;
    out.state = read_client_field_text(host, ctx, *client, sessionstate, entity::read_session_state);
    out.spectator_client =
        read_client_field_text(host, ctx, *client, spectatorclient, entity::read_spectator_client);
    out.archive_time = entity::read_archive_time(e->client_cells->at(entity::CLIENT_ARCHIVETIME));
    return out;
}

std::optional<ClientModel> entity_model_name(GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t number) {
    const std::optional<entity::EntityHandle> client = live_client_handle(host, number);
    if (!client) return std::nullopt;
    thread_local FieldNameAtom model_name("model");
    const std::optional<gsc::Value> model =
        host.read_field(ctx, client->number, client->generation, model_name.get(ctx));
    if (!model || model->kind() != gsc::ValueKind::String) return std::nullopt;
    const std::optional<std::string_view> name = entity::client_model_name(ctx.atoms().text(model->as_atom()));
    if (!name) return std::nullopt;
    const entity::GameEntity* e = host.table().get(client->number, client->generation);
    ClientModel out{std::string(*name), {}, e->attachment_no_collision};
    for (const entity::Attachment& a : e->attachments) {
        out.attachments.emplace_back(ctx.atoms().text(gsc::Atom{a.model}), ctx.atoms().text(gsc::Atom{a.tag}));
    }
    return out;
}

void set_client_origin(GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle handle, math::Vec3 origin) {
    const std::optional<entity::EntityHandle> client = live_client_handle(host, handle.number);
    if (!client || *client != handle) return;
    thread_local FieldNameAtom origin_name("origin");
    host.set_field_unchecked(ctx, handle.number, handle.generation, origin_name.get(ctx),
                             gsc::Value::vector(origin));
}

}  // namespace brov::game::host
