#include "engine/cvars.h"

#include <array>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/command_text.h"
#include "base/internal_error.h"
#include "base/log.h"

namespace brov::engine {
namespace {

constexpr const char* CVARS_TARGET = "brov_server::engine::cvars";

// Cvars whose values are secrets: a listing shows only whether one is set.
constexpr std::string_view PASSWORD_CVARS[] = {"rcon_password", "g_password", "sv_privatePassword", "rconPassword"};

bool is_password_cvar(std::string_view name) {
    for (std::string_view p : PASSWORD_CVARS) {
        if (equal_folded(p, name)) return true;
    }
    return false;
}

const std::string& written_name(const std::string& key, const Cvar& cvar) {
    return cvar.name.empty() ? key : cvar.name;
}

bool is_set_command(std::string_view word) {
    return equal_folded(word, "set") || equal_folded(word, "seta") || equal_folded(word, "sets") ||
           equal_folded(word, "setu");
}

// One bracketed set at `p` (which points just past '['), matched against `c`.
// Returns the position just past the closing ']', or npos when the set is
// unclosed.
std::size_t match_bracket(std::string_view pattern, std::size_t p, char c, bool& matched) {
    const std::size_t close = pattern.find(']', p);
    if (close == std::string_view::npos) return std::string_view::npos;
    matched = false;
    const char folded = fold_ascii(c);
    for (std::size_t i = p; i < close; ++i) {
        const char lo = fold_ascii(pattern[i]);
        if (i + 2 < close && pattern[i + 1] == '-') {
            const char hi = fold_ascii(pattern[i + 2]);
            if (folded >= lo && folded <= hi) matched = true;
            i += 2;
        } else if (folded == lo) {
            matched = true;
        }
    }
    return close + 1;
}

}  // namespace

void register_cvar(CvarStore& store, std::string_view name, std::string_view default_value) {
    if (Cvar* cvar = cvar_find_mut(store, name)) {
        if (cvar->user_created) {
            cvar->user_created = false;
            cvar->reset_value = std::string(default_value);
        }
        return;
    }
    Cvar fresh;
    fresh.name = std::string(name);
    fresh.value = std::string(default_value);
    fresh.reset_value = std::string(default_value);
    store.insert_or_assign(name, std::move(fresh));
}

void set_cvar(CvarStore& store, std::string_view name, std::string_view value) {
    if (Cvar* cvar = cvar_find_mut(store, name)) {
        cvar->value = std::string(value);
        cvar->explicit_set = true;
        cvar->modified = true;
        return;
    }
    Cvar fresh;
    fresh.name = std::string(name);
    fresh.value = std::string(value);
    fresh.reset_value = std::string(value);
    fresh.user_created = true;
    fresh.explicit_set = true;
    fresh.modified = true;
    store.insert_or_assign(name, std::move(fresh));
}

std::optional<std::string> set_cvar_checked(CvarStore& store, std::string_view name, std::string_view value,
                                            CvarSetter setter) {
    if (const Cvar* cvar = cvar_find(store, name)) {
        const std::string& shown = cvar->name.empty() ? std::string(name) : cvar->name;
        std::optional<std::string> refusal;
        if ((cvar->flags & CVAR_INIT) != 0) {
            refusal = fmt::format("{} is write protected.\n", shown);
        } else if (setter == CvarSetter::Console && (cvar->flags & CVAR_ROM) != 0) {
            refusal = fmt::format("{} is read only.\n", shown);
        }
        if (refusal) {
            if (setter == CvarSetter::Script) {
                log::warn(CVARS_TARGET, "setcvar refused: {}",
                          std::string_view(*refusal).substr(0, refusal->size() - 1));
            }
            return refusal;
        }
    }
    set_cvar(store, name, value);
    return std::nullopt;
}

std::string cvar_string_or(const CvarStore& store, std::string_view name, std::string_view fallback) {
    const Cvar* cvar = cvar_find(store, name);
    return cvar ? cvar->value : std::string(fallback);
}

std::size_t exec_config_text(CvarStore& store, std::string_view text, bool keep_explicit) {
    std::size_t count = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t lf = text.find('\n', start);
        std::string_view line;
        if (lf == std::string_view::npos) {
            line = text.substr(start);
            start = text.size() + 1;
        } else {
            line = text.substr(start, lf - start);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            start = lf + 1;
        }
        const std::vector<std::string> words = tokenize_command_text(line);
        if (words.size() < 3 || !is_set_command(words[0])) continue;
        const std::string& name = words[1];
        std::string value = words[2];
        for (std::size_t i = 3; i < words.size(); ++i) {
            value += ' ';
            value += words[i];
        }
        if (keep_explicit) {
            if (const Cvar* existing = cvar_find(store, name); existing && existing->explicit_set) continue;
        }
        set_cvar(store, name, value);
        Cvar* cvar = cvar_find_mut(store, name);
        if (cvar == nullptr) internal_error("set just made it");
        cvar->explicit_set = false;
        if (equal_folded(words[0], "seta")) cvar->flags |= CVAR_ARCHIVE;
        ++count;
    }
    return count;
}

