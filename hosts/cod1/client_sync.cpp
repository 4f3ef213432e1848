/*
 * Connects the steps of a server frame to the player slots that the host holds. SlotsLentCod1 puts
 * a view of its slots and a pointer to itself into the frame inputs, and the steps read those
 * inputs and mostly forward to functions that work on the level. Steps that need a lent part do
 * nothing while it is absent, so lend_to must run before them for player work to happen. Client
 * commands take a separate path, through buffers kept in the server's frame driver.
 */
#include "hosts/cod1/client_sync.h"

#include "game/host/game_host.h"
#include "hosts/cod1/client.h"
#include "game/cod1/frame_queues.h"
#include "hosts/cod1/game_rules.h"
#include "game/cod1/think.h"
#include "game/cod1/end_frame.h"
#include "game/cod1/entity_pass_frame.h"
#include "hosts/cod1/server_state.h"
#include "game/cod1/sim_ops.h"
#include "game/cod1/vehicle_steps_level.h"
#include "game/cod1/world.h"

namespace brov::hosts::cod1 {

namespace {

// Holds no data of its own: what a step changes lives in the level, the inputs or the slots they
// refer to. That is why one instance can serve every caller.
class PlayerFrameSteps final : public FrameStepsCod1 {
  public:
    void sync_game_client_records(LevelCod1& level, FrameInputsCod1& inputs) override {
        // The state check must come before the call, which dereferences level.state.
        if (inputs.client_slots.empty() || !level.state) return;
        game::cod1::sync_game_client_records(inputs.client_slots, inputs.client_slots.size(), *level.state);
    }
    void sync_player_from_game(LevelCod1& level, FrameInputsCod1& inputs, std::size_t slot) override {
        // The cod1:: prefix is required. Inside the class the bare name finds this member first,
        // and lookup would stop there without reaching the free function.
        if (PlayerCod1* player = player_of(inputs, slot)) cod1::sync_player_from_game(*player, level, slot);
    }
    void apply_player_settings(LevelCod1& level, FrameInputsCod1& inputs, std::size_t slot) override {
        if (PlayerCod1* player = player_of(inputs, slot)) cod1::apply_player_settings(*player, level, slot);
    }

    void drain_ammo_ops(LevelCod1& level, FrameInputsCod1& inputs) override {
        if (!inputs.client_slots.empty()) drain_ammo_ops_cod1(level, inputs.client_slots);
    }
    void drain_level_sim_ops(LevelCod1& level, FrameInputsCod1& inputs) override {
        if (!inputs.client_slots.empty()) {
            drain_level_sim_ops_cod1(level, inputs.client_slots, default_think_steps(), inputs.level_time);
        }
    }

