/*
 * Implements script-callable builtins that validate their receiver and arguments, then read or
 * change state reached through the GameHost. Several build a text and store it in a fixed
 * configstring slot. Others work on the CoD4 HostState, which holds the weapon definitions, model
 * tag lists, hidden-part bits, client records and collision world. Script mistakes come back as a
 * VmError, while a call that succeeds or finds nothing to do returns an empty Value. Weapon
 * precaching also depends on timing, because it is refused once the level-start window has closed.
 */
#include "game/cod4/level_builtins.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "base/text.h"
#include "engine/configstrings.h"
#include "engine/cvars.h"
#include "game/area/relink.h"
#include "game/builtins/io.h"
#include "game/cod4/builtin_checks.h"
#include "game/cod4/collision_world.h"
#include "game/cod4/host_state.h"
#include "game/cod4/weapon_registration.h"
#include "game/fields/read.h"
#include "game/fields/write.h"
#include "game/host/game_host.h"
#include "game/script/context.h"
#include "game/traces/entity_traces.h"

namespace brov::game::cod4 {

namespace {

// The spawn point's drop: a standing player's box, the player clip mask, a
// rise of 128 and then a fall far below any map.
constexpr math::Vec3 SPAWN_POINT_MINS_COD4{-15, -15, 0};
// With a minimum z of 0 the box stands on the traced point, so a trace result is the height of the
// feet and can be stored as the origin unchanged. The box is 30 units wide and 70 high.
constexpr math::Vec3 SPAWN_POINT_MAXS_COD4{15, 15, 70};
constexpr std::uint32_t SPAWN_POINT_MASK_COD4 = 0x2810011;
constexpr float SPAWN_POINT_RISE_COD4 = 128.0f;
constexpr float SPAWN_POINT_FALL_COD4 = 262144.0f;

// Four 32-bit words of HiddenPartsEntry::bits hold one bit per bone, so bone 127 is the last that
// fits. Raising this limit needs a wider bits array.
constexpr std::size_t HIDEABLE_BONES_COD4 = 128;

// Shared body of hidepart and showpart, which differ only in `hide`. It resolves the tag name to a
// bone index through the model's tag list, then sets or clears that bone's bit in the entity's
// entry. An unknown model or tag is no script error: the call returns normally and changes
// nothing.
gsc::VmResult<gsc::Value> set_part_hidden(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                          std::span<const gsc::Value> args, bool hide) {
    const gsc::VmResult<entity::EntityHandle> e = cod4_entity_receiver(self);
    if (!e) return e.error();
    if (args.empty() || args[0].kind() != gsc::ValueKind::String) {
        return gsc::VmError::bad_type("hidePart takes a tag name");
    }
    const std::string tag = fold_name(ctx.atoms().text(args[0].as_atom()));
    std::string model;
    // A string second argument names the model and wins over the entity's own "model" field. A
    // second argument of another kind is not rejected; the field is used as if it had been left
    // out.
    if (args.size() > 1 && args[1].kind() == gsc::ValueKind::String) {
        model = ctx.atoms().text(args[1].as_atom());
    } else if (const std::optional<gsc::Value> field = fields::read_script_field(
                   host, ctx, e->number, e->generation, script::intern(ctx, "model"));
               field && field->kind() == gsc::ValueKind::String) {
        model = ctx.atoms().text(field->as_atom());
    }
    HostState& cod4 = cod4_host_state(host);
    // The model name is folded before the lookup, so the keys of `models` have to be stored in
    // folded form to be found.
    const auto kept = cod4.models.find(fold_name(model));
    if (kept == cod4.models.end()) return gsc::Value();
    const std::vector<std::string>& bones = kept->second.tag_names;
    std::size_t bone = 0;
    while (bone < bones.size() && !equal_folded(bones[bone], tag)) ++bone;
    // The first test catches a tag the model lacks, the second a bone past the bitmask. Without
    // the second, bone 128 would index word 4 of a four-word array.
    if (bone >= bones.size() || bone >= HIDEABLE_BONES_COD4) return gsc::Value();
    HiddenPartsEntry& entry = cod4.hidden_parts[e->number];
    // Entries are found by entity number alone, and a number can be reused. Comparing the whole
    // handle, generation included, keeps a new entity from inheriting the parts its predecessor
    // had hidden.
    if (entry.owner != *e) {
        entry.bits = {};
        entry.owner = *e;
    }
    // The most significant bit of each word is its first bone.
    const std::uint32_t bit = 1u << (31 - bone % 32);
    // Bone 33 gives word 33 / 32 = 1 and bit 31 - 33 % 32 = 30, so the mask is 0x40000000 in the
    // second word. The other bits of the word are kept either way.
    if (hide) {
        entry.bits[bone / 32] |= bit;
    } else {
        entry.bits[bone / 32] &= ~bit;
    }
    return gsc::Value();
}

}  // namespace

// Checks run from the argument type to the precache window to the weapon's existence, and
// registration comes last. A late call therefore reports the window error even when the weapon
// name is also unknown.
gsc::VmResult<gsc::Value> builtin_precacheitem_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                                    std::span<const gsc::Value> args) {
    if (args.empty() || args[0].kind() != gsc::ValueKind::String) {
        return gsc::VmError::bad_type("precacheItem takes a weapon name");
    }
    // From here on the folded name is used for the lookup, the error text and the registration, so
    // scripts may write the weapon in any letter case.
    const std::string name = fold_name(ctx.atoms().text(args[0].as_atom()));
    if (!host.level_start.precache_window_open) {
        return gsc::VmError::custom(
            "precacheItem must be called before any wait statements in the gametype or level script");
    }
    if (!cod4_host_state(host).weapon_defs.contains(name)) {
        return gsc::VmError::custom(fmt::format("unknown weapon '{}'", name));
    }
    // Scripts get no weapon number back; the registered value is dropped and only a failure is
    // passed on.
    const gsc::VmResult<std::uint32_t> registered = register_weapon(host, name);
    if (!registered) return registered.error();
    return gsc::Value();
}

