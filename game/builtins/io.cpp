/*
 * Lets scripts print, announce, set fog and ambient sound, queue console commands and read text
 * files. Player messages are joined into one marked string, then wrapped as a quoted game command
 * and queued for one player or for each live one. Fog and ambient calls check their arguments
 * first and then write one configstring, so a rejected call leaves the old value. File reading
 * runs through numbered slots on the host: openfile fills a slot, freadln steps it one line and
 * stores the fields, fgetarg reads those fields, and closefile frees the slot. Misuse is returned
 * as a VmError, while a file that cannot be opened or has no lines left gives -1.
 */
#include "game/builtins/io.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/log.h"
#include "engine/configstrings.h"
#include "fs/read.h"
#include "fs/safe_path.h"
#include "game/builtins/client.h"
#include "game/builtins/set.h"
#include "game/host/game_host.h"

namespace brov::game::builtins {

namespace {

using gsc::Value;
using gsc::VmError;
using gsc::VmResult;

// The level check in `write_script_log_line` and the log calls must name the same target, or the
// check would answer for a different filter than the one that decides the output.
constexpr std::string_view IO_TARGET = "brov_server::game::builtins::io";
// Put before a localized or lettered piece, but not when that piece opens the message.
constexpr char KEY_MARK = '\x14';
// Put where plain text starts at the front of a message or right after a localized piece; plain
// pieces that follow one another share one mark.
constexpr char TEXT_MARK = '\x15';

// The CoD1 family marks lettered pieces as keys; CoD2 and CoD4 do not.
bool marks_lettered_keys(const host::GameHost& host) { return host.rules().marks_lettered_keys; }

// The index comes from the rules of the running game, so play and stop both write the same entry
// without knowing which game it is.
std::uint64_t ambient_index(const host::GameHost& host) { return host.rules().ambient_index; }

// The fog configstring: the six values as scripts print floats, then the
// transition time in milliseconds, rounded to the nearest integer with ties
// to even. Each check fails before anything is set.
VmResult<Value> set_fog(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::span<const Value> args, bool exponential) {
    // The exponential form takes one fog value before the colour where the cull form takes two,
    // hence five against six arguments.
    const std::size_t count = exponential ? 5 : 6;
    if (args.size() != count) {
        return VmError::bad_type(exponential ? "setExpFog takes five arguments" : "setCullFog takes six arguments");
    }
    std::array<float, 6> n{};
    for (std::size_t i = 0; i < count; ++i) {
        if (!args[i].is_number()) {
            return VmError::bad_type(exponential ? "setExpFog needs numbers" : "setCullFog needs numbers");
        }
        // Scripts may pass integers and floats mixed; from here on both are floats.
        n[i] = args[i].is_int() ? static_cast<float>(args[i].as_int()) : args[i].as_float();
    }
    std::array<float, 6> values{};
    float seconds = 0.0f;
    if (exponential) {
        const float density = n[0];
        // Written as a negated "in range" test so that a NaN, which fails both comparisons, is
        // rejected too. The colour and time checks below use the same form.
        if (!(density > 0.0f && density < 1.0f)) {
            return VmError::bad_type("setExpFog: distance must be greater than 0 and less than 1");
        }
        // Both forms fill the same six places. A density of 0.5 with colour 0.2 0.3 0.4 gives 0,
        // 1, 0.5, 0.2, 0.3, 0.4. Since the density was just held below 1, a third value of exactly
        // 1 belongs to the cull form.
        values = {0.0f, 1.0f, density, n[1], n[2], n[3]};
        seconds = n[4];
    } else {
        values = {n[0], n[1], 1.0f, n[2], n[3], n[4]};
        seconds = n[5];
    }
    // The colour sits at places 3 to 5 in both layouts, so one loop checks it for either form.
    for (std::size_t i = 3; i < 6; ++i) {
        if (!(values[i] >= 0.0f && values[i] <= 1.0f)) {
            return VmError::bad_type("red/green/blue color components must be in the range [0, 1]");
        }
    }
    if (!(seconds >= 0.0f)) return VmError::bad_type("transition time must be >= 0 seconds");
    std::string text;
    for (const float v : values) {
        text += *ctx.value_to_string(Value::number(v));
        // The space after the last value also separates it from the transition time added below.
        text += ' ';
    }
    // For example 0.0625 seconds is 62.5 ms and becomes 62, while 0.1875 seconds is 187.5 ms and
    // becomes 188.
    const float ms = seconds * 1000.0f;
    text += fmt::format("{:.0f}", std::nearbyint(static_cast<double>(ms)));
    engine::set_configstring(host.configstrings(), host.configstring_layout().fog_index, std::move(text));
    return Value();
}

// An ASCII letter, or a character from U+00AA on that is alphabetic; bytes
// of multi-byte characters count as letters, as every such character past
// U+00AA outside the few symbol blocks is one.
bool has_letter(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
        // 0xC2 leads the two-byte characters U+0080 to U+00BF, of which only U+00AA, U+00B5 and
        // U+00BA count as letters. For the others the second byte is skipped along with the first.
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
    // The lookup takes the generation as well as the number, so that an id kept from an earlier
    // entity is not mistaken for the one now in that slot.
    const entity::GameEntity* record = host.table().get(e.number, e.generation);
    if (!record || !record->is_client() || record->client_cells->empty()) return std::nullopt;
    // The name is read from the script-visible field, so a script that stores something other than
    // a plain string there makes the player drop out of messages.
    const Value& name = (*record->client_cells)[entity::CLIENT_NAME];
    if (name.kind() != gsc::ValueKind::String) return std::nullopt;
    return ctx.atoms().text(name.as_atom());
}

// Builds the command and queues it for slot `to`, or for each live player when `to` is empty. The
// slot is not checked here; callers get it from `player_receiver`. Word `c`, text `say "hi"` and
// tail ` 2` give `c "say 'hi'" 2`.
void send_message(host::GameHost& host, std::optional<std::uint32_t> to, std::string_view word, std::string text,
                  std::string_view tail) {
    // The text is sent between double quotes, so a quote inside it would end the argument early.
    std::replace(text.begin(), text.end(), '"', '\'');
    const std::string command = fmt::format("{} \"{}\"{}", word, text, tail);
    if (to) {
        gsc::vm::push_game_command(host.outgoing.commands, true, static_cast<std::uint8_t>(*to), command);
        return;
    }
    // A broadcast is one command per live player rather than a single command for all, so slots
    // without a live player get nothing queued.
    for (std::uint32_t n = 0; n < entity::CLIENT_SLOT_COUNT; ++n) {
        if (is_live_player_number(host, n)) {
            gsc::vm::push_game_command(host.outgoing.commands, true, static_cast<std::uint8_t>(n), command);
        }
    }
}

// The message to every live player without a receiver, else to the player
// receiver.
VmResult<Value> send_to_receiver(host::GameHost& host, gsc::Receiver self, std::string_view word, std::string text) {
    // Stays empty for a call without a receiver, which `send_message` takes as a broadcast. A
    // receiver that is not a player ends the call with an error before anything is queued.
    std::optional<std::uint32_t> to;
    if (!self.is_none()) {
        const VmResult<entity::EntityHandle> player = player_receiver(host, self);
        if (!player) return player.error();
        to = player->number;
    }
    send_message(host, to, word, std::move(text), "");
    return Value();
}

// The one player of a `clientannouncement`-like call's first argument, whose
// other arguments are the message; `usage` is the text of a call without
// arguments.
VmResult<std::uint32_t> message_player(host::GameHost& host, std::span<const Value> args, const char* usage) {
    if (args.empty()) return VmError::bad_type(usage);
    if (args[0].kind() != gsc::ValueKind::Entity) return VmError::bad_type("not an entity");
    // The argument is wrapped as a receiver so that it passes the same player check as a method
    // call on that entity.
    const VmResult<entity::EntityHandle> player = player_receiver(host, gsc::Receiver::entity(args[0].as_entity()));
    if (!player) return player.error();
    return player->number;
}

// The fade of an ambient call's argument `at` in milliseconds: the seconds
// times 1000 plus a half in double precision, truncated and saturated (NaN
// 0); 0 without the argument.
VmResult<std::int32_t> ambient_fade_ms(std::span<const Value> args, std::size_t at, const char* not_a_number) {
    if (args.size() <= at) return 0;
    if (!args[at].is_number()) return VmError::bad_type(not_a_number);
    // For example 1.5 seconds gives 1500.5 and so 1500. Truncation goes toward zero, so -0.001
    // gives -0.5 and ends as 0, while -0.002 gives -1.5 and ends as -1, which the callers refuse.
    const double seconds = args[at].is_int() ? args[at].as_int() : static_cast<double>(args[at].as_float());
    return saturating_i32(seconds * 1000.0 + 0.5);
}

// Stores the level time at which the fade ends, not its length: alias `wind` with a 2000 ms fade
// at time 10000 gives `n\wind\t\12000`.
void set_ambient(host::GameHost& host, std::string_view alias, std::int32_t fade_ms) {
    // Added in 64 bits because the fade may be saturated at the largest 32-bit value, where a
    // 32-bit sum with the clock would overflow.
    const std::int64_t at = std::int64_t{host.level_clock.time} + fade_ms;
    engine::set_configstring(host.configstrings(), ambient_index(host), fmt::format("n\\{}\\t\\{}", alias, at));
}

}  // namespace

// Joins the arguments into one message string, marking where keys and plain text begin. Entities
// other than named players, and values without a text form, are left out and do not affect the
// marks. A localized `KEY` followed by 5 becomes `KEY`, the text mark, then `5`. Where lettered
// pieces count as keys, 5 followed by `abc` becomes the text mark, `5`, the key mark, then `abc`.
std::string format_script_args(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::span<const Value> args) {
    const bool mark_keys = marks_lettered_keys(host);
    std::string out;
    // Starts true so that a message opening with plain text still gets its text mark.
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
            // `^7` is the colour code for white, so a colour set inside the name does not run on
            // into the text after it.
            piece = *name + "^7";
            is_name = true;
        } else {
            std::optional<std::string> text = ctx.value_to_string(v);
            if (!text) continue;
            piece = std::move(*text);
        }
        // Player names are exempt: a name with letters in it must go out as text, not be marked as
        // a key.
        if (mark_keys && !is_name && has_letter(piece)) {
            if (!out.empty()) out += KEY_MARK;
        } else if (last_localized) {
            out += TEXT_MARK;
        }
        out += piece;
        last_localized = false;
    }
    // Reached with the flag still true when the last piece added was localized or when nothing was
    // added, so in these games an empty message is a lone text mark; elsewhere it is an empty
    // string.
    if (mark_keys && last_localized) out += TEXT_MARK;
    return out;
}

