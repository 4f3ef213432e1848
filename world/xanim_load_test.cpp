/*
 * Checks look-up by name, both caches and the timing queries against in-memory sources filled with
 * generated anims. The main test source can hold files, offer ready records or answer with errors,
 * and it counts file reads, which is how the tests tell a cached answer from a fresh load. Log
 * text is captured where the number or wording of warnings matters.
 */
#include "world/xanim_load.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

#include "fs/asset_source_testing.h"
#include "testing/log_capture.h"
#include "tools/fixtures/xanim_writer.h"

namespace brov::world {
namespace {

using fs::testing::MemorySource;

// A memory source that also offers anims of its own (or an error for every
// name it does not hold, as a zone source does), and counts the file reads.
class OfferingSource : public MemorySource {
public:
    std::map<std::string, std::shared_ptr<const XAnimV14>> offered;
    bool answer_errors = false;
    // Mutable because reads are counted inside a const method, and atomic because the concurrency
    // test may call that method from several threads.
    mutable std::atomic<int> reads{0};

    // Gives one of three answers: the held anim, an error when errors are switched on, or an empty
    // optional that lets the loader go on to the file.
    std::optional<fs::XAnimResult> xanim_by_name(std::string_view name) const override {
        const auto it = offered.find(std::string(name));
        std::optional<fs::XAnimResult> answer;
        if (it != offered.end()) {
            answer.emplace(it->second);
        } else if (answer_errors) {
            answer.emplace(make_error("no zone holds xanim {}", name));
        }
        return answer;
    }
    std::optional<std::vector<std::uint8_t>> read_file(std::string_view path) const override {
        // Counted before the look-up, so a request for a file that does not exist counts too.
        ++reads;
        const auto it = files.find(std::string(path));
        if (it == files.end()) return std::nullopt;
        return it->second;
    }
};

std::shared_ptr<const XAnimV14> anim_of(tools::XAnimSpec spec, std::string name) {
    // Builds the record by writing the bytes and reading them back, so it has the form a file anim
    // has. The result is dereferenced unchecked, so the spec must be valid.
    return std::make_shared<XAnimV14>(*read_xanim(name, tools::write_xanim_bytes(spec)));
}

std::size_t count_of(const std::string& text, std::string_view needle) {
    std::size_t n = 0;
    // Moves on by one character after each match, so overlapping matches would count as well.
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

TEST(XAnimLoad, SourceAnswerComesFirstThenTheFile) {
    OfferingSource source;
    source.put("xanim/pb_run", tools::write_xanim(tools::simple_xanim(5, 30, 2, true)));
    const fs::XAnimResult from_file = load_xanim_by_name(source, "pb_run");
    ASSERT_TRUE(from_file) << from_file.error().message();
    EXPECT_EQ((*from_file)->name, "pb_run");
    EXPECT_EQ((*from_file)->parts.size(), 2u);

    // The file of the same name is still present, so getting the name "zone" shows that the offer
    // wins.
    source.offered["pb_run"] = anim_of(tools::simple_xanim(9, 30, 1, false), "zone");
    EXPECT_EQ((*load_xanim_by_name(source, "pb_run"))->name, "zone");

    // With errors on, the source's message must come through unchanged; with them off, the same
    // missing name gives the file message instead.
    source.answer_errors = true;
    EXPECT_EQ(load_xanim_by_name(source, "pb_walk").error().message(), "no zone holds xanim pb_walk");
    source.answer_errors = false;
    EXPECT_EQ(load_xanim_by_name(source, "pb_walk").error().message(), "xanim/pb_walk not found in pk3s");
    // A single byte is too short for the two-byte version field, so the failure comes from the
    // cursor, whose message has no anim name.
    source.put("xanim/bad", "\x0f");
    EXPECT_EQ(load_xanim_by_name(source, "bad").error().message(), "unexpected EOF at offset 0 reading 2 bytes (len 1)");
}

TEST(XAnimCache, AFailureIsLoggedOnceAndRemembered) {
    brov::testing::LogCapture log("xanim_cache_missing.log");
    OfferingSource source;
    XAnimCache cache;
    EXPECT_EQ(load_xanim_cached(cache, source, "pb_x"), nullptr);
    EXPECT_EQ(load_xanim_cached(cache, source, "pb_x"), nullptr);
    // One read for two requests: the second was answered by the stored null entry.
    EXPECT_EQ(source.reads.load(), 1);
    const std::string text = log.text();
    EXPECT_EQ(count_of(text, "cod2 player anim 'pb_x': xanim/pb_x not found in pk3s, skipping that clip"), 1u)
        << text;
    EXPECT_NE(text.find("brov_common::xanim"), std::string::npos) << text;
}

TEST(XAnimCache, TheSourceErrorIsWhatTheWarningShows) {
    brov::testing::LogCapture log("xanim_cache_source_error.log");
    OfferingSource source;
    source.answer_errors = true;
    XAnimCache cache;
    EXPECT_EQ(load_xanim_cached(cache, source, "pb_x"), nullptr);
    EXPECT_NE(log.text().find("cod2 player anim 'pb_x': no zone holds xanim pb_x, skipping that clip"),
              std::string::npos);
}

TEST(XAnimCache, ErrorChainsAreJoined) {
    class ChainSource : public MemorySource {
    public:
        std::optional<fs::XAnimResult> xanim_by_name(std::string_view) const override {
            // The added context must come out in front of the inner error, joined by a colon, in
            // the logged line.
            return fs::XAnimResult(make_error("bad bytes").context("reading zone anim"));
        }
    };
    brov::testing::LogCapture log("xanim_cache_chain.log");
    ChainSource source;
    XAnimCache cache;
    EXPECT_EQ(load_xanim_cached(cache, source, "pb_y"), nullptr);
    EXPECT_NE(log.text().find("cod2 player anim 'pb_y': reading zone anim: bad bytes, skipping that clip"),
              std::string::npos);
}

TEST(XAnimCache, NamesAreExactBytes) {
    OfferingSource source;
    // The two files differ in frame count, 3 against 4, so a look-up that ignored case would show
    // up as the wrong anim.
    source.put("xanim/pb_x", tools::write_xanim(tools::simple_xanim(3, 30, 1, false)));
    source.put("xanim/Pb_X", tools::write_xanim(tools::simple_xanim(4, 30, 1, false)));
    XAnimCache cache;
    const auto lower = load_xanim_cached(cache, source, "pb_x");
    const auto mixed = load_xanim_cached(cache, source, "Pb_X");
    ASSERT_NE(lower, nullptr);
    ASSERT_NE(mixed, nullptr);
    EXPECT_NE(lower, mixed);
    EXPECT_EQ(lower->frames, 3u);
    EXPECT_EQ(mixed->frames, 4u);
    EXPECT_EQ(cache.size(), 2u);
    // The same pointer and an unchanged read count together show that the repeat was a cache hit.
    EXPECT_EQ(load_xanim_cached(cache, source, "pb_x"), lower);
    EXPECT_EQ(source.reads.load(), 2);
}

TEST(XAnimCache, ConcurrentMissesLoadOnceAndShareOneRecord) {
    OfferingSource source;
    source.put("xanim/pb_new", tools::write_xanim(tools::simple_xanim(20, 30, 4, true)));
    XAnimCache cache;
    constexpr int THREADS = 8;
    // Holds the threads until all eight have arrived, so that their requests overlap as much as
    // possible.
    std::latch start(THREADS);
    std::vector<std::shared_ptr<const XAnimV14>> got(THREADS);
    std::vector<std::thread> threads;
    for (int i = 0; i < THREADS; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            // Each thread writes its own slot of a vector sized beforehand, so the results need no
            // lock.
            got[i] = load_xanim_cached(cache, source, "pb_new");
        });
    for (auto& t : threads) t.join();
    // Whatever the timing, one thread loads and the others find the entry at the first or the
    // second look-up.
    EXPECT_EQ(source.reads.load(), 1);
    ASSERT_NE(got[0], nullptr);
    for (const auto& g : got) EXPECT_EQ(g, got[0]);
}

TEST(HitRigClips, EachNameLoadsOnceAndAFailureIsHandedBackOnce) {
    MemorySource source;
    source.put("xanim/pb_stand", tools::write_xanim(tools::simple_xanim(3, 30, 1, false)));
    HitRigClipMap clips;

    const fs::XAnimResult first = hitrig_part_by_name(clips, source, "pb_stand");
    ASSERT_TRUE(first);
    ASSERT_NE(*first, nullptr);
    const fs::XAnimResult again = hitrig_part_by_name(clips, source, "pb_stand");
    ASSERT_TRUE(again);
    // Compares addresses: the second request must share the record, not decode an equal one.
    EXPECT_EQ(again->get(), first->get());

    const fs::XAnimResult missing = hitrig_part_by_name(clips, source, "pb_gone");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "xanim/pb_gone not found in pk3s");
    // Remembered: no second read, no second error.
    source.put("xanim/pb_gone", tools::write_xanim(tools::simple_xanim(3, 30, 1, false)));
    // The file exists by now, but the stored null still decides: success with an empty clip.
    const fs::XAnimResult remembered = hitrig_part_by_name(clips, source, "pb_gone");
    ASSERT_TRUE(remembered);
    EXPECT_EQ(*remembered, nullptr);

