/*
 * Checks the model path prefix and the attachment list's limit, order and handling of empty tags.
 */
#include "game/entity/attachment_names.h"

#include <gtest/gtest.h>

#include <vector>

#include "gsc/atom.h"

namespace brov::game::entity {
namespace {

TEST(AttachmentNames, TheModelPathIsXmodelAndTheName) {
    EXPECT_EQ(xmodel_path("weapon_m4"), "xmodel/weapon_m4");
    EXPECT_EQ(xmodel_path(""), "xmodel/");
}

TEST(AttachmentNames, AtMostTheLimitInOrderAnEmptyTagNone) {
    gsc::AtomTable names;
    const std::uint32_t empty = names.intern_exact("").id;
    std::vector<Attachment> list;
    for (int i = 0; i < 8; ++i) {
        const std::uint32_t model = names.intern_exact("helmet_" + std::to_string(i)).id;
        // Only entry 1 gets the empty name as its tag. It sits between tagged entries, so the loop
        // below also shows that a missing tag does not shift its neighbours.
        const std::uint32_t tag = i == 1 ? empty : names.intern_exact("J_Head_" + std::to_string(i)).id;
        list.push_back(Attachment{model, tag});
    }
    const std::vector<AttachmentDescription> six =
        attachment_model_paths(list, MODEL_TEXT_ATTACHMENT_LIMIT, names);
    ASSERT_EQ(six.size(), 6u);
    for (std::size_t i = 0; i < six.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(six[i].model_path, "xmodel/helmet_" + std::to_string(i));
        if (i == 1) {
            EXPECT_FALSE(six[i].tag);
        } else {
            EXPECT_EQ(six[i].tag, "J_Head_" + std::to_string(i));
        }
    }
    // A limit above the size returns all eight entries, while a limit of 0 or an empty list
    // returns nothing.
    EXPECT_EQ(attachment_model_paths(list, 100, names).size(), 8u);
    EXPECT_TRUE(attachment_model_paths(list, 0, names).empty());
    EXPECT_TRUE(attachment_model_paths({}, 6, names).empty());
}

}  // namespace
}  // namespace brov::game::entity
