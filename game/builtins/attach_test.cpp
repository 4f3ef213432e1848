/*
 * Runs the attachment builtins by name through the fixture's level, as a script would, and checks
 * their results, error texts and effects on the host. Most tests act on one spawned entity; those
 * about clients use a player as the receiver and read the queue of model updates. The link tests
 * write records straight into `linking.links` and use `detachall` to set off the refresh.
 */
#include "game/builtins/attach.h"

#include <gtest/gtest.h>

#include "game/builtins/client_testing.h"
#include "game/spawn.h"
#include "testing/log_capture.h"

namespace brov::game::builtins {
namespace {

using gsc::Value;
using gsc::ValueKind;
using testing::BuiltinFixture;

// Adds one spawned entity to the builtin fixture as the usual receiver. The base is built first,
// which lets the initialiser of `target` use its `level` and `ctx`.
struct AttachFixture : BuiltinFixture {
    explicit AttachFixture(const RulesProfile& profile = RULES_COD1_1_5)
        : BuiltinFixture(profile), target(*level->table().spawn_entity(ctx)) {}
    gsc::Receiver self() const { return gsc::Receiver::entity(target.ent_id()); }
    gsc::VmResult<Value> on(std::string_view name, std::initializer_list<Value> args) { return call(name, args, self()); }
    // A call that wrongly succeeds gives "succeeded", so the comparison fails with a readable text
    // instead of reading an error that is not there.
    std::string error(std::string_view name, std::initializer_list<Value> args) {
        const gsc::VmResult<Value> r = on(name, args);
        return r ? std::string("succeeded") : std::string(r.error().text());
    }
    // This and the three readers below dereference the result unchecked, so they are only for
    // calls that must succeed.
    std::int32_t size() { return on("getattachsize", {})->as_int(); }
    std::string model_at(std::int32_t i) { return text_of(*on("getattachmodelname", {Value::integer(i)})); }
    std::string tag_at(std::int32_t i) { return text_of(*on("getattachtagname", {Value::integer(i)})); }
    std::int32_t ignores(std::int32_t i) { return on("getattachignorecollision", {Value::integer(i)})->as_int(); }

