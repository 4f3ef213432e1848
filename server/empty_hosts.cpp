/*
 * Hands the socket to the receive thread first and, if that starts, pairs its receiver with a
 * fresh EmptyHostCod1.
 */
#include "server/empty_hosts.h"

#include "engine/main_loop.h"

namespace brov::server {

Result<SetupResult<EmptyHostCod1>> setup_cod1(const Args&, platform::UdpSocket socket) {
    platform::Receiver network = BROV_TRY(start_receiver(std::move(socket)));
    return SetupResult<EmptyHostCod1>{EmptyHostCod1{}, std::move(network)};
}

}  // namespace brov::server