// Stores the material in the first empty of three consecutive configstrings, 827 to 829, unless
// one of them already holds it. A repeated precache succeeds without using a slot.
gsc::VmResult<gsc::Value> builtin_precachelocationselector_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                                gsc::Receiver, std::span<const gsc::Value> args) {
    if (args.empty() || args[0].kind() != gsc::ValueKind::String) {
        return gsc::VmError::bad_type("precacheLocationSelector takes a material");
    }
    const std::string material(ctx.atoms().text(args[0].as_atom()));
    engine::ConfigStrings& cs = host.configstrings();
    std::optional<std::uint64_t> free;
    for (std::uint64_t i = 0; i < LOCATION_SELECTOR_COUNT_COD4; ++i) {
        const std::uint64_t index = LOCATION_SELECTOR_CONFIGSTRING_COD4 + i;
        const std::string& held = cs.table.at(index);
        // The duplicate test has to see the slots after a free one too, so the loop only remembers
        // the free slot and writes after the scan. Letter case is ignored here, but the stored
        // text keeps the spelling of the first call.
        if (equal_folded(held, material)) {
            log::debug(LEVEL_BUILTINS_TARGET_COD4,
                       "Script tried to precache the location selector '{}' more than once", material);
            return gsc::Value();
        }
        if (held.empty() && !free) free = index;
    }
    // The 3 in this message is literal text and must be changed together with
    // LOCATION_SELECTOR_COUNT_COD4.
    if (!free) return gsc::VmError::custom("Too many location selectors precached. Max allowed is 3");
    engine::set_configstring(cs, *free, material);
    return gsc::Value();
}

gsc::VmResult<gsc::Value> builtin_hidepart_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                                std::span<const gsc::Value> args) {
    return set_part_hidden(host, ctx, self, args, true);
}

gsc::VmResult<gsc::Value> builtin_showpart_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                                std::span<const gsc::Value> args) {
    return set_part_hidden(host, ctx, self, args, false);
}

