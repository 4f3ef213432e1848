/*
 * Implements the script builtins that play effects and sounds, and turns spawned effects into
 * entity states. After checking its arguments, a builtin queues a temp entity event (playFx and
 * the sounds), adds an event to the target entity (playFxOnTag), or spawns an entity and records
 * it in the host state's script_effects map (spawnFx and playLoopedFx). That map is the shared
 * state: triggerFx sets the time of an entry, and script_effect_states_cod4 writes a state for
 * each live entry and erases the dead ones. Builtins that take direction vectors get their angles
 * from fx_axis_from_vectors.
 */
#include "game/cod4/env_builtins.h"

#include <fmt/format.h>

#include <bit>
#include <cmath>
#include <string>
#include <string_view>

#include "base/text.h"
#include "engine/configstrings.h"
#include "game/cod4/builtin_checks.h"
#include "game/cod4/host_state.h"
#include "game/host/game_host.h"
#include "game/host/small_routines.h"
#include "game/link_tag.h"
#include "game/teams.h"
#include "game/temp_entity/temp_entity.h"
#include "math/math.h"

namespace brov::game::cod4 {

namespace {

constexpr float ENV_RAD_TO_DEG = 57.29578f;
// This and the next constant are the first word of a temp entity event's header. The second word
// is the datum that goes with it: 0 for playFx, the client mask for a team sound.
constexpr std::uint32_t PLAY_FX_KIND_WORD = 1;
constexpr std::uint32_t CLIENT_MASK_KIND_WORD = 4;
// Exclusive, so ids 1 to 99 pass. This also keeps the id at two digits in the configstring text
// that builtin_playfxontag_cod4 builds.
constexpr std::int32_t FX_ON_TAG_ID_LIMIT = 100;

// The effect builtins' argument texts, by builtin.
struct FxTexts {
    std::string_view effect;
    std::string_view origin;
    std::string_view forward;
    std::string_view up;
};
constexpr FxTexts PLAY_FX_TEXTS{"playFx takes an effect id", "playFx takes an origin", "playFx takes a forward",
                                "playFx takes an up"};
constexpr FxTexts SPAWN_FX_TEXTS{"spawnFx takes an effect id", "spawnFx takes an origin", "spawnFx takes a forward",
                                 "spawnFx takes an up"};
constexpr FxTexts LOOPED_FX_TEXTS{"playLoopedFx takes an effect id", "playLoopedFx takes an origin",
                                  "playLoopedFx takes a forward", "playLoopedFx takes an up"};

// The vector times 1 / its length, or zero where that factor is no positive
// finite number (a zero vector, an overflowing length, a NaN).
math::Vec3 env_unit_or_zero(const math::Vec3& v) {
    // Float sums depend on their grouping, so reordering the squares can change the last bit of
    // the result. For (0, 3, 4) the factor is 1/5 and the result is about (0, 0.6, 0.8).
    const float r = 1.0f / std::sqrt(v[2] * v[2] + (v[1] * v[1] + v[0] * v[0]));
    // A zero vector makes r infinite, which isfinite catches; an overflowing sum makes r zero,
    // which the first test catches; a NaN fails both.
    if (!(r > 0.0f) || !std::isfinite(r)) return {0.0f, 0.0f, 0.0f};
    return {v[0] * r, v[1] * r, v[2] * r};
}

bool env_is_zero(const math::Vec3& v) { return v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f; }

// Adds at most one turn, which is enough for the atan2f results passed in, as they lie between
// -180 and 180 degrees. An input of about -1.5708 becomes -90 and then 270.
float env_degrees_wrapped(float radians) {
    float d = radians * ENV_RAD_TO_DEG;
    if (d < 0.0f) d += 360.0f;
    return d;
}

gsc::VmResult<math::Vec3> env_vector_arg(const gsc::Value& v, std::string_view text) {
    if (v.kind() != gsc::ValueKind::Vector) return gsc::VmError::bad_type(text);
    return v.as_vector();
}

// The effect id, origin, forward and up of `playfx` and `spawnfx` from
// `first` on, the forward and up where present.
struct FxPlacement {
    std::int32_t effect = 0;
    math::Vec3 origin{};
    math::Vec3 angles{};
};

// Reads the arguments from left to right and returns at the first bad one, so the error text names
// the leftmost fault. The angles come last because they need both optional vectors.
gsc::VmResult<FxPlacement> fx_placement(std::span<const gsc::Value> args, const FxTexts& texts) {
    if (args.size() < 2 || args.size() > 4) return gsc::VmError::custom("Incorrect number of parameters");
    const gsc::VmResult<float> id = cod4_number_arg(args[0], texts.effect);
    if (!id) return id.error();
    FxPlacement out;
    out.effect = cod4_int_from_number(*id);
    const gsc::VmResult<math::Vec3> origin = env_vector_arg(args[1], texts.origin);
    if (!origin) return origin.error();
    out.origin = *origin;
    // Empty and zero mean different things here: fx_axis_from_vectors gives an absent forward
    // default angles but refuses a zero one.
    std::optional<math::Vec3> forward;
    std::optional<math::Vec3> up;
    if (args.size() > 2) {
        const gsc::VmResult<math::Vec3> v = env_vector_arg(args[2], texts.forward);
        if (!v) return v.error();
        forward = *v;
    }
    if (args.size() > 3) {
        const gsc::VmResult<math::Vec3> v = env_vector_arg(args[3], texts.up);
        if (!v) return v.error();
        up = *v;
    }
    const gsc::VmResult<math::Vec3> angles = fx_axis_from_vectors(forward, up, out.effect);
    if (!angles) return angles.error();
    out.angles = *angles;
    return out;
}

// A new entity with classname "noclass" at the origin, entered in the
// script effect map with `record`.
gsc::VmResult<gsc::Value> spawn_effect_entity(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                              const ScriptEffectEntity& record) {
    Result<entity::EntityHandle> made = host.table().spawn_entity(ctx);
    // Returning here, before the fields and the map are touched, means that a full table leaves no
    // entry in script_effects.
    if (!made) return gsc::VmError::bad_type("entity table full");
    const entity::EntityHandle h = *made;
    host.set_field_unchecked(ctx, h.number, h.generation, ctx.intern_exact("classname"),
                             gsc::Value::string(ctx.intern_exact("noclass")));
    host.set_field_unchecked(ctx, h.number, h.generation, ctx.intern_exact("origin"), gsc::Value::vector(record.origin));
    // The key packs the generation with the number, so the entry cannot be mistaken for that of a
    // later entity with the same number.
    cod4_host_state(host).script_effects.insert_or_assign(h.packed(), record);
    return gsc::Value::entity(h.ent_id());
}

// Converting to unsigned first gives a negative id a well-defined low byte as well: -1 gives 255,
// 256 gives 0 and 300 gives 44.
std::uint32_t low_effect_bits(std::int32_t effect) { return static_cast<std::uint32_t>(effect) & 0xFFu; }

// The sound alias of the first argument as its position in the sound range,
// counted from 1; found or allocated.
gsc::VmResult<std::int32_t> sound_parameter(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                            std::span<const gsc::Value> args) {
    const gsc::VmResult<std::uint64_t> index = host::sound_alias_index(host, ctx, args);
    if (!index) return index.error();
    const std::uint64_t first = host.configstring_layout().range(engine::ConfigStringKind::SoundAlias).first;
    // The index counts over all configstrings, so the start of the sound range is taken off. If
    // that range began at 100, index 102 would give 3; the first sound gives 1, not 0.
    return static_cast<std::int32_t>(*index - first + 1);
}

// The receiver's origin; (0, 0, 0) once it is gone, a script's delete
// included (its teardown may still be to come).
math::Vec3 sound_position(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle at) {
    const entity::GameEntity* e = host.table().get(at.number, at.generation);
    if (e == nullptr || e->deleted) return {0.0f, 0.0f, 0.0f};
    return entity_vector_field(host, ctx, at, "origin");
}

// Stores the receiver's position as it is at this moment and no reference to the receiver, so a
// later move or delete does not change the queued event.
void queue_sound_event(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle at, std::int32_t event,
                       std::int32_t parm, std::uint32_t kind, std::uint64_t datum) {
    temp_entity::TempEntityEvent e;
    e.header = {kind, datum};
    e.event = event;
    e.eventParm = parm;
    e.origin = sound_position(host, ctx, at);
    temp_entity::queue_temp_entity(host, ctx, e);
}

// Shared by the two sound builtins without a team, which differ just in the event number. The
// receiver is checked before the alias is looked up, so a bad receiver does not allocate a
// configstring.
gsc::VmResult<gsc::Value> play_sound(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                     std::span<const gsc::Value> args, std::int32_t event) {
    const gsc::VmResult<entity::EntityHandle> at = cod4_entity_receiver(self);
    if (!at) return at.error();
    const gsc::VmResult<std::int32_t> parm = sound_parameter(host, ctx, args);
    if (!parm) return parm.error();
    queue_sound_event(host, ctx, *at, event, *parm, 0, 0);
    return gsc::Value();
}

}  // namespace

// Returns pitch, yaw and roll in degrees. Pitch and yaw are wrapped to non-negative values, while
// roll is not. The effect id serves only the error texts.
gsc::VmResult<math::Vec3> fx_axis_from_vectors(const std::optional<math::Vec3>& forward_arg,
                                               const std::optional<math::Vec3>& up_arg, std::int32_t effect) {
    // These are also the angles of a forward of (0, 0, 1): its pitch is atan2f(-1, 0), or -90
    // degrees, wrapped to 270. An up vector is ignored on this path.
    if (!forward_arg) return math::Vec3{270.0f, 0.0f, 0.0f};
    const math::Vec3 f = env_unit_or_zero(*forward_arg);
    // A forward with a NaN or an overflowing length ends here too, since env_unit_or_zero turns it
    // into zero.
    if (env_is_zero(f)) {
        return gsc::VmError::custom(fmt::format("forward called with (0 0 0) direction (effect {})", effect));
    }
    const float yaw = env_degrees_wrapped(math::atan2f(f[1], f[0]));
    const float pitch = env_degrees_wrapped(math::atan2f(-f[2], math::hypotf(f[0], f[1])));
    if (!up_arg) return math::Vec3{pitch, yaw, 0.0f};
    math::Vec3 u = env_unit_or_zero(*up_arg);
    if (env_is_zero(u)) return gsc::VmError::custom(fmt::format("up called with (0 0 0) direction (effect {})", effect));
    // g is the part of up that lies along forward. Taking it away leaves a vector at right angles
    // to forward, which is scaled back to length 1. With forward (1, 0, 0) and up (0.6, 0, 0.8), g
    // is 0.6, the rest is (0, 0, 0.8) and u becomes (0, 0, 1), for a roll of 0.
    const float g = f[2] * u[2] + (f[1] * u[1] + f[0] * u[0]);
    u = env_unit_or_zero({u[0] - g * f[0], u[1] - g * f[1], u[2] - g * f[2]});
    // When up is parallel to forward, g is 1 or -1 and the subtraction leaves nothing from which a
    // roll could be taken.
    if (env_is_zero(u)) {
        return gsc::VmError::custom("forward and up vectors are the same direction or exact opposite directions");
    }
    // With forward (1, 0, 0) and up (0, 1, 0) this is atan2f(-1, 0), a roll of -90 degrees, which
    // is returned as it is.
    const float roll = math::atan2f(u[0] * f[1] - u[1] * f[0], u[2]) * ENV_RAD_TO_DEG;
    return math::Vec3{pitch, yaw, roll};
}

// Besides building the list, this is the one place here where entries leave the map, so it takes
// the map by non-const reference. An entity's death is noticed at the next call, not when it
// happens.
std::vector<std::pair<std::uint32_t, EntityStateCod4>> script_effect_states_cod4(ScriptEffectMap& effects,
                                                                                const entity::EntityTable& table) {
    std::vector<std::pair<std::uint32_t, EntityStateCod4>> out;
    for (auto it = effects.begin(); it != effects.end();) {
        const entity::EntityHandle h = entity::EntityHandle::unpack(it->first);
        if (!table.alive(h.number, h.generation)) {
            // erase invalidates the iterator and returns the next one, so the loop advances in its
            // body and not in its header.
            it = effects.erase(it);
            continue;
        }
        // Position and angles come from the record filled at spawn; the entity's own origin field
        // is not read here.
        const ScriptEffectEntity& fx = it->second;
        // Copies the bit pattern and does not convert the value: 1.0f becomes 0x3F800000.
        const auto word = [](float f) { return std::bit_cast<std::uint32_t>(f); };
        // Values are matched to members by position alone, so two swapped origin or angle words
        // would still compile.
        const LoopFxDescription d{fx.kind,
                                  fx.effect,
                                  word(fx.origin[0]),
                                  word(fx.origin[1]),
                                  word(fx.origin[2]),
                                  word(fx.angles[0]),
                                  word(fx.angles[1]),
                                  word(fx.angles[2]),
                                  static_cast<std::uint32_t>(fx.trigger_time),
                                  word(fx.cull_distance),
                                  static_cast<std::uint32_t>(fx.period)};
        out.emplace_back(h.number, write_loopfx_state_cod4(h.number, d));
        ++it;
    }
    return out;
}

gsc::VmResult<gsc::Value> builtin_playfx_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                              std::span<const gsc::Value> args) {
    const gsc::VmResult<FxPlacement> placed = fx_placement(args, PLAY_FX_TEXTS);
    if (!placed) return placed.error();
    temp_entity::TempEntityEvent e;
    e.header = {PLAY_FX_KIND_WORD, 0};
    e.event = PLAY_FX_EVENT_COD4;
    // Just the low 8 bits of the id travel in the event, although the error texts from
    // fx_axis_from_vectors show the full id.
    e.eventParm = static_cast<std::int32_t>(low_effect_bits(placed->effect));
    e.vector_present = true;
    e.vector = placed->angles;
    e.origin = placed->origin;
    temp_entity::queue_temp_entity(host, ctx, e);
    return gsc::Value();
}

