#pragma once
// Summary figures of the interface benchmarks' samples (frame times, publish times).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QVariantMap>

#include <cstdio>
#include <cstdlib>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <utility>
#include <memory>
#include <vector>

namespace vandrel::benchsupport {

struct Stats {
    double p50 = 0, p99 = 0, max = 0, mean = 0;
    std::size_t count = 0;
};

// The baseline page of the screen benchmarks: an empty window with a small spinner, so that
// it draws continuously like the screen's page (which adds the same spinner).
inline constexpr const char* kSpinnerPage = R"(
import QtQuick
Rectangle {
    property var model
    property var shell
    color: "#1b1b1e"
    Rectangle {
        width: 6; height: 6; color: "#0a84ff"
        RotationAnimation on rotation { from: 0; to: 360; duration: 1000; loops: Animation.Infinite }
    }
}
)";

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
// A page for a benchmark run: `body` (QML items, "" for an empty window; `page` is the root's
// id) on the canvas colour with a small spinner, so the window draws continuously either way.
// The root has the properties `model` and `shell`, and `extra` (declarations) when given.
inline QByteArray spinnerPage(const char* imports, const char* body, const char* extra = "") {
    return QString::asprintf(R"(
import QtQuick
%s
Rectangle {
    id: page
    property var model
    property var shell
    %s
    color: "#1b1b1e"
    %s
    Rectangle {
        width: 6; height: 6; color: "#0a84ff"
        RotationAnimation on rotation { from: 0; to: 360; duration: 1000; loops: Animation.Infinite }
    }
}
)", imports, extra, body).toUtf8();
}

// The page made with these properties and shown in `window` at `size`; exits on a QML error.
inline std::unique_ptr<QObject> showPage(QQmlEngine& engine, const QByteArray& page, const QVariantMap& properties,
                                         QQuickWindow& window, QSize size) {
    QQmlComponent component(&engine);
    component.setData(page, QUrl("qrc:/bench/Page.qml"));
    std::unique_ptr<QObject> root(component.createWithInitialProperties(properties));
    if (!root) {
        for (const auto& e : component.errors()) std::fprintf(stderr, "%s\n", qPrintable(e.toString()));
        std::exit(1);
    }
    window.resize(size);
    auto* item = qobject_cast<QQuickItem*>(root.get());
    item->setParentItem(window.contentItem());
    item->setSize(QSizeF(size));
    window.show();
    return root;
}

// The benchmark's start: offscreen with the software renderer unless a platform is set; the
// run's seconds from the first argument (`fallback` without one).
inline int benchSeconds(int argc, char** argv, int fallback) {
    return argc > 1 ? std::max(1, std::atoi(argv[1])) : fallback;
}

}  // namespace vandrel::benchsupport
