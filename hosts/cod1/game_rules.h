#pragma once
// The CoD1/UO game rules the host drives live in game/cod1/ (namespace
// brov::game::cod1). The host's code was written beside them and still names
// them as its own, so this one using-directive keeps those names (and
// `hosts::cod1::` qualifications of them) working without touching every
// call site. Host code includes it wherever it includes a game/cod1 header.

namespace brov::game::cod1 {}
namespace brov::game::cod1::testing {}

namespace brov::hosts::cod1 {
using namespace brov::game::cod1;
}  // namespace brov::hosts::cod1

// The same for the game's test fixtures, which host tests name as
// `testing::` ones.
namespace brov::hosts::cod1::testing {
using namespace brov::game::cod1::testing;
}  // namespace brov::hosts::cod1::testing