gsc::VmResult<gsc::Value> builtin_spawnfx_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                               std::span<const gsc::Value> args) {
    const gsc::VmResult<FxPlacement> placed = fx_placement(args, SPAWN_FX_TEXTS);
    if (!placed) return placed.error();
    // The trigger time, cull distance and period keep the record's defaults; the time changes when
    // a script calls triggerFx on the returned entity.
    ScriptEffectEntity record;
    record.kind = SPAWNED_EFFECT_KIND_COD4;
    record.effect = low_effect_bits(placed->effect);
    record.origin = placed->origin;
    record.angles = placed->angles;
    return spawn_effect_entity(host, ctx, record);
}

gsc::VmResult<gsc::Value> builtin_playloopedfx_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                                    std::span<const gsc::Value> args) {
    // The order is effect, repeat, origin, then optionally cull distance, forward and up. The
    // repeat comes before the origin, so fx_placement cannot read these arguments.
    if (args.size() < 3 || args.size() > 6) return gsc::VmError::custom("Incorrect number of parameters");
    const gsc::VmResult<float> id = cod4_number_arg(args[0], LOOPED_FX_TEXTS.effect);
    if (!id) return id.error();
    const std::int32_t effect = cod4_int_from_number(*id);
    const gsc::VmResult<float> repeat = cod4_number_arg(args[1], "playLoopedFx takes a repeat");
    if (!repeat) return repeat.error();
    // Seconds become whole milliseconds, so 0.5 gives 500.
    const std::int32_t period = cod4_rounded_int_from_number(*repeat * 1000.0f);
    const gsc::VmResult<math::Vec3> origin = env_vector_arg(args[2], LOOPED_FX_TEXTS.origin);
    if (!origin) return origin.error();
    float cull = 0.0f;
    if (args.size() > 3) {
        const gsc::VmResult<float> c = cod4_number_arg(args[3], "playLoopedFx takes a cull distance");
        if (!c) return c.error();
        cull = *c;
    }
    std::optional<math::Vec3> forward;
    std::optional<math::Vec3> up;
    if (args.size() > 4) {
        const gsc::VmResult<math::Vec3> v = env_vector_arg(args[4], LOOPED_FX_TEXTS.forward);
        if (!v) return v.error();
        forward = *v;
    }
    if (args.size() > 5) {
        const gsc::VmResult<math::Vec3> v = env_vector_arg(args[5], LOOPED_FX_TEXTS.up);
        if (!v) return v.error();
        up = *v;
    }
    // Tested after each argument has been read but before the angles are computed. A wrong
    // argument type is therefore reported ahead of a bad repeat, and a bad repeat ahead of a zero
    // forward.
    if (period <= 0) {
        return gsc::VmError::custom(
            fmt::format("playLoopedFx called with repeat < 0.001 seconds (effect {})", effect));
    }
    const gsc::VmResult<math::Vec3> angles = fx_axis_from_vectors(forward, up, effect);
    if (!angles) return angles.error();
    ScriptEffectEntity record;
    record.kind = LOOPED_EFFECT_KIND_COD4;
    record.effect = low_effect_bits(effect);
    record.origin = *origin;
    record.angles = *angles;
    record.cull_distance = cull;
    record.period = period;
    return spawn_effect_entity(host, ctx, record);
}

