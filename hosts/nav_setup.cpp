/*
 * Hands a newly made CoD1 probe to the navigation code as its default.
 */
#include "hosts/nav_setup.h"

#include <memory>

#include "game/cod1/nav_probe.h"
#include "nav/probe_params.h"

namespace brov::hosts {

void install_default_nav_probe() { (void)nav::set_default_move_probe(std::make_shared<game::cod1::NavProbeCod1>()); }

}  // namespace brov::hosts
