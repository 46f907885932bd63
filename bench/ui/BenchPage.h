#pragma once
// The process and the pages of the interface benchmarks: an offscreen application with the
// software renderer and one QML engine; QML text made into an item with its initial properties
// and shown in a window of the given size (a page that cannot be made ends the program with its
// errors); the event loop run for a run's seconds; a run's timed publishes, the time from an
// event to its frame, and a page's first frame.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace vandrel::benchsupport {

// A page for a benchmark run: `body` (QML items; none for the baseline, an empty window; `page`
// is the root's id) on the canvas colour with a small spinner, so the window draws continuously
// either way. The root has the properties `model` and `shell`, and `extra` (declarations) when given.
inline QByteArray spinnerPage(const char* imports = "", const char* body = "", const char* extra = "") {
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

struct ShownPage {
    std::unique_ptr<QObject> root;
    std::unique_ptr<QQuickWindow> window;
    QQuickItem* item() const { return qobject_cast<QQuickItem*>(root.get()); }
};

inline ShownPage showPage(QQmlEngine& engine, const QByteArray& qml, const QVariantMap& properties, QSize size) {
    QQmlComponent component(&engine);
    component.setData(qml, QUrl("qrc:/bench/Page.qml"));
    ShownPage page{std::unique_ptr<QObject>(component.createWithInitialProperties(properties)),
                   std::make_unique<QQuickWindow>()};
    if (!page.root) {
        for (const auto& e : component.errors()) std::fprintf(stderr, "%s\n", qPrintable(e.toString()));
        std::exit(1);
    }
    page.window->resize(size);
    page.item()->setParentItem(page.window->contentItem());
    page.item()->setSize(QSizeF(size));
    page.window->show();
    return page;
}

// Runs the event loop for `seconds`.
inline void pumpEvents(int seconds) {
    QElapsedTimer wall;
    wall.start();
    while (wall.elapsed() < seconds * 1000LL) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// While `timer` runs, scrolls `list` (a Flickable; none: nothing) by 40 px every 50 ms down
// to its end and back up, again and again.
inline void scrollToAndFro(QTimer& timer, QObject* list) {
    timer.setInterval(50);
    QObject::connect(&timer, &QTimer::timeout, [list, direction = 40.0]() mutable {
        if (!list) return;
        const double y = list->property("contentY").toDouble();
        const double end = list->property("contentHeight").toDouble() - list->property("height").toDouble();
        if ((direction > 0 && y + direction > end) || (direction < 0 && y + direction < 0)) direction = -direction;
        list->setProperty("contentY", y + direction);
    });
}

// While started, calls `publish` with 1, 2, 3, … every `intervalMs`, and appends the GUI-thread
// time of each call in microseconds to `publishUs`.
class TimedPublisher {
public:
    TimedPublisher(int intervalMs, std::function<void(int)> publish, std::vector<double>& publishUs) {
        timer_.setInterval(intervalMs);
        QObject::connect(&timer_, &QTimer::timeout, [this, publish = std::move(publish), &publishUs] {
            QElapsedTimer t;
            t.start();
            publish(++round_);
            publishUs.push_back(double(t.nsecsElapsed()) / 1e3);
        });
    }
    void start() { timer_.start(); }
    void stop() { timer_.stop(); }

private:
    QTimer timer_;
    int round_ = 0;
};

// The time from each mark() to the next swapped frame of `window`, appended to `ms` in
// milliseconds (a mark while one waits starts it again).
class MarkToFrame {
public:
    MarkToFrame(QQuickWindow& window, std::vector<double>& ms) {
        QObject::connect(
            &window, &QQuickWindow::frameSwapped, &window,
            [this, &ms] {
                if (since_.isValid()) ms.push_back(double(since_.nsecsElapsed()) / 1e6);
                since_.invalidate();
            },
            Qt::DirectConnection);
    }
    void mark() { since_.start(); }

private:
    QElapsedTimer since_;
};

// Milliseconds from showing `qml` over `model` (its `model` property) at `size` to its first
// swapped frame.
inline double firstFrameMs(QQmlEngine& engine, const QByteArray& qml, QObject* model, QSize size) {
    QElapsedTimer opening;
    opening.start();
    const ShownPage shown = showPage(engine, qml, {{"model", QVariant::fromValue(model)}}, size);
    double ms = -1;
    QObject::connect(
        shown.window.get(), &QQuickWindow::frameSwapped, shown.window.get(),
        [&] {
            if (ms < 0) ms = double(opening.nsecsElapsed()) / 1e6;
        },
        Qt::DirectConnection);
    while (ms < 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    shown.window->close();
    return ms;
}

// The least of five first frames of `qml` at `size`, each over a fresh `Model` given to `seed`.
template <typename Model>
double leastFirstFrameMs(QQmlEngine& engine, const QByteArray& qml, QSize size, const std::function<void(Model&)>& seed) {
    double best = 1e18;
    for (int round = 0; round < 5; ++round) {
        Model model;
        seed(model);
        best = std::min(best, firstFrameMs(engine, qml, &model, size));
    }
    return best;
}

// The benchmark's process: offscreen with the software renderer unless a platform is set, one
// engine importing the compiled modules, the run's length from the first argument.
class BenchApp {
public:
    BenchApp(int& argc, char** argv) : app_(argc, argv), argc_(argc), argv_(argv) {
        engine_.addImportPath("qrc:/");
    }
    QQmlEngine& engine() { return engine_; }
    // The first argument as a count (seconds or repeats), at least 1; `fallback` without one.
    int argument(int fallback) const { return argc_ > 1 ? std::max(1, std::atoi(argv_[1])) : fallback; }

private:
    struct Environment {
        Environment() {
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
            qputenv("QT_QUICK_BACKEND", "software");
        }
    };
    Environment environment_;  // set before the application reads it
    QGuiApplication app_;
    QQmlEngine engine_;
    int argc_;
    char** argv_;
};

}  // namespace vandrel::benchsupport
