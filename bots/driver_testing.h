/*
 * `RecordedFrame` owns the event log and wires the doubles to it, and its `tick` passes them to
 * `bot_tick`. The host, profiler and pools append a line as they are called, while the brain and
 * tactics keep what they received in lists and counters of their own. A test sets the answer
 * fields before a tick and reads the log and the records after it. Per-slot answers are map
 * lookups that fall back to none or a default value, so a test fills in just the slots it is
 * about. Neither the log nor the records are cleared between ticks, save the pool's copies of the
 * plan inputs.
 */
#pragma once
// Test doubles of the bots' frame: a bot host that answers from its fields
// and records every call, and a profiler, pool, brain and tactics that
// record theirs, all into one event log so that tests see their order.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "bots/driver.h"

namespace brov::bots::testing {

// The host concept asks only for `server_time`; the other two fields let a test see that the
// brain's usercmd arrives unchanged. With the defaulted equality, `{1000, 0, 0}` is the idle
// usercmd at time 1000.
struct TestUserCmd {
    std::int32_t server_time = 0;
    std::int8_t forward_move = 0;
    std::uint8_t buttons = 0;
    bool operator==(const TestUserCmd&) const = default;
};

using EventLog = std::vector<std::string>;

// Logs "open {label}" and, while `collecting`, "close {label}"; counts its
// clock reads.
class RecordingProfiler final : public BotProfiler {
public:
    // Keeps a reference to the log, which therefore has to outlive the profiler.
    explicit RecordingProfiler(EventLog& log) : log_(log) {}
    bool collecting = true;
    // Also serves as the clock itself: `now` derives the time from it.
    std::size_t clock_reads = 0;
    // The open is logged even when `collecting` is false, so the order of the steps can be tested
    // with profiling off. The answer tells the frame whether to time the span and close it.
    bool span_opens(std::string_view label) override {
        log_.push_back("open " + std::string(label));
        return collecting;
    }
    // Counts before it answers, so the first read gives 1 microsecond and the second 2. Time moves
    // only when read, which keeps the tests independent of the real clock.
    platform::Instant now() override {
        ++clock_reads;
        return platform::Instant{} + std::chrono::microseconds(clock_reads);
    }
    // The duration is dropped, since it only reflects how many reads lay in between.
    void span_closes(std::string_view label, platform::Clock::duration) override {
        log_.push_back("close " + std::string(label));
    }

private:
    EventLog& log_;
};

// A pool of `threads` that logs its calls; its plans carry cover state 7.
class RecordingPool final : public BotPool {
public:
    // `threads` is only the number reported to the frame; no thread is started, and both sections
    // run on the caller's.
    RecordingPool(EventLog& log, std::size_t threads) : log_(log), threads_(threads) {}
    std::size_t thread_count() const override { return threads_; }
    void wake() override { log_.push_back("wake"); }
    void rest() override { log_.push_back("rest"); }
    // Answers one choice per input, as the frame matches them by position. State 3 marks covers
    // from this section, against the 7 of the plans.
    std::vector<CoverChoice> cover_section(std::span<const CoverInput> inputs, const nav::NavGraph&,
                                           const world::CollisionWorld&) override {
        log_.push_back("cover section");
        return std::vector<CoverChoice>(inputs.size(),
                                        CoverChoice{.spot = {1, 2, 3}, .state = CoverSpotState{3}});
    }
    // The movement snapshot of each input of the last plans section.
    std::vector<std::optional<MovementSnapshot>> planned_snapshots;
    // Filled in step with `planned_snapshots`: the same index in both is the same input.
    std::vector<std::optional<PlanMove>> planned_moves;
    // Inputs without a snapshot or move are recorded as none rather than skipped, so an index here
    // is always the index of the input.
    std::vector<PlanResult> plans_section(std::span<const PlanInput> inputs) override {
        log_.push_back("plans section");
        // Both lists start anew, so after several ticks they describe the last section only.
        planned_snapshots.clear();
        planned_moves.clear();
        for (const PlanInput& input : inputs) {
            planned_snapshots.push_back(input.movement);
            planned_moves.push_back(input.plan_move);
        }
        // One result per input, default but for the cover, so a test can trace only the cover back
        // to the plans.
        std::vector<PlanResult> plans(inputs.size());
        for (PlanResult& plan : plans)
            plan.cover = CoverChoice{.spot = {4, 5, 6}, .state = CoverSpotState{7}};
        return plans;
    }

private:
    EventLog& log_;
    std::size_t threads_;
};

// Keeps a copy of every view the goal brain saw; answers `goal`, `usercmd`
// and its other fields, applies `on_think` to the record, and counts the
// searches it was asked for.
class RecordingBrain final : public BotBrain<TestUserCmd> {
public:
    // Copies taken when the goal is picked: changes a later step makes to the view do not show
    // here. Entries of all ticks pile up in call order, so a test of several ticks reads the last
    // one or clears the list.
    std::vector<BotView> seen;
    TestUserCmd usercmd{};
    ReactionGoal goal{};
    // Lets a test change the record at the point where the real brain would; left empty, it is
    // skipped.
    std::function<void(BotRecord&)> on_think;
    HuntAnswer hunt{};
    // The line test's answer from the start to the target of every search.
    std::vector<bool> hunt_lines;
    std::optional<GiveWayAnswer> give_way;
    bool holds = false;
    std::optional<math::Vec3> look;
    // Every bot gets the same `goal`, and the record and the view are left as they were.
    ReactionGoal pick_reaction_goal(BotRecord&, BotView& view) override {
        seen.push_back(view);
        return goal;
    }
    // Runs no search. It calls the line test once, from the start to the target, and stores the
    // result, so the size of `hunt_lines` is the number of searches.
    HuntAnswer hunt_vantage_search(const nav::NavGraph&, const math::Vec3& position, const math::Vec3& target,
                                   const LineClear& line_clear) override {
        hunt_lines.push_back(line_clear(position, target));
        return hunt;
    }
    std::optional<GiveWayAnswer> give_way_plan(std::uint64_t, const std::optional<PlayerView>&, const nav::NavGraph*,
                                               const BotRecord&, std::span<const CurrentRoute>) override {
        return give_way;
    }
    bool objective_holds_bot(const BotRecord&, const BotView&) override { return holds; }
    std::optional<math::Vec3> bot_look_point(const BotRecord&, const BotView&) override { return look; }
    // The record is changed before the usercmd is returned, so the frame sees both effects when
    // the call ends.
    TestUserCmd bot_grenade_and_fight(BotRecord& record, BotView&) override {
        if (on_think) on_think(record);
        return usercmd;
    }
};

// The counters show whether the frame asked again or made do with an answer it had kept; the
// answers themselves are fixed fields that ignore the input.
class RecordingTactics final : public BotTactics {
public:
    // One list per call of `plan_retreat`, stored even when no points were offered, so the outer
    // size counts the calls.
    std::vector<std::vector<math::Vec3>> pickups;
    FoundPoint flee{};
    std::size_t flee_calls = 0;
    WallProbes walls{};
    std::size_t wall_calls = 0;
    bool engage_ready = false;
    std::array<std::uint8_t, 8> blocked{};
    std::size_t blocked_calls = 0;
    FoundPoint flee_search(const nav::NavGraph&, const world::CollisionWorld&, const math::Vec3&,
                           const RetreatPlan&) override {
        ++flee_calls;
        return flee;
    }
    WallProbes probe_walls_around(const world::CollisionWorld&, const math::Vec3&, const BotView&) override {
        ++wall_calls;
        return walls;
    }
    bool check_engage_ready(const BotRecord&, const BotView&) override { return engage_ready; }
    std::array<std::uint8_t, 8> blocked_directions_8(const world::CollisionWorld&, const math::Vec3&) override {
        ++blocked_calls;
        return blocked;
    }
    // The points are copied because the span only borrows the caller's storage. The answer is a
    // default `FoundPoint`, whatever was offered.
    FoundPoint plan_retreat(const BotView&, std::span<const math::Vec3> points, const std::optional<math::Vec3>&,
                            const nav::NavGraph*) override {
        pickups.emplace_back(points.begin(), points.end());
        return FoundPoint{};
    }
};

// Answers from its fields; each operation logs its name.
class RecordingBotHost {
public:
    using UserCmd = TestUserCmd;

