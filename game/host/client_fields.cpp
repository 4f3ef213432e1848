#include "game/host/client_fields.h"

#include <array>

#include "game/entity/fields.h"
#include "game/fields/write.h"
#include "game/host/field_atom.h"
#include "game/host/game_host.h"

namespace brov::game::host {

namespace {

// The atom of a fixed name for the atom table it was last taken from. Once
// `FieldNameAtom` has answered for a table, that answer is a permanent atom
// of the name's exact text; a permanent atom is never swept and its text
// never changes, so interning the name again changes nothing and finds that
// same atom for as long as the table holds its atoms. A table is known by
// its number, as the host's field caches know it: a new table, a copy and a
// table assigned over each take a number of their own, and a moved table
// keeps its atoms with its number. A table's moved-from husk keeps the
// number without the atoms; the slot count guard sends an emptied one back
// to the full check.
class TableNameAtom {
  public:
    explicit constexpr TableNameAtom(std::string_view name) : atom_(name) {}

    [[gnu::always_inline]] gsc::Atom get(gsc::vm::ScriptCtx& ctx) {
        gsc::AtomTable& atoms = ctx.atoms();
        if (kept_ && number_ == atoms.table_number() && kept_atom_.id < atoms.slot_count()) return kept_atom_;
        kept_atom_ = atom_.get(atoms);
        number_ = atoms.table_number();
        kept_ = true;
        return kept_atom_;
    }

  private:
    FieldNameAtom atom_;
    bool kept_ = false;
    std::uint64_t number_ = 0;
    gsc::Atom kept_atom_{};
};

// A client field name as this host's entity lookup resolves it: a plain
// client cell (no special name, a client row other than the archive time,
// whose read converts) is read straight from a live client's cells, which is
// what the host's field read answers for it; any other name goes through
// that read. The resolution is kept for one set of lookups: a host with
// other maps or another game's view resolves again.
class ClientCellName {
  public:
    explicit ClientCellName(std::string_view name) : name_(name), atom_(name) {}

    std::string_view name() const { return name_; }

    // The value `host.read_field` gives for this name on `e`, a live client
    // entity with that handle. The name's atom is interned as the host's read
    // would have it interned, so the atom table ends the same either way.
    // `lookups` are the host's own, which a caller reading several names
    // asks the host for once.
    [[gnu::always_inline]] std::optional<gsc::Value> read(GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                          const entity::FieldLookups& lookups,
                                                          entity::EntityHandle handle,
                                                          const entity::GameEntity& e) {
        const gsc::Atom atom = atom_.get(ctx);
        if (!resolved_ || lookups != lookups_) resolve(lookups);
        if (!direct_) return host.read_field(ctx, handle.number, handle.generation, atom);
        const std::vector<gsc::Value>& cells = *e.client_cells;
        return index_ < cells.size() ? cells[index_] : gsc::Value();
    }

  private:
    void resolve(const entity::FieldLookups& lookups) {
        const entity::FieldInfo info = lookups.entity(*lookups.maps, name_);
        direct_ = !entity::special_field_code(name_) && info.kind == entity::FIELD_KIND_CLIENT &&
                  info.index != entity::CLIENT_ARCHIVETIME;
        index_ = info.index;
        lookups_ = lookups;
        resolved_ = true;
    }

    std::string_view name_;
    TableNameAtom atom_;
    entity::FieldLookups lookups_;
    bool resolved_ = false;
    bool direct_ = false;
    std::uint32_t index_ = 0;
};

// A client's `model` as the host's field read answers it: where the name
// is the entity map's model cell with no special read, the read hands on
// the cell, or the empty text for an undefined one, and so does this;
// otherwise it reads through the host. The name's atom, and the empty
// text's, are interned as the host's read would have them, so the atom
// table ends the same either way. The resolution is kept as
// `ClientCellName` keeps its own.
class ClientModelName {
  public:
    [[gnu::always_inline]] std::optional<gsc::Value> read(GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                          const entity::FieldLookups& lookups,
                                                          entity::EntityHandle handle,
                                                          const entity::GameEntity& e) {
        const gsc::Atom atom = atom_.get(ctx);
        if (!resolved_ || lookups != lookups_) resolve(lookups);
        if (!direct_) return host.read_field(ctx, handle.number, handle.generation, atom);
        const gsc::Value v = index_ < e.cells.size() ? e.cells[index_] : gsc::Value();
        if (!v.is_undefined()) return v;
        return gsc::Value::string(empty_.get(ctx));
    }

  private:
    static constexpr std::string_view NAME = "model";

    void resolve(const entity::FieldLookups& lookups) {
        const entity::FieldInfo info = lookups.entity(*lookups.maps, NAME);
        direct_ = !entity::special_field_code(NAME) && info.kind == entity::FIELD_KIND_MODEL;
        index_ = info.index;
        lookups_ = lookups;
        resolved_ = true;
    }

