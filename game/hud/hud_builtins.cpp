/*
 * Turns script calls on HUD elements into writes of the element's record. A typical method
 * resolves its receiver to a handle, checks and converts its arguments, registers any material or
 * text as a configstring index, and only then fetches the record and writes it, so an early return
 * leaves no half-written element. Methods that replace the content first wipe what the previous
 * content used and then set a type number with its data. Tweens keep the type and store a starting
 * state, a start time and a length in level time. Timers and clocks each share one routine, and
 * the script-facing wrappers pick the type.
 */
#include "game/hud/hud_builtins.h"

#include <cmath>
#include <optional>

#include "base/text.h"
#include "engine/configstrings.h"
#include "game/builtins/set.h"
#include "game/host/game_host.h"
#include "game/host/world_record_hooks.h"
#include "game/wire/hud_records.h"
#include "net/codec.h"

namespace brov::game::hud {

using gsc::Value;
using gsc::ValueKind;
using gsc::VmError;

namespace {

// Returned for a wrong number of arguments by `hud_set_clock`, so setClockUp answers with this
// same text.
constexpr std::string_view CLOCK_USAGE =
    "USAGE: <hudelem> setClock(time_in_seconds, total_clock_time_in_seconds, shadername[, width, height])";
// Reported as a custom error, unlike the argument refusals here, which are bad-type errors. The
// test compares the text exactly, double space included.
constexpr std::string_view CLEAR_TEXT_NO_TEXT =
    "Hud elem doesn't reference any text.  Make sure to call setText before using clearAllTextAfterHudElem.";

// Strings are not parsed: "1" gives nullopt, and each caller turns that into its own message. The
// result is single precision, so an integer above 16777216 may lose its lowest digits.
std::optional<float> number_f32(const Value& v) {
    if (!v.is_number()) return std::nullopt;
    return v.as_f32();
}

// Must hold before `material_index` or `text_index` is called, because both read the value as an
// atom without checking its kind.
bool is_text(const Value& v) { return v.kind() == ValueKind::String || v.kind() == ValueKind::Localized; }

// The element a checked receiver names; the checks before it guarantee one,
// and a write that finds none answers as the receiver check does.
gsc::VmResult<entity::HudElem*> element(host::GameHost& host, entity::EntityHandle h) {
    // The record belongs to the table; callers look it up shortly before writing and do not keep
    // the pointer.
    entity::HudElem* e = host.table().hud_elem(h.number, h.generation);
    if (e == nullptr) return VmError::bad_type("needs a HUD element receiver");
    return e;
}

// Gives a position within the shader range that counts from 1: the first name registered sits at
// the range's first slot and yields 1. Once the precache window is closed, a name that is not
// registered yet fails here, and the caller returns before it touches the element.
gsc::VmResult<std::int32_t> material_index(host::GameHost& host, gsc::vm::ScriptCtx& ctx, const Value& name) {
    const std::string lookup = shader_lookup_name(host.rules(), ctx.atoms().text(name.as_atom()));
    return engine::shader_index(host.own.configstring_cursors, host.configstrings(), lookup,
                                host.level_start.precache_window_open);
}

// Counts from 1 like `material_index`, but the text is passed on unfolded whatever the rules say
// about material names.
gsc::VmResult<std::int32_t> text_index(host::GameHost& host, gsc::vm::ScriptCtx& ctx, const Value& text) {
    return engine::localized_string_index(host.own.configstring_cursors, host.configstrings(),
                                          ctx.atoms().text(text.as_atom()),
                                          host.level_start.precache_window_open);
}

// The tweens' shared time check: 0 < seconds <= 60 (NaN fails).
gsc::VmResult<std::int32_t> tween_ms(const Value& v) {
    const std::optional<float> s = number_f32(v);
    if (!s) return VmError::bad_type("a tween takes a time in seconds");
    // Written as the negation of the accepted range because both comparisons are false for NaN;
    // testing for `<= 0 || > 60` instead would let NaN through. The bounds apply to the seconds,
    // before rounding, so 0.0004 s is accepted and becomes a tween of 0 ms.
    if (!(*s > 0.0f && *s <= 60.0f)) return VmError::bad_type("a tween's time must be above zero and at most 60 seconds");
    return seconds_to_ms_nearest(*s);
}

// Drops the fraction towards zero: 32.9 becomes 32 and -0.5 becomes 0. A value beyond the integer
// range saturates, so 1e20 becomes 2147483647.
std::int32_t size_of(float v) { return net::trunc_to_i32(v); }

// Level times wrap like the level clock rather than overflowing.
std::int32_t level_time_plus(std::int32_t ms, std::int32_t level_time) {
    // Added as unsigned because signed overflow is undefined behaviour. One millisecond past
    // 2147483647 comes out as -2147483648.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(ms) + static_cast<std::uint32_t>(level_time));
}

}  // namespace

// Rounding up keeps a tiny positive time above zero: 0.0001 s is 0.1 ms and becomes 1, so it
// passes the above-zero checks. -0.0001 s becomes 0.
std::int32_t seconds_to_ms_up(float seconds) { return net::trunc_to_i32(std::ceil(seconds * 1000.0f)); }

// Adding a half and truncating rounds to nearest only for inputs that are not negative, which
// `tween_ms` ensures. 0.0016 s gives 1.6 + 0.5 = 2.1, so 2 ms.
std::int32_t seconds_to_ms_nearest(float seconds) { return net::trunc_to_i32(seconds * 1000.0f + 0.5f); }

// Has to run before the configstring lookup, so that "Hud_Icon" and "hud_icon" share one slot
// where names are folded. Elsewhere the spelling is registered as given.
std::string shader_lookup_name(const RulesProfile& rules, std::string_view name) {
    return rules.fold_material_names ? fold_name(name) : std::string(name);
}

// Leaves the type, position, colour and tween fields alone. Callers run it before they write their
// own content, since it would wipe a text, time or value stored earlier.
void clear_content(entity::HudFields& f) {
    f.width = 0;
    f.height = 0;
    f.materialIndex = 0;
    f.time = 0;
    f.duration = 0;
    f.value = 0.0f;
    f.text = 0;
}

// Drops the size tween but keeps the current width and height. Without it, new content would
// inherit the start size and length of a tween meant for the old content. Move and fade tweens
// have no such reset and carry over.
void clear_resize(entity::HudFields& f) {
    f.scaleStartTime = 0;
    f.scaleTime = 0;
    f.fromWidth = 0;
    f.fromHeight = 0;
}

// Stores the level time the timer refers to, not the length: 2.5 s at level time 5000 is stored as
// 7500. A missing, surplus or non-numeric argument gets one and the same message.
BuiltinResult hud_set_timer(host::GameHost& host, gsc::Receiver self, Args args, std::uint32_t type,
                            bool above_zero) {
    const auto h = BROV_TRY(builtins::hud_receiver(host, self));
    const std::optional<float> s = args.size() == 1 ? number_f32(args[0]) : std::nullopt;
    if (!s) return VmError::bad_type("a timer takes a time in seconds");
    const std::int32_t ms = seconds_to_ms_up(*s);
    // Tested on the rounded milliseconds, so 0.0001 s passes as 1 ms. Without `above_zero` a
    // negative time is allowed: -5 s at level time 5000 stores 0.
    if (above_zero && ms <= 0) return VmError::bad_type("a timer's time must be above zero");
    entity::HudElem* e = BROV_TRY(element(host, h));
    // Both clears come before the writes below because `clear_content` also zeroes `time`.
    clear_content(e->fields);
    clear_resize(e->fields);
    e->fields.type = type;
    e->fields.time = level_time_plus(ms, host.level_clock.time);
    return Value();
}

// Expects `time` as a level time already and `duration` as a plain length in milliseconds, and
// checks neither. It does not call `clear_content` because it assigns each field that function
// clears; a field added there needs a write here as well.
void hud_apply_clock(entity::HudFields& f, std::uint32_t type, std::int32_t time, std::int32_t duration,
                     std::int32_t material, std::int32_t width, std::int32_t height) {
    f.value = 0.0f;
    f.text = 0;
    clear_resize(f);
    f.type = type;
    f.time = time;
    f.duration = duration;
    f.materialIndex = material;
    f.width = width;
    f.height = height;
}

BuiltinResult hud_set_clock(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self, Args args,
                            std::uint32_t type) {
    const auto h = BROV_TRY(builtins::hud_receiver(host, self));
    if (args.size() != 3 && args.size() != 5) return VmError::bad_type(CLOCK_USAGE);
    const std::optional<float> time_s = number_f32(args[0]);
    if (!time_s) return VmError::bad_type("a clock takes times in seconds");
    const std::int32_t time_ms = seconds_to_ms_up(*time_s);
    // Only type 8 needs a time above zero. Type 9 accepts 0, which then stores the current level
    // time itself.
    if (type == 8 && time_ms <= 0) return VmError::bad_type("a clock's time must be above zero");
    const std::optional<float> total_s = number_f32(args[1]);
    if (!total_s) return VmError::bad_type("a clock takes times in seconds");
    const std::int32_t duration_ms = seconds_to_ms_up(*total_s);
    if (duration_ms <= 0) return VmError::bad_type("a clock's duration must be above zero");
    if (!is_text(args[2])) return VmError::bad_type("setClock takes a shader name");
    // Runs before the size check, so a call refused for its size has already registered the name,
    // and a name that is not precached is reported ahead of a bad size.
    const std::int32_t material = BROV_TRY(material_index(host, ctx, args[2]));
    std::int32_t width = 0;
    std::int32_t height = 0;
    if (args.size() == 5) {
        const std::optional<float> w = number_f32(args[3]);
        const std::optional<float> hh = number_f32(args[4]);
        // The missing-value tests come first so that neither optional is read while empty. The
        // sign is tested after truncation, so a width of -0.5 counts as 0 and passes.
        if (!w || !hh || size_of(*w) < 0 || size_of(*hh) < 0) {
            return VmError::bad_type("a clock's size must be at least 0");
        }
        width = size_of(*w);
        height = size_of(*hh);
    }
    entity::HudElem* e = BROV_TRY(element(host, h));
    // Only the first time is moved onto the level clock. At level time 1000, a time of 0 s and a
    // total of 10 s store 1000 and 10000.
    hud_apply_clock(e->fields, type, level_time_plus(time_ms, host.level_clock.time), duration_ms, material, width,
                    height);
    return Value();
}

// Ignores receiver and arguments, which lets `builtin_newclienthudelem` call it with an empty
// list. A failed allocation is reported as the script error below.
BuiltinResult builtin_newhudelem(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver, Args) {
    const entity::NewHudElemRules rules{host.field_lookups().hud, host.rules().hud_fontscale_default};
    Result<gsc::EntId> made = entity::alloc_hud_elem(host.table().hud_slab(), ctx.heap(), host.field_maps(), rules);
    if (!made) return VmError::bad_type("out of hudelems");
    return Value::entity(*made);
}

BuiltinResult builtin_newclienthudelem(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                       Args args) {
    if (args.empty() || args[0].kind() != ValueKind::Entity) return VmError::bad_type("newClientHudElem takes a player");
    const gsc::EntId client = args[0].as_entity();
    const entity::GameEntity* record = host.table().get(client.number, client.generation);
    // The null test has to precede `is_client`. All three conditions are settled before an element
    // is allocated, so a refused call uses up no slot.
    if (client.number >= entity::CLIENT_SLOT_COUNT || record == nullptr || !record->is_client()) {
        return VmError::bad_type("not a client");
    }
    const Value made = BROV_TRY(builtin_newhudelem(host, ctx, self, {}));
    const gsc::EntId e = made.as_entity();
    // Dereferenced without a null test because the element was allocated just above with this
    // number and generation.
    host.table().hud_elem(e.number, e.generation)->fields.clientOwner = client.number;
    return made;
}

BuiltinResult builtin_destroy(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self, Args) {
    const auto h = BROV_TRY(builtins::hud_receiver(host, self));
    host::WorldRecordHooks hooks(host);
    // Goes through the general entity release with the world's hooks. A handle the script still
    // holds is refused by the receiver check from then on.
    entity::free_entity(host.table(), hooks, h.number, h.generation);
    return Value();
}

BuiltinResult builtin_reset(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self, Args) {
    const auto h = BROV_TRY(builtins::hud_receiver(host, self));
    entity::HudElem* e = BROV_TRY(element(host, h));
    // The same rules as in `builtin_newhudelem`, so a reset element gets the default font scale of
    // the running game. Keep the two in step.
    const entity::NewHudElemRules rules{host.field_lookups().hud, host.rules().hud_fontscale_default};
    entity::reset_hud_elem(*e, host.field_maps(), rules);
    return Value();
}

BuiltinResult builtin_settext(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self, Args args) {
    const auto h = BROV_TRY(builtins::hud_receiver(host, self));
    if (args.size() != 1 || !is_text(args[0])) return VmError::bad_type("setText takes one string");
    // Registered before the clears: a text refused outside the precache window leaves the old text
    // and type in place.
    const std::int32_t text = BROV_TRY(text_index(host, ctx, args[0]));
    entity::HudElem* e = BROV_TRY(element(host, h));
    clear_content(e->fields);
    clear_resize(e->fields);
    e->fields.text = text;
    e->fields.type = 1;
    return Value();
}

BuiltinResult builtin_setvalue(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self, Args args) {
    const auto h = BROV_TRY(builtins::hud_receiver(host, self));
    const std::optional<float> v = args.size() == 1 ? number_f32(args[0]) : std::nullopt;
    if (!v) return VmError::bad_type("setValue takes one number");
    entity::HudElem* e = BROV_TRY(element(host, h));
    clear_content(e->fields);
    clear_resize(e->fields);
    // Stored as a float with its fraction, unlike the waypoint flag, which is truncated.
    e->fields.value = *v;
    e->fields.type = 2;
    return Value();
}

BuiltinResult builtin_setshader(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self, Args args) {
    const auto h = BROV_TRY(builtins::hud_receiver(host, self));
    const std::size_t n = args.size();
    // Two and four arguments are refused under all rules; five are accepted only where the rules
    // allow texture coordinates.
    if (n != 1 && n != 3 && !(n == 5 && host.rules().hud_shader_texcoords)) {
        return VmError::bad_type("setShader takes a name and a size");
    }
    // With a name alone the size is stored as 0 by 0 and both texture coordinates as 1.
    std::int32_t width = 0;
    std::int32_t height = 0;
    float s = 1.0f;
    float t = 1.0f;
    if (n >= 3) {
        const std::optional<float> w = number_f32(args[1]);
        const std::optional<float> hh = number_f32(args[2]);
        if (!w || !hh) return VmError::bad_type("setShader takes a numeric size");
        width = size_of(*w);
        height = size_of(*hh);
    }
    if (n == 5) {
        const std::optional<float> ts = number_f32(args[3]);
        const std::optional<float> tt = number_f32(args[4]);
        if (!ts || !tt) return VmError::bad_type("setShader takes numeric texcoords");
        s = *ts;
        t = *tt;
    }
    // The name is checked last although it is the first argument, so a bad size or coordinate is
    // reported first and leaves no material registered.
    if (!is_text(args[0])) return VmError::bad_type("setShader takes a shader name");
    const std::int32_t material = BROV_TRY(material_index(host, ctx, args[0]));
    entity::HudElem* e = BROV_TRY(element(host, h));
    entity::HudFields& f = e->fields;
    // Clears by hand the content fields that are not assigned below. The texture coordinates are
    // written on each successful call, so those of an earlier five-argument call do not linger.
    f.value = 0.0f;
    f.text = 0;
    f.time = 0;
    f.duration = 0;
    clear_resize(f);
    f.type = 3;
    f.materialIndex = material;
    f.width = width;
    f.height = height;
    f.texcoordS = s;
    f.texcoordT = t;
    return Value();
}

BuiltinResult builtin_settimer(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self, Args args) {
    return hud_set_timer(host, self, args, 4, true);
}
BuiltinResult builtin_settimerup(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self, Args args) {
    // The one timer wrapper that accepts zero and negative times; `builtin_settenthstimerup`
    // refuses them.
    return hud_set_timer(host, self, args, 5, false);
}
BuiltinResult builtin_settenthstimer(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self, Args args) {
    return hud_set_timer(host, self, args, 6, true);
}
BuiltinResult builtin_settenthstimerup(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self, Args args) {
    return hud_set_timer(host, self, args, 7, true);
}
BuiltinResult builtin_setclock(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self, Args args) {
    return hud_set_clock(host, ctx, self, args, 8);
}
BuiltinResult builtin_setclockup(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self, Args args) {
    return hud_set_clock(host, ctx, self, args, 9);
}

BuiltinResult builtin_fadeovertime(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self, Args args) {
    const auto h = BROV_TRY(builtins::hud_receiver(host, self));
    if (args.size() != 1) return VmError::bad_type("fadeOverTime takes a time");
    const std::int32_t ms = BROV_TRY(tween_ms(args[0]));
    // The colour held at the time of the call becomes the start of the fade, so a colour set
    // afterwards is the one it leads to. The cast keeps the bits: an unset colour reads as -1 and
    // is stored as 0xFFFFFFFF.
    const auto colour = static_cast<std::uint32_t>(wire::hud_field_as_int(host, h.number, h.generation, "color"));
    entity::HudElem* e = BROV_TRY(element(host, h));
    e->fields.fromColor = colour;
    e->fields.fadeStartTime = host.level_clock.time;
    e->fields.fadeTime = ms;
    return Value();
}

BuiltinResult builtin_moveovertime(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self, Args args) {
    const auto h = BROV_TRY(builtins::hud_receiver(host, self));
    if (args.size() != 1) return VmError::bad_type("moveOverTime takes a time");
    const std::int32_t ms = BROV_TRY(tween_ms(args[0]));
    // The current position becomes the start, cut to whole units: 10.75 gives 10 and -3.5 gives
    // -3.
    const std::int32_t x = wire::hud_field_as_int(host, h.number, h.generation, "x");
    const std::int32_t y = wire::hud_field_as_int(host, h.number, h.generation, "y");
    entity::HudElem* e = BROV_TRY(element(host, h));
    e->fields.fromX = x;
    e->fields.fromY = y;
    e->fields.moveStartTime = host.level_clock.time;
    e->fields.moveTime = ms;
    return Value();
}

BuiltinResult builtin_scaleovertime(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self, Args args) {
    const auto h = BROV_TRY(builtins::hud_receiver(host, self));
    if (args.size() != 3) return VmError::bad_type("scaleOverTime takes time, width, height");
    const std::int32_t ms = BROV_TRY(tween_ms(args[0]));
    const std::optional<float> w = number_f32(args[1]);
    const std::optional<float> hh = number_f32(args[2]);
    if (!w || !hh) return VmError::bad_type("a size must be a number");
    entity::HudElem* e = BROV_TRY(element(host, h));
    entity::HudFields& f = e->fields;
    f.scaleStartTime = host.level_clock.time;
    f.scaleTime = ms;
    // The old size must be copied before the new one overwrites it. As width and height hold the
    // target at once, a second call during a tween starts from the first call's target, not from a
    // size in between.
    f.fromWidth = f.width;
    f.fromHeight = f.height;
    f.width = size_of(*w);
    f.height = size_of(*hh);
    return Value();
}

BuiltinResult builtin_setwaypoint_cod2(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self, Args args) {
    const auto h = BROV_TRY(builtins::hud_receiver(host, self));
    const std::optional<float> flag = args.empty() ? std::nullopt : number_f32(args[0]);
    if (!flag) return VmError::bad_type("setWaypoint takes a boolean");
    entity::HudElem* e = BROV_TRY(element(host, h));
    // Sets type and value only; material, size and text of earlier content stay as they were.
    e->fields.type = 13;
    e->fields.value = static_cast<float>(net::trunc_to_i32(*flag));
    return Value();
}

BuiltinResult builtin_setwaypoint_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                       Args args) {
    const auto h = BROV_TRY(builtins::hud_receiver(host, self));
    const std::optional<float> flag = args.empty() ? std::nullopt : number_f32(args[0]);
    if (!flag) return VmError::bad_type("setWaypoint takes a boolean");
    // Stays 0 when no material is passed, so a call without one removes the material an earlier
    // call set.
    std::int32_t offscreen = 0;
    if (args.size() >= 2) {
        if (!is_text(args[1])) return VmError::bad_type("setWaypoint takes a material");
        offscreen = BROV_TRY(material_index(host, ctx, args[1]));
    }
    entity::HudElem* e = BROV_TRY(element(host, h));
    e->fields.type = 13;
    e->fields.value = static_cast<float>(net::trunc_to_i32(*flag));
    e->fields.offscreenMaterialIdx = static_cast<std::uint32_t>(offscreen);
    return Value();
}

