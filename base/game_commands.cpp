/*
 * Keeps one counter per thread without locking, so numbers drawn on different threads say nothing
 * about their order.
 */
#include "base/game_commands.h"

namespace brov {
namespace {

thread_local std::uint64_t game_command_sequence = 0;

}  // namespace

std::uint64_t next_game_command_sequence() { return ++game_command_sequence; }

std::uint64_t current_game_command_sequence() { return game_command_sequence; }

}  // namespace brov