    TableNameAtom atom_{NAME};
    FieldNameAtom empty_{""};
    entity::FieldLookups lookups_;
    bool resolved_ = false;
    bool direct_ = false;
    std::uint32_t index_ = 0;
};

// The live client entity of `number` and its handle; null when there is
// none. The record is looked up once: `entity_handle_at` vouches for a
// number by this same `get` of its current generation.
const entity::GameEntity* live_client(const GameHost& host, std::uint32_t number,
                                      entity::EntityHandle& handle) {
    if (number >= entity::SLAB_SIZE) return nullptr;
    const entity::EntityTable& table = host.table();
    const std::uint32_t generation = table.generation(number);
    const entity::GameEntity* e = table.get(number, generation);
    if (e == nullptr || !e->is_client()) return nullptr;
    handle = entity::EntityHandle{number, generation};
    return e;
}

// The names `client_field_text` was last asked for, on this thread: callers
// name a few fields over and over, so each keeps its resolution and atom.
// Names past the kept few take the place of the oldest.
class ClientCellNames {
  public:
    ClientCellName& of(std::string_view field) {
        // A caller nearly always asks for one name for every client in turn.
        Slot& last = slots_[last_];
        if (last.name && last.name->name() == field) return *last.name;
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            Slot& s = slots_[i];
            if (s.name && s.name->name() == field) {
                last_ = i;
                return *s.name;
            }
        }
        last_ = next_;
        Slot& s = slots_[next_];
        next_ = (next_ + 1) % slots_.size();
        s.text.assign(field);
        s.name.emplace(s.text);
        return *s.name;
    }

  private:
    struct Slot {
        std::string text;
        // Names `text`, which stays in place: the slots never move.
        std::optional<ClientCellName> name;
    };
    std::array<Slot, 8> slots_;
    std::size_t next_ = 0;
    std::size_t last_ = 0;
};

// The text of a field value as `ctx.value_to_string` renders it, read where
// the atom table keeps a string instead of copied.
template <typename Read>
auto read_value_text(gsc::vm::ScriptCtx& ctx, const std::optional<gsc::Value>& v, Read read) {
    if (!v) return read(std::optional<std::string_view>{});
    if (v->kind() == gsc::ValueKind::String || v->kind() == gsc::ValueKind::Localized) {
        return read(std::optional<std::string_view>(ctx.atoms().text_view(v->as_atom())));
    }
    const std::optional<std::string> text = ctx.value_to_string(*v);
    return read(text ? std::optional<std::string_view>(*text) : std::nullopt);
}

}  // namespace

std::optional<entity::EntityHandle> live_client_handle(const GameHost& host, std::uint32_t number) {
    entity::EntityHandle handle;
    if (live_client(host, number, handle) == nullptr) return std::nullopt;
    return handle;
}

std::optional<std::string> client_field_text(GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t number,
                                             std::string_view field) {
    entity::EntityHandle handle;
    const entity::GameEntity* e = live_client(host, number, handle);
    if (e == nullptr) return std::nullopt;
    thread_local ClientCellNames names;
    const std::optional<gsc::Value> v = names.of(field).read(host, ctx, host.field_lookups(), handle, *e);
    if (!v) return std::nullopt;
    return ctx.value_to_string(*v);
}

bool client_field_text_into(GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t number, std::string_view field,
                            std::string& out) {
    entity::EntityHandle handle;
    const entity::GameEntity* e = live_client(host, number, handle);
    if (e == nullptr) return false;
    thread_local ClientCellNames names;
    const std::optional<gsc::Value> v = names.of(field).read(host, ctx, host.field_lookups(), handle, *e);
    if (!v) return false;
    return read_value_text(ctx, v, [&](std::optional<std::string_view> text) {
        if (!text) return false;
        out.assign(*text);
        return true;
    });
}

std::optional<std::string_view> client_model_text(GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t number,
                                                  std::string& room) {
    entity::EntityHandle handle;
    const entity::GameEntity* e = live_client(host, number, handle);
    if (e == nullptr) return std::nullopt;
    thread_local ClientModelName model;
    const std::optional<gsc::Value> v = model.read(host, ctx, host.field_lookups(), handle, *e);
    if (!v) return std::nullopt;
    if (v->kind() == gsc::ValueKind::String || v->kind() == gsc::ValueKind::Localized) {
        return ctx.atoms().text_view(v->as_atom());
    }
    std::optional<std::string> text = ctx.value_to_string(*v);
    if (!text) return std::nullopt;
    room = std::move(*text);
    return std::string_view(room);
}

