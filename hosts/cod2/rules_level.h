#pragma once
// The CoD2 game of a loaded level: its scripts, run by the game frame, its
// cvars and configstrings being the rules' own so that the host's flush sees
// what the scripts set, and a client record per connected client, set up as
// a spectator at the intermission view, spawned by the scripts and moved by
// the player movement in the level's world. The per-client flags, death
// animations and offhand weapon that the builtins write are those of the
// level's `Cod2HostState`, which the frame reads; the rules are also the
// host state's builtin services, so radius damage and bullet traces of the
// scripts reach the level's world. Main thread only.

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cod2/world.h"
#include "game/builtins/cod2_combat.h"
#include "game/cod2/archive.h"
#include "game/cod2/archive_follow.h"
#include "game/cod2/client_objectives.h"
#include "game/cod2/combat.h"
#include "game/cod2/combat_types.h"
#include "game/cod2/entity_pass.h"
#include "game/cod2/frame.h"
#include "game/cod2/game_view.h"
#include "game/cod2/pmove.h"
#include "game/cod2/records.h"
#include "game/cod2/seams.h"
#include "game/cod2/turret.h"
#include "game/cod2/weapon_files.h"
#include "game/cod2/weapon_records.h"
#include "game/level/entity_view.h"
#include "game/link_services.h"
#include "game/objective/objective_records.h"
#include "game/script/client_cells.h"
#include "game/script/load.h"
#include "hosts/cod2/entity_steps.h"
#include "hosts/cod2/rules.h"

namespace brov::hosts::cod2 {

struct Cod2MapData;

class Cod2LevelRules : public Cod2Rules, private game::builtins::Cod2BuiltinServices {
  public:
    // Takes the level and links its cvars and configstrings to the rules'.
    Cod2LevelRules(game::script::Level level, std::shared_ptr<const Cod2MapData> map_data,
                   brov::cod2::Cod2LevelWorld world = {}, game::cod2::Cod2PmoveSettings pmove = {});
    Cod2LevelRules(const Cod2LevelRules&) = delete;
    Cod2LevelRules& operator=(const Cod2LevelRules&) = delete;
    ~Cod2LevelRules() override;

    game::script::Level level;
    std::shared_ptr<const Cod2MapData> map_data;
    // The collision the moves trace against; without one a move only
    // advances the command time.
    brov::cod2::Cod2LevelWorld world;
    game::cod2::Cod2PmoveSettings pmove;
    // By slot; none for a slot without a client record.
    std::vector<std::optional<game::cod2::Cod2ClientRecord>> records;
    // The names the connecting clients gave, by slot.
    std::vector<std::string> names;
    // The objectives each client may see, by slot, as the last frame left them.
    game::cod2::ClientObjectiveCopies client_objectives;
    // The level time the script passes last ran at.
    std::int32_t script_frame_time = 0;
    // The damage records, stored pose inputs and hit rigs of the combat.
    game::cod2::Cod2CombatLevelState combat;
    // The services the level's state was loaded with, when they are the
    // level's own; the level's state goes back to the defaults before they go.
    std::unique_ptr<game::LinkServices> link_services;

    // The level's CoD2 state: the client entries, hit poses, shared random
    // source and the queues the frame empties.
    game::cod2::Cod2HostState& host_state();

    // Runs one game frame at `server_time`: the script passes, the spawns,
    // the scripts' player operations and links, and every client's end of
    // frame; then takes over the commands and log lines the scripts queued.
    void cod2_run_frame(std::int32_t server_time) override;
    // Drops the server commands the scripts queued so far.
    void drop_queued_commands();