gsc::VmResult<gsc::Value> builtin_visionsetnaked_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                                      std::span<const gsc::Value> args) {
    // The helper both checks the arguments and writes the configstring. Its result reads the
    // opposite way to a VmResult: a held value is the error, and an empty optional means success.
    if (std::optional<gsc::VmError> fault = engine::set_vision_configstring(
            host.configstrings(), ctx.atoms(), args, engine::VISIONSET_NAKED_INDEX, engine::VISIONSET_NAKED_USAGE)) {
        return *fault;
    }
    return gsc::Value();
}

gsc::VmResult<gsc::Value> builtin_visionsetnight_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                                      std::span<const gsc::Value> args) {
    if (std::optional<gsc::VmError> fault = engine::set_vision_configstring(
            host.configstrings(), ctx.atoms(), args, engine::VISIONSET_NIGHT_INDEX, engine::VISIONSET_NIGHT_USAGE)) {
        return *fault;
    }
    return gsc::Value();
}

// Converts and checks all six numbers before building the text, so a rejected call leaves the
// previous fog configstring in place.
gsc::VmResult<gsc::Value> builtin_setexpfog_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                                 std::span<const gsc::Value> args) {
    constexpr std::string_view usage =
        "USAGE: setExpFog(<startDist>, <halfwayDist>, <red>, <green>, <blue>, <transition time>)";
    // The count must match exactly; unlike setMiniMap, extra arguments are an error here.
    if (args.size() != 6) return gsc::VmError::bad_type(usage);
    std::array<float, 6> n{};
    for (std::size_t i = 0; i < n.size(); ++i) {
        const gsc::VmResult<float> v = cod4_number_arg(args[i], usage);
        if (!v) return v.error();
        n[i] = *v;
    }
    // Written as comparisons that a NaN fails, so a NaN distance passes.
    if (n[0] < 0.0f) return gsc::VmError::bad_type("setExpFog: startDist must be greater or equal to 0");
    // Zero is refused as well as negative values because the distance is the divisor on the next
    // line.
    if (n[1] <= 0.0f) return gsc::VmError::bad_type("setExpFog: halfwayDist must be greater than 0");
    // 0.6931472 is ln 2, so exp(-density * halfwayDist) is one half. A halfway distance of 500
    // gives a density of about 0.0013863.
    const float density = 0.6931472f / n[1];
    std::string text;
    // The start distance, density and colour are each followed by a space, so the transition time
    // can be appended directly as the sixth field.
    for (const float v : {n[0], density, n[2], n[3], n[4]}) {
        text += *ctx.value_to_string(gsc::Value::number(v));
        text += ' ';
    }
    // The product is taken in single precision: 0.0025 s is then exactly
    // 2.5 ms, whose tie goes to the even 2.
    const float ms = n[5] * 1000.0f;
    // nearbyint follows the current rounding mode, by default nearest with ties to even: 2.5
    // becomes 2 and 3.5 becomes 4. The value is already whole when fmt prints it, so fmt does no
    // rounding of its own.
    text += fmt::format("{:.0f}", std::nearbyint(static_cast<double>(ms)));
    engine::set_configstring(host.configstrings(), EXP_FOG_CONFIGSTRING_COD4, std::move(text));
    return gsc::Value();
}

gsc::VmResult<gsc::Value> builtin_setminimap_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                                  std::span<const gsc::Value> args) {
    constexpr std::string_view usage = "setMiniMap takes a material and four numbers.";
    // Arguments after the fifth are ignored.
    if (args.size() < 5 || args[0].kind() != gsc::ValueKind::String) return gsc::VmError::bad_type(usage);
    std::array<float, 4> corners{};
    for (std::size_t i = 0; i < corners.size(); ++i) {
        // The offset of one skips the material in args[0]. A corner that is not a number returns
        // before anything is written.
        const gsc::VmResult<float> n = cod4_number_arg(args[i + 1], usage);
        if (!n) return n.error();
        corners[i] = *n;
    }
    engine::set_configstring(host.configstrings(), MINIMAP_CONFIGSTRING_COD4,
                             fmt::format("\"{}\" {:.6f} {:.6f} {:.6f} {:.6f}", ctx.atoms().text(args[0].as_atom()),
                                         corners[0], corners[1], corners[2], corners[3]));
    return gsc::Value();
}