namespace {

ClientCellName& sessionstate_name() {
    thread_local ClientCellName name("sessionstate");
    return name;
}
ClientCellName& spectatorclient_name() {
    thread_local ClientCellName name("spectatorclient");
    return name;
}
ClientCellName& sessionteam_name() {
    thread_local ClientCellName name("sessionteam");
    return name;
}

// The session state of `e`, the live client entity of `number` with that
// handle, read with the host's `lookups`.
ClientSessionState session_state_of(GameHost& host, gsc::vm::ScriptCtx& ctx, const entity::FieldLookups& lookups,
                                    std::uint32_t number, entity::EntityHandle handle, const entity::GameEntity& e) {
    ClientCellName& sessionstate = sessionstate_name();
    ClientCellName& spectatorclient = spectatorclient_name();
    ClientSessionState out;
    out.state =
        read_value_text(ctx, sessionstate.read(host, ctx, lookups, handle, e), entity::read_session_state);
    const std::optional<gsc::Value> spectator = spectatorclient.read(host, ctx, lookups, handle, e);
    // An Int renders as its decimal text, which reads back as the same
    // number.
    out.spectator_client = spectator && spectator->is_int()
                               ? spectator->as_int()
                               : read_value_text(ctx, spectator, entity::read_spectator_client);
    out.archive_time = entity::read_archive_time(e.client_cells->at(entity::CLIENT_ARCHIVETIME));
    if (const ClientGameState* record = host.client_record(number)) out.flags = record->spectate_forbidden;
    return out;
}

}  // namespace

std::uint8_t read_client_session_team(GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t number) {
    entity::EntityHandle handle;
    const entity::GameEntity* e = live_client(host, number, handle);
    if (e == nullptr) return entity::read_session_team(std::nullopt);
    return read_value_text(ctx, sessionteam_name().read(host, ctx, host.field_lookups(), handle, *e),
                           entity::read_session_team);
}

ClientSessionState read_client_session_state(GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t number) {
    entity::EntityHandle handle;
    const entity::GameEntity* e = live_client(host, number, handle);
    if (e == nullptr) return ClientSessionState{};
    return session_state_of(host, ctx, host.field_lookups(), number, handle, *e);
}

ClientSessionRead read_client_session(GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t number) {
    entity::EntityHandle handle;
    const entity::GameEntity* e = live_client(host, number, handle);
    ClientSessionRead out;
    if (e == nullptr) {
        out.team = entity::read_session_team(std::nullopt);
        return out;
    }
    const entity::FieldLookups lookups = host.field_lookups();
    out.live = true;
    out.state = session_state_of(host, ctx, lookups, number, handle, *e);
    out.team = read_value_text(ctx, sessionteam_name().read(host, ctx, lookups, handle, *e),
                               entity::read_session_team);
    return out;
}

std::optional<ClientModel> entity_model_name(GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t number) {
    const std::optional<entity::EntityHandle> client = live_client_handle(host, number);
    if (!client) return std::nullopt;
    thread_local FieldNameAtom model_name("model");
    const std::optional<gsc::Value> model =
        host.read_field(ctx, client->number, client->generation, model_name.get(ctx));
    if (!model || model->kind() != gsc::ValueKind::String) return std::nullopt;
    const std::optional<std::string_view> name =
        entity::client_model_name(ctx.atoms().text(model->as_atom()));
    if (!name) return std::nullopt;
    const entity::GameEntity* e = host.table().get(client->number, client->generation);
    ClientModel out{std::string(*name), {}, e->attachment_no_collision};
    for (const entity::Attachment& a : e->attachments) {
        out.attachments.emplace_back(ctx.atoms().text(gsc::Atom{a.model}), ctx.atoms().text(gsc::Atom{a.tag}));
    }
    return out;
}

namespace {

// The write of `set_client_origin` once `handle` is known to be a live
// client entity's.
void write_client_origin(GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle handle,
                         math::Vec3 origin) {
    // The name is interned either way, as the general write's caller has it.
    thread_local TableNameAtom origin_name("origin");
    const gsc::Atom name = origin_name.get(ctx);
    if (fields::write_live_client_origin(host, ctx, handle, origin)) return;
    host.set_field_unchecked(ctx, handle.number, handle.generation, name, gsc::Value::vector(origin));
}

}  // namespace

void set_client_origin(GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle handle,
                       math::Vec3 origin) {
    entity::EntityHandle client;
    if (live_client(host, handle.number, client) == nullptr || client != handle) return;
    write_client_origin(host, ctx, handle, origin);
}

void set_live_client_origin(GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t number,
                            math::Vec3 origin) {
    entity::EntityHandle client;
    if (live_client(host, number, client) == nullptr) return;
    write_client_origin(host, ctx, client, origin);
}

}  // namespace brov::game::host
