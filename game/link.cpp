#include "game/link.h"

#include <fmt/format.h>

namespace brov::game {

std::string link_error_text(LinkError error, std::string_view tag, std::string_view model) {
    switch (error) {
        case LinkError::ParentHasNoModel: return "failed to link entity since parent has no model";
        case LinkError::TagMissing:
            return fmt::format("failed to link entity since tag '{}' does not exist in parent model '{}'", tag, model);
        case LinkError::Cycle: return "failed to link entity due to link cycle";
    }
    return {};
}

}  // namespace brov::game