gsc::VmResult<gsc::Value> builtin_setmapcenter_cod4(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                                    std::span<const gsc::Value> args) {
    if (args.empty() || args[0].kind() != gsc::ValueKind::Vector) return gsc::VmError::bad_type("setMapCenter takes a vector");
    const math::Vec3 v = args[0].as_vector();
    engine::set_configstring(host.configstrings(), MAP_CENTER_CONFIGSTRING_COD4,
                             fmt::format("{:.6f} {:.6f} {:.6f}", v[0], v[1], v[2]));
    return gsc::Value();
}

gsc::VmResult<gsc::Value> builtin_setgameendtime_cod4(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                                      std::span<const gsc::Value> args) {
    // Only an Int is accepted, so a float is refused even when it is whole. The sign is not
    // checked, and a negative time is written as it stands.
    if (args.empty() || args[0].kind() != gsc::ValueKind::Int) return gsc::VmError::bad_type("setGameEndTime takes an int");
    engine::set_configstring(host.configstrings(), GAME_END_TIME_CONFIGSTRING_COD4, std::to_string(args[0].as_int()));
    return gsc::Value();
}

gsc::VmResult<gsc::Value> builtin_makedvarserverinfo_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                          gsc::Receiver, std::span<const gsc::Value> args) {
    if (args.empty() || args[0].kind() != gsc::ValueKind::String) {
        return gsc::VmError::bad_type("makeDvarServerInfo takes a dvar name");
    }
    // With one argument this stays empty, which clears the value of a cvar that already exists
    // rather than keeping it.
    std::string value;
    if (args.size() >= 2) {
        std::optional<std::string> text = ctx.value_to_string(args[1]);
        // Returning here, ahead of set_cvar, leaves the cvar untouched when the second argument
        // has no text form.
        if (!text) return gsc::VmError::bad_type("makeDvarServerInfo takes a default value");
        value = std::move(*text);
    }
    const std::string name(ctx.atoms().text(args[0].as_atom()));
    engine::set_cvar(host.cvars(), name, value);
    // The lookup follows set_cvar so that a cvar created by this call is found too. The flag is
    // ORed in, which keeps whatever other flags the cvar carries.
    if (Cvar* cvar = cvar_find_mut(host.cvars(), name)) cvar->flags |= engine::CVAR_SERVERINFO;
    return gsc::Value();
}

std::size_t game_log_length_cod4(std::string_view text) {
    constexpr std::size_t longest = 1023;
    if (text.size() <= longest) return text.size();
    // text[n] is the first byte to be dropped. While it is a UTF-8 continuation byte (10xxxxxx)
    // the cut would split a character, so n moves back to that character's lead byte. With a
    // two-byte character at 1022 and 1023, n goes from 1023 to 1022 and the character is left out
    // whole.
    std::size_t n = longest;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0u) == 0x80u) --n;
    return n;
}

gsc::VmResult<gsc::Value> builtin_logprint_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                                std::span<const gsc::Value> args) {
    // The server log line is built from the arguments themselves, so the cut below affects only
    // the game log.
    builtins::write_script_log_line(host, ctx, args);
    std::string text = builtins::logprint_text(ctx, args);
    text.resize(game_log_length_cod4(text));
    // The line is queued with the current level time, not written here.
    host.outgoing.game_log.push_back(engine::PendingLogLine{host.level_clock.time, std::move(text)});
    return gsc::Value();
}

