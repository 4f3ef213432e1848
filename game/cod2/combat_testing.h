/*
 * Answers the combat code from public containers that a test fills directly, and appends what the
 * code sends out to vectors the test reads afterwards. The client number ties the containers
 * together: add_player fills the record, the game entry and the entity origin in one call. A
 * lookup without an entry gives none, null or zero, so a test sets up just what it needs. Damage
 * records reach player_damage_callback, where on_damage can play the script and queue outcomes,
 * for example from outcome_of, that take_player_ops then hands over.
 */
#pragma once
// A CoD2 combat host for tests: client records and entries in memory, cvars
// by name, a hand-filled archive, scripted entity and body answers, and
// every outward call (damage callbacks, temp entities, entity damage,
// triggers, launches) recorded in order.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/cod2/combat_host.h"
#include "world/collision/world.h"

namespace brov::game::cod2::testing {

// The fields are independent: the switch and the two counts are not derived from the frames, so a
// test has to set them to agree with what it puts in the map.
class FakeArchive final : public Cod2AntilagArchive {
public:
    bool on = true;
    std::int64_t archived = 0;
    std::int64_t held = 0;
    // By frame number, then client.
    std::map<std::int64_t, std::map<std::uint64_t, math::Vec3>> frames;
    bool enabled() const override { return on; }
    std::int64_t frames_archived() const override { return archived; }
    std::int64_t frames_held() const override { return held; }
    std::optional<math::Vec3> client_origin(std::int64_t n, std::uint64_t c) const override {
        // Uses find at both levels because the method is const and a lookup must not add entries.
        // With an origin stored for client 2 in frame 7, asking for (7, 2) gives it, while (7, 3)
        // and (8, 2) give none.
        const auto f = frames.find(n);
        if (f == frames.end()) return std::nullopt;
        const auto e = f->second.find(c);
        if (e == f->second.end()) return std::nullopt;
        return e->second;
    }
};

// The two ends of one line asked of trace_line_to_entity, kept in call order.
struct TracedLine {
    math::Vec3 start{};
    math::Vec3 end{};
};

class FakeCombatHost : public Cod2CombatHost {
public:
    // Starts with eight empty slots, clients 0 to 7, so client_count() is 8 before a player is
    // added. A test that needs more has to resize records first.
    FakeCombatHost() : state(level::new_cod2_host_state()) { records.resize(8); }

    std::int32_t time = 1000;
    std::uint32_t frame = 1;
    std::map<std::string, std::string> cvars;
    // An empty element is a slot without a client; client_record gives null for it.
    std::vector<std::optional<Cod2ClientRecord>> records;
    level::Cod2HostStatePtr state;
    std::map<std::uint64_t, Cod2ClientGame> games;
    Cod2WeaponRecords weapon_list;
    FakeArchive archived;
    std::map<std::uint64_t, math::Vec3> entity_origins;
    std::map<std::uint64_t, std::uint8_t> teams;
    // Not owned: the world a test sets has to outlive its use through this host.
    const world::CollisionWorld* world = nullptr;
    // The entity stage's answer for a line; none by default.
    std::function<std::optional<Cod2EntityHit>(const math::Vec3&, const math::Vec3&)> entity_answer;
    std::vector<TracedLine> lines;
    // Grows in step with lines, so element n is the entity that line n was told to pass over.
    std::vector<std::optional<entity::EntityHandle>> passes;
    std::map<std::uint64_t, std::shared_ptr<const PosedHitBoxes>> bodies;
    std::vector<HitPoseInput> pose_requests;
    // Handed out by reference, so the combat code adds to and trims this very queue; the host sets
    // no limit on its length.
    std::deque<Cod2DamageRecord> pending;
    std::vector<Cod2DamageRecord> callbacks;
    std::vector<std::pair<std::uint64_t, std::int32_t>> falling_callbacks;
    // Run inside a damage callback, as a script would.
    std::function<void(FakeCombatHost&, const Cod2DamageRecord&)> on_damage;
    std::vector<Cod2DamageOutcome> ops;
    std::vector<std::pair<std::int32_t, std::int32_t>> callback_values;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> death_anims;
    std::vector<Cod2EntityDamage> entity_damage;
    std::vector<entity::EntityHandle> damageable;
    // The means of death is copied into a string, since the call passes a view that may end with
    // the call.
    struct Trigger {
        std::optional<std::uint64_t> attacker;
        std::string mod;
        math::Vec3 start{}, end{};
        std::int32_t damage = 0;
    };
    std::vector<Trigger> triggers;
    std::vector<Cod2TempEntity> temp_entities;
    // The kind is "throw", "projectile" or "launch". Velocity and fuse are filled for "launch"
    // alone; the other two leave them zero and store the eye position as the origin.
    struct Launch {
        std::string kind;
        std::uint64_t client = 0;
        std::int32_t weapon = 0;
        math::Vec3 origin{}, velocity{};
        std::int32_t fuse = 0;
    };
    std::vector<Launch> launches;
    std::vector<std::pair<std::size_t, std::int32_t>> fuse_times;

