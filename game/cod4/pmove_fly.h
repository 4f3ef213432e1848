#pragma once
// The moves of CoD4 players who do not walk: free flight (step code 9,
// `pm_type` 2 and 3) passes through everything; the spectator move (code
// 10, `pm_type` 4) flies with collision by the step-slide move without
// gravity. Both take the vertical stick from the lean buttons. The step
// functions themselves are declared with the program (pmove.h).

#include "game/cod4/pmove.h"
#include "game/cod4/pmove_slide.h"

namespace brov::game::cod4 {

// Up and down in flight: the lean buttons.
inline constexpr std::int32_t BUTTON_FLY_UP_COD4 = 0x80;
inline constexpr std::int32_t BUTTON_FLY_DOWN_COD4 = 0x40;

// The wished direction and speed of the two moves for the iteration's
// command and view axes.
NormalizedCod4 fly_wish_cod4(const PmoveCod4& pm, const PmoveLocalsCod4& pml);
NormalizedCod4 spectator_wish_cod4(const PmoveCod4& pm, const PmoveLocalsCod4& pml);

}  // namespace brov::game::cod4
