/*
 * Parses the player anim script into states, events and a table of blend times. Comments are
 * stripped first, then a line reader hands out trimmed, non-empty lines, and the top-level loop
 * sends each to the section named by the last header. States and events share one block parser,
 * which reads clauses of conditions and commands. All parsers advance the same reader, so each
 * must consume exactly its own block. Defines are expanded as conditions are read and so have to
 * precede their use.
 */
#include "game/anim/player_anim_script.h"

#include <utility>

#include "game/anim/animtree.h"

namespace brov::game::anim {
namespace {

// None covers the lines before the first header, which are skipped.
enum class Section : std::uint8_t { None, Defines, Animations, Events };

// The position of the first white-space character of `text`, or its size.
std::size_t first_white_space(std::string_view text) {
    // A text that is empty or starts with white space gives 0, so past this line the first word
    // exists and starts at offset 0.
    if (text.empty() || trim_white_space_start(text).size() != text.size()) return 0;
    const std::vector<std::string_view> words = split_white_space(text);
    return static_cast<std::size_t>(words[0].data() - text.data()) + words[0].size();
}

// Words of a value list: "AND" dropped, the rest lower-cased, in order.
std::vector<std::string> value_words(std::string_view text) {
    std::vector<std::string> out;
    for (std::string_view w : split_white_space(text))
        if (w != "AND") out.push_back(fold_name(w));
    return out;
}

// Expects a lower-cased word; the callers fold it first.
bool is_body_part(std::string_view w) { return w == "torso" || w == "both" || w == "legs"; }

// An optional "+" then decimal digits that fit in 32 unsigned bits.
std::optional<std::uint32_t> parse_duration(std::string_view w) {
    if (w.starts_with('+')) w.remove_prefix(1);
    if (w.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : w) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        // Checking after each digit keeps `v` within 32 bits before the next multiplication, so
        // the 64-bit sum cannot overflow however long the word is. "4294967296" is refused here.
        if (v > 0xFFFFFFFFULL) return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
}

// Consumes one line, which must hold the brace and nothing else.
Status expect_open(ScriptLines& lines) {
    const std::optional<std::string_view> line = lines.next();
    if (!line) return make_error("expected `{{`, found end of file");
    if (*line != "{") return make_error("expected `{{`, found {}", *line);
    return ok();
}

// For "weapons rifles = a AND b" the first word is dropped and "rifles" is stored with the values
// a and b. Without "=" the name gets an empty list, and defining a name again replaces its values.
void parse_define(std::string_view rest, ScriptDefines& defines) {
    std::string_view left = rest, values;
    if (const std::size_t eq = rest.find('='); eq != std::string_view::npos) {
        left = trim_white_space(rest.substr(0, eq));
        values = rest.substr(eq + 1);
        if (left.empty()) return;
    }
    const std::size_t ws = first_white_space(left);
    // A single word before the "=" leaves no name to define, so the line is ignored.
    if (ws >= left.size()) return;
    const std::string name = fold_name(trim_white_space(left.substr(ws)));
    defines.insert_or_assign(name, value_words(values));
}

// Splits at commas: "mounted mg42, firing" gives a "mounted" condition with the value mg42 and a
// "firing" condition without values. A "default" line gives no conditions at all.
std::vector<ScriptCondition> parse_conditions(std::string_view line, const ScriptDefines& defines) {
    std::vector<ScriptCondition> out;
    if (equal_folded(line, "default")) return out;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = line.find(',', start);
        const std::string_view piece =
            trim_white_space(line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        ScriptCondition cond;
        const std::size_t ws = first_white_space(piece);
        cond.name = fold_name(piece.substr(0, ws));
        cond.kind = condition_kind(cond.name);
        if (ws < piece.size()) {
            for (std::string& v : value_words(piece.substr(ws))) {
                // Expansion goes one level deep: words taken from a define are not looked up
                // again. A define with an empty list adds no value.
                if (const std::vector<std::string>* expanded = defines.find(v))
                    cond.values.insert(cond.values.end(), expanded->begin(), expanded->end());
                else
                    cond.values.push_back(std::move(v));
            }
        }
        out.push_back(std::move(cond));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

// One line may hold several commands, each a body part, an anim and then options up to the next
// body part. A line that does not start with a body part is ignored.
void parse_command_line(std::string_view line, bool fireweapon, NameMap<std::int32_t>& blend_times,
                        ScriptClause& clause) {
    const std::vector<std::string_view> words = split_white_space(line);
    if (words.empty() || !is_body_part(fold_name(words[0]))) return;
    std::size_t i = 0;
    while (i < words.size()) {
        const std::string part = fold_name(words[i]);
        // A body part without an anim ends the line; commands read before it are kept.
        if (i + 1 >= words.size()) return;
        ScriptCommand cmd;
        cmd.anim = fold_name(words[i + 1]);
        cmd.both = part == "both";
        i += 2;
        // Stored before the options are read, so that an explicit blendtime on the same command
        // replaces the 30.
        if (fireweapon) blend_times.insert_or_assign(cmd.anim, 30);
        while (i < words.size()) {
            const std::string w = fold_name(words[i]);
            if (is_body_part(w)) break;
            // Steps past the option before handling it, so `i` points at its argument, if there is
            // one. Unknown words are skipped this way too.
            ++i;
            if (w == "turretanim") {
                cmd.turret_anim = true;
            } else if (w == "blendtime") {
                if (i < words.size()) {
                    cmd.blend_time = parse_int_lenient(words[i++]);
                    blend_times.insert_or_assign(cmd.anim, *cmd.blend_time);
                } else {
                    cmd.blend_time.reset();
                }
            } else if (w == "duration") {
                // The argument is consumed even when it is no valid number; the duration is then
                // left unset.
                cmd.duration = i < words.size() ? parse_duration(words[i++]) : std::nullopt;
            }
        }
        // "both" puts the command into both lists. The legs copy has to be made first, because the
        // torso line moves from `cmd`.
        if (part == "legs" || part == "both") clause.legs.push_back(cmd);
        if (part == "torso" || part == "both") clause.torso.push_back(std::move(cmd));
    }
}

}  // namespace

// The match is exact, so callers pass a lower-cased name, as parse_conditions does. An unlisted
// name, even an empty one, is Other.
ConditionKind condition_kind(std::string_view name) {
    static constexpr std::pair<std::string_view, ConditionKind> KINDS[] = {
        {"weapons", ConditionKind::Weapons},       {"weaponclass", ConditionKind::WeaponClass},
        {"weapon_position", ConditionKind::WeaponPosition}, {"strafing", ConditionKind::Strafing},
        {"movetype", ConditionKind::MoveType},     {"mounted", ConditionKind::Mounted},
        {"firing", ConditionKind::Firing},         {"vehicle", ConditionKind::Vehicle},
        {"vehicle_motion", ConditionKind::VehicleMotion},
    };
    for (const auto& [n, k] : KINDS)
        if (n == name) return k;
    return ConditionKind::Other;
}

// Returned views point into the text being read, which must outlive them.
std::optional<std::string_view> ScriptLines::next() {
    while (!done_) {
        const std::size_t nl = rest_.find('\n');
        std::string_view line = rest_.substr(0, nl);
        if (nl == std::string_view::npos) {
            // No newline is left, so this piece is the last; it is still returned below unless it
            // is blank.
            done_ = true;
        } else {
            rest_.remove_prefix(nl + 1);
            if (line.ends_with('\r')) line.remove_suffix(1);
        }
        line = trim_white_space(line);
        if (!line.empty()) return line;
    }
    return std::nullopt;
}

// The reader must stand just before the opening brace; on success it stands just after the
// matching closing one. A text that ends earlier is an error.
Result<std::vector<ScriptClause>> parse_anim_script_blocks(ScriptLines& lines, const ScriptDefines& defines,
                                                           bool fireweapon, NameMap<std::int32_t>& blend_times) {
    BROV_TRY(expect_open(lines));
    std::vector<ScriptClause> clauses;
    while (true) {
        const std::optional<std::string_view> cond_line = lines.next();
        if (!cond_line) return make_error("a block that never closes");
        if (*cond_line == "}") return clauses;
        ScriptClause clause;
        clause.conditions = parse_conditions(*cond_line, defines);
        BROV_TRY(expect_open(lines));
        while (true) {
            const std::optional<std::string_view> line = lines.next();
            if (!line) return make_error("a clause that never closes");
            if (*line == "}") break;
            parse_command_line(*line, fireweapon, blend_times, clause);
        }
        clauses.push_back(std::move(clause));
    }
}

Result<ParsedAnimScript> parse_player_anim_script(std::string_view text) {
    // Kept in a local because the reader holds only a view of it.
    const std::string stripped = strip_comments(text);
    ScriptLines lines(stripped);
    ParsedAnimScript out;
    ScriptDefines defines;
    Section section = Section::None;
    while (const std::optional<std::string_view> line = lines.next()) {
        // Headers match in exact upper case. The block parsers consume their own lines, so only
        // lines outside a block are tested here.
        if (*line == "DEFINES") {
            section = Section::Defines;
        } else if (*line == "ANIMATIONS") {
            section = Section::Animations;
        } else if (*line == "EVENTS") {
            section = Section::Events;
        } else if (section == Section::Defines) {
            if (line->starts_with("set ")) parse_define(line->substr(4), defines);
        } else if (section == Section::Animations) {
            // Other lines between STATE blocks are skipped without an error.
            if (!line->starts_with("STATE ")) continue;
            const std::string state = fold_name(trim_white_space(line->substr(6)));
            BROV_TRY(expect_open(lines));
            std::vector<ScriptEntry> entries;
            while (true) {
                const std::optional<std::string_view> entry_line = lines.next();
                if (!entry_line) return make_error("a STATE block that never closes");
                if (*entry_line == "}") break;
                ScriptEntry entry;
                entry.name = fold_name(*entry_line);
                entry.clauses = BROV_TRY(parse_anim_script_blocks(lines, defines, false, out.blend_times));
                entries.push_back(std::move(entry));
            }
            // A state name that appears again replaces the earlier entries, though blend times
            // recorded from those entries stay.
            out.states.insert_or_assign(state, std::move(entries));
        } else if (section == Section::Events) {
            ScriptEntry entry;
            entry.name = fold_name(*line);
            entry.clauses =
                BROV_TRY(parse_anim_script_blocks(lines, defines, entry.name == "fireweapon", out.blend_times));
            // Copied first, since the entry that owns the name is moved from in the next call.
            std::string name = entry.name;
            out.events.insert_or_assign(name, std::move(entry));
        }
    }
    return out;
}

}  // namespace brov::game::anim
