/*
 * Pins down how the capture splits chunks, cuts inside a multi-byte character and treats an exact
 * fit.
 */
#include "hosts/cod1/console_output.h"

#include <gtest/gtest.h>

#include <string>

namespace brov::hosts::cod1 {
namespace {

TEST(ConsoleCapture, ChunksAtTheLimitAndCutsAtACharacter) {
    engine::ConsoleCapture capture;
    capture.current.assign(16000, 'a');
    push_console_output_cod1(capture, std::string(500, 'b'));
    ASSERT_EQ(capture.chunks.size(), 1u);
    EXPECT_EQ(capture.chunks[0], std::string(16000, 'a'));
    EXPECT_EQ(capture.current, std::string(500, 'b'));

    // The two-byte character sits at bytes 16366 and 16367. The room of 16367 would split it, so
    // the cut moves back to 16366 and the rest is dropped.
    engine::ConsoleCapture big;
    std::string text = std::string(16366, 'x') + "\xC3\xA9" + std::string(3630, 'y');
    push_console_output_cod1(big, text);
    ASSERT_EQ(big.chunks.size(), 1u);
    EXPECT_EQ(big.chunks[0], "");
    EXPECT_EQ(big.current, std::string(16366, 'x'));

    engine::ConsoleCapture fits;
    fits.current.assign(16000, 'a');
    push_console_output_cod1(fits, std::string(367, 'b'));
    EXPECT_TRUE(fits.chunks.empty());
    EXPECT_EQ(fits.current.size(), 16367u);
}

}  // namespace
}  // namespace brov::hosts::cod1
