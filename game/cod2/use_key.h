#pragma once
// The CoD2 use key: once per frame what a player could use now becomes its
// cursor hint; a press takes that target and, once the key is held for
// `g_useholdtime` ms, uses it (a use trigger or a turret is notified with
// "trigger" and a turret mounted, an item picked up); a press on a turret
// asks to leave it. Main thread only.

#include <cstdint>
#include <span>
#include <vector>

#include "cod2/net/usercmd.h"
#include "game/cod2/frame_teams.h"
#include "game/cod2/game_view.h"
#include "game/entity/table.h"
#include "game/cod2/use_candidates.h"

namespace brov::game::cod2 {

inline constexpr std::uint32_t BUTTON_USE = 0x20;
inline constexpr std::uint32_t BUTTON_USE_ALT = 0x8;
inline constexpr std::int32_t PMF_USE_BLOCKED = 0x8;

struct UsePick {
    std::int32_t hint = 0;
    std::int32_t hint_string = -1;
    // 1 a target, 0 nothing.
    std::uint32_t kind = 0;
    entity::EntityHandle target{};
    friend bool operator==(const UsePick&, const UsePick&) = default;
};

// What the pick reads of the player besides the candidates.
struct UseViewer {
    std::uint64_t client = 0;
    std::uint32_t team = 0;
    std::uint64_t owned = 0;
    std::uint64_t second_set = 0;
    // By weapon index: whether the weapon is a grenade.
    std::vector<bool> grenade;
};

// The candidates of client `client`, in ranking order (the search's key,
// stable on ties).
std::vector<UseCandidate> cod2_use_candidates(const Cod2GameView& game, std::uint64_t client);
// The same written over `out`, whatever it held; `out` keeps its room.
void cod2_use_candidates_into(const Cod2GameView& game, std::uint64_t client, std::vector<UseCandidate>& out);

// The first candidate that qualifies gives the answer; a qualifying use
// trigger without a hint ends the search with nothing.
UsePick cod2_pick_use_candidate(const Cod2GameView& game, std::span<const UseCandidate> candidates,
                                const UseViewer& viewer);

// The cursor hint of `client` for this frame.
void cod2_update_use_hint(const Cod2GameView& game, std::uint64_t client);
// By weapon index: whether the weapon is a grenade; the list the use hint
// reads, the same for every player of a frame. Made at the first hint that
// reads it, so a frame whose players read none loads no weapon file for it.
struct UseHintGrenades {
    std::vector<bool> list;
    bool made = false;
};

// The same with the teams the frame read, where they hold them, and the
// frame's grenade list when `grenades` is given (made in it if not yet).
void cod2_update_use_hint(const Cod2GameView& game, std::uint64_t client, const Cod2FrameTeams& teams,
                          UseHintGrenades* grenades);

// After each move of the client think.
void cod2_use_button(const Cod2GameView& game, std::uint64_t client, const brov::cod2::Cod2UserCmd& command,
                     const brov::cod2::Cod2UserCmd& previous);

// Uses `target` for `client`: an item is touched; a use trigger or a usable
// turret is notified with "trigger", and a turret mounted.
void cod2_use_target(const Cod2GameView& game, std::uint64_t client, entity::EntityHandle target);

// `g_useholdtime` in ms: the float truncated (NaN 0, saturated), 0 when
// missing or empty.
std::int32_t use_hold_time(const CvarStore* cvars);

}  // namespace brov::game::cod2
