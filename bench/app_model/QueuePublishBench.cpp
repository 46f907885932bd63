// Publishing the queue into a ListView while the GUI thread stays responsive.
//
// A 2,000-row queue is published every 0.75 s (5 % of the rows changed, one added, one
// removed) into an offscreen ListView with 40 visible delegates, for 60 s per run (the
// first argument overrides the seconds). A 4 ms probe timer measures how late the GUI
// thread serves it (stall). Runs, in one process:
//   baseline   nothing published
//   diff       AppModel::setQueue (RecordListModel diffs by identity)
//   reset      the same rows through a model that resets on every publish
// Reported: GUI-thread time per publish (the publish plus the view's layout of it) and the
// probe's lateness p50/p99/max.
#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <numeric>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app_model/AppModel.h"

using namespace vandrel;

namespace {

constexpr int kRows = 2000;
constexpr int kPublishMs = 750;
constexpr int kProbeMs = 4;

// The same rows and roles, but every publish is a reset.
class ResettingModel final : public QAbstractListModel {
public:
    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : int(rows_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        const auto& roles = RowFace<QueueSnapshot>::roles();
        const int offset = role - Qt::UserRole - 1;
        if (!index.isValid() || offset < 0 || std::size_t(offset) >= roles.size()) return QVariant();
        return roles[std::size_t(offset)].value(rows_[std::size_t(index.row())]);
    }
    QHash<int, QByteArray> roleNames() const override {
        QHash<int, QByteArray> names;
        int role = Qt::UserRole + 1;
        for (const auto& r : RowFace<QueueSnapshot>::roles()) names.insert(role++, r.name);
        return names;
    }
    void assign(std::vector<QueueSnapshot> rows) {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
    }

private:
    std::vector<QueueSnapshot> rows_;
};

constexpr const char* kScene = R"(
import QtQuick
ListView {
    width: 400; height: 800
    model: rows
    delegate: Row {
        height: 20; spacing: 4
        Text { text: projectName }
        Text { text: state }
        Text { text: bytesCompleted + " / " + bytesTotal }
    }
}
)";

struct Result {
    std::vector<double> publishMs;
    std::vector<double> lateMs;
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5))];
}

QueueSnapshot makeRow(int n) {
    QueueSnapshot s;
    s.id = "job:" + std::to_string(n);
    s.projectID = "p" + std::to_string(n);
    s.projectName = "Проект " + std::to_string(n);
    s.bytesTotal = 10'000'000'000;
    s.selectedFiles = 100;
    return s;
}

// Runs one mode for `seconds`: publish (or not) every 0.75 s, probe every 4 ms.
Result run(const char* mode, int seconds) {
    AppModelEnvironment env;
    env.defaults = std::make_shared<platform::MemoryKeyValueStore>();
    env.arguments = {"vandrel", "--ui-smoke"};
    env.updateSigningPublicKeyBase64 = std::optional<std::string>();
    AppModel model(std::move(env), true);
    ResettingModel resetting;

    std::vector<QueueSnapshot> rows;
    int next = 0;
    for (; next < kRows; ++next) rows.push_back(makeRow(next));
    const bool reset = std::string(mode) == "reset";
    const bool publish = std::string(mode) != "baseline";
    if (reset) resetting.assign(rows);
    else model.setQueue(rows);

    QQmlEngine engine;
    engine.rootContext()->setContextProperty("rows", reset ? static_cast<QObject*>(&resetting) : model.queueQml());
    QQmlComponent component(&engine);
    component.setData(kScene, QUrl());
    std::unique_ptr<QQuickItem> list(qobject_cast<QQuickItem*>(component.create()));
    if (!list) {
        std::fprintf(stderr, "%s\n", component.errorString().toUtf8().constData());
        std::exit(1);
    }
    QQuickWindow window;
    window.resize(400, 800);
    list->setParentItem(window.contentItem());
    window.show();

    Result result;
    std::mt19937 random(42);
    QTimer publisher;
    publisher.setTimerType(Qt::PreciseTimer);
    QObject::connect(&publisher, &QTimer::timeout, [&] {
        if (!publish) return;
        for (int i = 0; i < kRows / 20; ++i) rows[random() % rows.size()].bytesCompleted += 1'048'576;
        rows.erase(rows.begin() + std::ptrdiff_t(random() % rows.size()));
        rows.insert(rows.begin() + std::ptrdiff_t(random() % rows.size()), makeRow(next++));
        std::vector<QueueSnapshot> published = rows;  // a refresh builds its rows off the GUI thread
        QElapsedTimer t;
        t.start();
        if (reset) resetting.assign(std::move(published));
        else model.setQueue(std::move(published));
        QMetaObject::invokeMethod(list.get(), "forceLayout");
        result.publishMs.push_back(double(t.nsecsElapsed()) / 1e6);
    });
    QElapsedTimer clock;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    qint64 last = -1;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last >= 0) result.lateMs.push_back(std::max(0.0, double(now - last) / 1e6 - kProbeMs));
        last = now;
    });
    QTimer::singleShot(seconds * 1000, qApp, &QCoreApplication::quit);
    clock.start();
    publisher.start(kPublishMs);
    probe.start(kProbeMs);
    QCoreApplication::exec();
    return result;
}

void report(const char* mode, const Result& r, const Result& baseline) {
    std::printf("%-9s publishes %4zu  GUI time per publish: mean %6.2f ms  p99 %6.2f ms  max %6.2f ms  |  "
                "stall p50 %5.2f ms  p99 %5.2f ms (baseline + %5.2f)  max %6.2f ms\n",
                mode, r.publishMs.size(),
                r.publishMs.empty() ? 0.0
                                    : std::accumulate(r.publishMs.begin(), r.publishMs.end(), 0.0) / double(r.publishMs.size()),
                percentile(r.publishMs, 0.99), percentile(r.publishMs, 1.0), percentile(r.lateMs, 0.5),
                percentile(r.lateMs, 0.99), percentile(r.lateMs, 0.99) - percentile(baseline.lateMs, 0.99),
                percentile(r.lateMs, 1.0));
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    std::printf("queue of %d rows, a publish every %d ms (5 %% changed, one added, one removed), %d s per run\n",
                kRows, kPublishMs, seconds);
    const Result baseline = run("baseline", seconds);
    const Result diff = run("diff", seconds);
    const Result reset = run("reset", seconds);
    report("baseline", baseline, baseline);
    report("diff", diff, baseline);
    report("reset", reset, baseline);
    return 0;
}
