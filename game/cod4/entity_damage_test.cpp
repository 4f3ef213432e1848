/*
 * Checks the health arithmetic, the notifies and the trace body selection against a CoD4 host
 * built by a fixture. The damage tests set a health value, deal one hit, and compare the field
 * left behind with the events returned. The body tests mark spawned entities directly in the
 * table, then compare the merged handles and the bodies collected from them. A last case runs the
 * gathering under CoD2 rules and expects the internal error.
 */
#include "game/cod4/entity_damage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/internal_error.h"
#include "game/commands/commands_testing.h"
#include "game/link_testing.h"

namespace brov::game::cod4 {
namespace {

using gsc::Value;

// The host is given pointers to the `bodies` member, so those services live exactly as long as the
// fixture does.
struct DamageFixture : commands::testing::CommandFixture {
    DamageFixture() : CommandFixture(RULES_COD4) {
        host->host_variant = level::HostVariant{new_cod4_host_state()};
        host->link_services = &bodies;
        host->cod4_links = &bodies;
    }
    // With nullopt the field is never set, which is how a case gets an entity without any health.
    entity::EntityHandle with_health(std::optional<Value> health) {
        const entity::EntityHandle h = spawn();
        if (health) host->set_field_unchecked(ctx, h.number, h.generation, atom("health"), *health);
        return h;
    }
    std::optional<Value> health(entity::EntityHandle h) {
        return host->read_field(ctx, h.number, h.generation, atom("health"));
    }
    // The attacker is the integer 7, a plain value that the "death" arguments can be compared with
    // later.
    std::vector<EntityNotification> hit(entity::EntityHandle h, std::int32_t damage) {
        return notify_entity_damage(*host, ctx, h, Value::integer(7), damage, 0, {"MOD_RIFLE_BULLET", "", "", ""},
                                    {1, 0, 0}, {0, 0, 0});
    }
    std::vector<std::string> events(const std::vector<EntityNotification>& list) {
        std::vector<std::string> out;
        for (const EntityNotification& n : list) out.push_back(n.event);
        return out;
    }

