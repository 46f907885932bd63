// The view model's tests run their coroutines on a Qt event loop: one QCoreApplication for
// the whole binary, driven by QCoro::waitFor and QSignalSpy.
#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
