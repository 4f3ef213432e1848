#pragma once
// The process tests of the bot administration: a demo server with its log,
// its status rows through a game's test client and its console, the
// (ping, name) rows of a getstatus reply and the nickname form of a name.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/server_process.h"

namespace brov::test {

// The (ping, name) rows after the reply's first two lines.
inline std::vector<std::pair<int, std::string>> bot_status_rows(const std::string& reply) {
    std::istringstream lines(reply);
    std::string line;
    for (int skip = 0; skip < 2 && std::getline(lines, line);) ++skip;
    std::vector<std::pair<int, std::string>> out;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        int score = 0, ping = 0;
        std::string name;
        if (!(words >> score >> ping)) continue;
        std::getline(words, name);
        const std::size_t open = name.find('"');
        const std::size_t close = name.rfind('"');
        if (open != std::string::npos && close > open) name = name.substr(open + 1, close - open - 1);
        out.emplace_back(ping, name);
    }
    return out;
}

// "[BOT] " and a nickname, not a numbered form.
inline bool bot_nickname_form(const std::string& name) {
    return name.size() > 6 && name.starts_with("[BOT] ") && !std::regex_search(name, std::regex(" [0-9]+$"));
}

// The console text after `from` up to and including the line holding
// `last`; empty until it is there.
inline std::string bot_console_text_after(const std::string& log, std::size_t from, const std::string& last) {
    const std::size_t end = log.find(last, from);
    if (end == std::string::npos) return {};
    return log.substr(from, log.find('\n', end) - from);
}

// A demo install written by `make_install`, served on `map` with `args`;
// up once the log holds `banner`. `Client` is the game's test client,
// `Options` its options.
template <typename Client, typename Options>
struct BotDemoServer {
    template <typename MakeInstall>
    BotDemoServer(MakeInstall&& make_install, std::vector<std::string> args, const std::string& banner,
                  const std::string& map = "mp_demo") {
        EXPECT_TRUE(make_install(dir.path()));
        ProcessOptions options = demo_server_options(dir, port, std::move(args));
        options.args.at(0) = map;
        server.emplace(std::move(options));
        up = server->wait_for(banner, std::chrono::seconds(30));
    }
    std::string log() const { return server->err() + server->out(); }
    // The status rows through the test client.
    std::vector<std::pair<int, std::string>> status() {
        Options options;
        options.port = port;
        auto asker = Client::create(options);
        if (!asker) return {};
        const std::optional<std::string> reply = asker->get_status(std::chrono::seconds(10));
        return reply ? bot_status_rows(*reply) : std::vector<std::pair<int, std::string>>{};
    }
    // Console text typed on stdin, read up to the line holding `last`.
    // Each stream is read from its own mark: log lines landing on the other
    // stream meanwhile must not move the start of the reply.
    std::string console(const std::string& line, const std::string& last) {
        const std::size_t from_out = server->out().size();
        const std::size_t from_err = server->err().size();
        server->write_stdin(line + "\n");
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            std::string text = bot_console_text_after(server->out(), from_out, last);
            if (text.empty()) text = bot_console_text_after(server->err(), from_err, last);
            if (!text.empty() || std::chrono::steady_clock::now() >= limit) return text;
            server->read_output(std::chrono::milliseconds(200));
        }
    }
    // The rest of the first line that holds `head`, once that line's end
    // has been read (a line may come in two reads); empty at the hang limit.
    std::string rest_of_line(const std::string& head) {
        if (!server->wait_for_line(head)) return {};
        for (const std::string* text : {&server->err(), &server->out()}) {
            const std::size_t at = text->find(head);
            if (at == std::string::npos) continue;
            const std::size_t from = at + head.size();
            const std::size_t end = text->find('\n', from);
            if (end != std::string::npos) return text->substr(from, end - from);
        }
        return {};
    }
    // Reads on until `text` shows `count` times; false at the hang limit.
    bool wait_for_count(const std::string& text, std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + HANG_LIMIT;
        while (occurrences(text) < count) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            server->read_output(std::chrono::milliseconds(200));
        }
        return true;
    }
    std::size_t occurrences(const std::string& text) const {
        const std::string all = log();
        std::size_t n = 0;
        for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
        return n;
    }
    void quit() {
        server->write_stdin("quit\n");
        EXPECT_EQ(server->wait(std::chrono::seconds(20)).exit_status, 0) << log();
    }

    TempDir dir;
    std::uint16_t port = free_udp_port();
    std::optional<ServerProcess> server;
    bool up = false;
};

}  // namespace brov::test