    // The host keeps a reference to the log, so the log must be built first and destroyed last.
    explicit RecordingBotHost(EventLog& log) : log_(log) {}

    std::map<std::uint64_t, BotRecord> bots;
    BotDriverMemory memory;
    QuickStatementState statements;
    std::size_t slot_count = 8;
    // Sized apart from `slot_count` and `teams`, all of them for 8 slots. A test that needs more
    // slots has to grow all three, since `at(8)` throws on either vector.
    std::vector<bool> in_use = std::vector<bool>(8, false);
    std::map<std::uint64_t, PlayerView> views;
    std::map<std::uint64_t, LastAttack> attacks;
    // The transparent comparison lets `menu_index` look up a `string_view` without building a
    // string.
    std::map<std::string, std::uint32_t, std::less<>> menus;
    std::uint8_t serial = 5;
    // Does not advance by itself; a test that needs time to pass sets it between ticks.
    std::int32_t time = 1000;
    // Empty until a test sets it, as is `world`, so a plain frame runs as if no level were loaded.
    std::shared_ptr<const nav::NavGraph> graph;
    const world::CollisionWorld* world = nullptr;
    std::vector<NoiseEvent> noises;
    std::map<std::uint64_t, BotInputAnswer> input_answers;
    std::map<std::uint64_t, std::vector<std::string>> input_commands;
    BotObjectiveInputs objectives;
    std::vector<std::int32_t> teams = std::vector<std::int32_t>(8, 0);
    // Handed out as it stands; marking a slot in use or giving it a team does not add it here.
    std::vector<TeamMember> team_members;
    std::map<std::uint64_t, Sighting> sights;
    std::map<std::uint64_t, BotView> surveys;
    // One entry per `survey` call, in call order and without the slot.
    std::vector<SenseHint> hints;
    std::size_t sight_calls = 0;
    std::map<std::uint64_t, ClearShotSpot> spots;