// Joins the arguments for the logs without separators or marks. Unlike `format_script_args` it
// drops nothing: a value without a text form appears in its debug form.
std::string logprint_text(gsc::vm::ScriptCtx& ctx, std::span<const Value> args) {
    std::string out;
    for (const Value& v : args) {
        std::optional<std::string> text = ctx.value_to_string(v);
        out += text ? *text : gsc::debug_form(v);
    }
    return out;
}

void write_script_log_line(host::GameHost&, gsc::vm::ScriptCtx& ctx, std::span<const Value> args) {
    // Checked first so that a println costs no string building while the level is off.
    if (!log::enabled(IO_TARGET, log::Level::Info)) return;
    log::info(IO_TARGET, "script: {}", logprint_text(ctx, args));
}

// Writes to the server log only; no player receives anything, and the receiver is ignored.
VmResult<Value> builtin_println(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                std::span<const Value> args) {
    write_script_log_line(host, ctx, args);
    return Value();
}

VmResult<Value> builtin_logprint(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                 std::span<const Value> args) {
    std::string text = logprint_text(ctx, args);
    // The text is copied into the queue because the log call below still needs it. The entry is
    // queued whatever the log level, stamped with the level time.
    host.outgoing.game_log.push_back(engine::PendingLogLine{host.level_clock.time, text});
    log::info(IO_TARGET, "script: {}", text);
    return Value();
}

