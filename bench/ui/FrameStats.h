#pragma once
// Summary figures of the interface benchmarks' samples (frame times, publish times).
#include <QElapsedTimer>
#include <QQuickWindow>

#include <algorithm>
#include <cstddef>
#include <memory>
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

}  // namespace vandrel::benchsupport
