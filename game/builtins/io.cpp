#include "game/builtins/io.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/internal_error.h"
#include "base/log.h"
#include "engine/configstrings.h"
#include "game/builtins/set.h"

namespace brov::game::builtins {

namespace {

using gsc::Value;
using gsc::VmError;
using gsc::VmResult;

constexpr std::string_view IO_TARGET = "brov_server::game::builtins::io";
constexpr char KEY_MARK = '\x14';
constexpr char TEXT_MARK = '\x15';

// The CoD1 family marks lettered pieces as keys (mode 0); CoD2 and CoD4 do
// not (mode 1).
int marker_mode(const host::GameHost& host) { return host.rules().game == GameKind::Cod1 ? 0 : 1; }

std::uint64_t ambient_index(const host::GameHost& host) { return host.rules().game == GameKind::Cod4 ? 821 : 3; }

constexpr std::uint64_t FOG_INDEX_COD4 = 9;

// The fog configstring: the six values as scripts print floats, then the
// transition time in milliseconds, rounded to the nearest integer with ties
// to even. Each check fails before anything is set.
VmResult<Value> set_fog(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::span<const Value> args, bool exponential) {
    const std::size_t count = exponential ? 5 : 6;
    if (args.size() != count) {
        return VmError::bad_type(exponential ? "setExpFog takes five arguments" : "setCullFog takes six arguments");
    }
    std::array<float, 6> n{};
    for (std::size_t i = 0; i < count; ++i) {
        if (!args[i].is_number()) {
            return VmError::bad_type(exponential ? "setExpFog needs numbers" : "setCullFog needs numbers");
        }
        n[i] = args[i].is_int() ? static_cast<float>(args[i].as_int()) : args[i].as_float();
    }
    std::array<float, 6> values{};
    float seconds = 0.0f;
    if (exponential) {
        const float density = n[0];
        if (!(density > 0.0f && density < 1.0f)) {
            return VmError::bad_type("setExpFog: distance must be greater than 0 and less than 1");
        }
        values = {0.0f, 1.0f, density, n[1], n[2], n[3]};
        seconds = n[4];
    } else {
        values = {n[0], n[1], 1.0f, n[2], n[3], n[4]};
        seconds = n[5];
    }
    for (std::size_t i = 3; i < 6; ++i) {
        if (!(values[i] >= 0.0f && values[i] <= 1.0f)) {
            return VmError::bad_type("red/green/blue color components must be in the range [0, 1]");
        }
    }
    if (!(seconds >= 0.0f)) return VmError::bad_type("transition time must be >= 0 seconds");
    if (host.rules().game != GameKind::Cod4) internal_error("a fog builtin on a host without a fog configstring");
    std::string text;
    for (const float v : values) {
        text += *ctx.value_to_string(Value::number(v));
        text += ' ';
    }
    const float ms = seconds * 1000.0f;
    text += fmt::format("{:.0f}", std::nearbyint(static_cast<double>(ms)));
    engine::set_configstring(host.configstrings(), FOG_INDEX_COD4, std::move(text));
    return Value();
}

// An ASCII letter, or a character from U+00AA on that is alphabetic; bytes
// of multi-byte characters count as letters, as every such character past
// U+00AA outside the few symbol blocks is one.
bool has_letter(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
        if (c == 0xC2 && i + 1 < text.size()) {
            const auto d = static_cast<unsigned char>(text[i + 1]);
            if (d == 0xAA || d == 0xB5 || d == 0xBA) return true;
            ++i;
            continue;
        }
        if (c >= 0xC3) return true;
    }
    return false;
}

// The name of a live player entity when its name field holds a string.
std::optional<std::string> player_name(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::EntId e) {
    const entity::GameEntity* record = host.table().get(e.number, e.generation);
    if (!record || !record->is_client() || record->client_cells->empty()) return std::nullopt;
    const Value& name = (*record->client_cells)[entity::CLIENT_NAME];
    if (name.kind() != gsc::ValueKind::String) return std::nullopt;
    return ctx.atoms().text(name.as_atom());
}

void send_message(host::GameHost& host, std::optional<std::uint32_t> to, std::string_view word, std::string text,
                  std::string_view tail) {
    std::replace(text.begin(), text.end(), '"', '\'');
    const std::string command = fmt::format("{} \"{}\"{}", word, text, tail);
    if (to) {
        gsc::vm::push_game_command(host.outgoing_commands, true, static_cast<std::uint8_t>(*to), command);
        return;
    }
    for (std::uint32_t n = 0; n < entity::CLIENT_SLOT_COUNT; ++n) {
        if (is_live_player_number(host, n)) {
            gsc::vm::push_game_command(host.outgoing_commands, true, static_cast<std::uint8_t>(n), command);
        }
    }
}

}  // namespace

