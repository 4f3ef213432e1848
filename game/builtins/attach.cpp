/*
 * Adds, removes and lists the models hung on an entity when a script asks for it. Each builtin
 * turns its receiver into a handle, checks its arguments and looks the entity up in the host's
 * table; a failure travels back as a `VmError`. Attachments lie in a vector of atom ids, and bit i
 * of `attachment_no_collision` belongs to element i, so code that adds or erases one must keep the
 * two in step. `attach`, `detach` and `detachall` follow a change with `refresh_attachments`,
 * which either deals with a client's update queue or checks the links of the entity's children.
 */
#include "game/builtins/attach.h"

#include <fmt/format.h>

#include <string>
#include <vector>

#include "base/log.h"
#include "base/text.h"
#include "engine/configstrings.h"
#include "game/builtins/set.h"
#include "game/host/game_host.h"
#include "game/link_tag.h"

namespace brov::game::builtins {

namespace {

using gsc::Value;
using gsc::ValueKind;
using gsc::VmError;
using gsc::VmResult;

constexpr std::string_view ATTACH_TARGET = "brov_server::game::builtins::attach";

std::string_view atom_text(gsc::vm::ScriptCtx& ctx, std::uint32_t id) { return ctx.atoms().text(gsc::Atom{id}); }

// Checks the kind of the receiver only. A freed entity still yields a handle here, and it is the
// later table lookup that turns it down.
VmResult<entity::EntityHandle> receiver_handle(gsc::Receiver self) {
    if (!self.is_entity()) return VmError::bad_type("needs an entity receiver");
    return entity::EntityHandle::of(self.entity_id());
}

// The model and tag arguments shared by `attach` and `detach`.
struct ModelTag {
    std::string model;
    std::string tag;
};
// The caller passes both error texts, so that the message names the builtin the script called. A
// missing tag becomes the empty string, while a tag of another kind is an error. Arguments past
// the second are left to the caller.
VmResult<ModelTag> model_tag_args(gsc::vm::ScriptCtx& ctx, std::span<const Value> args, std::string_view no_model,
                                  std::string_view no_tag) {
    if (args.empty() || args[0].kind() != ValueKind::String) return VmError::bad_type(no_model);
    ModelTag out{std::string(ctx.atoms().text(args[0].as_atom())), {}};
    if (args.size() >= 2) {
        if (args[1].kind() != ValueKind::String) return VmError::bad_type(no_tag);
        out.tag = ctx.atoms().text(args[1].as_atom());
    }
    return out;
}

// Takes an integer only: a float is refused even when its value is whole. The range is checked by
// `indexed_attachment`, which knows the count.
VmResult<std::int32_t> attachment_index_arg(std::span<const Value> args) {
    if (args.empty() || args[0].kind() != ValueKind::Int) return VmError::bad_type("takes an attachment index");
    return args[0].as_int();
}

// The attachment at the index argument; "bad index" past the list or for a
// free or stale entity.
VmResult<const entity::Attachment*> indexed_attachment(host::GameHost& host, gsc::Receiver self,
                                                       std::span<const Value> args) {
    VmResult<entity::EntityHandle> handle = receiver_handle(self);
    if (!handle) return handle.error();
    VmResult<std::int32_t> i = attachment_index_arg(args);
    if (!i) return i.error();
    const entity::GameEntity* e = live_entity_record(host.table(), *handle);
    // A missing entity counts as having no attachments, so every index fails below with "bad
    // index" and `e` is never dereferenced when null.
    const std::int64_t count = e != nullptr ? static_cast<std::int64_t>(e->attachments.size()) : 0;
    if (*i < 0 || *i >= count) return VmError::custom("bad index");
    // Points into the entity's own vector, so it holds only until the attachments next change; the
    // callers read it at once.
    return &e->attachments[static_cast<std::size_t>(*i)];
}

}  // namespace

entity::GameEntity* live_entity_record(entity::EntityTable& table, entity::EntityHandle handle) {
    if (handle.number < 1024 && handle.number != world::ENTITY_NUM_WORLD)
        return table.get(handle.number, handle.generation);
    return table.entity_by_handle(handle.number, handle.generation);
}

VmResult<bool> remove_attachment(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle handle,
                                 std::string_view model, std::string_view tag) {
    // Stored tags are already in lower case, so folding the argument once allows a plain
    // comparison. Stored models keep the spelling of their configstring and need `equal_folded`
    // instead.
    const std::string lower_tag = fold_name(tag);
    entity::GameEntity* e = live_entity_record(host.table(), handle);
    if (e == nullptr) return VmError::bad_type("no such entity");
    for (std::size_t i = 0; i < e->attachments.size(); ++i) {
        const entity::Attachment& a = e->attachments[i];
        if (atom_text(ctx, a.tag) != lower_tag || !equal_folded(atom_text(ctx, a.model), model)) continue;
        e->attachments.erase(e->attachments.begin() + static_cast<std::ptrdiff_t>(i));
        // Closes the gap in the bits as `erase` does in the vector: bits under i stay, bits over i
        // move down one, and bit i goes. With bits 101 and i = 1, `below` is 001, `above` is (101
        // >> 2) << 1 = 010, and the result is 011.
        const std::uint32_t bits = e->attachment_no_collision;
        const std::uint32_t below = bits & ((1u << i) - 1u);
        const std::uint32_t above = (bits >> (i + 1)) << i;
        e->attachment_no_collision = static_cast<std::uint8_t>(below | above);
        return true;
    }
    // Finding no such pair is not an error here: `attach` takes it as leave to go on, `detach`
    // turns it into a failure.
    return false;
}

void refresh_attachments(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle handle) {
    const entity::GameEntity* e = host.table().get(handle.number, handle.generation);
    // A number in the client range is not enough, the slot must also hold a live player. Such an
    // entity never reaches the link check below, even under rules that queue no update.
    if (e != nullptr && handle.number < entity::CLIENT_SLOT_COUNT && is_live_player_number(host, handle.number)) {
        if (!host.rules().attach_updates_client_model) return;
        // The update carries the full list as text, not just the change, so an empty list tells
        // that the last attachment has gone.
        host::ClientModelUpdate update;
        update.client = handle.number;
        update.model = entity_model_text(host, ctx, handle);
        for (const entity::Attachment& a : e->attachments) {
            update.attachments.emplace_back(atom_text(ctx, a.model), atom_text(ctx, a.tag));
        }
        host.clients.model_updates.push_back(std::move(update));
        return;
    }
    // Children linked to a tag the entity no longer carries lose their link.
    std::vector<entity::EntityHandle> lost;
    // The lost children are gathered first and erased afterwards, because erasing from `links`
    // while walking it would break the loop.
    for (const auto& [child, link] : host.linking.links) {
        if (link.parent != handle || !link.tag) continue;
        if (!check_entity_tag(host, ctx, handle, *link.tag)) lost.push_back(child);
    }
    for (const entity::EntityHandle child : lost) {
        host.linking.links.erase(child);
        // The link is erased in any case, but the mark needs a child that is still live.
        if (entity::GameEntity* c = host.table().get(child.number, child.generation)) c->link_tag_lost = true;
    }
}

std::vector<host::ClientModelUpdate> take_client_model_updates(host::GameHost& host, std::uint32_t client) {
    return host::take_client_records(host.clients.model_updates, client);
}

VmResult<Value> builtin_attach(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                               std::span<const Value> args) {
    VmResult<entity::EntityHandle> handle = receiver_handle(self);
    if (!handle) return handle.error();
    VmResult<ModelTag> named = model_tag_args(ctx, args, "attach takes a model", "attach takes a tag string");
    if (!named) return named.error();
    bool ignore = false;
    if (args.size() >= 3) {
        VmResult<bool> b = bool_argument(args[2]);
        if (!b) return b.error();
        ignore = *b;
    }
    // Removal comes before the limit check. Repeating a pair on an entity that already holds six
    // therefore gives "already attached" and leaves five, not the error about the maximum.
    VmResult<bool> removed = remove_attachment(host, ctx, *handle, named->model, named->tag);
    if (!removed) return removed.error();
    if (*removed) {
        // The call is about to fail, yet the list has changed, so the refresh is needed here as
        // well.
        refresh_attachments(host, ctx, *handle);
        return VmError::custom(fmt::format("model '{}' already attached to tag '{}'", named->model, named->tag));
    }
    if (const entity::GameEntity* e = host.table().get(handle->number, handle->generation);
        e != nullptr && e->attachments.size() >= MAX_ATTACHMENTS) {
        return VmError::custom("maximum attached models exceeded");
    }
    // An empty model succeeds without attaching anything, but only after the checks above, so it
    // still fails on a full entity.
    if (named->model.empty()) return Value();
    // This can fail, for which reason it runs before the new attachment or its bit is written.
    VmResult<std::uint64_t> index = engine::configstring_index_or_error(
        host.own.configstring_cursors, host.configstrings(), engine::ConfigStringKind::Model, named->model,
        host.level_start.precache_window_open);
    if (!index) return index.error();
    // The name is read back from the configstring table, not taken from the argument, so the
    // stored spelling may differ in case from what the script passed.
    const gsc::Atom model = ctx.intern_exact(host.configstrings().table.at(*index));
    const gsc::Atom tag = ctx.intern_exact(fold_name(named->tag));
    entity::GameEntity* e = live_entity_record(host.table(), *handle);
    if (e == nullptr) return VmError::bad_type("no such entity");
    // Must run before `push_back`, while the size is still the index of the new attachment: with
    // two present it sets bit 2, value 4. Nothing is cleared otherwise, since bits at or past the
    // size are kept zero by removal and by `detachall`. Six attachments fit the eight bits.
    if (ignore) e->attachment_no_collision |= static_cast<std::uint8_t>(1u << e->attachments.size());
    e->attachments.push_back(entity::Attachment{model.id, tag.id});
    refresh_attachments(host, ctx, *handle);
    return Value();
}

// Leaving out the tag looks for an attachment with an empty tag; it does not match the model at
// whatever tag it has.
VmResult<Value> builtin_detach(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                               std::span<const Value> args) {
    VmResult<entity::EntityHandle> handle = receiver_handle(self);
    if (!handle) return handle.error();
    VmResult<ModelTag> named = model_tag_args(ctx, args, "detach takes a model", "detach takes a tag string");
    if (!named) return named.error();
    VmResult<bool> removed = remove_attachment(host, ctx, *handle, named->model, named->tag);
    if (!removed) return removed.error();
    if (*removed) {
        refresh_attachments(host, ctx, *handle);
        return Value();
    }
    // Lists what is attached before failing, so that a wrong model or tag name can be found from
    // the log. The level is tested first to spare the loop when nothing would be written.
    if (const entity::GameEntity* e = live_entity_record(host.table(), *handle);
        e != nullptr && log::enabled(ATTACH_TARGET, log::Level::Info)) {
        log::info(ATTACH_TARGET, "Current attachments:");
        for (const entity::Attachment& a : e->attachments) {
            log::info(ATTACH_TARGET, "model: '{}', tag: '{}'", atom_text(ctx, a.model),
                      atom_text(ctx, a.tag));
        }
    }
    return VmError::custom(fmt::format("failed to detach model '{}' from tag '{}'", named->model, named->tag));
}

VmResult<Value> builtin_detachall(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                  std::span<const Value>) {
    VmResult<entity::EntityHandle> handle = receiver_handle(self);
    if (!handle) return handle.error();
    entity::GameEntity* e = live_entity_record(host.table(), *handle);
    if (e == nullptr) return VmError::bad_type("no such entity");
    e->attachments.clear();
    // `attach` only ever sets bits, so a bit left here would pass to whichever attachment next
    // took its index.
    e->attachment_no_collision = 0;
    // Runs even if the list was empty already, so a client may get an update that changes nothing.
    refresh_attachments(host, ctx, *handle);
    return Value();
}

VmResult<Value> builtin_getattachsize(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                      std::span<const Value>) {
    VmResult<entity::EntityHandle> handle = receiver_handle(self);
    if (!handle) return handle.error();
    const entity::GameEntity* e = live_entity_record(host.table(), *handle);
    if (e == nullptr) return VmError::bad_type("no such entity");
    return Value::integer(static_cast<std::int32_t>(e->attachments.size()));
}

VmResult<Value> builtin_getattachmodelname(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                           std::span<const Value> args) {
    VmResult<const entity::Attachment*> a = indexed_attachment(host, self, args);
    if (!a) return a.error();
    return Value::string(gsc::Atom{(*a)->model});
}

VmResult<Value> builtin_getattachtagname(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                         std::span<const Value> args) {
    VmResult<const entity::Attachment*> a = indexed_attachment(host, self, args);
    if (!a) return a.error();
    return Value::string(gsc::Atom{(*a)->tag});
}

VmResult<Value> builtin_getattachignorecollision(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                                 std::span<const Value> args) {
    VmResult<const entity::Attachment*> a = indexed_attachment(host, self, args);
    if (!a) return a.error();
    // `indexed_attachment` has just accepted this receiver and found its record, so neither
    // `value()` nor the lookup fails here.
    const entity::GameEntity* e = live_entity_record(host.table(), receiver_handle(self).value());
    // The distance from the start of the vector gives back the index, which is also the number of
    // the collision bit.
    const std::size_t i = static_cast<std::size_t>(*a - e->attachments.data());
    return Value::integer((e->attachment_no_collision >> i) & 1u);
}

}  // namespace brov::game::builtins
