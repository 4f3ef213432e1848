#pragma once
// Why linking an entity to a parent (optionally at one of the parent's tags)
// failed. The `linkto` builtin turns each kind into its script error text.

#include <cstdint>

namespace brov::game {

enum class LinkError : std::uint8_t {
    ParentHasNoModel,  // the parent has no model to find a tag in
    TagMissing,        // the parent's model has no tag of the asked name
    Cycle,             // the parent is the child or is linked, through its parents, to it
};

}  // namespace brov::game
