/*
 * Replays a frame's configstring changes and server commands in sequence order. Changes logged
 * before the first command go out as one batch of indexes, later ones singly between the commands.
 * The batch carries no text, so server_table is set back while it runs and restored before
 * anything else is sent.
 */
#include "hosts/cod1/frame_push.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

namespace brov::hosts::cod1 {

// Joins the two logs by position and drops an unmatched tail: 3 sequences and 2 changes give 2
// records.
std::vector<ConfigstringChangeCod1> pair_change_log(std::span<const std::uint64_t> sequences,
                                                    std::span<const std::pair<std::uint64_t, std::string>> changes) {
    const std::size_t n = std::min(sequences.size(), changes.size());
    std::vector<ConfigstringChangeCod1> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.push_back({sequences[i], changes[i].first, changes[i].second});
    return out;
}

void send_frame_changes_cod1(const std::vector<ConfigstringChangeCod1>& changes,
                             std::span<const std::uint64_t> command_sequences, std::vector<std::string>& server_table,
                             const std::vector<std::string>& sent_table, const FramePushSends& sends) {
    const std::uint64_t first_command =
        command_sequences.empty() ? std::numeric_limits<std::uint64_t>::max() : command_sequences.front();
    // The binary search needs changes in rising sequence order. With changes at 1, 4 and 7 and
    // commands at 3 and 5, split lands on the change at 4; the sends then run batch, command 0,
    // the change at 4, command 1, the change at 7.
    const auto split = std::partition_point(changes.begin(), changes.end(), [&](const ConfigstringChangeCod1& c) {
        return c.sequence < first_command;
    });

    // Each late index shows the text it had just before the first command
    // while the batch goes out.
    std::vector<std::pair<std::uint64_t, std::string>> rewound;
    for (auto late = split; late != changes.end(); ++late) {
        if (late->index >= server_table.size()) continue;
        const bool seen = std::any_of(rewound.begin(), rewound.end(), [&](const auto& r) { return r.first == late->index; });
        // A second pass over the same index would save the rewound text and restore that instead
        // of the final one.
        if (seen) continue;
        std::optional<std::string> before;
        for (auto early = changes.begin(); early != split; ++early) {
            if (early->index == late->index) before = early->text;
        }
        if (!before) before = late->index < sent_table.size() ? sent_table[late->index] : std::string();
        rewound.emplace_back(late->index, std::move(server_table[late->index]));
        server_table[late->index] = std::move(*before);
    }

    std::vector<std::uint64_t> indexes;
    indexes.reserve(static_cast<std::size_t>(split - changes.begin()));
    for (auto early = changes.begin(); early != split; ++early) indexes.push_back(early->index);
    sends.batch(indexes);

    for (auto& [index, text] : rewound) server_table[index] = std::move(text);

    auto next = split;
    for (std::size_t k = 0; k < command_sequences.size(); ++k) {
        // The comparison is strict, so a change that shares a command's sequence goes out after
        // it.
        while (next != changes.end() && next->sequence < command_sequences[k]) {
            sends.single(next->index, next->text);
            ++next;
        }
        sends.command(k);
    }
    for (; next != changes.end(); ++next) sends.single(next->index, next->text);
}

}  // namespace brov::hosts::cod1
