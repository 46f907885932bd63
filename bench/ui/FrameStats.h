#pragma once
// Summary figures of the interface benchmarks' samples (frame times, publish times).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQuickWindow>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace vandrel::benchsupport {

struct Stats {
    double p50 = 0, p99 = 0, max = 0, mean = 0;
    std::size_t count = 0;
};

inline Stats stats(std::vector<double> values) {
    Stats s;
    if (values.empty()) return s;
    std::sort(values.begin(), values.end());
    s.count = values.size();
    s.p50 = values[values.size() / 2];
    s.p99 = values[std::min(values.size() - 1, values.size() * 99 / 100)];
    s.max = values.back();
    double sum = 0;
    for (double v : values) sum += v;
    s.mean = sum / double(values.size());
    return s;
}

// Records the window's frame times (beforeSynchronizing to frameSwapped, in ms) into
// `frameMs` for as long as the window lives.
inline void recordFrameTimes(QQuickWindow& window, std::vector<double>& frameMs) {
    auto clock = std::make_shared<QElapsedTimer>();
    QObject::connect(&window, &QQuickWindow::beforeSynchronizing, &window, [clock] { clock->start(); },
                     Qt::DirectConnection);
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [clock, &frameMs] {
        if (clock->isValid()) frameMs.push_back(double(clock->nsecsElapsed()) / 1e6);
    }, Qt::DirectConnection);
}

// Runs `change`, then the event loop until the window swaps its next frame; the milliseconds
// from the change to that frame.
inline double timeToFrame(QQuickWindow& window, const std::function<void()>& change) {
    bool swapped = false;
    const auto connection =
        QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] { swapped = true; }, Qt::DirectConnection);
    QElapsedTimer t;
    t.start();
    change();
    window.update();
    while (!swapped) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QObject::disconnect(connection);
    return double(t.nsecsElapsed()) / 1e6;
}

// The figures of one benchmark run: frame times, GUI-thread publish times, peak resident KiB.
struct RunFigures {
    Stats frames;
    Stats publish;
    long peakKiB = 0;
};

// One line per run under a common header: frames, frame p50/p99/max in ms, publish mean/p99
// in µs, peak resident MiB.
inline void printRunTable(std::initializer_list<std::pair<const char*, const RunFigures*>> runs) {
    std::printf("run       frames  frame p50 ms  p99 ms  max ms   publish mean us  p99 us   peak RSS MiB\n");
    for (const auto& [name, r] : runs) {
        std::printf("%-9s %6zu  %12.2f  %6.2f  %6.2f   %15.1f  %6.1f   %12.1f\n", name, r->frames.count, r->frames.p50,
                    r->frames.p99, r->frames.max, r->publish.mean, r->publish.p99, double(r->peakKiB) / 1024.0);
    }
}

// A presenter's own work at a publish, in µs: `publishes(bound)` gives the mean µs of a
// publish with the presenter bound to the model or not; the least of five interleaved rounds
// each (the machine's other work only adds), bound less unbound. Printed as "`name`: …".
inline double presenterMicroseconds(const char* name, const std::function<double(bool)>& publishes) {
    double without = 1e18, with = 1e18;
    for (int round = 0; round < 5; ++round) {
        without = std::min(without, publishes(false));
        with = std::min(with, publishes(true));
    }
    std::printf("%s: publish %.1f us bound, %.1f us unbound: %.1f us a publish\n", name, with, without, with - without);
    return with - without;
}
}  // namespace vandrel::benchsupport
