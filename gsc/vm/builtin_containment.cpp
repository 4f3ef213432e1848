/*
 * Keeps one on/off flag per thread, so setting it leaves other threads untouched.
 */
#include "gsc/vm/builtin_containment.h"

namespace brov::gsc::vm {
namespace {
thread_local bool builtin_containment_on = false;
}

bool builtin_containment() { return builtin_containment_on; }
void set_builtin_containment(bool on) { builtin_containment_on = on; }

}  // namespace brov::gsc::vm
