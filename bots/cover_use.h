#pragma once
// A bot's use of the cover spot the sense phase offers it while it fights
// beyond close range: taking the spot, walking to it, crouching and leaning
// out to shoot or hiding while the weapon is empty or busy, and holding it
// for a while, by the bot's skill, after the enemy drops out of sight.
// Pure over the bot's record and its view of the tick, like the fight.

#include <cstdint>

#include "bots/engage.h"
#include "bots/record.h"
#include "math/vec3.h"

namespace brov::bots {

// 0 to 3 when the bot's profile equals that built-in preset in all 22
// values (floats compared exactly, NaN unequal to everything); 1 when it
// equals none.
std::uint64_t profile_skill_level(const BotRecord& bot);

// Whether the bot may take or keep a cover spot this tick: cover enabled,
// the bot fights, no deployable machine gun ready, no objective action
// reported or running, and an objective that leaves it free to.
bool may_take_cover(const BotRecord& bot, const BotView& view);

// The offer as the cover use reads it: the spot, the crouching lean of
// its lean option as the alternative, and the spot itself, a standing one,
// as the offered variant.
struct CoverOffer {
    math::Vec3 spot{};
    CoverVariant alternative;
    CoverVariant offered;
};
CoverOffer cover_offer_of(const CoverChoice& choice);

// Whether an offer of a spot near the held one leaves the held variant as
// it is rather than taking the offered one.
bool keeps_held_variant(const CoverVariant& held, const CoverOffer& offer);

// Takes the offered spot, `enemy` being where the enemy stands: hold count
// 0, limit 60; near the held spot the held variant may stay.
void take_cover_spot(BotRecord& bot, const CoverChoice& choice, const math::Vec3& enemy);

// No cover held, not peeking.
void leave_cover(BotRecord& bot);

// Moves toward the held spot or sets the stance there, for a view at
// `yaw`; nothing without a held spot.
void use_cover(BotRecord& bot, const BotView& view, float yaw, BotUsercmd& cmd);

// A tick without an aimed enemy: holds on to the held spot, turning `view`
// toward where the enemy was, or leaves it once the hold is over or cover
// is no longer allowed. Nothing without a held spot.
void hold_cover(BotRecord& bot, const BotView& view, BotUsercmd& cmd, std::array<float, 2>& out);

}  // namespace brov::bots