gsc::VmResult<gsc::Value> builtin_getguid_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                               std::span<const gsc::Value> args) {
    // The receiver is checked before the argument count, so a call on something other than a
    // player reports that error first. BROV_TRY returns the error from this function.
    const entity::EntityHandle h = BROV_TRY(cod4_player_receiver(host, self));
    if (!args.empty()) return gsc::VmError::bad_type("USAGE: self getGuid()");
    const std::vector<ClientRecordCod4>& records = cod4_host_state(host).client_records;
    // The entity number doubles as the index into the client records, and the bound is checked
    // because the vector may be shorter than that number.
    const std::string_view guid = h.number < records.size() ? std::string_view(records[h.number].guid) : "";
    return gsc::Value::string(ctx.intern_exact(guid));
}

// Moves the origin with two box traces, up and then down, and uses a third to test the resting
// place. Only the height changes; x and y are carried through.
gsc::VmResult<gsc::Value> builtin_placespawnpoint_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                       gsc::Receiver self, std::span<const gsc::Value>) {
    const entity::EntityHandle h = BROV_TRY(cod4_entity_receiver(self));
    const gsc::Atom origin_key = ctx.intern_exact("origin");
    const std::optional<gsc::Value> origin = host.read_field(ctx, h.number, h.generation, origin_key);
    if (!origin || origin->kind() != gsc::ValueKind::Vector) return gsc::VmError::bad_type("a spawnpoint needs an origin");
    const HostState& cod4 = cod4_host_state(host);
    // The origin check comes first, so a missing or non-vector origin is an error even when there
    // is no world to trace against.
    if (!cod4.trace_world) return gsc::Value();
    const host::Cod4TraceContext room{*cod4.trace_world, {}, {}};
    // Box and clip mask are fixed here, so the three traces below differ only in their end points.
    const auto trace = [&room](const math::Vec3& from, const math::Vec3& to) {
        return host::cod4_trace(room, from, to, SPAWN_POINT_MINS_COD4, SPAWN_POINT_MAXS_COD4, world::ENTITY_NUM_NONE,
                                SPAWN_POINT_MASK_COD4);
    };
    // The end points are single precision; the heights along them are
    // taken in double and rounded once.
    const math::Vec3 o = origin->as_vector();
    const float up = o[2] + SPAWN_POINT_RISE_COD4;
    const double rise = trace(o, {o[0], o[1], up}).fraction;
    // The fraction is the share of the path covered before a hit. From z 50 the target is 178: a
    // clear path (1.0) ends at 178, and one blocked halfway (0.5) ends at 114.
    const float risen = static_cast<float>(static_cast<double>(o[2]) + rise * (static_cast<double>(up) - o[2]));
    // The fall starts at the height actually reached, not at the full rise, so a spawn point under
    // a low ceiling is not dropped from above it.
    const double fall = trace({o[0], o[1], risen}, {o[0], o[1], risen - SPAWN_POINT_FALL_COD4}).fraction;
    const float floor = static_cast<float>(static_cast<double>(risen) + fall * -static_cast<double>(SPAWN_POINT_FALL_COD4));
    const math::Vec3 dropped{o[0], o[1], floor};
    // A trace from a point to itself moves nowhere, so start_solid tells whether the box overlaps
    // solid at its final position.
    if (trace(dropped, dropped).start_solid) {
        // The casts cut toward zero, so -8.5 is logged as -8. This is only a warning, and the
        // dropped origin is still stored below.
        log::warn(LEVEL_BUILTINS_TARGET_COD4, "WARNING: Spawn point entity {} is in solid at ({}, {}, {})", h.number,
                  static_cast<std::int64_t>(dropped[0]), static_cast<std::int64_t>(dropped[1]),
                  static_cast<std::int64_t>(dropped[2]));
    }
    // A held value is the error here, so the branch is the failure path.
    if (auto e = fields::host_set_field_unchecked(host, ctx, h.number, h.generation, origin_key,
                                                  gsc::Value::vector(dropped))) {
        return *e;
    }
    return gsc::Value();
}

// The movers snap through the profile's rule, floor on CoD4: one rule serves
// both.
math::Vec3 snap_angles_cod4(const math::Vec3& angles) { return area::snap_angles(RULES_COD4, angles); }

}  // namespace brov::game::cod4
