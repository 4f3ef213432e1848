#pragma once
// Why linking an entity to a parent (optionally at one of the parent's tags)
// failed. The `linkto` builtin turns each kind into its script error text.

#include <cstdint>
#include <string>
#include <string_view>

namespace brov::game {

enum class LinkError : std::uint8_t {
    ParentHasNoModel,  // the parent has no model to find a tag in
    TagMissing,        // the parent's model has no tag of the asked name
    Cycle,             // the parent is the child or is linked, through its parents, to it
};

// The script error text of a link failure; `tag` and `model` are used by
// `TagMissing` only.
std::string link_error_text(LinkError error, std::string_view tag, std::string_view model);

}  // namespace brov::game