VmResult<Value> builtin_iprintln(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                 std::span<const Value> args) {
    std::string text = format_script_args(host, ctx, args);
    // Logged before the text is moved away and before the receiver is checked, so a call on
    // something other than a player leaves a log line even though it fails.
    log::info(IO_TARGET, "script: iprintln {}", text);
    return send_to_receiver(host, self, "f", std::move(text));
}

VmResult<Value> builtin_announcement(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                     std::span<const Value> args) {
    std::string text = format_script_args(host, ctx, args);
    log::info(IO_TARGET, "script: announcement {}", text);
    // Goes to every live player whatever the receiver. The tail `2` follows the closing quote and
    // so is a separate argument of the command.
    send_message(host, std::nullopt, "c", std::move(text), " 2");
    return Value();
}

VmResult<Value> builtin_clientannouncement(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                           std::span<const Value> args) {
    // Both checks come before the formatting because `subspan(1)` needs at least one argument.
    if (args.empty()) return VmError::bad_type("clientAnnouncement needs a player and a message");
    if (args[0].kind() != gsc::ValueKind::Entity) return VmError::bad_type("not an entity");
    std::string text = format_script_args(host, ctx, args.subspan(1));
    log::info(IO_TARGET, "script: announcement {}", text);
    // The usage text can be empty here, as the case of no arguments has already been turned away
    // above. An entity that is not a player fails only at this point, after the log line.
    const VmResult<std::uint32_t> player = message_player(host, args, "");
    if (!player) return player.error();
    send_message(host, *player, "c", std::move(text), " 2");
    return Value();
}

