#include "game/cod1/attachments.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "engine/configstrings.h"
#include "game/cod1/level_testing.h"
#include "gsc/vm/vm.h"

namespace brov::game::cod1 {
namespace {

class Attachments : public ::testing::TestWithParam<std::int32_t> {
protected:
    Attachments() : state_(testing::level_state_cod1(game::rules_profile_cod1(GetParam()))) {
        ctx_.emplace(vm_.atoms(), vm_.heap(), notifies_, calls_, vm_.level(), vm_.game());
        host().own.configstring_cursors =
            engine::ConfigStringAllocator::create(host().configstrings(), host().configstring_layout());
    }
    game::level::LevelState& host() { return *state_; }
    gsc::vm::ScriptCtx& ctx() { return *ctx_; }
    std::uint64_t first(engine::ConfigStringKind kind) { return host().configstring_layout().range(kind).first; }
    std::uint64_t precache(engine::ConfigStringKind kind, std::string_view name) {
        return *engine::configstring_index_for(host().own.configstring_cursors, host().configstrings(), kind, name);
    }
    void attach(game::entity::EntityHandle h, std::string_view model, std::string_view tag) {
        host().table().get(h.number, h.generation)->attachments.push_back(
            game::entity::Attachment{ctx().intern_exact(model).id, ctx().intern_exact(tag).id});
    }
    game::entity::EntityHandle script_entity() { return *host().table().spawn_entity(ctx()); }

private:
    std::unique_ptr<game::level::LevelState> state_;
    gsc::vm::Vm vm_ = gsc::vm::create_vm();
    gsc::vm::NotifyQueue notifies_;
    gsc::vm::CallQueue calls_;
    std::optional<gsc::vm::ScriptCtx> ctx_;
};

TEST_P(Attachments, SevenGiveSixPairsAndTheFirstModelIsOne) {
    const std::uint64_t model = precache(engine::ConfigStringKind::Model, "xmodel/hat");
    const std::uint64_t tag = precache(engine::ConfigStringKind::Tag, "j_head");
    const game::entity::EntityHandle e = script_entity();
    for (int i = 0; i < 7; ++i) attach(e, "xmodel/hat", "j_head");
    const std::vector<game::entity::Attachment> out = attachment_config_indices(host(), ctx(), e.number, GetParam());
    ASSERT_EQ(out.size(), 6u);
    EXPECT_EQ(model - first(engine::ConfigStringKind::Model) + 1, 1u);
    for (const game::entity::Attachment& a : out) {
        EXPECT_EQ(a.model, 1u);
        EXPECT_EQ(a.tag, tag - first(engine::ConfigStringKind::Tag) + 1);
    }
}

TEST_P(Attachments, AnUnknownTagIsZeroAndEmptyNamesAreNone) {
    precache(engine::ConfigStringKind::Model, "xmodel/hat");
    const game::entity::EntityHandle e = script_entity();
    attach(e, "xmodel/hat", "tag_never_precached");
    attach(e, "", "");
    const std::vector<game::entity::Attachment> out = attachment_config_indices(host(), ctx(), e.number, GetParam());
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].model, 1u);
    EXPECT_EQ(out[0].tag, 0u);
    EXPECT_EQ(out[1].model, 0u);
    EXPECT_EQ(out[1].tag, 0u);
}

TEST_P(Attachments, ANewModelOnAScriptEntityIsRegisteredOnlyAfter11) {
    const game::entity::EntityHandle e = script_entity();
    attach(e, "xmodel/new_one", "");
    const std::vector<game::entity::Attachment> out = attachment_config_indices(host(), ctx(), e.number, GetParam());
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].model, GetParam() == 1 ? 0u : 1u);
    const std::optional<std::uint64_t> found = engine::find_configstring(
        host().own.configstring_cursors, host().configstrings(), engine::ConfigStringKind::Model, "xmodel/new_one");
    EXPECT_EQ(found.has_value(), GetParam() != 1);
}

TEST_P(Attachments, NoLiveEntityGivesNone) {
    EXPECT_TRUE(attachment_config_indices(host(), ctx(), 700, GetParam()).empty());
    EXPECT_TRUE(attachment_config_indices(host(), ctx(), 5000, GetParam()).empty());
}

INSTANTIATE_TEST_SUITE_P(Protocols, Attachments, ::testing::Values(1, 6, 22));

}  // namespace
}  // namespace brov::game::cod1
