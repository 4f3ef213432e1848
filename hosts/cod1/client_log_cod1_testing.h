#pragma once
// A client log sink for the tests: it keeps every write as it came, so a
// test sees which lines went out together, and gives a fixed wall time.

#include <string>
#include <string_view>
#include <vector>

#include "hosts/cod1/client_log_cod1.h"

namespace brov::hosts::cod1::testing {

class KeptClientLogWrites final : public ClientLogSinkCod1 {
public:
    KeptClientLogWrites(std::vector<std::string>& out, double elapsed) : out_(out), elapsed_(elapsed) {}
    double elapsed_ms() override { return elapsed_; }
    void write(std::string_view lines) override { out_.emplace_back(lines); }

private:
    std::vector<std::string>& out_;
    double elapsed_;
};

}  // namespace brov::hosts::cod1::testing