gsc::VmResult<gsc::Value> builtin_triggerfx_cod4(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                                 std::span<const gsc::Value> args) {
    if (args.empty() || args[0].kind() != gsc::ValueKind::Entity) return gsc::VmError::bad_type("triggerFx takes an entity");
    std::int32_t time = host.level_clock.time;
    // args is not empty at this point, so any size other than 1 means that args[1] exists.
    // Arguments after it are ignored.
    if (args.size() != 1) {
        const gsc::VmResult<float> seconds = cod4_number_arg(args[1], "triggerFx takes a time");
        if (!seconds) return seconds.error();
        // A given time is absolute, in seconds, and replaces the level time; it is not added to
        // it. A value of 2 is stored as 2000.
        time = cod4_rounded_int_from_number(*seconds * 1000.0f);
    }
    ScriptEffectMap& effects = cod4_host_state(host).script_effects;
    const auto found = effects.find(entity::EntityHandle::of(args[0].as_entity()).packed());
    // Looped effects live in the same map, so finding an entry is not enough: the kind must be the
    // one spawnFx sets. The lookup uses the full handle, so an entity that merely reuses the
    // number is not found.
    if (found == effects.end() || found->second.kind != SPAWNED_EFFECT_KIND_COD4) {
        return gsc::VmError::custom("entity wasn't created with 'newFx'");
    }
    found->second.trigger_time = time;
    return gsc::Value();
}

