#pragma once
// Dropped items put at the dropping player's tag: the frame's drop step
// poses each requesting player with all bones, turns the named tag into
// the world as the CoD2 client does (x87 extended arithmetic) and moves the
// item there, stopped where a small box moved from the player's centre
// first touches the world. The pose stays in the player's cache, so a
// bullet trace later in the frame reuses it. Main thread only.

#include "game/cod2/combat_host.h"

namespace brov::game::cod2 {

// Takes the host's whole drop queue and handles it in order; a request
// whose player cannot be posed or lacks the tag is dropped without effect.
void place_items_at_tags(Cod2CombatHost& host);

}  // namespace brov::game::cod2
