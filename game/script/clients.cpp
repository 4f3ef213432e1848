#include "game/script/clients.h"

#include <utility>

namespace brov::game::script {

void queue_client_event(Level& level, ClientEvent event) { level.state->client_events.push_back(std::move(event)); }

}  // namespace brov::game::script