bool cvar_pattern_matches(std::string_view pattern, std::string_view name) {
    std::size_t p = 0;
    std::size_t n = 0;
    while (p < pattern.size()) {
        const char c = pattern[p];
        if (c == '*') {
            ++p;
            if (p >= pattern.size()) return true;
            if (pattern[p] == '*' || pattern[p] == '?') continue;
            std::size_t run_end = pattern.find_first_of("*?", p);
            if (run_end == std::string_view::npos) run_end = pattern.size();
            const std::string run = fold_name(pattern.substr(p, run_end - p));
            const std::string rest = fold_name(name.substr(n));
            const std::size_t at = rest.find(run);
            if (at == std::string::npos) return false;
            n += at + run.size();
            p = run_end;
            continue;
        }
        if (n >= name.size()) return false;
        if (c == '?') {
            ++p;
            ++n;
            continue;
        }
        if (c == '[') {
            bool matched = false;
            const std::size_t after = match_bracket(pattern, p + 1, name[n], matched);
            if (after != std::string_view::npos) {
                if (!matched) return false;
                p = after;
                ++n;
                continue;
            }
            // An unclosed '[' is an ordinary character.
        }
        if (fold_ascii(c) != fold_ascii(name[n])) return false;
        ++p;
        ++n;
    }
    return true;
}

std::string list_cvars(const CvarStore& store, std::string_view pattern) {
    std::string out;
    for (const auto& [key, cvar] : store) {
        const std::string& name = written_name(key, cvar);
        if (!pattern.empty() && !cvar_pattern_matches(pattern, name)) continue;
        const std::uint32_t f = cvar.flags;
        out += (f & (CVAR_SERVERINFO | CVAR_SCRIPT_SERVERINFO)) ? 'S' : ' ';
        out += (f & CVAR_USERINFO) ? 'U' : ' ';
        out += (f & CVAR_ROM) ? 'R' : ' ';
        out += (f & CVAR_INIT) ? 'I' : ' ';
        out += (f & CVAR_ARCHIVE) ? 'A' : ' ';
        out += (f & CVAR_LATCH) ? 'L' : ' ';
        out += (f & CVAR_CHEAT) ? 'C' : ' ';
        const bool hide = !cvar.value.empty() && is_password_cvar(name);
        out += fmt::format(" {} \"{}\"\n", name, hide ? std::string_view("********") : std::string_view(cvar.value));
    }
    out += fmt::format("\n{} total cvars\n", store.size());
    return out;
}

void install_mirrored_cvars(CvarStore& store, std::span<const CvarPair> pairs) {
    for (auto& entry : store) entry.second.mirrored = false;
    for (const auto& [name, value] : pairs) {
        register_cvar(store, name, value);
        Cvar* cvar = cvar_find_mut(store, name);
        if (cvar == nullptr) internal_error("registered cvar missing");
        cvar->value = std::string(value);
        cvar->reset_value = std::string(value);
        cvar->mirrored = true;
    }
}