gsc::VmResult<gsc::Value> builtin_playfxontag_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                                   std::span<const gsc::Value> args) {
    if (args.size() != 3 || !args[0].is_int() || args[1].kind() != gsc::ValueKind::Entity ||
        args[2].kind() != gsc::ValueKind::String) {
        return gsc::VmError::bad_type("USAGE: playFxOnTag <effect id from loadFx> <entity> <tag name>");
    }
    const std::int32_t effect = args[0].as_int();
    if (effect <= 0 || effect >= FX_ON_TAG_ID_LIMIT) {
        return gsc::VmError::custom(fmt::format("effect id {} is invalid", effect));
    }
    // A copy: reading the model below may intern and grow the atom table.
    const std::string tag = ctx.atoms().text(args[2].as_atom());
    if (tag.find('"') != std::string::npos) return gsc::VmError::custom("cannot use \" characters in tag names");
    const entity::EntityHandle target = entity::EntityHandle::of(args[1].as_entity());
    // The models map is searched with the folded name, so the model text has to be folded before
    // the lookup.
    const std::string model = fold_name(entity_model_text(host, ctx, target));
    if (model.empty()) return gsc::VmError::custom("cannot play fx on entity with no model");
    const HostState& cod4 = cod4_host_state(host);
    const auto kept = cod4.models.find(model);
    bool has_tag = false;
    // A model with no entry in the map leaves has_tag false and gets the same error as a known
    // model without the tag.
    if (kept != cod4.models.end()) {
        for (const std::string& name : kept->second.tag_names) has_tag = has_tag || equal_folded(name, tag);
    }
    if (!has_tag) {
        return gsc::VmError::custom(fmt::format("tag '{}' does not exist on entity with model '{}'", tag, model));
    }
    // The text is the id padded to two digits, then the folded tag: effect 7 with a folded tag of
    // tag_origin gives 07tag_origin. The fixed width keeps id and tag apart, and folding lets
    // spellings that fold alike share one configstring.
    const gsc::VmResult<std::uint64_t> index =
        engine::configstring_index_for(host.own.configstring_cursors, host.configstrings(),
                                       engine::ConfigStringKind::FxTag, fmt::format("{:02}{}", effect, fold_name(tag)));
    if (!index) return index.error();
    const std::uint64_t first = host.configstring_layout().range(engine::ConfigStringKind::FxTag).first;
    entity::GameEntity* e = host.table().entity_by_handle(target.number, target.generation);
    // A client, or an entity that is no longer found, gets no event, yet the call succeeds and the
    // configstring index has already been obtained.
    if (e != nullptr && !e->is_client()) {
        // Counted from 1 within the tag range, in the same way as sound_parameter does for sounds.
        add_entity_event(*e, PLAY_FX_ON_TAG_EVENT_COD4, static_cast<std::int32_t>(*index - first + 1));
    }
    return gsc::Value();
}

