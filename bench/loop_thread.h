#pragma once
// The served benches run the server's real main loop beside the clients they
// play, on a thread of its own that stops when the object goes.
#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "engine/main_loop.h"
#include "platform/ctrl_c.h"

namespace served_loop {

class LoopThread {
  public:
    // `host` must outlive the object; the network moves into the loop.
    template <typename Host, typename Network>
    LoopThread(Host& host, Network network)
        : thread_([this, &host, n = std::move(network)]() mutable {
              (void)brov::engine::run_loop(host, std::move(n), std::nullopt, false, quit_, running_);
          }) {}
    LoopThread(const LoopThread&) = delete;
    LoopThread& operator=(const LoopThread&) = delete;
    ~LoopThread() {
        quit_->store(true);
        thread_.join();
    }

  private:
    brov::platform::SharedFlag quit_ = std::make_shared<std::atomic<bool>>(false);
    brov::platform::SharedFlag running_ = std::make_shared<std::atomic<bool>>(false);
    std::thread thread_;
};

}  // namespace served_loop
