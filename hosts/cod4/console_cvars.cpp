/*
 * Runs the console lines that show, change and register cvars. `cod4_cvar_command` picks a handler
 * by the lower-cased command word, and `cvar_fallback_cod4` takes lines that start with a cvar's
 * own name; both return whether the line was theirs, not whether it succeeded. Handlers check the
 * word count before they index the words, and write replies to the capture. Changes to values pass
 * through `guarded_cvar_set_cod4`, except that a domain command creates a new cvar directly.
 * `vstr` leads back into the console, so handlers can be entered again while one is running.
 */
#include "hosts/cod4/console_cvars.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/command_text.h"
#include "base/text.h"
#include "engine/cvars.h"
#include "game/builtins/cvar.h"
#include "gsc/value.h"
#include "hosts/cod4/configstrings.h"
#include "hosts/cod4/console.h"
#include "hosts/cod4/console_exec.h"
#include "hosts/cod4/host.h"

namespace brov::hosts::cod4 {

namespace {

void print_cvars(engine::ConsoleCapture& capture, std::string_view text) { engine::push_console_output(capture, text); }

// Bounds are stored as raw 32-bit patterns and the domain's kind decides how to read them:
// 0xFFFFFFFF is -1 as an integer bound.
std::int32_t bound_int(std::uint32_t bits) { return std::bit_cast<std::int32_t>(bits); }
float bound_float(std::uint32_t bits) { return std::bit_cast<float>(bits); }

// The result points into `cvar_bounds`, so use it before the domains change. Null means that no
// domain was registered for the name.
const engine::CvarBound* find_domain(const Cod4Host& host, std::string_view name) {
    auto it = host.cvar_bounds.find(fold_name(name));
    return it == host.cvar_bounds.end() ? nullptr : &it->second;
}

// Truncates toward zero, saturating at the ends; NaN gives 0.
std::int32_t saturating_i32(float value) {
    // NaN fails both comparisons below and would reach the cast, where it has no defined result.
    if (std::isnan(value)) return 0;
    // The limit is 2^31, as a float cannot hold 2147483647 exactly. Using >= keeps 2^31 itself
    // away from the cast, which it would overflow.
    if (value >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

std::string_view word_at(std::span<const std::string> words, std::size_t i) {
    return i < words.size() ? std::string_view(words[i]) : std::string_view();
}

// The stored name, or `fallback` for a record made outside the cvar
// operations.
std::string_view shown_name(const Cvar& cvar, std::string_view fallback) {
    // The view borrows from the record or from `fallback`; callers that go on to set the cvar copy
    // it first.
    return cvar.name.empty() ? fallback : std::string_view(cvar.name);
}

void set_command(Cod4Host& host, std::string_view lowered, std::span<const std::string> words,
                 engine::ConsoleCapture& capture) {
    // A name without a value is a usage error, so "set x" never empties a cvar.
    if (words.size() < 3) {
        print_cvars(capture, fmt::format("USAGE: {} <variable> <value>\n", lowered));
        return;
    }
    // All words from the third on form the value: "set motd hello all" stores "hello all".
    const bool set = guarded_cvar_set_cod4(host, words[1], join_command_args_rest(words, 2), capture);
    // The mark is added only after a successful set, so a write-protected name is not marked
    // either.
    if (set && lowered == "seta") {
        // The archive mark feeds neither info string nor the exec folders.
        const std::uint64_t before = host.cvars_in_use().revision();
        if (Cvar* cvar = cvar_find_mut(host.cvars_in_use(), words[1])) cvar->flags |= engine::CVAR_ARCHIVE;
        note_cvar_change_cod4(host, before, words[1]);
    }
}

void reset_command(Cod4Host& host, std::span<const std::string> words, engine::ConsoleCapture& capture) {
    // `word_at` gives an empty name for a lone "reset", where indexing would run past the words.
    // An unknown name in an otherwise correct line prints nothing; a wrong word count prints the
    // usage.
    const Cvar* cvar = cvar_find(host.cvars_in_use(), word_at(words, 1));
    if (cvar != nullptr && words.size() == 2) {
        const std::string name(shown_name(*cvar, words[1]));
        // Copied because the set below works on the same record that `cvar` points to.
        const std::string value = cvar->reset_value;
        guarded_cvar_set_cod4(host, name, value, capture);
    } else if (cvar != nullptr || words.size() != 2) {
        print_cvars(capture, "USAGE: reset <variable>\n");
    }
}

void setfromdvar_command(Cod4Host& host, std::span<const std::string> words, engine::ConsoleCapture& capture) {
    if (words.size() != 3) {
        print_cvars(capture, "USAGE: setfromdvar <dest_dvar> <source_dvar>\n");
        return;
    }
    const Cvar* source = cvar_find(host.cvars_in_use(), words[2]);
    if (source == nullptr) {
        print_cvars(capture, fmt::format("dvar '{}' doesn't exist\n", words[2]));
        return;
    }
    // A copy again, since source and destination may be the same cvar.
    const std::string value = source->value;
    guarded_cvar_set_cod4(host, words[1], value, capture);
}

void setdvartotime_command(Cod4Host& host, std::span<const std::string> words, engine::ConsoleCapture& capture) {
    if (words.size() != 2) {
        print_cvars(capture, "USAGE: set <variable>\n");
        return;
    }
    guarded_cvar_set_cod4(host, words[1], i32_to_string(host.server_time), capture);
}

// The commands of the value `vstr` ran last.
struct ParsedValueCod4 {
    std::string text;
    std::vector<ParsedLineCod4> commands;
};
// Shared by all runs and looked up by the text alone, which is enough because parsing depends on
// nothing else. It has no lock and relies on the main thread.
std::shared_ptr<const ParsedValueCod4> last_vstr_value;

void vstr_command(Cod4Host& host, std::span<const std::string> words, engine::ConsoleCapture& capture) {
    if (words.size() != 2) {
        print_cvars(capture, "vstr <variablename> : execute a variable command\n");
        return;
    }
    const Cvar* cvar = cvar_find(host.cvars_in_use(), words[1]);
    // An unknown cvar is treated like an empty value, without a message. The view borrows from the
    // cvar, which the commands run below may change, so it is read only until `parsed` is settled.
    const std::string_view text = cvar ? std::string_view(cvar->value) : std::string_view();
    // A value that runs itself runs again and again up to the command
    // budget: its commands are split and parsed once, and kept while the
    // value is the same. The run holds its own reference, so a command that
    // changes the value (and a nested vstr that parses another) leaves the
    // commands of this run as they were.
    std::shared_ptr<const ParsedValueCod4> parsed = last_vstr_value;
    if (!parsed || parsed->text != text) {
        auto fresh = std::make_shared<ParsedValueCod4>();
        fresh->text = std::string(text);
        for (const std::string& command : engine::split_command_text(text)) {
            fresh->commands.push_back(parse_console_line_cod4(command));
        }
        parsed = std::move(fresh);
        // Only the latest value is kept. If a runs "vstr b", b's commands replace a's here, and
        // the next "vstr a" parses again.
        last_vstr_value = parsed;
    }
    // Its sets are batched as a config's are: a value that runs itself can
    // reach the command budget, and rebuilding the info strings after each
    // of thousands of sets made such a line cost seconds. A reader among its
    // commands still sees every set before it (the dispatch rebuilds them
    // first), and the outermost batch rebuilds them once at its end.
    InfoBatchCod4 batch(host);
    const ExecCacheCod4 exec_cache;
    for (const ParsedLineCod4& command : parsed->commands) cod4_console_run_parsed(host, command, capture);
    batch.finish();
}

void toggle_command(Cod4Host& host, std::string_view lowered, std::span<const std::string> words,
                    engine::ConsoleCapture& capture) {
    if (words.size() == 1) {
        print_cvars(capture, fmt::format("USAGE: {} <variable> <optional value sequence>\n", lowered));
        return;
    }
    const Cvar* cvar = cvar_find(host.cvars_in_use(), words[1]);
    if (cvar == nullptr) {
        print_cvars(capture, fmt::format("toggle failed: dvar '{}' not found.\n", words[1]));
        return;
    }
    const std::string name(shown_name(*cvar, words[1]));
    std::string next;
    if (words.size() > 2) {
        // The first listed value is the answer when the current one is not in the list. With
        // "toggle x 1 2 3", a value of 2 gives 3, 3 wraps round to 1, and 7 gives 1.
        next = words[2];
        for (std::size_t i = 2; i < words.size(); ++i) {
            // Compared as text, and the first match wins: with the list 1 2 1 3 the value goes
            // between 1 and 2 and never gets to 3.
            if (words[i] != cvar->value) continue;
            next = i + 1 < words.size() ? words[i + 1] : words[2];
            break;
        }
    } else {
        auto binary = [](const std::string& text) { return text == "0" || text == "1"; };
        // The reset value has to be binary too: a cvar that is 1 now but resets to 5 is no switch
        // and is refused. The texts must match exactly, so "1.0" does not count.
        if (!binary(cvar->value) || !binary(cvar->reset_value)) {
            print_cvars(capture, fmt::format("'toggle' with no arguments makes no sense for dvar '{}'\n", name));
            return;
        }
        // One character assigned as such: g++ 12 at -O2 misreads the
        // assignment of a literal here as an overlapping copy.
        next.assign(1, cvar->value == "0" ? '1' : '0');
    }
    // The new value is reported only when the set went through; otherwise the guard has already
    // printed its own line.
    if (guarded_cvar_set_cod4(host, name, next, capture) && lowered == "togglep") {
        print_cvars(capture, fmt::format("{} toggled to {}\n", name, next));
    }
}

void domain_command(Cod4Host& host, std::string_view lowered, std::span<const std::string> words,
                    engine::ConsoleCapture& capture) {
    const bool is_bool = lowered == "dvar_bool";
    if (is_bool ? words.size() != 3 : words.size() != 5) {
        print_cvars(capture, is_bool ? fmt::format("USAGE: {} <name> <default>\n", lowered)
                                     : fmt::format("USAGE: {} <name> <default> <min> <max>\n", lowered));
        return;
    }
    // `dvar_bool` matches neither branch below and registers the bound just as it is constructed
    // here.
    engine::CvarBound bound;
    if (lowered == "dvar_int") {
        bound.kind = CVAR_DOMAIN_INT;
        // Integer bounds are read as numbers first, so 2.9 becomes 2 and 3000000000 becomes
        // 2147483647 instead of wrapping.
        bound.minimum = std::bit_cast<std::uint32_t>(saturating_i32(static_cast<float>(parse_float_lenient(words[3]))));
        bound.maximum = std::bit_cast<std::uint32_t>(saturating_i32(static_cast<float>(parse_float_lenient(words[4]))));
    } else if (lowered == "dvar_float") {
        bound.kind = CVAR_DOMAIN_NUMBER;
        bound.minimum = std::bit_cast<std::uint32_t>(static_cast<float>(parse_float_lenient(words[3])));
        bound.maximum = std::bit_cast<std::uint32_t>(static_cast<float>(parse_float_lenient(words[4])));
    }
    // An existing cvar keeps its value; the default only serves to create a missing one. That
    // direct set does not go through `set_cvar_cod4`, hence the system info is written here.
    if (cvar_find(host.cvars_in_use(), words[1]) == nullptr) {
        engine::set_cvar(host.cvars_in_use(), words[1], words[2]);
        write_systeminfo_cod4(host);
    }
    // Registering a name again replaces its earlier domain. The key is folded just as
    // `find_domain` folds it, so lookups ignore case.
    host.cvar_bounds.insert_or_assign(fold_name(words[1]), bound);
}

}  // namespace

std::string domain_text(const engine::CvarBound& bound) {
    switch (bound.kind) {
    case CVAR_DOMAIN_INT:
        return fmt::format("Domain is any integer from {} to {}", bound_int(bound.minimum), bound_int(bound.maximum));
    case CVAR_DOMAIN_NUMBER:
        return fmt::format("Domain is any number from {} to {}", gsc::format_script_number(bound_float(bound.minimum)),
                           gsc::format_script_number(bound_float(bound.maximum)));
    default:
        return "Domain is 0 or 1";
    }
}

bool guarded_cvar_set_cod4(Cod4Host& host, std::string_view name, std::string_view value,
                           engine::ConsoleCapture& capture) {
    // Tested before anything is written, so a refusal leaves the cvar untouched.
    if (game::builtins::is_fs_cvar_name(name)) {
        print_cvars(capture, fmt::format("{} is write protected.\n", name));
        return false;
    }
    set_cvar_cod4(host, name, value);
    return true;
}

bool cvar_fallback_cod4(Cod4Host& host, std::span<const std::string> words, engine::ConsoleCapture& capture) {
    const std::string lowered = fold_name(words[0]);
    const Cvar* cvar = cvar_find(host.cvars_in_use(), lowered);
    if (cvar == nullptr) return false;
    // A view into the record or `lowered`, good only until the set at the end; everything printed
    // with it comes before that.
    const std::string_view name = shown_name(*cvar, lowered);
    const engine::CvarBound* domain = find_domain(host, lowered);
    if (words.size() == 1) {
        // The ^7 after each value switches back to the default colour in case the value holds
        // colour codes of its own.
        print_cvars(capture, fmt::format("\"{}\" is: \"{}^7\" default: \"{}^7\"\n", name, cvar->value, cvar->reset_value));
        if (domain != nullptr) {
            // A registered domain takes precedence; a cvar with neither a domain nor the
            // user-created mark gets no domain line.
            print_cvars(capture, fmt::format("  {}\n", domain_text(*domain)));
        } else if (cvar->user_created) {
            print_cvars(capture, "  Domain is any text\n");
        }
        return true;
    }
    const std::string value = join_command_args_rest(words, 1);
    // Only integer domains are checked here, with both ends allowed: for 0 to 3, a 3 passes and a
    // 5 is refused. The value is then stored as typed, not as the parsed number.
    if (domain != nullptr && domain->kind == CVAR_DOMAIN_INT) {
        const std::int32_t number = parse_int_lenient(value);
        if (number < bound_int(domain->minimum) || number > bound_int(domain->maximum)) {
            print_cvars(capture, fmt::format("'{}' is not a valid value for dvar '{}'\n  {}\n", value, name,
                                             domain_text(*domain)));
            return true;
        }
    }
    // The result is dropped on purpose: even a write-protected name was a cvar line, so the caller
    // must not look further.
    guarded_cvar_set_cod4(host, lowered, value, capture);
    return true;
}

bool cod4_cvar_command(Cod4Host& host, std::string_view lowered, std::span<const std::string> words,
                       engine::ConsoleCapture& capture) {
    if (lowered == "set" || lowered == "seta" || lowered == "sets" || lowered == "setu") {
        set_command(host, lowered, words, capture);
    } else if (lowered == "reset") {
        reset_command(host, words, capture);
    } else if (lowered == "setfromdvar") {
        setfromdvar_command(host, words, capture);
    } else if (lowered == "setdvartotime") {
        setdvartotime_command(host, words, capture);
    } else if (lowered == "vstr") {
        vstr_command(host, words, capture);
    } else if (lowered == "toggle" || lowered == "togglep") {
        toggle_command(host, lowered, words, capture);
    } else if (lowered == "dvar_bool" || lowered == "dvar_int" || lowered == "dvar_float") {
        domain_command(host, lowered, words, capture);
    } else {
        // Reached only when no command word matched. A line with wrong arguments still returns
        // true, since its handler has already answered it.
        return false;
    }
    return true;
}

}  // namespace brov::hosts::cod4
