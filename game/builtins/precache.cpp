/*
 * Registers the names scripts ask for so that clients can load them, mostly by claiming a slot in
 * the configstring range of a kind. The builtins share two paths: plain kinds check the
 * registration window, the argument and then claim a slot, while limited kinds ignore the window
 * but look for a duplicate first. Shaders and items follow the plain order of checks with steps of
 * their own, and the CoD1 turret call stops after the checks. Problems go back to the script as a
 * VmError; success returns an empty Value.
 */
#include "game/builtins/precache.h"

#include <fmt/format.h>

#include <optional>
#include <string>

#include "base/log.h"
#include "base/text.h"
#include "engine/configstrings.h"
#include "game/host/game_host.h"
#include "game/item_registry.h"
#include "game/spawn.h"

namespace brov::game::builtins {

namespace {

using engine::ConfigStringKind;
using gsc::Value;
using gsc::VmError;
using gsc::VmResult;

// The log target for this file's messages; precache_test.cpp looks for this exact text in the log.
constexpr std::string_view PRECACHE_TARGET = "brov_server::game::builtins::precache";

// The text of a String or Localized first argument.
std::optional<std::string> text_argument(gsc::vm::ScriptCtx& ctx, std::span<const Value> args) {
    // No value means the argument is missing or of another kind, which callers report as a bad
    // type. An empty text is still a value, and callers treat it in their own ways.
    if (args.empty()) return std::nullopt;
    const Value& v = args[0];
    if (v.kind() != gsc::ValueKind::String && v.kind() != gsc::ValueKind::Localized) return std::nullopt;
    // Both kinds hold an atom, so a localized argument yields its key and is handled from here on
    // like a plain string.
    return ctx.atoms().text(v.as_atom());
}

// Takes the builtin's name in the spelling scripts see, since it becomes the first word of the
// message.
VmError registration_closed(std::string_view builtin) {
    return VmError::custom(
        fmt::format("{} must be called before any wait statements in the gametype or level script", builtin));
}

// What sets one plain kind apart from another: the name for the closed-window error, the text for
// a bad argument and the range to register in.
struct Plain {
    const char* builtin;
    const char* usage;
    ConfigStringKind kind;
};

VmResult<Value> plain_registration(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::span<const Value> args,
                                   const Plain& p) {
    // The window is checked before the argument, so a late call reports the closed window even
    // when its argument is wrong too.
    if (!host.level_start.precache_window_open) return registration_closed(p.builtin);
    const std::optional<std::string> name = text_argument(ctx, args);
    if (!name) return VmError::bad_type(p.usage);
    // An empty name succeeds without claiming a slot, unlike in precacheShader, where it is an
    // error.
    if (name->empty()) return Value{};
    // The index itself is not needed; the call is made for the registration, and its error is
    // passed on unchanged.
    const VmResult<std::uint64_t> index =
        engine::configstring_index_for(host.own.configstring_cursors, host.configstrings(), p.kind, *name);
    if (!index) return index.error();
    return Value{};
}

// What sets one limited kind apart. The description completes the debug line about a duplicate,
// and too_many must end right where the range's size is to follow.
struct Limited {
    const char* usage;
    ConfigStringKind kind;
    const char* description;
    const char* too_many;
};

// Limited kinds may be registered at any time; a name already there (in any
// case) is noted and kept.
VmResult<Value> limited_registration(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::span<const Value> args,
                                     const Limited& l) {
    const std::optional<std::string> name = text_argument(ctx, args);
    if (!name) return VmError::bad_type(l.usage);
    engine::ConfigStrings& cs = host.configstrings();
    // The range includes its last index, hence the <= in the loop and the + 1 in the size below.
    const brov::cod1::CsRange range = host.configstring_layout().range(l.kind);
    // The second condition keeps the scan inside the table should the range reach past its end.
    for (std::uint64_t i = range.first; i <= range.last && i < cs.table.size(); ++i) {
        // The search comes before the registration, so a known name still succeeds when the range
        // is full. The spelling registered first stays: after "headicon_axis", a call with
        // "HeadIcon_Axis" changes nothing.
        if (equal_folded(cs.table[i], *name)) {
            log::debug(PRECACHE_TARGET, "Script tried to precache {} '{}' more than once", l.description,
                       *name);
            return Value{};
        }
    }
    const VmResult<std::uint64_t> index = engine::configstring_index_for(host.own.configstring_cursors, cs, l.kind, *name);
    // Any failure here is reported as a full range, with its capacity added: a range from 10 to 13
    // would give 13 - 10 + 1 = 4.
    if (!index) return VmError::custom(fmt::format("{} {}", l.too_many, range.last - range.first + 1));
    return Value{};
}

}  // namespace

// Follows the plain path, so an empty model name is accepted and ignored.
VmResult<Value> builtin_precachemodel(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                      std::span<const Value> args) {
    return plain_registration(host, ctx, args, {"precacheModel", "precacheModel takes a model name", ConfigStringKind::Model});
}

VmResult<Value> builtin_precacheshellshock(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                           std::span<const Value> args) {
    return plain_registration(host, ctx, args,
                              {"precacheShellShock", "precacheShellShock takes a shellshock name",
                               ConfigStringKind::ShellShock});
}

// The argument may be a localized string or plain text; either way its text goes into the
// Localized range.
VmResult<Value> builtin_precachestring(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                       std::span<const Value> args) {
    return plain_registration(host, ctx, args,
                              {"precacheString", "precacheString takes a string key", ConfigStringKind::Localized});
}

// Keeps the plain order of window, argument and registration, but stands apart because it refuses
// an empty name and may fold the name's case.
VmResult<Value> builtin_precacheshader(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                       std::span<const Value> args) {
    if (!host.level_start.precache_window_open) return registration_closed("precacheShader");
    std::optional<std::string> name = text_argument(ctx, args);
    if (!name) return VmError::bad_type("precacheShader takes a shader name");
    if (name->empty()) return VmError::custom("Shader name string is empty");
    // Folding has to come before the registration, as it decides what is stored: "Gfx/Hud/Icon"
    // becomes "gfx/hud/icon" under the CoD2 and CoD4 rules and stays as written under 1.5.
    if (host.rules().fold_material_names) *name = fold_name(*name);
    const VmResult<std::uint64_t> index = engine::configstring_index_for(host.own.configstring_cursors, host.configstrings(),
                                                                         ConfigStringKind::Shader, *name);
    if (!index) return index.error();
    return Value{};
}

// Takes the limited path, so it works after the window has closed and fails only on a bad argument
// or a full range.
VmResult<Value> builtin_precachemenu(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                     std::span<const Value> args) {
    return limited_registration(host, ctx, args,
                                {"precacheMenu takes a menu name", ConfigStringKind::Menu, "the menu",
                                 "Too many menus precached. Max allowed menus is"});
}

VmResult<Value> builtin_precacheheadicon(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                         std::span<const Value> args) {
    return limited_registration(host, ctx, args,
                                {"precacheHeadIcon takes an icon name", ConfigStringKind::HeadIcon,
                                 "the player head icon", "Too many player head icons precached. Max allowed is"});
}

VmResult<Value> builtin_precachestatusicon(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                           std::span<const Value> args) {
    return limited_registration(host, ctx, args,
                                {"precacheStatusIcon takes an icon name", ConfigStringKind::StatusIcon,
                                 "the player status icon", "Too many player status icons precached. Max allowed is"});
}

// Claims no configstring slot itself. The name must be known for the host's weapon list first; the
// spawn services then resolve it, and their error goes back to the script unchanged.
VmResult<Value> builtin_precacheitem(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                     std::span<const Value> args) {
    if (!host.level_start.precache_window_open) return registration_closed("precacheItem");
    const std::optional<std::string> name = text_argument(ctx, args);
    if (!name) return VmError::bad_type("precacheItem takes an item name");
    // Checked here so that an unknown name gets an error that quotes it.
    if (!item_classname_known(host.weapon_list, *name)) return VmError::custom(fmt::format("unknown item '{}'", *name));
    const gsc::VmResult<void> resolved = spawn_services(host).resolve_item_by_name(host, ctx, *name);
    if (!resolved) return resolved.error();
    return Value{};
}

VmResult<Value> builtin_precacheturret_cod1(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                            std::span<const Value> args) {
    if (!host.level_start.precache_window_open) return registration_closed("precacheTurret");
    // Only the presence of a text matters; its content is not looked at, so an empty name passes.
    if (!text_argument(ctx, args)) return VmError::bad_type("precacheTurret takes a weapon name");
    return Value{};
}

}  // namespace brov::game::builtins
