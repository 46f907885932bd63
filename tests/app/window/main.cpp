// The window tests run in one QApplication: offscreen unless QT_QPA_PLATFORM names another
// platform (the xcb run on a private X server). Listing the tests needs no display either.
#include <QApplication>

#include <cstdlib>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