    // The origin goes into both the player state and the entity map, so the two start equal;
    // set_entity_origin later moves the entity's copy alone. The returned reference lets a test
    // adjust the record, and holds until records is resized.
    Cod2ClientRecord& add_player(std::uint64_t c, const math::Vec3& origin) {
        Cod2ClientRecord r;
        r.ps.origin = origin;
        r.ps.pm_flags = PMF_IN_PLAY;
        r.ps.viewHeightCurrent = 60.0f;
        r.ps.viewHeightTarget = 60;
        r.ps.mins = {-15, -15, 0};
        r.ps.maxs = {15, 15, 70};
        r.ps.clientNum = static_cast<std::int32_t>(c);
        // Throws for a client past the last slot, before the game entry and entity origin are
        // written.
        records.at(c) = std::move(r);
        games[c] = Cod2ClientGame{true, 100};
        entity_origins[c] = origin;
        return *records.at(c);
    }
    Cod2WeaponRecord& add_weapon(std::int32_t index, Cod2WeaponRecord w) {
        // Grows the list just far enough and leaves the gaps empty: index 5 in an empty list makes
        // six elements, with 0 to 4 unset. The index must not be negative. Do not hold a returned
        // reference across a call that grows the list.
        if (weapon_list.records.size() <= static_cast<std::size_t>(index))
            weapon_list.records.resize(static_cast<std::size_t>(index) + 1);
        weapon_list.records[static_cast<std::size_t>(index)] = std::move(w);
        return *weapon_list.records[static_cast<std::size_t>(index)];
    }

