// The view model's tests run their coroutines on a Qt event loop: one QCoreApplication for
// the whole binary, driven by QCoro::waitFor and QSignalSpy.
#include <QCoreApplication>

#include <gtest/gtest.h>

// Under ThreadSanitizer: Qt is not built with it and its mutexes are futexes of its own, so
// the hand-over of a worker call's function and result between the GUI thread and a pool
// thread (QThreadPool, QFutureInterface, QtConcurrent's stored call) is invisible to it and
// reads as a race. Accesses in our own code beyond that hand-over are still checked.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libQt6Core.so.6\n"
           "race:QtConcurrent::\n"
           "race:QFutureInterface\n"
           "mutex:libQt6Core.so.6\n";
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