VmResult<Value> builtin_iprintlnbold(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                     std::span<const Value> args) {
    // Uses the same route as iprintln but with word `g`, and writes no log line.
    return send_to_receiver(host, self, "g", format_script_args(host, ctx, args));
}

VmResult<Value> builtin_allclientsprint(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                        std::span<const Value> args) {
    // Sends what iprintln sends without a receiver, but ignores a receiver instead of narrowing
    // the message to it.
    send_message(host, std::nullopt, "f", format_script_args(host, ctx, args), "");
    return Value();
}

VmResult<Value> builtin_clientprint(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                    std::span<const Value> args) {
    // Comes first because it also proves that a first argument exists, which `subspan(1)` below
    // depends on.
    const VmResult<std::uint32_t> player = message_player(host, args, "clientPrint needs a player and a message");
    if (!player) return player.error();
    send_message(host, *player, "f", format_script_args(host, ctx, args.subspan(1)), "");
    return Value();
}

VmResult<Value> builtin_exec(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                             std::span<const Value> args) {
    if (args.size() != 1 || args[0].kind() != gsc::ValueKind::String) {
        return VmError::bad_type("USAGE: exec(<command>);");
    }
    const std::string line = ctx.atoms().text(args[0].as_atom());
    // One call runs one command: a text built from a player's name must not
    // be able to chain a second one.
    if (line.find_first_of(";\n\r") != std::string::npos) {
        return VmError::bad_type("exec: the command cannot hold ';' or a line break");
    }
    // Only queued here, so the script continues before the command has had any effect.
    host.console_commands().emplace_back(line);
    return Value();
}

