#pragma once
// The process-wide internal-error hook of the server. An internal error that
// no containment point catches writes "brov-server <version> panicked" on
// standard error, then the report of the hook it replaced. Inside a
// containment point a loud point gets one error record instead, a quiet one
// nothing.

#include "base/internal_error.h"

namespace brov::server {

// Builds the hook over `previous` (the hook installed before it).
InternalErrorHook make_panic_hook(InternalErrorHook previous);

// Installs the hook, handing it the one it replaces.
void install_panic_hook();

}  // namespace brov::server
