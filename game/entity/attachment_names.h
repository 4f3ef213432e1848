#pragma once
// The names of an entity's attached models: each attachment is a pair of
// indexes into the level's name list (the atom table), turned into the
// model's path and the tag it hangs on. Every game's entity model text reads
// its attachments through here.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "game/entity/table.h"
#include "gsc/atom.h"

namespace brov::game::entity {

// How many attachments the entity model text describes.
inline constexpr std::size_t MODEL_TEXT_ATTACHMENT_LIMIT = 6;

// One attached model: "xmodel/" and its name, and its tag (none when the tag
// name is empty).
struct AttachmentDescription {
    std::string model_path;
    std::optional<std::string> tag;
    friend bool operator==(const AttachmentDescription&, const AttachmentDescription&) = default;
};

// "xmodel/" followed by the name.
std::string xmodel_path(std::string_view name);

// The first min(limit, size) attachments in order. The level keeps every
// index within its name list (an index past it is an internal error of the
// atom table).
std::vector<AttachmentDescription> attachment_model_paths(std::span<const Attachment> attachments, std::size_t limit,
                                                          const gsc::AtomTable& names);

}  // namespace brov::game::entity