    void set_client_name(std::size_t slot, std::string_view name) override;
    // Sets up the test clients the scripts added, as spectators at the
    // origin, for the host to connect.
    void cod2_run_test_clients() override;
    // A spectator at `at`, looking along its angles, its times the last
    // frame's; queues the client's connect for the scripts.
    void cod2_init_client_record(std::size_t slot, const ViewPoint& at) override;
    void queue_client_begin(std::size_t slot) override;
    // A menu answer to the client's entity as "menuresponse" with the menu's
    // name (by its index among the menu configstrings, empty past them) and
    // the response; nothing for a slot without a client entity.
    void client_command_to_script(std::size_t slot, const game::commands::MenuResponse& answer) override;
    // Runs the queued client callbacks and the disconnect, then frees the
    // slot's records.
    void cod2_client_disconnect(std::size_t slot) override;
    // The "kill" command: nothing for a spectator, a dead player or one at
    // intermission; god and demigod end before CodeCallback_PlayerKilled,
    // which alone sees the death animation picked for it.
    void cod2_kill_client(std::size_t slot) override;
    std::optional<std::int32_t> pm_type(std::size_t slot) const override;
    // The "sessionstate" and "sessionteam" fields of the client's entity,
    // each empty when unset; none for a slot without a client record.
    std::optional<SessionFieldsCod2> session_fields(std::size_t slot) override;
    // The team code of the client entity's "sessionteam", its model index
    // and its attachments' (model, tag) indexes, the first six; a slot
    // without a live client entity keeps team 3 ("other") and no model.
    void complete_client_entry(std::size_t slot, brov::cod2::ClientState& entry) override;
    // The client's last voice time becomes the level time.
    void mark_talking(std::size_t slot) override;
    // The script field of the client's entity, as `status` shows its score.
    std::optional<std::string> read_entity_field(std::size_t slot, std::string_view name) override;
    // The level runs on the server's frame time: the frame copies it in.
    std::int32_t level_time() const override { return frame_time; }
    // The game's client think over the level's records and collision.
    void cod2_client_think(std::size_t slot, const brov::cod2::Cod2UserCmd& cmd) override;
    // Drawn from the level's shared random source.
    std::optional<brov::cod2::Cod2UserCmd> test_client_command(std::size_t slot) override;
    std::optional<brov::cod2::Cod2PlayerState> cod2_build_player_state(std::size_t slot, std::int32_t team) override;
    // The same command, read from the record without copying its state.
    std::optional<brov::cod2::Cod2UserCmd> cod2_usercmd_base(std::size_t slot) override;
    // The game's own commands and cheats.
    GameCommandReply cod2_client_game_command(std::size_t slot, std::span<const std::string> words) override;
    // Chat, the scoreboard and votes by the shared command code under the
    // CoD2 game profile.
    ServerCommandQueue say(std::size_t slot, bool team_only, std::string_view message) override;
    std::string scoreboard(std::size_t slot) override;
    ServerCommandQueue callvote(std::size_t slot, std::span<const std::string> words,
                                std::int32_t server_time) override;

    // What the commands, spectating, the use key, the turrets and the
    // look-at work on, at the current level time.
    game::cod2::Cod2GameView game_view();
    // The level's weapon files and turret information.
    game::cod2::Cod2WeaponFiles weapon_files;
    game::cod2::Cod2TurretInfoMap turret_info;
    // The snapshot archive the follow reads, null for the level's own
    // (`archive`), and the combat services of the look-at and the turrets,
    // null for the defaults.
    const game::cod2::Cod2ClientArchive* client_archive = nullptr;
    const game::cod2::Cod2CombatSeams* combat_seams = nullptr;
    // The level's own: the defaults with the turrets firing through the
    // level's weapon fire.
    std::unique_ptr<game::cod2::Cod2CombatSeams> level_combat_seams;
    std::optional<brov::cod2::PlayerStateWire> cod2_build_frame_state(std::size_t slot, std::int32_t team) override;
    bool cod2_build_frame_state_into(std::size_t slot, std::int32_t team,
                                     brov::cod2::PlayerStateWire& out) override;
    // The entity states of the frame: the entity pass, the players in play
    // and the temp entities. Built once per server time and kept for the
    // archive step.
    FrameSnapshotCod2 cod2_build_frame_snapshot(std::int32_t server_time) override;
    void cod2_build_frame_snapshot_into(std::int32_t server_time, FrameSnapshotCod2& out) override;
    void cod2_archive_snapshot(std::span<const brov::cod2::ClientState> entries, std::int32_t server_time) override;
    // The level's map world, none while the level has no map leafs (then
    // every entity is in sight).
    const brov::cod1::EntityWorldView* entity_world() const override;
    bool entity_in_sight(const math::Vec3& eye, const brov::cod1::EntityCore& core) const override;
    // Answered from the table alone.
    void entities_in_sight(const math::Vec3& eye, std::span<const EntityCoreCod2> cores,
                           const game::level::SightTable& table, std::vector<std::uint8_t>& seen) const override;
    // The level's own archive: on while the scripts keep it on, numbered by
    // the count of frames archived; a held frame comes with the client
    // entries it was archived with and no send rules, which the archive does
    // not keep.
    bool keeps_archive() const override;
    std::int32_t archive_frame_number() const override;
    const ArchivedFrameCod2* archived_frame(std::int32_t number) const override;
    std::int32_t archivetime(std::size_t slot) const override;
    void set_client_cell_archivetime(std::size_t slot, std::int32_t value) override;