    std::int32_t level_time() const override { return time; }
    std::uint32_t frame_counter() const override { return frame; }
    std::optional<std::string> cvar(std::string_view name) const override {
        // An unset name gives none, which differs from a cvar set to an empty string.
        const auto f = cvars.find(std::string(name));
        if (f == cvars.end()) return std::nullopt;
        return f->second;
    }
    std::size_t client_count() const override { return records.size(); }
    Cod2ClientRecord* client_record(std::uint64_t c) override {
        // The range is tested before the slot is read, so a number past the end gives null like an
        // empty slot.
        if (c >= records.size() || !records[c]) return nullptr;
        return &*records[c];
    }
    cod2::Cod2HostState& cod2_state() override { return *state; }
    // Looked up apart from the records, so a test can give a client one without the other.
    std::optional<Cod2ClientGame> client_game(std::uint64_t c) override {
        const auto f = games.find(c);
        if (f == games.end()) return std::nullopt;
        return f->second;
    }
    const Cod2WeaponRecords& weapons() const override { return weapon_list; }
    const Cod2AntilagArchive& archive() const override { return archived; }
    math::Vec3 entity_origin_or_zero(std::uint64_t c) override {
        const auto f = entity_origins.find(c);
        return f == entity_origins.end() ? math::Vec3{} : f->second;
    }
    void set_entity_origin(std::uint64_t c, const math::Vec3& o) override { entity_origins[c] = o; }
    std::optional<entity::EntityHandle> live_client_handle(std::uint64_t c) override {
        // Live here means having a record; health and team play no part. The generation is fixed
        // at 1, so a client listed in damageable needs generation 1 to be matched.
        if (client_record(c) == nullptr) return std::nullopt;
        return entity::EntityHandle{static_cast<std::uint32_t>(c), 1};
    }
    std::uint8_t session_team(std::uint64_t c) override {
        const auto f = teams.find(c);
        return f == teams.end() ? 0 : f->second;
    }
    const world::CollisionWorld* collision() const override { return world; }
    std::optional<Cod2EntityHit> trace_line_to_entity(const math::Vec3& s, const math::Vec3& e,
                                                      std::optional<entity::EntityHandle> pass) override {
        // Recorded before the answer is worked out, so lines that hit nothing are counted too. The
        // answer function is not given the passed entity; a test checks that through passes.
        lines.push_back({s, e});
        passes.push_back(pass);
        // Calling an empty std::function throws, so a host without an answer function has to skip
        // the call.
        if (entity_answer) return entity_answer(s, e);
        return std::nullopt;
    }
    std::optional<std::shared_ptr<const PosedHitBoxes>> pose_hit_boxes(std::uint64_t c, const HitPoseInput& input,
                                                                       bool) override {
        // The request is kept even when the client has no body. No entry in bodies gives none,
        // while an entry holding a null pointer comes back as a present but null result.
        pose_requests.push_back(input);
        const auto f = bodies.find(c);
        if (f == bodies.end()) return std::nullopt;
        return f->second;
    }
    void set_callback_values(std::int32_t lag, std::int32_t duration) override {
        callback_values.emplace_back(lag, duration);
    }
    std::deque<Cod2DamageRecord>& pending_damage() override { return pending; }
    std::map<std::uint64_t, StoredHitPoseInput> stored;
    const StoredHitPoseInput* stored_hit_pose_input(std::uint64_t c) override {
        const auto f = stored.find(c);
        // Points into the map, whose elements stay in place when others are added; the pointer
        // holds until this entry is erased.
        return f == stored.end() ? nullptr : &f->second;
    }
    void player_damage_callback(const Cod2DamageRecord& record) override {
        // Recorded before on_damage runs, so if the script causes further damage the outer record
        // still comes first in callbacks.
        callbacks.push_back(record);
        if (on_damage) on_damage(*this, record);
    }
    void player_damage_callback_for_entity(std::uint64_t c, std::int32_t damage) override {
        falling_callbacks.emplace_back(c, damage);
    }
    // Leaves the queue empty, so a second take without new outcomes returns nothing and no outcome
    // is applied twice.
    std::vector<Cod2DamageOutcome> take_player_ops() override { return std::exchange(ops, {}); }
    void put_back_player_ops(std::vector<Cod2DamageOutcome> back) override {
        // Returned outcomes go to the end, behind those queued since the take: with C queued
        // meanwhile, putting back B gives C, B.
        for (auto& op : back) ops.push_back(op);
    }
    void play_death_anim(std::uint64_t c, std::uint32_t index) override { death_anims.emplace_back(c, index); }
    bool entity_takes_damage(const entity::EntityHandle& e) override {
        for (const auto& d : damageable)
            if (d.number == e.number && d.generation == e.generation) return true;
        return false;
    }
    void dispatch_entity_damage(const Cod2EntityDamage& d) override { entity_damage.push_back(d); }
    void run_damage_triggers(std::optional<std::uint64_t> attacker, std::string_view mod, const math::Vec3& s,
                             const math::Vec3& e, std::int32_t damage) override {
        triggers.push_back({attacker, std::string(mod), s, e, damage});
    }
    void emit_temp_entity(const Cod2TempEntity& event) override { temp_entities.push_back(event); }
    void cod2_throw_grenade(std::uint64_t c, std::int32_t w, const math::Axis&, const math::Vec3& eye) override {
        launches.push_back({"throw", c, w, eye, {}, 0});
    }
    void cod2_fire_projectile(std::uint64_t c, std::int32_t, std::int32_t, std::int32_t w, const math::Axis&,
                              const math::Vec3& eye, float) override {
        launches.push_back({"projectile", c, w, eye, {}, 0});
    }
    std::optional<std::size_t> cod2_launch_grenade(std::uint64_t c, std::int32_t w, const math::Vec3& origin,
                                                   const math::Vec3& velocity, std::int32_t fuse) override {
        launches.push_back({"launch", c, w, origin, velocity, fuse});
        // The result is the position in launches, which also counts throws and projectiles: after
        // one throw, the first launch returns 1. It is not an index into missile_list.
        return launches.size() - 1;
    }
    // The number is stored as given, so a test can pair it with the entry of launches that
    // cod2_launch_grenade returned.
    void set_missile_fuse_time(std::size_t m, std::int32_t t) override { fuse_times.emplace_back(m, t); }
    // A host that keeps no level: its own missile list, no grenade entity to
    // spawn, and nothing to free, blast or move.
    std::int32_t frame_msec() const override { return 50; }
    std::vector<Cod2Missile>& missiles() override { return missile_list; }
    std::optional<entity::EntityHandle> spawn_grenade_entity() override { return std::nullopt; }
    void free_missile_entity(const entity::EntityHandle&) override {}
    bool players_ignore_radius_damage() override { return false; }
    void blast_entities(const EntityBlast&) override {}
    void write_item_origin(const entity::EntityHandle&, const math::Vec3&) override {}
    std::vector<Cod2Missile> missile_list;
};

// A damage outcome of the finish builtin for `record`, kind 1 (a live
// attacker) when the record has one.
inline Cod2DamageOutcome outcome_of(const Cod2DamageRecord& record, bool killed = false) {
    Cod2DamageOutcome op;
    op.target = record.target;
    op.kind = record.attacker ? 1 : 0;
    // Without an attacker the outcome has kind 0 and entity number 1023; with attacker 3 it has
    // kind 1 and number 3.
    op.attacker = record.attacker.value_or(1023);
    op.damage = record.damage;
    op.point = record.point;
    // A record without a direction gives a zero vector, as the outcome has no way to say none.
    op.direction = record.direction.value_or(math::Vec3{});
    op.knockback = 1;
    op.killed = killed ? 1 : 0;
    return op;
}

}  // namespace brov::game::cod2::testing
