/*
 * Checks script arguments, packs them into integers or short text, and hands the result to the
 * channel that suits the builtin. Effects at a point in the world are queued as temp entities,
 * while effects and sounds tied to an entity go through add_entity_or_player_event, which picks
 * between a player's client operations and the entity's own events. Music, fades and local sounds
 * leave as text commands whose first letter selects the action. Arguments are tested for kind
 * before they are read, and a bad one returns a VmError whose text the tests compare literally.
 * Times arrive in seconds and leave in whole milliseconds through saturating_i32, so huge values
 * clamp.
 */
#include "game/builtins/env.h"

#include <fmt/format.h>

#include <cmath>
#include <string>

#include "engine/configstrings.h"
#include "game/builtins/client.h"
#include "game/builtins/set.h"
#include "game/builtins/value_kinds.h"
#include "game/combat/dir_to_byte.h"
#include "game/fields/read.h"
#include "game/host/game_host.h"
#include "game/host/small_routines.h"
#include "game/spawn.h"
#include "game/teams.h"
#include "game/temp_entity/temp_entity.h"
#include "world/collision/query.h"

namespace brov::game::builtins {

namespace {

using engine::ConfigStringKind;
using gsc::Value;
using gsc::ValueKind;
using gsc::VmError;
using gsc::VmResult;

// These numbers travel as the event field of a temp entity, a client operation or an entity event,
// so changing one changes what clients receive. The tests spell several of them out as literals.
constexpr std::int32_t EVENT_SOUND = 172;
constexpr std::int32_t EVENT_GRENADE_EXPLOSION = 178;
constexpr std::int32_t EVENT_FX = 191;
constexpr std::int32_t EVENT_FX_DIRECTED = 192;
constexpr std::int32_t EVENT_FX_ON_TAG = 193;
constexpr std::int32_t EVENT_EARTHQUAKE = 195;
// A played sound keeps its entity in every snapshot this long (ms).
constexpr std::int32_t SOUND_SEND_MS = 300;

// Reads a script number in double precision, in which an Int is exact. Call it only after
// is_number has passed, because anything that is not an Int is read as a float.
double number_f64(const Value& v) {
    return v.kind() == ValueKind::Int ? static_cast<double>(v.as_int()) : static_cast<double>(v.as_float());
}

// The unit vector in single precision; (0, 0, 0) when the length gives no
// positive finite inverse.
math::Vec3 normalise_f32(const math::Vec3& v) {
    // The sum runs z, then y and x, and its order affects the last bit of a single-precision
    // result. A zero vector gives an infinite inverse, and a vector so long that its square
    // overflows gives an inverse of 0. The next test turns both into (0, 0, 0), as it does a NaN,
    // which fails the comparison with 0.
    const float inv = 1.0f / std::sqrt(v[2] * v[2] + (v[1] * v[1] + v[0] * v[0]));
    if (!(inv > 0.0f) || !std::isfinite(inv)) return {0.0f, 0.0f, 0.0f};
    return {v[0] * inv, v[1] * inv, v[2] * inv};
}

// Seconds as milliseconds rounded half up in single precision.
std::int32_t seconds_to_ms_f32(float seconds) { return saturating_i32(static_cast<double>(seconds * 1000.0f + 0.5f)); }

// Selects how a sound keeps its entity in the snapshots: by the lasting broadcast flag when true,
// by the broadcast times when false.
bool sound_broadcast_flag(const host::GameHost& host) { return host.rules().sound_broadcast_flag; }

// The sound parameter of the first argument: its offset in the sound range
// plus 1, added when absent.
VmResult<std::int32_t> sound_parameter(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::span<const Value> args) {
    // The index found here counts from the start of the whole configstring table, so the start of
    // the sound range has to come off before it is sent. The first alias in the range becomes 1,
    // which leaves 0 free to mean no sound, as builtin_stoploopsound uses it.
    VmResult<std::uint64_t> index = host::sound_alias_index(host, ctx, args);
    if (!index) return index.error();
    const std::uint64_t start = host.configstring_layout().range(ConfigStringKind::SoundAlias).first;
    return static_cast<std::int32_t>(*index - start + 1);
}

}  // namespace

// Converts to an integer by dropping the fraction, with out-of-range input clamped to the nearest
// limit. The tests must come before the cast, since casting a NaN or an out-of-range double to an
// integer is undefined in C++. NaN needs its own test because it fails both comparisons. For
// example, 2999.9 gives 2999 and 1e12 gives 2147483647.
std::int32_t saturating_i32(double x) {
    if (std::isnan(x)) return 0;
    if (x >= 2147483647.0) return 2147483647;
    // The lowest value is written as a subtraction because 2147483648 does not fit a 32-bit int,
    // so its negation would not be an int literal.
    if (x <= -2147483648.0) return -2147483647 - 1;
    return static_cast<std::int32_t>(x);
}

// Slots without a live player are skipped, and each recipient gets its own string built from the
// view.
void push_command_to_players(host::GameHost& host, std::string_view text) {
    for (std::uint32_t n = 0; n < entity::CLIENT_SLOT_COUNT; ++n) {
        if (is_live_player_number(host, n)) push_client_command(host, n, std::string(text));
    }
}

void add_entity_or_player_event(host::GameHost& host, entity::EntityHandle handle, std::int32_t event,
                                std::int32_t parameter) {
    // A low number alone does not make a player: an entity in a client slot that is not live falls
    // through to the table lookup below. The return at the end of this branch keeps a player's
    // event from being added to the entity as well.
    if (handle.number < entity::CLIENT_SLOT_COUNT && is_live_player_number(host, handle.number)) {
        host::ClientOp op;
        op.client = handle.number;
        op.kind = host::ClientOp::EVENT;
        op.event = event;
        op.parameter = parameter;
        host.clients.ops.push_back(op);
        return;
    }
    // The lookup takes number and generation together, and a null result drops the event without
    // an error.
    if (entity::GameEntity* e = host.table().entity_by_handle(handle.number, handle.generation)) {
        add_entity_event(*e, event, parameter);
    }
}

VmResult<Value> builtin_loadfx(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                               std::span<const Value> args) {
    if (args.empty() || args[0].kind() != ValueKind::String) return VmError::bad_type("loadFX takes an effect path");
    // The path becomes an effect index, which scripts pass back as the handle to playFX and its
    // relatives. Once the precache window has closed, a path that was not loaded earlier is an
    // error instead of a new entry.
    VmResult<std::int32_t> index =
        engine::effect_index(host.own.configstring_cursors, host.configstrings(),
                             ctx.atoms().text(args[0].as_atom()), host.level_start.precache_window_open);
    if (!index) return index.error();
    return Value::integer(*index);
}

VmResult<Value> builtin_playfx(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                               std::span<const Value> args) {
    if (args.size() < 2 || args.size() > 3 || args[0].kind() != ValueKind::Int ||
        args[1].kind() != ValueKind::Vector) {
        return VmError::bad_type("playFX takes an fx handle, an origin and an optional forward vector");
    }
    temp_entity::TempEntityEvent event;
    event.event = EVENT_FX;
    // The optional forward vector changes the event number as well as adding data, so the two
    // forms are distinct events to the receiver. The direction is reduced to a single number by
    // dir_to_byte, which is why it is normalised first.
    if (args.size() == 3) {
        if (args[2].kind() != ValueKind::Vector) return VmError::bad_type("playFX's forward must be a vector");
        const math::Vec3 forward = normalise_f32(args[2].as_vector());
        // A vector without a usable direction is refused here, before anything is queued, and does
        // not fall back to the undirected form.
        if (is_zero(forward)) return VmError::bad_type("playFx called with (0 0 0) forward direction");
        event.event = EVENT_FX_DIRECTED;
        event.extra_present = 1;
        event.extra_a = static_cast<std::int32_t>(combat::dir_to_byte(forward));
    }
    // Only the low 8 bits of the handle are sent: 300 becomes 44.
    event.eventParm = args[0].as_int() & 0xFF;
    event.origin = args[1].as_vector();
    temp_entity::queue_temp_entity(host, ctx, event);
    return Value();
}

VmResult<Value> builtin_playfxontag(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                    std::span<const Value> args) {
    if (args.size() != 3 || args[0].kind() != ValueKind::Int || args[1].kind() != ValueKind::Entity ||
        args[2].kind() != ValueKind::String) {
        return VmError::bad_type("USAGE: playFxOnTag <effect id from loadFx> <entity> <tag name>");
    }
    const std::int32_t id = args[0].as_int();
    // The id becomes part of the configstring built below, where id 5 with tag_flash is stored as
    // 05tag_flash, so two digits have to hold it.
    if (id < 1 || id > 63) return VmError::bad_type("effect id is invalid");
    const gsc::EntId target = args[1].as_entity();
    // The model is read through the script field, so this sees the same value a script would. A
    // field that is absent, not a string or empty counts as having no model.
    const std::optional<Value> model =
        fields::read_script_field(host, ctx, target.number, target.generation, ctx.intern_exact("model"));
    if (!model || model->kind() != ValueKind::String || ctx.atoms().text(model->as_atom()).empty()) {
        return VmError::bad_type("cannot play fx on entity with no model");
    }
    const std::string tag(ctx.atoms().text(args[2].as_atom()));
    if (tag.find('"') != std::string::npos) return VmError::bad_type("cannot use \" characters in tag names");
    // This may add a configstring, so it runs after the argument and model checks and a rejected
    // call leaves the table alone. The result is the event parameter itself, with 1 for the first
    // slot of the tag range, so nothing is added to it here.
    VmResult<std::int32_t> position =
        engine::numbered_configstring_index(host.own.configstring_cursors, host.configstrings(), id, tag);
    if (!position) return position.error();
    add_entity_or_player_event(host, entity::EntityHandle::of(target), EVENT_FX_ON_TAG, *position);
    return Value();
}

VmResult<Value> builtin_playloopedfx(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                     std::span<const Value> args) {
    // The size tests come first in each group, so args[3] and args[4] are read only when they
    // exist. A forward vector can be given only together with a cull distance, since the arguments
    // are positional.
    const bool shape_ok = args.size() >= 3 && args.size() <= 5 && args[0].kind() == ValueKind::Int &&
                          is_number(args[1]) && args[2].kind() == ValueKind::Vector &&
                          (args.size() < 4 || is_number(args[3])) &&
                          (args.size() < 5 || args[4].kind() == ValueKind::Vector);
    if (!shape_ok) {
        return VmError::bad_type(
            "USAGE: playLoopedFx <effect id from loadFx> <repeat delay> <vector position of effect> <optional cull "
            "distance (0 = never cull)> <optional forward vector>");
    }
    // Stays (0, 0, 0) when no forward is given, and that is what the effect then carries. A zero
    // vector passed explicitly is an error, so scripts cannot produce this state by accident.
    math::Vec3 forward{};
    if (args.size() == 5) {
        forward = normalise_f32(args[4].as_vector());
        if (is_zero(forward)) return VmError::bad_type("playLoopedFx called with (0 0 0) forward direction");
    }
    const float cull = args.size() >= 4 ? number_f32(args[3]) : 0.0f;
    wire::LoopedEffect effect;
    effect.effect_index = static_cast<std::uint32_t>(args[0].as_int()) & 0xFFu;
    // The order is fixed: the three forward components, the cull distance, then a zero.
    effect.values = {forward[0], forward[1], forward[2], cull, 0.0f};
    // The repeat delay travels in milliseconds: 0.5 seconds gives 500.5 after the rounding term
    // and is cut to 500.
    effect.event_parm = seconds_to_ms_f32(number_f32(args[1]));
    return spawn_looped_fx(host, ctx, args[2].as_vector(), effect);
}

VmResult<Value> builtin_grenadeexplosioneffect(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                               std::span<const Value> args) {
    if (args.empty() || args[0].kind() != ValueKind::Vector) {
        return VmError::bad_type("grenadeExplosionEffect takes an origin");
    }
    const math::Vec3 origin = args[0].as_vector();
    // The start is raised one unit above the given origin, and the explosion is also reported from
    // this raised point.
    const math::Vec3 p{origin[0], origin[1], origin[2] + 1.0f};
    std::int32_t surface = 0;
    if (host.geometry.collision_world != nullptr) {
        // The trace ends 16 units below the original origin, not below the raised one, so it
        // covers 17 units: an origin at height 10 is traced from 11 down to -6.
        const math::Vec3 end{p[0], p[1], origin[2] - 16.0f};
        const world::TraceResult hit = world::trace_line_world(*host.geometry.collision_world, p, end, 17, 0);
        // The surface type is the five-bit field starting at bit 20 of the flags, so it lies
        // between 0 and 31. With no collision world loaded it stays 0 and the explosion is still
        // sent.
        surface = static_cast<std::int32_t>((hit.surface_flags >> 20) & 0x1Fu);
    }
    temp_entity::TempEntityEvent event;
    event.event = EVENT_GRENADE_EXPLOSION;
    // The direction is straight up whatever the trace hit; only the surface type depends on the
    // ground.
    event.eventParm = static_cast<std::int32_t>(combat::dir_to_byte({0.0f, 0.0f, 1.0f}));
    event.surfType = surface;
    event.origin = p;
    temp_entity::queue_temp_entity(host, ctx, event);
    // The scorch entity.
    spawn_short_lived_entity(host, ctx);
    return Value();
}

void spawn_short_lived_entity(host::GameHost& host, gsc::vm::ScriptCtx& ctx) {
    // Both failures, no free entity and no record for the new handle, are passed over in silence,
    // so the caller's explosion event stands either way. At level time 1000 the action is due at
    // 1500 and the first think at 1100.
    if (Result<entity::EntityHandle> spawned = host.table().spawn_entity(ctx)) {
        if (entity::GameEntity* e = host.table().entity_by_handle(spawned->number, spawned->generation)) {
            e->think = entity::Think{4, static_cast<std::uint32_t>(host.level_clock.time + 500)};
            e->next_think = host.level_clock.time + 100;
        }
    }
}

VmResult<Value> builtin_earthquake(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                   std::span<const Value> args) {
    // Arguments past the fourth are ignored. The origin has a separate test below so that it gets
    // its own message.
    if (args.size() < 4 || !is_number(args[0]) || !is_number(args[1]) || !is_number(args[3])) {
        return VmError::bad_type("earthquake takes a scale, a duration, an origin and a radius");
    }
    if (args[2].kind() != ValueKind::Vector) return VmError::bad_type("earthquake's source must be a vector");
    const float scale = number_f32(args[0]);
    const float radius = number_f32(args[3]);
    temp_entity::TempEntityEvent event;
    event.event = EVENT_EARTHQUAKE;
    event.extra_present = 1;
    // Scale and radius keep their exact float bits inside integer fields, so a scale of 1.0 is
    // sent as 1065353216. A numeric cast here would lose the fraction. The duration between them
    // is a real integer in milliseconds.
    event.extra_a = std::bit_cast<std::int32_t>(scale);
    event.extra_b = seconds_to_ms_f32(number_f32(args[1]));
    event.extra_c = std::bit_cast<std::int32_t>(radius);
    event.origin = args[2].as_vector();
    temp_entity::queue_temp_entity(host, ctx, event);
    return Value();
}

VmResult<Value> builtin_playsound(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                  std::span<const Value> args) {
    if (!self.is_entity()) return VmError::bad_type("needs an entity receiver");
    // The alias is resolved before the entity is looked up, so a bad alias is reported even when
    // the receiver has gone. A receiver with no record then returns undefined without an error.
    VmResult<std::int32_t> parameter = sound_parameter(host, ctx, args);
    if (!parameter) return parameter.error();
    const gsc::EntId id = self.entity_id();
    entity::GameEntity* e = host.table().entity_by_handle(id.number, id.generation);
    if (e == nullptr) return Value();
    // Without the flag, both times are pushed 300 ms past the level time: at 1000 they become
    // 1300. The entity thus stays in the snapshots long enough for its event to arrive.
    if (sound_broadcast_flag(host)) {
        e->broadcast = true;
    } else {
        e->broadcast_time = host.level_clock.time + SOUND_SEND_MS;
        e->keep_alive_time = host.level_clock.time + SOUND_SEND_MS;
    }
    add_entity_or_player_event(host, entity::EntityHandle::of(id), EVENT_SOUND, *parameter);
    return Value();
}

VmResult<Value> builtin_playloopsound(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                      std::span<const Value> args) {
    if (!self.is_entity()) return VmError::bad_type("needs an entity receiver");
    VmResult<std::int32_t> parameter = sound_parameter(host, ctx, args);
    if (!parameter) return parameter.error();
    const gsc::EntId id = self.entity_id();
    if (entity::GameEntity* e = host.table().entity_by_handle(id.number, id.generation)) {
        // The loop is state on the entity and not an event, so it lasts until another call
        // overwrites it. The -1 below replaces any end time an earlier playSound left there.
        e->loop_sound = static_cast<std::uint32_t>(*parameter);
        if (!sound_broadcast_flag(host)) e->broadcast_time = -1;
    }
    return Value();
}

VmResult<Value> builtin_stoploopsound(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                      std::span<const Value>) {
    if (!self.is_entity()) return VmError::bad_type("needs an entity receiver");
    const gsc::EntId id = self.entity_id();
    if (entity::GameEntity* e = host.table().entity_by_handle(id.number, id.generation)) {
        // Zero cannot clash with a real sound, whose parameter starts at 1. The new broadcast time
        // replaces the -1 of the loop and keeps the entity in snapshots for another 300 ms, so
        // clients can still see the loop end.
        e->loop_sound = 0;
        if (!sound_broadcast_flag(host)) e->broadcast_time = host.level_clock.time + SOUND_SEND_MS;
    }
    return Value();
}

VmResult<Value> builtin_playlocalsound(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                       std::span<const Value> args) {
    // The player check comes before the alias lookup, so a receiver that is not a player adds no
    // sound configstring.
    VmResult<entity::EntityHandle> player = player_receiver(host, self);
    if (!player) return player.error();
    VmResult<std::int32_t> parameter = sound_parameter(host, ctx, args);
    if (!parameter) return parameter.error();
    push_client_command(host, player->number, fmt::format("s {}", *parameter));
    return Value();
}

VmResult<Value> builtin_musicplay(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                  std::span<const Value> args) {
    if (args.empty() || args[0].kind() != ValueKind::String) return VmError::bad_type("musicPlay needs an alias");
    // Unlike the sound builtins, this sends the alias text itself and registers no configstring.
    push_command_to_players(host, fmt::format("o {}", ctx.atoms().text(args[0].as_atom())));
    return Value();
}

VmResult<Value> builtin_musicstop(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                  std::span<const Value> args) {
    if (args.size() > 1) return VmError::bad_type("USAGE: musicStop([fadetime]);");
    std::int32_t fade_ms = 0;
    if (args.size() == 1) {
        if (!is_number(args[0])) return VmError::bad_type("expected a number");
        // The sign is tested after rounding, so a tiny negative fade passes: -0.0004 seconds
        // becomes 0.1 and is cut to 0. A fade of -1 becomes -999 and is refused.
        fade_ms = saturating_i32(number_f64(args[0]) * 1000.0 + 0.5);
        if (fade_ms < 0) return VmError::bad_type("musicStop: fade time must be >= 0");
    }
    push_command_to_players(host, fmt::format("p {}", fade_ms));
    return Value();
}

VmResult<Value> builtin_soundfade(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                  std::span<const Value> args) {
    if (args.empty()) return VmError::bad_type("soundFade needs a volume");
    if (!is_number(args[0])) return VmError::bad_type("expected a number");
    std::int32_t time_ms = 0;
    if (args.size() >= 2) {
        if (!is_number(args[1])) return VmError::bad_type("expected a number");
        // No half is added here, unlike in musicStop, so the time is cut: 2.9999 seconds gives
        // 2999. A negative time is passed on as it is.
        time_ms = saturating_i32(number_f64(args[1]) * 1000.0);
    }
    // The volume is written with six decimals and the command ends in a newline, which the other
    // commands here do not have.
    push_command_to_players(host, fmt::format("q {:.6f} {}\n", number_f32(args[0]), time_ms));
    return Value();
}

VmResult<Value> builtin_soundexists(host::GameHost&, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                   std::span<const Value> args) {
    if (args.empty() || args[0].kind() != ValueKind::String) return VmError::bad_type("soundExists takes an alias");
    // Only the text is examined; nothing is registered, so asking about an alias uses up no
    // configstring.
    return Value::integer(ctx.atoms().text(args[0].as_atom()).empty() ? 0 : 1);
}

VmResult<Value> builtin_playfxonplayer(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                       std::span<const Value> args) {
    if (args.size() != 2 || args[0].kind() != ValueKind::Int || args[1].kind() != ValueKind::Entity) {
        return VmError::bad_type("USAGE: playFxOnPlayer <effect id from loadFx> <player>");
    }
    // The argument is wrapped as a receiver so that the same player check, with the same error
    // text, serves arguments and receivers alike.
    VmResult<entity::EntityHandle> player = player_receiver(host, gsc::Receiver::entity(args[1].as_entity()));
    if (!player) return player.error();
    add_entity_or_player_event(host, *player, EVENT_FX, args[0].as_int() & 0xFF);
    return Value();
}

VmResult<Value> builtin_client_sound_mix(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                         std::span<const Value>) {
    // The player check is all that can fail here, and the arguments are not read, so scripts may
    // pass any values.
    VmResult<entity::EntityHandle> player = player_receiver(host, self);
    if (!player) return player.error();
    return Value();
}

}  // namespace brov::game::builtins