    entity::EntityHandle target;
};

TEST(AttachBuiltins, TheSamePairTwiceRemovesItAndFails) {
    AttachFixture f;
    ASSERT_TRUE(f.on("attach", {f.str("m"), f.str("tag_x")}));
    EXPECT_EQ(f.error("attach", {f.str("m"), f.str("tag_x")}), "model 'm' already attached to tag 'tag_x'");
    EXPECT_EQ(f.size(), 0);
    // The failed call took the pair away, so the same pair can be attached again. The next line
    // differs only in its tag and counts as another pair.
    ASSERT_TRUE(f.on("attach", {f.str("m"), f.str("tag_x")}));
    ASSERT_TRUE(f.on("attach", {f.str("m"), f.str("tag_y")}));
    EXPECT_EQ(f.size(), 2);
}

TEST(AttachBuiltins, SixAtMost) {
    AttachFixture f;
    // Each tag is different because a repeated pair would remove itself. The seventh tag is new
    // too, so the call gets past the duplicate check and reaches the limit.
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(f.on("attach", {f.str("m"), f.str("tag_" + std::to_string(i))}));
    EXPECT_EQ(f.error("attach", {f.str("m"), f.str("tag_6")}), "maximum attached models exceeded");
    EXPECT_EQ(f.size(), 6);
}

TEST(AttachBuiltins, TagsAreStoredLowerCaseAndModelsMatchIgnoringCase) {
    AttachFixture f;
    ASSERT_TRUE(f.on("attach", {f.str("xmodel/Helmet"), f.str("TAG_Head")}));
    EXPECT_EQ(f.tag_at(0), "tag_head");
    EXPECT_EQ(f.model_at(0), "xmodel/Helmet");
    // The capture has to exist before the failing `detach`, which writes the list of attachments
    // just before it returns its error.
    brov::testing::LogCapture log("attach_detach.log");
    // Without a tag the search is for the empty tag, so the helmet on "tag_head" stays. The
    // message quotes the script's spelling of the model, whereas the log shows the stored one.
    EXPECT_EQ(f.error("detach", {f.str("XMODEL/HELMET")}), "failed to detach model 'XMODEL/HELMET' from tag ''");
    EXPECT_NE(log.text().find("Current attachments:"), std::string::npos);
    EXPECT_NE(log.text().find("model: 'xmodel/Helmet', tag: 'tag_head'"), std::string::npos);
    ASSERT_TRUE(f.on("detach", {f.str("XMODEL/HELMET"), f.str("Tag_HEAD")}));
    EXPECT_EQ(f.size(), 0);
}

TEST(AttachBuiltins, CollisionBitsMoveDownWithTheirAttachments) {
    AttachFixture f;
    ASSERT_TRUE(f.on("attach", {f.str("a"), f.str("t")}));
    // Only the second attachment sets its bit, giving 010. Removing the first shifts this to 001,
    // so "b" keeps its bit at index 0 and "c" its clear one at index 1.
    ASSERT_TRUE(f.on("attach", {f.str("b"), f.str("t"), Value::integer(1)}));
    ASSERT_TRUE(f.on("attach", {f.str("c"), f.str("t"), Value::integer(0)}));
    ASSERT_TRUE(f.on("detach", {f.str("a"), f.str("t")}));
    EXPECT_EQ(f.model_at(0), "b");
    EXPECT_EQ(f.ignores(0), 1);
    EXPECT_EQ(f.model_at(1), "c");
    EXPECT_EQ(f.ignores(1), 0);
    ASSERT_TRUE(f.on("detachall", {}));
    EXPECT_EQ(f.size(), 0);
}

TEST(AttachBuiltins, ArgumentAndIndexErrors) {
    AttachFixture f;
    // One attachment makes 0 the only valid index and 1 the first one past the end, which the
    // index cases below rely on.
    ASSERT_TRUE(f.on("attach", {f.str("m"), f.str("t")}));
    const struct {
        const char* what;
        const char* builtin;
        std::vector<Value> args;
        const char* error;
    } cases[] = {
        {"no model", "attach", {}, "attach takes a model"},
        {"number tag", "attach", {f.str("m"), Value::integer(1)}, "attach takes a tag string"},
        {"detach no model", "detach", {Value::integer(1)}, "detach takes a model"},
        {"detach number tag", "detach", {f.str("m"), Value::integer(1)}, "detach takes a tag string"},
        {"negative index", "getattachmodelname", {Value::integer(-1)}, "bad index"},
        {"index at the count", "getattachtagname", {Value::integer(1)}, "bad index"},
        {"float index", "getattachmodelname", {Value::number(0.0f)}, "takes an attachment index"},
        {"collision past the count", "getattachignorecollision", {Value::integer(1)}, "bad index"},
    };
    // The cases hold their arguments in vectors, so they go to `call_builtin` directly; the
    // fixture's `on` takes an initializer list.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const gsc::VmResult<Value> r = f.level->call_builtin(f.ctx, f.atom(c.builtin), f.self(), c.args);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), c.error);
    }
    // None of the failed calls added or removed anything.
    EXPECT_EQ(f.size(), 1);
    // An empty model attaches nothing.
    ASSERT_TRUE(f.on("attach", {f.str(""), f.str("t")}));
    EXPECT_EQ(f.size(), 1);
    // No receiver is passed here, so the call fails before any entity is looked up.
    EXPECT_EQ(std::string(f.call("getattachsize", {}).error().text()), "needs an entity receiver");
}

TEST(AttachBuiltins, AFreedEntity) {
    AttachFixture f;
    // `target` keeps the number and generation of the freed entity, so the calls below use a stale
    // handle.
    free_spawned_entity(*f.level, f.target);
    EXPECT_EQ(f.error("getattachsize", {}), "no such entity");
    // The index readers treat a missing entity as an empty list, hence this error and not "no such
    // entity".
    EXPECT_EQ(f.error("getattachmodelname", {Value::integer(0)}), "bad index");
    // The error comes from the search for an existing pair, before the model is given a
    // configstring.
    EXPECT_EQ(f.error("attach", {f.str("m")}), "no such entity");
}

// Each attachment change of a CoD1-family client queues his model update,
// so that his hit boxes follow his model; CoD2 keeps its models elsewhere.
TEST(AttachBuiltins, CoD1FamilyClientsGetAModelUpdatePerChange) {
    for (const RulesProfile* profile : {&RULES_COD1_1_1, &RULES_COD1_1_5, &RULES_UO}) {
        SCOPED_TRACE(static_cast<int>(profile->profile));
        AttachFixture f(*profile);
        const entity::EntityHandle player = f.client(2);
        const gsc::Receiver self = gsc::Receiver::entity(player.ent_id());
        ASSERT_TRUE(f.call("attach", {f.str("hat"), f.str("tag_head")}, self));
        ASSERT_TRUE(f.call("detachall", {}, self));
        // One update for `attach` and one for `detachall`: they are queued side by side, and a
        // later one does not replace an earlier one.
        ASSERT_EQ(f.level->clients.model_updates.size(), 2u);
        EXPECT_EQ(f.level->clients.model_updates[0].client, 2u);
        EXPECT_EQ(f.level->clients.model_updates[0].attachments,
                  (std::vector<std::pair<std::string, std::string>>{{"hat", "tag_head"}}));
        // The list is cleared before the refresh copies it, so the second update is empty.
        EXPECT_TRUE(f.level->clients.model_updates[1].attachments.empty());
        // Taking the updates also removes them, which the next line confirms.
        EXPECT_EQ(take_client_model_updates(*f.level, 2).size(), 2u);
        EXPECT_TRUE(f.level->clients.model_updates.empty());
    }

    AttachFixture cod2(RULES_COD2);
    const entity::EntityHandle p = cod2.client(0);
    ASSERT_TRUE(cod2.call("attach", {cod2.str("hat"), cod2.str("tag_head")}, gsc::Receiver::entity(p.ent_id())));
    // The attach itself succeeds under these rules; only the update is left out.
    EXPECT_TRUE(cod2.level->clients.model_updates.empty());
}

TEST(AttachBuiltins, ARefreshDropsTheChildLinksWhoseTagIsGone) {
    AttachFixture f;
    const entity::EntityHandle tagged = *f.level->table().spawn_entity(f.ctx);
    const entity::EntityHandle plain = *f.level->table().spawn_entity(f.ctx);
    const entity::EntityHandle elsewhere = *f.level->table().spawn_entity(f.ctx);
    // Links are keyed by the child, and the record names the tag and the parent. The three
    // children cover a tag on the target, no tag, and the same tag on another parent.
    f.level->linking.links[tagged] = LinkRecord{std::string("tag_x"), f.target, {}};
    f.level->linking.links[plain] = LinkRecord{std::nullopt, f.target, {}};
    f.level->linking.links[elsewhere] = LinkRecord{std::string("tag_x"), plain, {}};
    // The target has no model, so no tag of it is found any more.
    ASSERT_TRUE(f.on("detachall", {}));
    EXPECT_FALSE(f.level->linking.links.contains(tagged));
    EXPECT_TRUE(f.level->table().get(tagged.number, tagged.generation)->link_tag_lost);
    // A link without a tag, and the links to other parents, stay.
    EXPECT_TRUE(f.level->linking.links.contains(plain));
    EXPECT_TRUE(f.level->linking.links.contains(elsewhere));
    EXPECT_FALSE(f.level->table().get(plain.number, plain.generation)->link_tag_lost);
    EXPECT_FALSE(f.level->table().get(elsewhere.number, elsewhere.generation)->link_tag_lost);
}

// The same kind of link as the one dropped in the test above, but with a player as the parent: the
// refresh returns on its client path before it looks at any child.
TEST(AttachBuiltins, APlayersRefreshLeavesTheLinksOfItsChildren) {
    AttachFixture f;
    const entity::EntityHandle player = f.client(1);
    const entity::EntityHandle child = *f.level->table().spawn_entity(f.ctx);
    f.level->linking.links[child] = LinkRecord{std::string("tag_x"), player, {}};
    ASSERT_TRUE(f.call("detachall", {}, gsc::Receiver::entity(player.ent_id())));
    EXPECT_TRUE(f.level->linking.links.contains(child));
    EXPECT_FALSE(f.level->table().get(child.number, child.generation)->link_tag_lost);
}

}  // namespace
}  // namespace brov::game::builtins
