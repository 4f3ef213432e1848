#include "server/empty_hosts.h"

#include "engine/main_loop.h"

namespace brov::server {

void EmptyHostCod4::frame(platform::Instant, std::uint32_t frames) {
    engine::empty_frames(server_time, frames, std::max<std::int32_t>(1, engine::frame_msec_and_remainder_cod4(cvars).first));
}

Result<SetupResult<EmptyHostCod1>> setup_cod1(const Args&, platform::UdpSocket socket) {
    platform::Receiver network = BROV_TRY(start_receiver(std::move(socket)));
    return SetupResult<EmptyHostCod1>{EmptyHostCod1{}, std::move(network)};
}

Result<SetupResult<EmptyHostCod2>> setup_cod2(const Args&, platform::UdpSocket socket) {
    platform::Receiver network = BROV_TRY(start_receiver(std::move(socket)));
    return SetupResult<EmptyHostCod2>{EmptyHostCod2{}, std::move(network)};
}

Result<SetupResult<EmptyHostCod4>> setup_cod4(const Args& args, platform::UdpSocket socket) {
    EmptyHostCod4 host;
    for (const std::string& entry : args.set) {
        std::size_t eq = entry.find('=');
        if (eq == std::string::npos) continue;
        host.cvars.insert_or_assign(normalize_set_name(std::string_view(entry).substr(0, eq)), Cvar{entry.substr(eq + 1), 0});
    }
    platform::Receiver network = BROV_TRY(start_receiver(std::move(socket)));
    return SetupResult<EmptyHostCod4>{std::move(host), std::move(network)};
}

}  // namespace brov::server
