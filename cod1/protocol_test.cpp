#include "cod1/protocol.h"

#include <gtest/gtest.h>

namespace brov::cod1 {
namespace {

TEST(Cod1Protocol, OnlyTheThreeNumbersHaveAProfile) {
    for (std::uint32_t n : {0u, 2u, 5u, 7u, 21u, 23u, 0xffffffffu}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(cs_layout_for_protocol(n), nullptr);
    }
    EXPECT_EQ(cs_layout_for_protocol(1), &cod1_protocol_1_1());
    EXPECT_EQ(cs_layout_for_protocol(6), &cod1_protocol_1_5());
    EXPECT_EQ(cs_layout_for_protocol(22), &cod1_protocol_uo());
}

TEST(Cod1Protocol, ConfigstringLayouts) {
    const auto& uo = cod1_protocol_uo().cs_layout;
    EXPECT_EQ(uo.kinds[10].first, 1654u);
    EXPECT_EQ(uo.kinds[10].last, 1908u);
    EXPECT_EQ(uo.timeout_index, 1909u);
    EXPECT_EQ(uo.kinds[0].first, 22u);
    const auto& v15 = cod1_protocol_1_5().cs_layout;
    EXPECT_EQ(v15.timeout_index, 1628u);
    EXPECT_EQ(v15.kinds[3].first, 269u);
    EXPECT_EQ(v15.kinds[10].last, 1627u);
    EXPECT_FALSE(cod1_protocol_1_1().cs_layout.timeout_index);
    for (const Cod1Protocol* p : {&cod1_protocol_1_1(), &cod1_protocol_1_5(), &cod1_protocol_uo()}) {
        SCOPED_TRACE(p->number);
        // Each kind is a range and the kinds are ordered without overlap.
        for (std::size_t k = 0; k < 11; ++k) {
            EXPECT_LE(p->cs_layout.kinds[k].first, p->cs_layout.kinds[k].last);
            if (k > 0) {
                EXPECT_LT(p->cs_layout.kinds[k - 1].last, p->cs_layout.kinds[k].first);
            }
        }
        if (p->cs_layout.timeout_index) {
            EXPECT_EQ(*p->cs_layout.timeout_index, p->cs_layout.kinds[10].last + 1);
        }
    }
}

TEST(Cod1Protocol, Constants) {
    const auto& v11 = cod1_protocol_1_1();
    const auto& v15 = cod1_protocol_1_5();
    const auto& uo = cod1_protocol_uo();
    EXPECT_EQ(v11.number, 1);
    EXPECT_EQ(v15.number, 6);
    EXPECT_EQ(uo.number, 22);
    EXPECT_EQ(v11.patch, "1.1");
    EXPECT_EQ(v15.patch, "1.5");
    EXPECT_EQ(uo.patch, "1.51");
    EXPECT_FALSE(v11.own_master);
    EXPECT_FALSE(v15.own_master);
    ASSERT_TRUE(uo.own_master);
    EXPECT_EQ(uo.own_master->port, 20610);
    EXPECT_EQ(v11.pak_suffixes.size(), 9u);
    EXPECT_EQ(v15.pak_suffixes.size(), 16u);
    EXPECT_EQ(v15.pak_suffixes.back(), "f");
    ASSERT_EQ(uo.data_dirs.size(), 2u);
    EXPECT_EQ(uo.data_dirs[1], "uo");
    ASSERT_EQ(uo.pak_prefixes.size(), 4u);
    EXPECT_EQ(uo.pak_prefixes[2], "pakuo0");
    EXPECT_EQ(v11.cgame_module, "cgame_mp_x86.dll");
    EXPECT_EQ(uo.ui_module, "uo_ui_mp_x86.dll");
}

}  // namespace
}  // namespace brov::cod1
