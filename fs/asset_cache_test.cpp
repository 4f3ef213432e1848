/*
 * Checks that loaded text is cached and shared while a failed load is not, using an in-memory
 * source that records the names it was asked to read.
 */
#include "fs/asset_cache.h"

#include <gtest/gtest.h>

#include "fs/asset_source_testing.h"

namespace brov::fs {
namespace {

TEST(AssetCache, AFileIsReadOnceAndSharedUnderAnyLetterCase) {
    testing::MemorySource source;
    source.put("default_mp.cfg", "set a \"1\"\n\xff");
    auto first = load_cached_asset(source, "default_mp.cfg");
    ASSERT_TRUE(first.has_value());
    // The lone byte 0xFF is not valid UTF-8 and becomes U+FFFD, the bytes EF BF BD.
    EXPECT_EQ(**first, "set a \"1\"\n\xef\xbf\xbd");
    auto second = load_cached_asset(source, "Default_MP.cfg");
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(first->get(), second->get());
    // The second spelling never reached the source.
    EXPECT_EQ(source.asked, (std::vector<std::string>{"default_mp.cfg"}));
}

TEST(AssetCache, AMissingFileIsAnErrorAndIsLookedForAgain) {
    testing::MemorySource source;
    auto missing = load_cached_asset(source, "default_mp.cfg");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(), "default_mp.cfg not found");
    source.put("default_mp.cfg", "x");
    auto found = load_cached_asset(source, "default_mp.cfg");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(**found, "x");
    // Both loads asked the source, so the failure was not cached.
    EXPECT_EQ(source.asked.size(), 2u);
}

}  // namespace
}  // namespace brov::fs
