/*
 * As the comparison of `stable_merge_sort`, puts lower scores first.
 */
#include "game/stable_merge_sort.h"

#include "gsc/vm/interp.h"

namespace brov::game {

int compare_scores(float left, float right) { return gsc::vm::saturating_f32_to_i32(left - right); }

}  // namespace brov::game
