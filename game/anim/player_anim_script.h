#pragma once
// The player anim script ("mp/playeranim.script"): for every movement state
// and game event, which legs and torso anims to play under which conditions.
//
// The parser is lenient: lines it does not know are skipped, and only a
// missing or unclosed brace is an error. Every name it keeps is folded to
// lower case (A–Z only); the structural keywords ("DEFINES", "STATE ", "{"
// ...) are matched case-sensitively.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/text.h"

namespace brov::game::anim {

enum class ConditionKind : std::uint8_t {
    Weapons,
    WeaponClass,
    WeaponPosition,
    Strafing,
    MoveType,
    Mounted,
    Firing,
    Vehicle,
    VehicleMotion,
    Other,
};

struct ScriptCondition {
    ConditionKind kind = ConditionKind::Other;
    std::string name;  // lower-cased; what an `Other` condition is called ("" for an empty piece)
    std::vector<std::string> values;  // lower-cased, defines expanded
};

// `ScriptCommand::number` of a command whose number was never looked up (a
// command as parsed, or made by hand): its anim is then found by name.
inline constexpr std::uint32_t ANIM_COMMAND_UNINDEXED = 0xFFFFFFFFu;
// `ScriptCommand::number` of a command whose anim the numbering lacks.
inline constexpr std::uint32_t ANIM_COMMAND_UNNUMBERED = 0xFFFFFFFEu;

struct ScriptCommand {
    std::string anim;  // lower-cased
    std::optional<std::uint32_t> duration;
    std::optional<std::int32_t> blend_time;
    bool turret_anim = false;
    bool both = false;
    // The anim's number in the numbering of the script that holds the
    // command, kept beside the name by the loader (`index_command_anims`),
    // since the players' anim steps play commands every frame;
    // ANIM_COMMAND_UNINDEXED or ANIM_COMMAND_UNNUMBERED otherwise.
    std::uint32_t number = ANIM_COMMAND_UNINDEXED;
};

struct ScriptClause {
    std::vector<ScriptCondition> conditions;  // empty for "default"
    std::vector<ScriptCommand> legs;          // "legs" and "both" commands
    std::vector<ScriptCommand> torso;         // "torso" and "both" commands
};

struct ScriptEntry {
    std::string name;
    std::vector<ScriptClause> clauses;
};

struct ParsedAnimScript {
    NameMap<std::vector<ScriptEntry>> states;
    NameMap<ScriptEntry> events;
    NameMap<std::int32_t> blend_times;
};

// The kind of a lower-cased condition name.
ConditionKind condition_kind(std::string_view name);

// The trimmed, non-blank lines of a comment-free text, read one at a time.
class ScriptLines {
public:
    explicit ScriptLines(std::string_view text) : rest_(text) {}
    // The next non-blank line, trimmed; none at the end.
    std::optional<std::string_view> next();

private:
    std::string_view rest_;
    bool done_ = false;
};

using ScriptDefines = NameMap<std::vector<std::string>>;

// One entry block, from its "{" to its "}": its clauses. Condition values
// are expanded with `defines`; blend times go into `blend_times` (every anim
// of the "fireweapon" event first with 30).
Result<std::vector<ScriptClause>> parse_anim_script_blocks(ScriptLines& lines, const ScriptDefines& defines,
                                                           bool fireweapon, NameMap<std::int32_t>& blend_times);

// The whole script text. Errors: "expected `{`, found end of file",
// "expected `{`, found {line}", "a STATE block that never closes", "a block
// that never closes", "a clause that never closes".
Result<ParsedAnimScript> parse_player_anim_script(std::string_view text);

}  // namespace brov::game::anim