    // The records of the weapons the scripts registered, by weapon index.
    game::cod2::Cod2WeaponRecords weapon_records;
    // The last 1200 frames while the scripts have the archive on.
    game::cod2::Cod2SnapshotArchive archive;
    // The entities' event times, which each frame snapshot expires.
    game::cod2::Cod2EventTimes event_times;
    game::cod2::Cod2SnapshotArchiveReader archive_reader{archive};

    // The frame's corpse pass over the level's world; the level loads no
    // CoD2 player animations, so corpses play no death animation.
    void cod2_corpse_frame();
    // The per-entity steps of the entity pass, over this level.
    std::shared_ptr<game::cod2::Cod2EntityPassSteps> entity_steps = std::make_shared<Cod2LevelEntitySteps>(level);
    // The level's shared handle of the entity pass: the turret work, none
    // until the turrets give one.
    std::shared_ptr<game::cod2::Cod2TurretSteps> entity_pass_shared;

  private:
    // The view of `world.map`, none without map leafs.
    std::optional<game::level::MapEntityView> entity_view_;
    // The archived frames handed out since the archive last grew, by number.
    mutable std::map<std::int32_t, ArchivedFrameCod2> archived_views_;
    mutable std::uint64_t archived_views_count_ = 0;
    // The frame steps, the end of frames and the think services build the
    // combat host, which reads these rules: they are defined in
    // hosts/cod2/combat_frame.cpp, above both.
    class FrameSteps;
    friend class FrameSteps;
    class ThinkServices;
    friend class ThinkServices;
    // The frame snapshot of the server time `frame_snapshot_time_` (none
    // before the first and once archived), built over the last one so its
    // room stays.
    std::optional<std::int32_t> frame_snapshot_time_;
    game::cod2::Cod2FrameSnapshot frame_snapshot_;
    // What the frame snapshot is shown of the missiles, its room kept.
    std::vector<game::cod2::Cod2MissileWire> missile_wires_;
    const game::cod2::Cod2FrameSnapshot& frame_snapshot_at(std::int32_t server_time);
    game::cod2::Cod2FrameStateWorld frame_state_world();
    // The record of `slot` in use, or null.
    game::cod2::Cod2ClientRecord* record(std::uint64_t slot);
    // The end of the frame's steps; `read`, when given, is left holding the
    // teams and session states they read, valid until the thread's next
    // end of a frame.
    void end_frames(std::int32_t server_time, game::cod2::Cod2FrameTeams* read = nullptr);
    void end_following(std::size_t slot, std::optional<std::string_view> session, std::int32_t server_time);
    // The host state's record of `slot` takes the view of the player state.
    void publish_view(std::size_t slot);

    // The radiusDamage builtin over the players' hit-test records, the
    // sight lines traced through the level's collision world.
    void cod2_radius_damage(game::host::GameHost& host, gsc::vm::ScriptCtx& ctx, const math::Vec3& origin, float range,
                            float max_damage, float min_damage) override;
    // The world part of the bullet trace; the level has no posed models or
    // bodies to trace yet.
    bool bullet_trace_cod1(game::host::GameHost& host, gsc::vm::ScriptCtx& ctx, const math::Vec3& start,
                           const math::Vec3& end, bool with_bodies,
                           std::optional<game::entity::EntityHandle> pass) override;
};

// What the CoD2 game does inside the shared level script load: the
// script_struct pass.
game::builtins::Cod2WeaponLoadServices& cod2_level_load_services();

}  // namespace brov::hosts::cod2
