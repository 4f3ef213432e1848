#pragma once
// The build's version text: the version number, a hyphen, the first eight hex
// digits of the commit the build was configured at, a blank and the platform,
// e.g. "0.1.0-2c797d84 linux-amd64".

#include <string_view>

namespace brov {

std::string_view version_text();

}  // namespace brov