namespace {

// Sets `slot` to `text` unless it holds it already: most frames the mirror
// writes the texts the slots hold. True when the text changed.
bool set_slot_text(std::string& slot, std::string_view text) {
    if (slot == text) return false;
    slot.assign(text);
    return true;
}

bool clear_slot_text(std::string& slot) {
    if (slot.empty()) return false;
    slot.clear();
    return true;
}

// The mirror's writes; `changed` is set when a slot's text changed.
std::optional<std::string> mirror_into(std::span<const MirroredCvar> mirrored,
                                       const ConfigStringLayout& layout, ConfigStrings& cs, bool& changed) {
    const std::size_t count = mirrored.size();
    const std::uint64_t slots = std::uint64_t{layout.mirror_names.last} - layout.mirror_names.first + 1;
    if (slots < count) return std::string("cvar mirror range exhausted");
    // The slots past the set are emptied; every other one is written below.
    for (std::uint64_t i = count; i < slots; ++i) {
        changed |= clear_slot_text(brov::at(cs.table, layout.mirror_names.first + i));
        changed |= clear_slot_text(brov::at(cs.table, layout.mirror_values_first + i));
    }
    for (std::size_t i = 0; i < count; ++i) {
        const MirroredCvar& m = mirrored[i];
        changed |=
            set_slot_text(brov::at(cs.table, layout.mirror_names.first + i), written_name(*m.key, *m.cvar));
        changed |= set_slot_text(brov::at(cs.table, layout.mirror_values_first + i), m.cvar->value);
    }
    return std::nullopt;
}

// The mirrored cvars of the store in key order, gathered in room the thread
// keeps. The step runs every frame and the store seldom changes, so the
// walk over every cvar is kept with the store's revision: an equal revision
// is the same store with no cvar added, removed, flagged or written since,
// so the same entries at the same places.
std::span<const MirroredCvar> gather_mirrored(const CvarStore& store) {
    struct Kept {
        std::uint64_t revision = 0;
        std::vector<MirroredCvar> gathered;
    };
    thread_local Kept kept;
    const std::uint64_t revision = store.revision();
    if (revision == kept.revision) return kept.gathered;
    kept.gathered.clear();
    for (const auto& [key, cvar] : store) {
        if (cvar.mirrored) kept.gathered.push_back(MirroredCvar{&key, &cvar});
    }
    kept.revision = revision;
    return kept.gathered;
}

// The last marked mirror this thread made that held, by all its texts
// depend on: the store (its revision), the slots it writes (the layout's
// ranges) and the table they went into (its revision after the mirror, and
// where its texts live). While all of them stand the mirror would find every
// slot holding its text. An equal store revision is the same store with no
// cvar added, removed or written since, so the same gathered entries with
// the same names and values; an equal table revision is that table with no
// text changed since, since every change of a text moves it and no revision
// is handed out twice (a copy holds the texts it had then, as it does now).
struct MarkedMirror {
    std::uint64_t store_revision = 0;
    std::uint64_t table_revision = 0;
    std::uint32_t names_first = 0;
    std::uint32_t names_last = 0;
    std::uint32_t values_first = 0;
    const std::string* texts = nullptr;
    std::size_t length = 0;

    bool holds(std::uint64_t store, const ConfigStringLayout& layout, const ConfigStrings& cs) const {
        // Revisions are never 0, so a mark never made holds for nothing.
        return store_revision != 0 && store_revision == store && table_revision == cs.revision &&
               names_first == layout.mirror_names.first && names_last == layout.mirror_names.last &&
               values_first == layout.mirror_values_first && texts == cs.table.data() &&
               length == cs.table.size();
    }
};

MarkedMirror& last_marked_mirror() {
    thread_local MarkedMirror last;
    return last;
}

}  // namespace

std::optional<std::string> mirror_cvars_to_configstrings(const CvarStore& store,
                                                         const ConfigStringLayout& layout,
                                                         ConfigStrings& cs) {
    return mirror_gathered_cvars_to_configstrings(gather_mirrored(store), layout, cs);
}

std::span<const MirroredCvar> gather_mirrored_cvars(const CvarStore& store) { return gather_mirrored(store); }

std::optional<std::string> mirror_gathered_cvars_to_configstrings(std::span<const MirroredCvar> mirrored,
                                                                  const ConfigStringLayout& layout,
                                                                  ConfigStrings& cs) {
    bool changed = false;
    std::optional<std::string> error = mirror_into(mirrored, layout, cs, changed);
    // These writes leave the table's revision where it was, so a marked
    // mirror into the same table could no longer tell by it.
    if (changed) last_marked_mirror() = MarkedMirror{};
    return error;
}

std::optional<std::string> mirror_cvars_to_configstrings_marked(const CvarStore& store,
                                                                const ConfigStringLayout& layout,
                                                                ConfigStrings& cs) {
    MarkedMirror& last = last_marked_mirror();
    const std::uint64_t store_revision = store.revision();
    // Most frames nothing moved since the last mirror into this table.
    if (last.holds(store_revision, layout, cs)) return std::nullopt;
    bool changed = false;
    std::optional<std::string> error = mirror_into(gather_mirrored(store), layout, cs, changed);
    if (changed) mark_configstrings_changed(cs);
    if (error) {
        last = MarkedMirror{};
    } else {
        last = MarkedMirror{store_revision,
                            cs.revision,
                            layout.mirror_names.first,
                            layout.mirror_names.last,
                            layout.mirror_values_first,
                            cs.table.data(),
                            cs.table.size()};
    }
    return error;
}

std::vector<std::string> split_command_text(std::string_view text) {
    std::vector<std::string> out;
    std::string piece;
    bool quoted = false;
    auto finish = [&] {
        if (!trim_white_space(piece).empty()) out.push_back(piece);
        piece.clear();
        quoted = false;
    };
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            piece += c;
        } else if (!quoted && (c == ';' || c == '\n' || c == '\r')) {
            finish();
        } else {
            piece += c;
        }
    }
    finish();
    return out;
}

}  // namespace brov::engine