    void install_test_clients(LevelCod1& level, FrameInputsCod1& inputs) override {
        // Guarded by the slot services, not by the slot view, because the services are what gets
        // dereferenced here. An empty view alone does not stop this step.
        if (inputs.slot_services != nullptr) {
            drain_test_clients_cod1(level, *inputs.slot_services, inputs.protocol, inputs.level_time);
        }
    }
    void step_gunner_anims(LevelCod1& level, FrameInputsCod1& inputs, std::size_t slot) override {
        if (PlayerCod1* player = player_of(inputs, slot)) cod1::step_gunner_anims_into_hit_poses(level, *player, slot);
    }
    void drain_spawn_queue(LevelCod1& level, FrameInputsCod1& inputs) override {
        if (!inputs.client_slots.empty()) {
            // Lives on the stack for this one drain and is built over the same slot view that the
            // drain receives.
            FrameSpawnStepsCod1 spawn_steps(inputs.client_slots);
            drain_spawn_queue_cod1(level, inputs.client_slots, inputs.level_time, inputs.collision_world,
                                   spawn_steps);
        }
    }
    void apply_weapon_change_notices(LevelCod1& level, FrameInputsCod1&) override {
        apply_weapon_change_notices_cod1(level);
    }
    void drain_player_links(LevelCod1& level, FrameInputsCod1& inputs) override {
        if (!inputs.client_slots.empty()) drain_player_links_cod1(level, inputs.client_slots);
    }
    void apply_seat_transitions(LevelCod1& level, FrameInputsCod1& inputs) override {
        if (!inputs.client_slots.empty()) apply_seat_transitions_cod1(level, inputs.client_slots);
    }
    void discard_model_requests(LevelCod1& level, FrameInputsCod1&) override { cod1::discard_model_requests(level); }
    void clear_seat_placement(LevelCod1&, FrameInputsCod1& inputs, std::size_t slot) override {
        // Clears the flag on the player directly; a slot without a player is left alone.
        if (PlayerCod1* player = player_of(inputs, slot)) player->placed_by_seat = false;
    }
    std::vector<std::string> run_check_vote(LevelCod1& level, FrameInputsCod1& inputs) override {
        // Votes are checked against real_time, while the spawn, entity and vehicle steps are given
        // level_time.
        return cod1::run_check_vote(level, inputs.real_time);
    }
    // The pass empties the frame's explosion list and collects the client
    // links itself as it starts: the link pruning between the two steps
    // touches neither the players nor the entity table the links come from.
    void prepare_entity_pass(LevelCod1&, FrameInputsCod1&) override {}
    void prune_entity_links(LevelCod1& level, FrameInputsCod1&) override { cod1::prune_entity_links(*level.state); }
    void run_entity_pass(LevelCod1& level, FrameInputsCod1& inputs) override {
        if (!inputs.client_slots.empty()) {
            FrameExplosionServicesCod1 explosions(inputs.collision_world, inputs.protocol);
            run_entity_pass_cod1(level, inputs.client_slots, inputs.level_time, explosions);
        }
    }
    void run_client_end_frames(LevelCod1& level, FrameInputsCod1& inputs) override {
        // The archive pointer decides whether end frames run; the slot view is not tested here but
        // travels inside inputs.
        if (inputs.snapshot_archive != nullptr) cod1::run_client_end_frames_cod1(level, inputs, *inputs.snapshot_archive);
    }
    void run_vehicle_fire_queue(LevelCod1& level, FrameInputsCod1& inputs) override {
        if (!inputs.client_slots.empty()) run_level_vehicle_fire_queue(level, inputs.client_slots, inputs.level_time, inputs.protocol);
    }
    void run_vehicle_thinks(LevelCod1& level, FrameInputsCod1& inputs) override {
        if (!inputs.client_slots.empty()) run_level_vehicle_thinks(level, inputs.client_slots, inputs.level_time);
    }
    void remove_turret_leaves(LevelCod1& level, FrameInputsCod1&) override {
        cod1::remove_turret_leaves(level.turret_ops);
    }

  private:
    // Turns a slot index into a borrowed player pointer, or null when the index is out of range,
    // the slot pointer is null or the slot holds no player. With 64 slots, index 63 is the last
    // one looked up and 64 gives null. The per-slot steps rely on that null to skip vacant slots.
    // The slot keeps ownership, so the pointer must not outlive the player in it.
    static PlayerCod1* player_of(FrameInputsCod1& inputs, std::size_t slot) {
        if (inputs.client_slots.empty() || slot >= inputs.client_slots.size()) return nullptr;
        PlayerSlotCod1* s = inputs.client_slots[slot];
        return s && s->player ? &*s->player : nullptr;
    }
};

}  // namespace

void SlotsLentCod1::lend_to(FrameInputsCod1& inputs) {
    inputs.client_slots = game::cod1::PlayerSlotsCod1(slots_, clients_);
    // Inputs now hold a plain pointer to this object, so it must outlive their use.
    inputs.slot_services = this;
}

void SlotsLentCod1::install_test_client(std::size_t slot, std::uint16_t number, std::string_view name,
                                        std::int32_t protocol, std::int32_t time) {
    install_test_client_cod1(slots_, clients_, nets_, slots_.size(), slot, number, name, protocol, time);
}

FrameStepsCod1& player_frame_steps_cod1() {
    // Built on the first call and kept until the program ends, so the returned reference can be
    // stored.
    static PlayerFrameSteps steps;
    return steps;
}

void cod1_hook_client_commands(ServerStateCod1& server, ThinkStepsCod1& steps) {
    // A later frame of a tick finds the list moved out for the frame before.
    // The pass hands what it finds here to its spare as the next pass's room,
    // so the kept room takes the empty list's place.
    FrameDriverCod1& driver = server.frame_driver;
    // Capacity is tested, not size: a list with 0 entries but room for 32 keeps its buffer. If the
    // list has capacity 0 and the spare 32, the swap leaves them at 32 and 0 without allocating or
    // copying entries. If both are 0, the list simply starts without room.
    if (driver.client_commands.capacity() == 0) driver.client_commands.swap(driver.catch_up_room);
    run_client_commands_into_cod1(server, steps, driver.client_commands);
}

}  // namespace brov::hosts::cod1