std::string format_script_args(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::span<const Value> args) {
    const int mode = marker_mode(host);
    std::string out;
    bool last_localized = true;
    for (const Value& v : args) {
        if (v.kind() == gsc::ValueKind::Localized) {
            if (!out.empty()) out += KEY_MARK;
            out += ctx.atoms().text(v.as_atom());
            last_localized = true;
            continue;
        }
        std::string piece;
        bool is_name = false;
        if (v.kind() == gsc::ValueKind::Entity) {
            std::optional<std::string> name = player_name(host, ctx, v.as_entity());
            if (!name) continue;
            piece = *name + "^7";
            is_name = true;
        } else {
            std::optional<std::string> text = ctx.value_to_string(v);
            if (!text) continue;
            piece = std::move(*text);
        }
        if (mode == 0 && !is_name && has_letter(piece)) {
            if (!out.empty()) out += KEY_MARK;
        } else if (last_localized) {
            out += TEXT_MARK;
        }
        out += piece;
        last_localized = false;
    }
    if (mode == 0 && last_localized) out += TEXT_MARK;
    return out;
}

std::string logprint_text(gsc::vm::ScriptCtx& ctx, std::span<const Value> args) {
    std::string out;
    for (const Value& v : args) {
        std::optional<std::string> text = ctx.value_to_string(v);
        out += text ? *text : gsc::debug_form(v);
    }
    return out;
}

void write_script_log_line(host::GameHost&, gsc::vm::ScriptCtx& ctx, std::span<const Value> args) {
    if (!log::enabled(IO_TARGET, log::Level::Info)) return;
    log::info(IO_TARGET, "script: {}", logprint_text(ctx, args));
}

VmResult<Value> builtin_println(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                std::span<const Value> args) {
    write_script_log_line(host, ctx, args);
    return Value();
}

VmResult<Value> builtin_logprint(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                 std::span<const Value> args) {
    std::string text = logprint_text(ctx, args);
    host.game_log_queue.push_back(engine::PendingLogLine{host.level_time, text});
    log::info(IO_TARGET, "script: {}", text);
    return Value();
}

VmResult<Value> builtin_iprintln(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                 std::span<const Value> args) {
    std::string text = format_script_args(host, ctx, args);
    log::info(IO_TARGET, "script: iprintln {}", text);
    std::optional<std::uint32_t> to;
    if (!self.is_none()) {
        const VmResult<entity::EntityHandle> player = player_receiver(host, self);
        if (!player) return player.error();
        to = player->number;
    }
    send_message(host, to, "f", std::move(text), "");
    return Value();
}

VmResult<Value> builtin_announcement(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                     std::span<const Value> args) {
    std::string text = format_script_args(host, ctx, args);
    log::info(IO_TARGET, "script: announcement {}", text);
    send_message(host, std::nullopt, "c", std::move(text), " 2");
    return Value();
}

VmResult<Value> builtin_clientannouncement(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                           std::span<const Value> args) {
    if (args.empty()) return VmError::bad_type("clientAnnouncement needs a player and a message");
    if (args[0].kind() != gsc::ValueKind::Entity) return VmError::bad_type("not an entity");
    std::string text = format_script_args(host, ctx, args.subspan(1));
    log::info(IO_TARGET, "script: announcement {}", text);
    const VmResult<entity::EntityHandle> player = player_receiver(host, gsc::Receiver::entity(args[0].as_entity()));
    if (!player) return player.error();
    send_message(host, player->number, "c", std::move(text), " 2");
    return Value();
}

VmResult<Value> builtin_ambientplay(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                    std::span<const Value> args) {
    if (args.empty() || args.size() > 2) return VmError::bad_type("USAGE: ambientPlay(alias_name, <fadetime>);");
    std::int32_t fade_ms = 0;
    if (args.size() == 2) {
        if (!args[1].is_number()) return VmError::bad_type("ambientPlay: fade time is a number");
        const double fade = (args[1].is_int() ? args[1].as_int() : static_cast<double>(args[1].as_float())) * 1000.0 + 0.5;
        if (std::isnan(fade)) {
            fade_ms = 0;
        } else if (fade >= 2147483647.0) {
            fade_ms = std::numeric_limits<std::int32_t>::max();
        } else if (fade <= -2147483648.0) {
            fade_ms = std::numeric_limits<std::int32_t>::min();
        } else {
            fade_ms = static_cast<std::int32_t>(fade);
        }
    }
    if (args[0].kind() != gsc::ValueKind::String) return VmError::bad_type("ambientPlay needs an alias");
    const std::string alias = ctx.atoms().text(args[0].as_atom());
    if (alias.empty()) {
        return VmError::bad_type("ambientPlay: alias name cannot be the empty string... use stop or fade version");
    }
    if (fade_ms < 0) return VmError::bad_type("ambientPlay: fade time must be >= 0");
    const std::int64_t at = std::int64_t{host.level_time} + fade_ms;
    engine::set_configstring(host.configstrings(), ambient_index(host), fmt::format("n\\{}\\t\\{}", alias, at));
    return Value();
}

VmResult<Value> builtin_setexpfog(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                  std::span<const Value> args) {
    return set_fog(host, ctx, args, true);
}

VmResult<Value> builtin_setcullfog(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                   std::span<const Value> args) {
    return set_fog(host, ctx, args, false);
}

}  // namespace brov::game::builtins
