#pragma once
// The attachment builtins: extra models hung on an entity at a tag of its
// model, removed again and listed. An entity holds at most six, each a
// (model, tag) pair of atoms, the model as its configstring spells it and
// the tag in lower case, with a bit per attachment that makes collision
// ignore it. Any entity may be the receiver. Every check comes before the
// first change, except that `attach` of a pair already there removes it
// before it fails. Log target `brov_server::game::builtins::attach`.

#include <span>
#include <string_view>

#include "game/host_types/client_queues.h"
#include "game/host_types/game_host_fwd.h"
#include "game/host_types/host_records.h"

namespace brov::game::builtins {

inline constexpr std::size_t MAX_ATTACHMENTS = 6;

// The record of a live entity below 1024 other than the world; the world
// and numbers from 1024 on go through `entity_by_handle`. None when free or
// stale.
entity::GameEntity* live_entity_record(entity::EntityTable& table, entity::EntityHandle handle);

// Removes the first attachment whose tag equals `tag` lower-cased and whose
// model equals `model` ignoring ASCII case, with its collision bit; true
// when one went. "no such entity" for a free or stale entity.
gsc::VmResult<bool> remove_attachment(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle handle,
                                      std::string_view model, std::string_view tag);

// What follows a change of an entity's attachments: a UO client gets a
// model update queued for the game frame; any other entity (or a handle no
// longer live) drops the links of its children whose tag neither its model
// nor its attachments hold any more, marking those children's tag lost.
void refresh_attachments(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle handle);

// Takes the model updates of `client` out of the host's list, in order.
std::vector<host::ClientModelUpdate> take_client_model_updates(host::GameHost& host, std::uint32_t client);

#define BROV_ATTACH_BUILTIN(name)                                                                               \
    gsc::VmResult<gsc::Value> builtin_##name(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self, \
                                             std::span<const gsc::Value> args)
BROV_ATTACH_BUILTIN(attach);
BROV_ATTACH_BUILTIN(detach);
BROV_ATTACH_BUILTIN(detachall);
BROV_ATTACH_BUILTIN(getattachsize);
BROV_ATTACH_BUILTIN(getattachmodelname);
BROV_ATTACH_BUILTIN(getattachtagname);
BROV_ATTACH_BUILTIN(getattachignorecollision);
#undef BROV_ATTACH_BUILTIN

}  // namespace brov::game::builtins
