#include <gtest/gtest.h>

#include "UFiltrosECG.h"

TEST(Chain, NeverLoadedChainScalesAndRemovesTheRunningMean) {
    THolterFiltros chain;
    EXPECT_EQ(chain.GetFrecuenciaDeMuestreo(), 1);
    EXPECT_FALSE(chain.HayFiltrosCargados());
    chain.SetFiltrar60(true);
    chain.SetFiltrarMusculo(true);
    chain.SetFiltrarBase(true);
    TArrayOfTArrayOfDouble y;
    ASSERT_TRUE(chain.FiltrarONLINE({{100, 100}}, y));
    const double mu = 1.0 / 296.0;
    const double x = 100 * 0.005859375;
    ASSERT_EQ(y.size(), 1u);
    EXPECT_DOUBLE_EQ(y[0][0], x);
    EXPECT_DOUBLE_EQ(y[0][1], x - 2 * mu * x);
}

TEST(Chain, LinksAreCalledInOrderBeforeTheEvent) {
    THolterFiltros chain;
    std::vector<int> orden;
    TLinkECGFiltros a, b;
    a.OnChangeFiltros = [&](void*) { orden.push_back(1); };
    b.OnChangeFiltros = [&](void*) { orden.push_back(2); };
    chain.OnChangeFiltros = [&](void* s) {
        EXPECT_EQ(s, &chain);
        orden.push_back(3);
    };
    chain.AgregarLink(a);
    chain.AgregarLink(b);
    orden.clear();
    chain.SetFiltrarBase(true);
    EXPECT_EQ(orden, (std::vector<int>{1, 2, 3}));
    {
        TLinkECGFiltros c;
        chain.AgregarLink(c);
        EXPECT_EQ(chain.Links().size(), 3u);
    }
    EXPECT_EQ(chain.Links().size(), 2u);
}