    std::vector<std::tuple<std::uint64_t, std::uint32_t, std::string>> client_commands;
    std::vector<std::uint64_t> userinfo_applied;
    std::vector<std::pair<std::uint64_t, std::vector<UserCmd>>> user_moves;
    std::vector<std::uint64_t> acknowledged;
    std::vector<std::uint64_t> purged;

    // The accessors leave no line in the log, so the frame may read them any number of times
    // without upsetting a test that compares the whole log.
    std::map<std::uint64_t, BotRecord>& bot_records() { return bots; }
    BotDriverMemory& driver_memory() { return memory; }
    QuickStatementState& quick_statements() { return statements; }
    std::size_t client_slot_count() const { return slot_count; }
    // A slot beyond the vector counts as not in use instead of being read out of range.
    bool slot_in_use(std::uint64_t slot) const { return slot < in_use.size() && in_use[slot]; }
    std::optional<LastAttack> last_attack(std::uint64_t slot) const {
        auto found = attacks.find(slot);
        return found == attacks.end() ? std::nullopt : std::optional(found->second);
    }
    std::optional<std::uint32_t> menu_index(std::string_view name) const {
        auto found = menus.find(name);
        return found == menus.end() ? std::nullopt : std::optional(found->second);
    }
    std::uint8_t level_serial() const { return serial; }
    std::int32_t level_time() const { return time; }
    std::shared_ptr<const nav::NavGraph> nav_graph() const { return graph; }
    const world::CollisionWorld* collision_world() const { return world; }
    // The scan over the records and memories gets the host's own test of a stale slot: one that is
    // not in use. A test makes a bot stale by clearing its `in_use` flag and leaving its record.
    std::vector<std::uint64_t> stale_client_keys() const {
        return scan_bot_records_cod1(bots, memory, slot_count, [this](std::size_t slot) { return !slot_in_use(slot); });
    }
    // The slot is noted first and erasing an absent key does nothing, so a purge is on record even
    // for a slot that had no data.
    void purge_client_records(std::uint64_t slot) {
        purged.push_back(slot);
        bots.erase(slot);
        memory.sight_cache.erase(slot);
        memory.spot_memory.erase(slot);
        memory.route_map.erase(slot);
    }

