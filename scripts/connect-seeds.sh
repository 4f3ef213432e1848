#!/usr/bin/env bash
# Writes the long and random seeds of the connect_packet fuzz target into
# fuzz/corpus/connect_packet/, compressed by the test encoder of the connect
# packet. Usage: scripts/connect-seeds.sh BUILD_DIR (a configured and built
# tree holding libbrov_net.a and libbrov_base.a). The inputs are seeded, so a
# run writes the same files again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: scripts/connect-seeds.sh BUILD_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/seeds.cpp" <<'EOF'
#include "cod1/net/connect_packet.h"
#include "cod1/net/connect_packet_testing.h"

#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

static void write(const std::string& dir, const std::string& name, const Bytes& bytes) {
    std::ofstream(dir + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                           static_cast<std::streamsize>(bytes.size()));
}

static Bytes packet(const std::string& text) {
    return brov::cod1::testing::connect_datagram(Bytes(text.begin(), text.end()));
}

int main(int, char** argv) {
    const std::string dir = argv[1];
    std::mt19937 rng(20261217);
    // A client's userinfo grown with pairs to the cap of an info string.
    std::string info = "\"\\challenge\\-1234567890\\qport\\31337\\protocol\\6\\name\\^1Some^7Player\\rate\\25000";
    for (int i = 0; info.size() < brov::cod1::CONNECT_STRING_LIMIT - 1; ++i) {
        info += "\\key" + std::to_string(i) + "\\value" + std::to_string(rng() % 100000);
    }
    info.resize(brov::cod1::CONNECT_STRING_LIMIT - 1);
    write(dir, "long_userinfo", packet(info + "\""));
    // One byte past the longest connect string: refused before decoding.
    write(dir, "one_past_the_limit", packet(info + "\"x"));
    // Text of every byte value in random runs, up to the limit.
    for (int n = 0; n < 4; ++n) {
        std::string text(rng() % brov::cod1::CONNECT_STRING_LIMIT + 1, '\0');
        const unsigned alphabet = 2u << (2 * n);
        for (char& c : text) c = static_cast<char>(rng() % alphabet + (n == 3 ? 0 : 'A'));
        write(dir, "random_text_" + std::to_string(n), packet(text));
    }
    // Random bits behind counts on both sides of the limit.
    for (int n = 0; n < 4; ++n) {
        Bytes d = brov::net::make_oob_packet("connect ");
        const unsigned count = n < 2 ? rng() % brov::cod1::CONNECT_STRING_LIMIT : rng() % 65536;
        d.push_back(static_cast<std::uint8_t>(count >> 8));
        d.push_back(static_cast<std::uint8_t>(count));
        for (unsigned i = 0, size = rng() % 1400; i < size; ++i) d.push_back(static_cast<std::uint8_t>(rng()));
        write(dir, "random_bits_" + std::to_string(n), d);
    }
    return 0;
}
EOF

g++ -std=c++20 -O1 -I"$root" "$work/seeds.cpp" -o "$work/seeds" \
    "$build/libbrov_net.a" "$build/libbrov_math.a" "$build/libbrov_base.a" -lfmt -lspdlog -lmpfr -lgmp
"$work/seeds" "$root/fuzz/corpus/connect_packet"
