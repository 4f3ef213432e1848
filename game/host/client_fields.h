#pragma once
// The game frames', combat code's and bots' view of client entities: readers
// that take an entity number below 1024 with its slot's current generation
// and read a client's script fields through the host's field reader, and the
// one writer they use. Every reader answers its "none" value for a free slot,
// a number out of range and an entity without client cells; none fails.
// Reads count as no access of the table.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "game/entity/fields.h"
#include "game/entity/table.h"
#include "game/host_types/game_host_fwd.h"
#include "gsc/vm/ctx.h"
#include "math/vec3.h"

namespace brov::game::host {

// The handle of a live client entity, else none.
std::optional<entity::EntityHandle> live_client_handle(const GameHost& host, std::uint32_t number);

// The named field of a live client entity rendered as text; none when the
// entity is no live client or the field has no text form.
std::optional<std::string> client_field_text(GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t number,
                                             std::string_view field);
// The same text written over `out`, whose room serves again: false, and
// `out` left as it was, where that gives none.
bool client_field_text_into(GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t number, std::string_view field,
                            std::string& out);

// The text `client_field_text_into(host, ctx, number, "model", ...)` gives,
// as a view: into the atom table where the model is a string (valid until the
// table next changes), else into `room`. An entity model is read straight
// from its cell where the host's read would only hand that cell on. None
// where that call gives none.
std::optional<std::string_view> client_model_text(GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t number,
                                                  std::string& room);

// 0 "none", 1 "axis", 2 "allies", 3 any other text, no text or no client.
std::uint8_t read_client_session_team(GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t number);

struct ClientSessionState {
    // None when the entity is no live client or the field cannot be read.
    entity::SessionState state = entity::SessionState::None;
    // `spectatorclient` as a decimal integer; -1 when it is not one.
    std::int32_t spectator_client = -1;
    // The `archivetime` cell's integer; 0 for any other value.
    std::uint32_t archive_time = 0;
    // The flag byte of the client's game record; 0 while the host keeps no
    // game record for the number.
    std::uint8_t flags = 0;
    friend bool operator==(const ClientSessionState&, const ClientSessionState&) = default;
};
ClientSessionState read_client_session_state(GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t number);

// `read_client_session_state` and then `read_client_session_team` of one
// number, with the entity and the host's lookups found once: a frame that
// wants both for every client reads each client's record once.
struct ClientSessionRead {
    // Whether the number is a live client entity; the two readers' "none"
    // values below when it is not.
    bool live = false;
    ClientSessionState state;
    std::uint8_t team = 3;
    friend bool operator==(const ClientSessionRead&, const ClientSessionRead&) = default;
};
ClientSessionRead read_client_session(GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t number);

// A client's model as the hit rigs and the attach builtins key it.
struct ClientModel {
    std::string model;  // without a leading "xmodel/"
    // The attached (model, tag) texts in attach order.
    std::vector<std::pair<std::string, std::string>> attachments;
    std::uint8_t attachment_no_collision = 0;
    friend bool operator==(const ClientModel&, const ClientModel&) = default;
};
// None when the entity is no live client, its `model` is no text, or that
// text is empty or "xmodel/" alone.
std::optional<ClientModel> entity_model_name(GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t number);

// Writes `origin` of a live client entity through the host's field write
// (so the link state follows); anything else is left alone.
void set_client_origin(GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle handle, math::Vec3 origin);
// `set_client_origin` of the live client entity numbered `number`, with the
// handle found once; nothing when there is none.
void set_live_client_origin(GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t number, math::Vec3 origin);

}  // namespace brov::game::host