    // Takes the noises out of the host, so they reach one tick only; a test that wants them again
    // in the next tick must set them again.
    std::vector<NoiseEvent> take_noise_events() {
        log_.push_back("take_noise_events");
        return std::exchange(noises, {});
    }
    void bot_upkeep() { log_.push_back("bot_upkeep"); }
    void nav_step() { log_.push_back("nav_step"); }
    void after_nav_step() { log_.push_back("after_nav_step"); }
    std::vector<std::int32_t> team_table() {
        log_.push_back("team_table");
        return teams;
    }
    // The commands are appended whatever the answer is, so a test can combine a listed command
    // with any `BotInputAnswer`. They go after those already in the list, which the frame passes
    // in.
    BotInputAnswer bot_inputs(std::uint64_t slot, std::uint8_t, std::vector<BotCommand>& commands) {
        log_.push_back("bot_inputs " + std::to_string(slot));
        if (auto found = input_commands.find(slot); found != input_commands.end()) {
            for (const std::string& text : found->second) commands.push_back(BotCommand{slot, text});
        }
        auto found = input_answers.find(slot);
        return found == input_answers.end() ? BotInputAnswer::Nothing : found->second;
    }
    BotObjectiveInputs objective_inputs() {
        log_.push_back("objective_inputs");
        return objectives;
    }
    std::vector<TeamMember> players(const std::vector<std::int32_t>&) {
        log_.push_back("players");
        return team_members;
    }
    // Counts the call before the lookup, so a slot without a listed sighting counts too; this is
    // how the reuse of cached sightings is measured.
    Sighting sight(std::uint64_t slot, const std::vector<std::int32_t>&) {
        ++sight_calls;
        log_.push_back("sight " + std::to_string(slot));
        auto found = sights.find(slot);
        return found == sights.end() ? Sighting{} : found->second;
    }
    // The hint is stored before the lookup, so it is kept even for a bot that turns out not to be
    // present.
    std::optional<BotView> survey(std::uint64_t slot, const Sighting& sighting, const SenseHint& hint) {
        log_.push_back("survey " + std::to_string(slot));
        hints.push_back(hint);
        auto found = surveys.find(slot);
        if (found == surveys.end()) return std::nullopt;
        BotView view = found->second;
        // Overwrites any sighting set in `surveys`; a test has to use `sights` to choose what a
        // bot sees.
        view.sight = sighting;
        return view;
    }
    // The point, the team table and the remembered spot do not matter to the answer, which depends
    // on the slot alone.
    ClearShotSpot spot_survey(std::uint64_t slot, const math::Vec3&, const std::vector<std::int32_t>&,
                              const std::optional<SpotMemoryEntry>&, bool) {
        log_.push_back("spot_survey " + std::to_string(slot));
        auto found = spots.find(slot);
        return found == spots.end() ? ClearShotSpot{} : found->second;
    }
    // The cover request of a slot; a bare one (request 0) for a slot not
    // listed.
    std::map<std::uint64_t, CoverInput> cover_requests;
    // A listed request is returned as it is, so the test must fill in its `slot` itself; only the
    // bare one gets it here.
    CoverInput cover_input(std::uint64_t slot, const Sighting&) {
        log_.push_back("cover_input " + std::to_string(slot));
        if (auto found = cover_requests.find(slot); found != cover_requests.end()) return found->second;
        CoverInput input;
        input.slot = slot;
        input.request = CoverRequest::Found;
        return input;
    }
    // Leaves the views as they are, so later steps see what the survey and the frame put there.
    void vehicle_deal(const BotObjectiveInputs&, const std::vector<std::int32_t>&, std::uint8_t, std::span<BotViewRow>) {
        log_.push_back("vehicle_deal");
    }
    // Answers without a log line; a test sees its effect only in what the frame does with the
    // view.
    std::optional<PlayerView> player_view(std::uint64_t slot) const {
        auto found = views.find(slot);
        return found == views.end() ? std::nullopt : std::optional(found->second);
    }
    void pre_route(std::uint64_t slot, BotView&) { log_.push_back("pre_route " + std::to_string(slot)); }
    // Logged without the slot, so two bots leave two equal lines and a search for the first finds
    // the first bot's.
    void drive_goal(std::uint64_t, ReactionGoal&, BotView&) { log_.push_back("drive_goal"); }
    // The snapshot of a slot; none for a slot not listed.
    std::map<std::uint64_t, MovementSnapshot> snapshots;
    // Leaves no log line either. The plans and the route step can both take the snapshot, and each
    // gets its own copy of the same state.
    std::optional<MovementSnapshot> movement_snapshot(std::uint64_t slot) const {
        auto found = snapshots.find(slot);
        return found == snapshots.end() ? std::nullopt : std::optional(found->second);
    }
    // The plans' move copy of a slot; none for a slot not listed.
    std::map<std::uint64_t, PlanMove> plan_move_rows;
    // Matches by the input's slot, not by its position, and leaves the move of a slot not listed
    // as it came.
    void plan_moves(std::span<PlanInput> inputs) const {
        for (PlanInput& input : inputs) {
            auto found = plan_move_rows.find(input.slot);
            if (found != plan_move_rows.end()) input.plan_move = found->second;
        }
    }
    // Each route step's slot, the budget it found and its `route_reset`;
    // `route_answer` (when set) answers it, else the step keeps `rng`.
    std::vector<std::tuple<std::uint64_t, std::uint32_t, std::uint8_t>> route_steps;
    // Receives the follower state and the budget by reference, so a test can spend searches or
    // move the follower along for the bots that come after.
    std::function<RouteStepOutput(const RouteStepInput&, nav::FollowerState&, std::uint32_t&)> route_answer;
    RouteStepOutput follow_route(const RouteStepInput& input, nav::FollowerState& follower, std::uint32_t& budget) {
        log_.push_back("follow_route " + std::to_string(input.slot));
        // Recorded before `route_answer` runs, so the budget is the one the step was given, not
        // what it left. The `route_reset` flag is stored as 0 or 1.
        route_steps.emplace_back(input.slot, budget, input.route_reset);
        if (route_answer) return route_answer(input, follower, budget);
        // Handing `rng` back keeps the bot's random state; a default output would set it to 0.
        return RouteStepOutput{std::nullopt, std::nullopt, input.rng};
    }
    void pre_think(std::uint64_t slot, BotView&) { log_.push_back("pre_think " + std::to_string(slot)); }
    void lob_probe(std::uint64_t slot, BotView&, const math::Vec3&, const std::vector<std::int32_t>&) {
        log_.push_back("lob_probe " + std::to_string(slot));
    }
    // The text is copied into a string because the view need not outlive the call.
    void client_command(std::uint64_t slot, std::uint32_t sequence, std::string_view text) {
        log_.push_back("client_command " + std::to_string(slot));
        client_commands.emplace_back(slot, sequence, std::string(text));
    }
    void apply_userinfo(std::uint64_t slot) {
        log_.push_back("apply_userinfo " + std::to_string(slot));
        userinfo_applied.push_back(slot);
    }
    // One entry per call holds all the usercmds of that move, copied from the borrowed span; a bot
    // moved twice would have two entries.
    void user_move(std::uint64_t slot, std::span<const UserCmd> usercmds) {
        log_.push_back("user_move " + std::to_string(slot));
        user_moves.emplace_back(slot, std::vector<UserCmd>(usercmds.begin(), usercmds.end()));
    }
    void acknowledge_reliable(std::uint64_t slot) {
        log_.push_back("acknowledge_reliable " + std::to_string(slot));
        acknowledged.push_back(slot);
    }
    void after_moves() { log_.push_back("after_moves"); }

private:
    EventLog& log_;
};

// Fails here, at compile time, when the concept and the double drift apart, instead of somewhere
// within the instantiation of `bot_tick`.
static_assert(BotDriverHost<RecordingBotHost>);

// The doubles wired together over one log.
struct RecordedFrame {
    // Declared first because members are built in order of declaration: the host, the profiler and
    // the pool take a reference to it. It is also destroyed after them.
    EventLog log;
    RecordingBotHost host{log};
    RecordingProfiler profiler{log};
    // A single thread, so a plain frame chooses its covers through the cover section and not
    // through the plans.
    RecordingPool pool{log, 1};
    RecordingBrain brain;
    RecordingTactics tactics;

