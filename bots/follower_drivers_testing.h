#pragma once
// Test support for the bot route drivers: a scripted survey of the frame's
// bots, a tick input of a bot standing on the ground, and an avoid-list
// step that writes down what it is handed.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "bots/follower_drivers.h"
#include "math/vec3.h"
#include "nav/follower_core.h"
#include "nav/graph.h"

namespace brov::bots::testing {

// One bot of a scripted survey.
struct SurveyBot {
    SurveyBot(std::uint64_t client, const math::Vec3& position, const math::Vec3& velocity = {},
              bool on_ladder = false, std::vector<nav::NodePair> route = {})
        : client(client),
          position(position),
          velocity(velocity),
          on_ladder(on_ladder),
          route(std::move(route)) {}

    std::uint64_t client = 0;
    math::Vec3 position{};
    math::Vec3 velocity{};
    bool on_ladder = false;
    // Its route's consecutive node pairs; none publishes no route.
    std::vector<nav::NodePair> route;
};

// The survey of a frame: `teams` indexed by client number, each bot filed
// by its ladder state, routes tagged with the bot's team (0 past `teams`).
inline BotRouteSurvey scripted_survey(std::vector<std::uint32_t> teams, const std::vector<SurveyBot>& bots) {
    BotRouteSurvey survey;
    survey.team_of_client = std::move(teams);
    for (const SurveyBot& bot : bots) {
        const nav::BotPeerMotion motion{bot.client, bot.position, bot.velocity};
        (bot.on_ladder ? survey.bots_on_ladders : survey.bots_off_ladders).push_back(motion);
        if (bot.route.empty()) continue;
        const std::uint32_t team =
            bot.client < survey.team_of_client.size() ? survey.team_of_client[bot.client] : 0;
        survey.bot_routes.push_back({bot.client, team, bot.route});
    }
    return survey;
}

// A bot on the ground, its time stamp `ms_since_stamp` old.
inline FollowerTickInput tick_input_on_ground(const math::Vec3& velocity = {},
                                              float ms_since_stamp = 100.0f) {
    FollowerTickInput input;
    input.move_state = FollowerMoveState{velocity, true, false, ms_since_stamp, false};
    return input;
}

// An avoid-list step that writes down the switches and client of every
// call and answers `answer`.
struct RecordingAvoidStep {
    struct Call {
        std::uint64_t client = 0;
        AvoidStepSwitches switches{};
        std::uint8_t no_bot_checks = 0;
        bool operator==(const Call&) const = default;
    };
    std::shared_ptr<std::vector<Call>> calls = std::make_shared<std::vector<Call>>();
    nav::SharedNodeList answer = nav::shared_empty_node_list();

    AvoidStep step() const {
        return [calls = calls, answer = answer](const AvoidStepCall& call) {
            calls->push_back({call.client, call.switches, call.no_bot_checks});
            return answer;
        };
    }
};

}  // namespace brov::bots::testing
