#include "game/link_services.h"

namespace brov::game {

LinkServices& default_link_services() {
    static LinkServices services;
    return services;
}

}  // namespace brov::game