VmResult<Value> builtin_ambientplay(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                    std::span<const Value> args) {
    if (args.empty() || args.size() > 2) return VmError::bad_type("USAGE: ambientPlay(alias_name, <fadetime>);");
    const VmResult<std::int32_t> fade_ms = ambient_fade_ms(args, 1, "ambientPlay: fade time is a number");
    // The type of the fade is checked before the alias and its sign after it, so a call with
    // several mistakes reports them in that order.
    if (!fade_ms) return fade_ms.error();
    if (args[0].kind() != gsc::ValueKind::String) return VmError::bad_type("ambientPlay needs an alias");
    const std::string alias = ctx.atoms().text(args[0].as_atom());
    if (alias.empty()) {
        return VmError::bad_type("ambientPlay: alias name cannot be the empty string... use stop or fade version");
    }
    // Tests the converted milliseconds, so a tiny negative time that truncated to 0 is accepted.
    if (*fade_ms < 0) return VmError::bad_type("ambientPlay: fade time must be >= 0");
    set_ambient(host, alias, *fade_ms);
    return Value();
}

// The stop is the play's configstring with no alias: the clients fade the
// ambient sound out by the given time.
VmResult<Value> builtin_ambientstop(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                    std::span<const Value> args) {
    if (args.size() > 1) return VmError::bad_type("USAGE: ambientStop(<fadetime>);");
    const VmResult<std::int32_t> fade_ms = ambient_fade_ms(args, 0, "ambientStop: fade time is a number");
    if (!fade_ms) return fade_ms.error();
    if (*fade_ms < 0) return VmError::bad_type("ambientStop: fade time must be >= 0");
    set_ambient(host, "", *fade_ms);
    return Value();
}

VmResult<Value> builtin_setexpfog(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                  std::span<const Value> args) {
    // Arguments are density, red, green, blue and seconds.
    return set_fog(host, ctx, args, true);
}

VmResult<Value> builtin_setcullfog(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                   std::span<const Value> args) {
    // Arguments are the two leading fog values, red, green, blue and seconds.
    return set_fog(host, ctx, args, false);
}

namespace {

// The open file of a file-number argument; none for anything else.
host::ScriptReadFile* open_script_file(host::GameHost& host, const Value& number) {
    if (!number.is_int() || number.as_int() < 0 || number.as_int() >= static_cast<std::int32_t>(host::SCRIPT_FILE_SLOTS)) {
        return nullptr;
    }
    std::optional<host::ScriptReadFile>& slot = host.script_files.slots[static_cast<std::size_t>(number.as_int())];
    // The pointer refers to the host's own slot, so reads through it move the file on for later
    // calls; it must not be used after the slot is reset.
    return slot ? &*slot : nullptr;
}

// Splits at each comma, with no quoting or trimming. `a,,b` gives three fields, `a,` gives two,
// and an empty line gives one empty field, so the result is never empty.
std::vector<std::string> split_fields(std::string_view line) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    for (;;) {
        const std::size_t comma = line.find(',', at);
        fields.emplace_back(line.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at));
        if (comma == std::string_view::npos) return fields;
        at = comma + 1;
    }
}

}  // namespace

VmResult<Value> builtin_openfile(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                 std::span<const Value> args) {
    if (args.size() != 2 || args[0].kind() != gsc::ValueKind::String || args[1].kind() != gsc::ValueKind::String) {
        return VmError::bad_type("USAGE: openfile(<filename>, <mode>)");
    }
    const std::string name = ctx.atoms().text(args[0].as_atom());
    const std::string mode = ctx.atoms().text(args[1].as_atom());
    if (mode != "read" && mode != "write" && mode != "append") {
        return VmError::bad_type("openfile: mode must be read, write or append");
    }
    // Checked for all three modes, so a bad path is an error even where opening would only have
    // given -1.
    const std::optional<std::filesystem::path> path = fs::safe_relative_path(name);
    if (!path) return VmError::bad_type("openfile: the file name must be a relative path");
    // The server keeps no directory scripts may write into.
    if (mode != "read") {
        log::info(IO_TARGET, "openfile: {} cannot be opened to {}: scripts write no files here", name, mode);
        return Value::integer(-1);
    }
    // Takes the lowest free slot, so the number of a closed file is handed out again by a later
    // open.
    const auto slot = std::find_if(host.script_files.slots.begin(), host.script_files.slots.end(),
                                   [](const std::optional<host::ScriptReadFile>& f) { return !f; });
    if (slot == host.script_files.slots.end()) return Value::integer(-1);
    if (host.assets.file_set == nullptr) return Value::integer(-1);
    std::optional<std::vector<std::uint8_t>> bytes = fs::read_game_file_capped(*host.assets.file_set, path->generic_string());
    if (!bytes) return Value::integer(-1);
    // The whole content is held in memory, with the position at the start and no fields, so
    // fgetarg fails until the first freadln.
    slot->emplace(host::ScriptReadFile{std::string(bytes->begin(), bytes->end()), 0, {}});
    return Value::integer(static_cast<std::int32_t>(slot - host.script_files.slots.begin()));
}

