#pragma once
// CoD2 player anim script events: the first item of an event whose
// conditions hold for the player, one animation of an item played into the
// legs and torso of the player state (with the toggle bit, the timers and
// the keep and force flags), and the event entry by name that joins them.
// The hit poses, the corpse and the snapshot read what these leave in the
// player state. Main thread only; nothing is kept between calls.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "game/anim/player_anim.h"
#include "game/cod2/player_anim.h"
#include "game/cod2/pmove.h"
#include "game/cod2/records.h"
#include "game/level/shared_random.h"

namespace brov::game::cod2 {

// What the conditions read beside the player state: the anim data, the anim
// type names and the current weapon's playerAnimType and class.
struct Cod2AnimConditions {
    const anim::PlayerAnimScript* script = nullptr;
    std::span<const std::string> anim_types;
    std::int32_t player_anim_type = 0;
    std::int32_t weapon_class = 0;
};

// Whether one condition holds; `firing` is the command's attack bit.
bool anim_condition_matches(const anim::ScriptCondition& condition, const Cod2PlayerState& ps, bool firing,
                            const Cod2AnimConditions& context);

// The first item all of whose conditions hold; none for no items.
const anim::ScriptClause* find_anim_script_item_cod2(const Cod2PlayerState& ps, bool firing,
                                                     const Cod2AnimConditions& context,
                                                     const std::vector<anim::ScriptClause>& items);

// Plays animation `index` of `item` into the legs and torso; gives its
// duration (the fixed one, else the anim's length but at least 500, plus 50).
std::int32_t play_anim_script_item_cod2(Cod2PlayerState& ps, const anim::PlayerAnimScript& script,
                                        const anim::ScriptClause& item, std::size_t index, std::uint32_t flags);

struct Cod2AnimPlayed {
    bool played = false;
    std::int32_t duration = 0;
};

// The event `name` by its first matching item, one of its animations drawn
// from `random` (the first without one). At pm_type 6 or more only "death"
// plays.
Cod2AnimPlayed play_anim_event_by_name_cod2(Cod2PlayerState& ps, bool firing, const Cod2AnimConditions& context,
                                            std::string_view name, level::SharedRandomCod2* random, bool keep,
                                            bool force);

// Plays variant `index` (the item's last one past its count) of the first
// item of the "death" event that matches the player, forced and timed, as
// the damage path does for a player it kills; false, with nothing played,
// without a script, a "death" event, a matching item or anims in it.
bool play_death_anim_variant_cod2(Cod2PlayerState& ps, bool firing, const Cod2AnimConditions& context,
                                  std::size_t index);

// The move's animation context over these services.
class Cod2AnimEvents final : public Cod2AnimContext {
public:
    Cod2AnimEvents(const anim::PlayerAnimScript& anim_script, std::span<const std::string> anim_types,
                   level::SharedRandomCod2* random);
    void play_anim_event(std::string_view name, bool force) override;
    const anim::ScriptClause* find_anim_script_item(const Cod2PlayerState& ps, std::uint32_t buttons,
                                                    const std::vector<anim::ScriptClause>& items) override;
    std::int32_t play_anim_script_item(Cod2PlayerState& ps, const anim::ScriptClause& item, std::int32_t index,
                                       std::uint32_t flags) override;
    std::optional<std::int32_t> random_below(std::int32_t n) override;
    // The player the move's events play on, and the command's buttons.
    Cod2PlayerState* player = nullptr;
    std::uint32_t buttons = 0;

private:
    Cod2AnimConditions conditions() const;
    std::span<const std::string> anim_types_;
    level::SharedRandomCod2* random_;
};

}  // namespace brov::game::cod2
