#include "base/version.h"

// Only this file sees the commit, so a new commit recompiles one file.
#ifndef BROV_VERSION_TEXT
#define BROV_VERSION_TEXT "0.1.0-00000000 linux-amd64"
#endif

namespace brov {

std::string_view version_text() { return BROV_VERSION_TEXT; }

}  // namespace brov