BuiltinResult builtin_settargetent(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self, Args args) {
    const auto h = BROV_TRY(builtins::hud_receiver(host, self));
    if (args.empty() || args[0].kind() != ValueKind::Entity) return VmError::bad_type("setTargetEnt takes an entity");
    entity::HudElem* e = BROV_TRY(element(host, h));
    // Keeps the number without its generation and does not ask whether the entity is live, so the
    // field cannot tell a later entity with the same number from this one.
    e->fields.targetEntNum = args[0].as_entity().number;
    return Value();
}

BuiltinResult builtin_cleartargetent(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self, Args) {
    const auto h = BROV_TRY(builtins::hud_receiver(host, self));
    entity::HudElem* e = BROV_TRY(element(host, h));
    e->fields.targetEntNum = world::ENTITY_NUM_NONE;
    return Value();
}

BuiltinResult builtin_setplayernamestring(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                          Args args) {
    const auto h = BROV_TRY(builtins::hud_receiver(host, self));
    if (args.empty() || args[0].kind() != ValueKind::Entity) return Value();
    const gsc::EntId player = args[0].as_entity();
    const entity::GameEntity* record = host.table().get(player.number, player.generation);
    // Returns before the clears, so a non-player leaves the content untouched. The receiver has
    // already been checked and can still fail the call.
    if (record == nullptr || !record->is_client()) return Value();
    entity::HudElem* e = BROV_TRY(element(host, h));
    clear_content(e->fields);
    clear_resize(e->fields);
    e->fields.type = 14;
    e->fields.value = static_cast<float>(player.number);
    return Value();
}

BuiltinResult builtin_clearalltextafterhudelem(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                               Args) {
    const auto h = BROV_TRY(builtins::hud_receiver(host, self));
    const entity::HudElem* e = BROV_TRY(element(host, h));
    if (e->fields.text == 0) return VmError::custom(std::string(CLEAR_TEXT_NO_TEXT));
    const auto& range = host.configstring_layout().range(engine::ConfigStringKind::Localized);
    engine::ConfigStrings& cs = host.configstrings();
    // Text indices count from 1, so first + text is the slot after the element's own. With text 1
    // the own string is at `first` and the clearing starts at first + 1.
    const std::uint64_t from = std::uint64_t{range.first} + static_cast<std::uint32_t>(e->fields.text);
    // `last` is inclusive, and the table size bounds the loop as well. Other elements are not
    // visited: one that shows a later text keeps its index, which now refers to an emptied slot.
    for (std::uint64_t i = from; i <= range.last && i < cs.table.size(); ++i) engine::set_configstring(cs, i, "");
    return Value();
}

}  // namespace brov::game::hud