    const std::size_t reads = source.asked.size();
    (void)hitrig_part_by_name(clips, source, "pb_stand");
    // The list of requests has not grown, so the clip came from the map alone.
    EXPECT_EQ(source.asked.size(), reads);
    // The failed name takes an entry too.
    EXPECT_EQ(clips.size(), 2u);
}

TEST(XAnimInfoByName, TheFileComesBeforeTheSourceAnim) {
    OfferingSource source;
    source.offered["pb_walk"] = anim_of(tools::simple_xanim(30, 30, 1, true), "pb_walk");
    // Only the source holds it.
    ASSERT_TRUE(xanim_info_by_name(source, "pb_walk").has_value());
    // 30 stored frames plus the loop frame make 30 steps at rate 30, hence 1000 ms.
    EXPECT_EQ(xanim_info_by_name(source, "pb_walk")->length_ms, 1000u);
    // A damaged file hides the source's anim.
    source.put("xanim/pb_walk", "\x0e");
    // The single byte cannot hold the version, so the header read fails and the query gives
    // nothing, although the source still offers the anim.
    EXPECT_FALSE(xanim_info_by_name(source, "pb_walk").has_value());
    source.put("xanim/pb_walk", tools::write_xanim(tools::simple_xanim(30, 30, 1, false)));
    // Without looping there are 29 steps: 29 / 30 × 1000 = 966.67, truncated to 966. The different
    // length also shows that the file was used and not the offered anim.
    EXPECT_EQ(xanim_info_by_name(source, "pb_walk")->length_ms, 966u);
    // An error from the source counts as nothing.
    source.answer_errors = true;
    EXPECT_FALSE(xanim_info_by_name(source, "pb_gone").has_value());
}

TEST(XAnimInfoByName, FillLengthsSkipsWhatIsFoundNowhere) {
    OfferingSource source;
    source.answer_errors = true;
    source.put("xanim/a", tools::write_xanim(tools::simple_xanim(30, 30, 1, false)));
    source.put("xanim/broken", "\x0e");
    source.offered["b"] = anim_of(tools::simple_xanim(30, 30, 1, true), "b");
    // Starts with a stale value for "a", so the test also shows that a found length replaces an
    // earlier one.
    std::map<std::string, std::uint32_t, std::less<>> lengths{{"a", 7}};
    // One name for each case: a good file, an anim only the source has, a damaged file and a name
    // found nowhere. The last two must add no entry.
    fill_xanim_lengths({"a", "b", "broken", "gone"}, source, lengths);
    const std::map<std::string, std::uint32_t, std::less<>> want{{"a", 966}, {"b", 1000}};
    EXPECT_EQ(lengths, want);
}

}  // namespace
}  // namespace brov::world
