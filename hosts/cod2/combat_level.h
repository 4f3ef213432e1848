#pragma once
// The CoD2 combat over a loaded level: the combat code's host, answered
// from the level's rules (client records, cvars, collision, the level's
// weapon records) and its script host (damage callbacks and the finish
// builtin's outcomes, entity damage, damage triggers, temp entities), the
// level's snapshot archive for the rewind, and the hit poses of the
// players' bodies, posed from the animate step's clocks with the rigs of
// their models. One host serves one think or frame step. Main thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "game/cod2/antilag.h"
#include "game/cod2/combat_host.h"
#include "gsc/vm/throwaway_ctx.h"
#include "hosts/cod2/rules_level.h"

namespace brov::hosts::cod2 {

// The think's view motion over the level: the slot's motion state, the
// record's weapon and kick, the level's weapon records. The record's weapon
// angles as they are for a record that is not the level's.
std::array<float, 2> level_update_view_motion(Cod2LevelRules& rules, game::cod2::Cod2ClientRecord& record,
                                              std::int32_t level_time, std::int32_t msec);
// One fire event's recoil kick, drawn from the level's shared source.
void level_add_recoil_kick(Cod2LevelRules& rules, std::size_t client, game::cod2::Cod2ClientRecord& record);

// The animate step of a client's end of frame: its body becomes posable,
// its pose input is stored and its body advanced over `frame_msec`.
void level_animate_hit_pose(Cod2LevelRules& rules, std::size_t client, std::int32_t level_time,
                            std::int32_t frame_msec);

class Cod2LevelCombatHost final : public game::cod2::Cod2CombatHost {
public:
    // Brings the level's weapon records up to the registered names first.
    Cod2LevelCombatHost(Cod2LevelRules& rules, std::int32_t level_time);

    std::int32_t level_time() const override { return level_time_; }
    // CoD2 frames are 50 ms long; no cvar changes that.
    std::int32_t frame_msec() const override { return 50; }
    std::uint32_t frame_counter() const override { return rules_.frame_counter; }
    std::optional<std::string> cvar(std::string_view name) const override;
    std::size_t client_count() const override { return rules_.records.size(); }
    game::cod2::Cod2ClientRecord* client_record(std::uint64_t client) override;
    game::cod2::Cod2HostState& cod2_state() override { return rules_.host_state(); }
    std::optional<game::cod2::Cod2ClientGame> client_game(std::uint64_t client) override;
    const game::cod2::Cod2WeaponRecords& weapons() const override { return rules_.weapon_records; }
    const game::cod2::Cod2AntilagArchive& archive() const override { return archive_; }
    math::Vec3 entity_origin_or_zero(std::uint64_t client) override;
    void set_entity_origin(std::uint64_t client, const math::Vec3& origin) override;
    std::optional<game::entity::EntityHandle> live_client_handle(std::uint64_t client) override;
    std::uint8_t session_team(std::uint64_t client) override;
    const world::CollisionWorld* collision() const override { return rules_.world.collision.get(); }
    std::optional<game::cod2::Cod2EntityHit> trace_line_to_entity(
        const math::Vec3& start, const math::Vec3& end, std::optional<game::entity::EntityHandle> pass) override;
    // Posed from the client's body with the rig of its entity's models.
    std::optional<std::shared_ptr<const game::cod2::PosedHitBoxes>> pose_hit_boxes(
        std::uint64_t client, const game::cod2::HitPoseInput& input, bool all_bones) override;
    void set_callback_values(std::int32_t lag, std::int32_t death_duration) override;
    std::deque<game::cod2::Cod2DamageRecord>& pending_damage() override { return rules_.combat.pending_damage; }
    const game::cod2::StoredHitPoseInput* stored_hit_pose_input(std::uint64_t client) override {
        return client < rules_.combat.stored_inputs.size() ? &rules_.combat.stored_inputs[client] : nullptr;
    }
    void player_damage_callback(const game::cod2::Cod2DamageRecord& record) override;
    void player_damage_callback_for_entity(std::uint64_t client, std::int32_t damage) override;
    std::vector<game::cod2::Cod2DamageOutcome> take_player_ops() override;
    void put_back_player_ops(std::vector<game::cod2::Cod2DamageOutcome>) override {}
    // The variant of the "death" event the damage path found, played on the
    // player with the conditions of his current weapon; nothing when the
    // level read no player anims.
    void play_death_anim(std::uint64_t client, std::uint32_t index) override;
    bool entity_takes_damage(const game::entity::EntityHandle& entity) override;
    void dispatch_entity_damage(const game::cod2::Cod2EntityDamage& damage) override;
    void run_damage_triggers(std::optional<std::uint64_t> attacker, std::string_view means_of_death,
                             const math::Vec3& start, const math::Vec3& end, std::int32_t damage) override;
    void emit_temp_entity(const game::cod2::Cod2TempEntity& event) override;
    void cod2_throw_grenade(std::uint64_t client, std::int32_t weapon, const math::Axis& axis,
                            const math::Vec3& eye) override;
    void cod2_fire_projectile(std::uint64_t client, std::int32_t speed, std::int32_t destabilize, std::int32_t weapon,
                              const math::Axis& axis, const math::Vec3& eye, float spread) override;
    std::optional<std::size_t> cod2_launch_grenade(std::uint64_t client, std::int32_t weapon, const math::Vec3& origin,
                                                   const math::Vec3& velocity, std::int32_t fuse) override;
    void set_missile_fuse_time(std::size_t missile, std::int32_t time) override;
    std::vector<game::cod2::Cod2Missile>& missiles() override { return rules_.combat.missiles; }
    std::optional<game::entity::EntityHandle> spawn_grenade_entity() override;
    void free_missile_entity(const game::entity::EntityHandle& entity) override;
    bool players_ignore_radius_damage() override;
    void blast_entities(const game::cod2::EntityBlast& blast) override;
    void write_item_origin(const game::entity::EntityHandle& item, const math::Vec3& origin) override;

private:
    Cod2LevelRules& rules_;
    std::int32_t level_time_;
    game::cod2::Cod2SnapshotAntilagArchive archive_;
};

}  // namespace brov::hosts::cod2