VmResult<Value> builtin_closefile(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                  std::span<const Value> args) {
    if (args.size() != 1 || !args[0].is_int()) return VmError::bad_type("USAGE: closefile(<filenum>)");
    // A number out of range or already closed gives 0 rather than an error; only a wrong argument
    // count or type is an error.
    if (open_script_file(host, args[0]) == nullptr) return Value::integer(0);
    host.script_files.slots[static_cast<std::size_t>(args[0].as_int())].reset();
    return Value::integer(1);
}

VmResult<Value> builtin_freadln(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                std::span<const Value> args) {
    host::ScriptReadFile* file = args.size() == 1 ? open_script_file(host, args[0]) : nullptr;
    if (file == nullptr) return VmError::bad_type("freadln takes the number of an open file");
    // Cleared before the end test so that after the last line fgetarg fails instead of still
    // returning that line's fields.
    file->fields.clear();
    if (file->next >= file->text.size()) return Value::integer(-1);
    // Without a further newline `find` gives the largest size value, which `min` turns into the
    // end of the text, so a last line without a newline is still read.
    const std::size_t end = std::min(file->text.find('\n', file->next), file->text.size());
    std::string_view line = std::string_view(file->text).substr(file->next, end - file->next);
    // Files with CRLF line ends would otherwise leave a carriage return on the last field.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // May end one past the text size, which is why the end test uses `>=`. For `a,b` plus a
    // newline the next position is 4, equal to the size, so the following call gives -1 and not an
    // empty line.
    file->next = end + 1;
    file->fields = split_fields(line);
    // A line that was read counts at least one field, even when blank, so the result cannot be
    // confused with the -1 at the end.
    return Value::integer(static_cast<std::int32_t>(file->fields.size()));
}

VmResult<Value> builtin_fgetarg(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                std::span<const Value> args) {
    host::ScriptReadFile* file = args.size() == 2 ? open_script_file(host, args[0]) : nullptr;
    if (file == nullptr || !args[1].is_int()) return VmError::bad_type("USAGE: fgetarg(<filenum>, <field>)");
    const std::int32_t field = args[1].as_int();
    // Fields count from 0: on the line `a,b` field 1 is `b` and field 2 is an error. The sign is
    // tested first because a negative number cast to an unsigned size would become a huge one.
    if (field < 0 || static_cast<std::size_t>(field) >= file->fields.size()) {
        return VmError::custom(fmt::format("fgetarg: field {} is not on the line, which has {}", field,
                                           file->fields.size()));
    }
    // Numeric fields come back as strings too.
    return Value::string(ctx.intern_exact(file->fields[static_cast<std::size_t>(field)]));
}

VmResult<Value> builtin_fprintln(host::GameHost&, gsc::vm::ScriptCtx&, gsc::Receiver,
                                 std::span<const Value> args) {
    // The function ends in an error on every path: a usage error for a missing or non-integer file
    // number, and otherwise the one below, whether or not that number is open.
    if (args.empty() || !args[0].is_int()) return VmError::bad_type("USAGE: fprintln(<filenum>, <text>)");
    // Every open file was opened to read.
    return VmError::custom(fmt::format("fprintln: file {} is not open for writing", args[0].as_int()));
}

}  // namespace brov::game::builtins