gsc::VmResult<gsc::Value> builtin_playsound_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                                 std::span<const gsc::Value> args) {
    return play_sound(host, ctx, self, args, PLAY_SOUND_EVENT_COD4);
}

gsc::VmResult<gsc::Value> builtin_playsoundasmaster_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                         gsc::Receiver self, std::span<const gsc::Value> args) {
    return play_sound(host, ctx, self, args, PLAY_SOUND_AS_MASTER_EVENT_COD4);
}

gsc::VmResult<gsc::Value> builtin_playsoundtoteam_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                       gsc::Receiver self, std::span<const gsc::Value> args) {
    const gsc::VmResult<entity::EntityHandle> at = cod4_entity_receiver(self);
    if (!at) return at.error();
    if (args.size() < 2 || args[1].kind() != gsc::ValueKind::String) {
        return gsc::VmError::bad_type("playSoundToTeam takes a team");
    }
    // A copy: interning a name below may grow the atom table under a reference.
    const std::string team = ctx.atoms().text(args[1].as_atom());
    if (team != "axis" && team != "allies") {
        return gsc::VmError::custom(fmt::format("Illegal team string '{}'. Must be allies, or axis.", team));
    }
    std::optional<std::uint32_t> left_out;
    // A third argument that is not an entity is ignored, but an entity has to be a live player or
    // the call fails.
    if (args.size() > 2 && args[2].kind() == gsc::ValueKind::Entity) {
        const entity::EntityHandle player = entity::EntityHandle::of(args[2].as_entity());
        if (!is_live_player(host, player)) {
            return gsc::VmError::custom(fmt::format("entity {} is not a player", player.number));
        }
        left_out = player.number;
    }
    // Looked up after the team and player checks, so a call they refuse does not allocate a
    // configstring.
    const gsc::VmResult<std::int32_t> parm = sound_parameter(host, ctx, args);
    if (!parm) return parm.error();
    const gsc::Atom field = ctx.intern_exact("sessionteam");
    std::uint64_t mask = 0;
    // Builds one bit per client slot: team members in slots 0 and 3 give a mask of 9. The 64-bit
    // mask and the 1ull shift hold only for slot numbers below 64.
    for (std::uint32_t n = 0; n < entity::CLIENT_SLOT_COUNT; ++n) {
        // An empty optional equals no number, so without a player argument no slot is skipped
        // here.
        if (left_out == n) continue;
        const std::optional<entity::EntityHandle> h = host.table().entity_handle_at(n);
        if (!h) continue;
        const std::optional<gsc::Value> v = host.read_field(ctx, h->number, h->generation, field);
        // A slot whose sessionteam is absent or not a string keeps its bit clear. The comparison
        // is exact, and team can only be axis or allies by now.
        if (v && v->kind() == gsc::ValueKind::String && ctx.atoms().text(v->as_atom()) == team) mask |= 1ull << n;
    }
    // Uses the same event number as playSound; the header's kind and mask are what set it apart.
    // The event is queued even when no slot matched and the mask is 0.
    queue_sound_event(host, ctx, *at, PLAY_SOUND_EVENT_COD4, *parm, CLIENT_MASK_KIND_WORD, mask);
    return gsc::Value();
}

}  // namespace brov::game::cod4
