#pragma once
// The CoD4 bots' world over the server record: what the behaviour in
// bots/cod4/ reads and writes of the game, answered from the record's
// client table, running level, level set-up and bot administration, and
// the host's entries to the bots' tick. Main thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bots/cod4/world.h"
#include "bots/frame.h"
#include "cod4/net/usercmd.h"
#include "hosts/cod4/bots/admin.h"
#include "nav/graph.h"

namespace brov::hosts::cod4 {

struct Cod4Host;

// The CoD4 bots' world of one host. It holds the record by reference and is
// made where a frame, a console word or a test needs one; the
// administration's answers that change the bot host state need the host's
// bot administration (`install_bot_admin_cod4`).
class BotWorldCod4 final : public bots::cod4::BotWorld {
  public:
    explicit BotWorldCod4(Cod4Host& host);
    // With `admin` standing for the host's bot administration.
    BotWorldCod4(Cod4Host& host, Cod4BotAdmin& admin) : host_(host), given_admin_(&admin) {}

    std::string_view game_word() const override { return "cod4"; }
    bool level_running() const override;
    bool dm() const override;
    bots::BotSettings settings() const override;
    std::string cvar_text(std::string_view name) const override;
    std::optional<std::size_t> free_public_slot() const override;
    std::size_t capacity() const override;
    bots::BotAdminState* admin() override;
    void ensure_state(bool shoot) override;
    bool new_bot_shoot() const override;
    void connect(std::size_t slot, const std::string& userinfo) override;
    void insert(std::size_t slot, bots::BotRecord record) override;
    std::uint32_t random_draw() override;
    std::vector<bots::BotRow> rows() override;
    void kick(std::size_t slot) override;
    void switch_team(std::size_t slot, std::uint8_t team) override;
    std::int32_t level_time() const override;
    void apply(const bots::BotSettings& settings) override;

    std::size_t client_table_size() const override;
    bool slot_in_use(std::uint64_t slot) const override;
    bool slot_left(std::uint64_t slot) const override;
    game::script::Level* level() override;
    BotHostStateCod4* bot_state() override;
    std::uint32_t server_id() const override;
    std::string_view map_name() const override;
    std::string_view entity_text() const override;
    std::shared_ptr<const brov::cod4::collision::CollisionWorldCod4> level_collision() const override;
    void manage_bots() override;
    void run_client_command(std::uint64_t slot, std::string_view text) override;
    void land_usercmds(std::uint64_t slot, std::span<const brov::cod4::Cod4UserCmd> usercmds) override;
    void flush_game_commands() override;

  private:
    // The given administration, else the host's as it stands (null before
    // it has one).
    Cod4BotAdmin* admin_of() const;

    Cod4Host& host_;
    Cod4BotAdmin* given_admin_ = nullptr;
};

// One tick of the CoD4 bots over the host's world (`bots::cod4::bot_tick_cod4`).
void bot_tick_cod4(Cod4Host& host, const bots::cod4::Cod4TickSeams& seams);
void bot_tick_cod4(Cod4Host& host, bots::BotProfiler* profiler = nullptr);

}  // namespace brov::hosts::cod4
