#pragma once
// The interpreter's per-thread switch for internal errors raised inside a
// builtin that a script called: while it is on, the interpreter catches such
// an error and turns it into a script error of kind Panic instead of letting
// it unwind to the server's containment point. Off on every thread until the
// server's main loop turns it on for its own thread.

namespace brov::gsc::vm {

bool builtin_containment();
void set_builtin_containment(bool on);

}  // namespace brov::gsc::vm
