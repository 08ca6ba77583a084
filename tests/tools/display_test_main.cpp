// The main of the tests that show windows: an X server of their own, then Qt on it.
#include "x_display.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (as the build does to register them) needs no display.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    ntsim::test::XDisplay display;
    if (!display.Ready()) {
        fprintf(stderr, "%s: Xvfb did not start\n", argv[0]);
        return 1;
    }
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
