/*
 * Turns attachment index pairs into model paths and optional tags by looking each index up in the
 * level's atom table.
 */
#include "game/entity/attachment_names.h"

#include <algorithm>

namespace brov::game::entity {

std::string xmodel_path(std::string_view name) {
    std::string path = "xmodel/";
    path += name;
    return path;
}

std::vector<AttachmentDescription> attachment_model_paths(std::span<const Attachment> attachments, std::size_t limit,
                                                          const gsc::AtomTable& names) {
    // `first` requires a count no larger than the span, so the limit is cut to the size before it
    // is used.
    const std::size_t count = std::min(limit, attachments.size());
    std::vector<AttachmentDescription> out;
    out.reserve(count);
    for (const Attachment& a : attachments.first(count)) {
        AttachmentDescription d{xmodel_path(names.text(gsc::Atom{a.model})), std::nullopt};
        const std::string& tag = names.text(gsc::Atom{a.tag});
        if (!tag.empty()) d.tag = tag;
        out.push_back(std::move(d));
    }
    return out;
}

}  // namespace brov::game::entity