    // Every entity has a trace body.
    struct Bodies : game::testing::FakeServices {
        bool cod4_model_collides(host::GameHost&, std::string_view) override { return true; }
        // An empty part list gives no body; for the rest a dummy pointer is enough, because these
        // tests compare only entity numbers.
        std::shared_ptr<const void> cod4_trace_body(host::GameHost&, std::span<const TraceBodyPart> parts) override {
            return parts.empty() ? nullptr : std::make_shared<int>(1);
        }
    } bodies;
};

// Each case gets a fresh fixture, so no health carries over. For the floor, 10 − 5000 is −4990 and
// is raised to −999; for the float, 12.7 is cut to 12 and two damage leaves 10.
TEST(NotifyEntityDamage, HealthFollowsTheDamage) {
    struct Case {
        const char* name;
        std::optional<Value> health;
        std::int32_t damage;
        std::int32_t left;
        bool death;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Case& c : std::vector<Case>{
             {"zero damage takes one", Value::integer(50), 0, 49, false},
             {"negative damage takes one", Value::integer(50), -20, 49, false},
             {"floor at -999", Value::integer(10), 5000, -999, true},
             {"no field counts 0", std::nullopt, 1, -1, true},
             {"a vector counts 0", Value::vector({1, 2, 3}), 3, -3, true},
             {"float truncated", Value::number(12.7f), 2, 10, false},
             {"NaN float counts 0", Value::number(nan), 2, -2, true},
             {"exactly to zero", Value::integer(5), 5, 0, true},
         }) {
        SCOPED_TRACE(c.name);
        DamageFixture f;
        const entity::EntityHandle h = f.with_health(c.health);
        const std::vector<EntityNotification> out = f.hit(h, c.damage);
        ASSERT_TRUE(f.health(h));
        // Holds for the float, vector and missing-field cases too: whatever the field was before,
        // it is an Int after the hit.
        ASSERT_TRUE(f.health(h)->is_int());
        EXPECT_EQ(f.health(h)->as_int(), c.left);
        EXPECT_EQ(f.events(out), c.death ? (std::vector<std::string>{"damage", "death"})
                                         : (std::vector<std::string>{"damage"}));
        if (c.death) {
            // Indexing the second event relies on the list comparison above; when that one fails,
            // this line may read past the end.
            EXPECT_EQ(out[1].args, (std::vector<Value>{Value::integer(7)}));
        }
    }
}

TEST(NotifyEntityDamage, DamageArgumentsComeInOrderWithoutNewAtoms) {
    DamageFixture f;
    const entity::EntityHandle h = f.with_health(Value::integer(100));
    const gsc::Atom mod = f.atom("MOD_PISTOL_BULLET");
    const gsc::Atom model = f.atom("xmodel/crate");
    const gsc::Atom tag = f.atom("tag_origin");
    // Counted after the three texts and "health" have become atoms, so any growth from here on
    // comes from the damage call itself.
    const std::uint32_t atoms_before = f.atoms.slot_count();
    const Value attacker = Value::entity({3, 1});
    const std::vector<EntityNotification> out =
        notify_entity_damage(*f.host, f.ctx, h, attacker, 25, 0x14,
                             {"MOD_PISTOL_BULLET", "xmodel/crate", "tag_origin", "never an atom"}, {0, 1, 0},
                             {4, 5, 6});
    EXPECT_EQ(f.atoms.slot_count(), atoms_before);
    EXPECT_FALSE(f.atoms.lookup_exact("never an atom"));
    // 100 − 25 leaves 75, above zero, so no "death" follows.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].event, "damage");
    EXPECT_EQ(out[0].args, (std::vector<Value>{Value::integer(25), attacker, Value::vector({0, 1, 0}),
                                               Value::vector({4, 5, 6}), Value::string(mod), Value::string(model),
                                               Value::string(tag), Value(), Value::integer(0x14)}));
    EXPECT_EQ(f.health(h)->as_int(), 75);
}

TEST(GatherTraceBodies, AddsMatchingModelsOnceEachInOrder) {
    DamageFixture f;
    std::vector<entity::EntityHandle> spawned;
    for (int i = 0; i < 5; ++i) spawned.push_back(f.spawn());
    // 0, 2 and 3 are model-shaped and solid for the mask; 3 waits for its
    // teardown; 4 is a model of other contents; 1 is no model.
    for (const int i : {0, 2, 3, 4}) {
        entity::GameEntity& e = *f.table().get(spawned[i].number, spawned[i].generation);
        e.shape = entity::EntityShape::Model;
        // The mask 0x1 used below shares a bit with 0x3 but none with 0x10, which rules out entity
        // 4 by its contents alone.
        e.contents = i == 4 ? 0x10 : 0x3;
    }
    // Marked only after its shape and contents were set, so the deleted mark is the one thing that
    // keeps entity 3 out.
    f.table().get(spawned[3].number, spawned[3].generation)->deleted = 1;
    // The kept handles come unsorted and repeat one of the matches.
    const std::vector<entity::EntityHandle> kept = {spawned[1], spawned[2], spawned[1]};
    const std::vector<entity::EntityHandle> handles = trace_body_handles(f.table(), kept, 0x1);
    // Kept gives 1, 2, 1 and the mask gives 0 and 2; sorted and stripped of repeats that is 0, 1,
    // 2. Entity 1 is present only because it was kept.
    EXPECT_EQ(handles, (std::vector<entity::EntityHandle>{spawned[0], spawned[1], spawned[2]}));

    // The bodies are those the handles give, in the same order.
    const std::vector<host::TraceBody> got = gather_trace_bodies(*f.host, f.ctx, kept, 0x1);
    std::vector<std::uint32_t> numbers;
    for (const host::TraceBody& b : got) numbers.push_back(b.number);
    const std::vector<host::TraceBody> direct = host::collect_trace_bodies(*f.host, f.ctx, handles);
    std::vector<std::uint32_t> expected;
    for (const host::TraceBody& b : direct) expected.push_back(b.number);
    EXPECT_EQ(numbers, expected);
    // Without this, two empty lists would compare equal and the test would prove nothing.
    EXPECT_FALSE(numbers.empty());
}

TEST(GatherTraceBodies, IsCod4Only) {
    commands::testing::CommandFixture f(RULES_COD2);
    EXPECT_THROW((void)gather_trace_bodies(*f.host, f.ctx, {}, 1), InternalError);
}

}  // namespace
}  // namespace brov::game::cod4