    // A pool of `threads` in place of the one-thread pool.
    std::unique_ptr<RecordingPool> wider_pool;
    // The new pool writes to the same log. What the plans received is then found in `wider_pool`,
    // not in `pool`, and a second call discards the earlier pool with its records.
    void use_pool_threads(std::size_t threads) { wider_pool = std::make_unique<RecordingPool>(log, threads); }

    // May be called repeatedly: the seams are put together anew each time, but the doubles and the
    // driver memory persist, so each call is the next frame.
    void tick() {
        BotPool& used = wider_pool ? static_cast<BotPool&>(*wider_pool) : static_cast<BotPool&>(pool);
        bot_tick(host, BotSeams<TestUserCmd>{profiler, brain, used, tactics});
    }
    // Adds a bot record in `slot`, in use, present in the survey at `origin`.
    BotRecord& add_present_bot(std::uint64_t slot, const math::Vec3& origin = {0, 0, 1}) {
        // `at` throws for a slot beyond the table, so a slot of 8 or more fails here at once.
        host.in_use.at(slot) = true;
        BotView view;
        view.self.origin = origin;
        // Replaces an earlier view of the slot, whereas the record below is created only when
        // there is none.
        host.surveys[slot] = view;
        // The reference stays valid while other bots are added, because map nodes do not move; it
        // ends when the slot is purged or erased.
        return host.bots[slot];
    }
};

}  // namespace brov::bots::testing
