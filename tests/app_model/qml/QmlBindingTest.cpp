// The model under real QML (offscreen): a two-way binding's write runs the field's observer,
// and a ListView over a list field sees row changes in place, without a reset or rebuilt
// delegates.
#include <QGuiApplication>
#include <QQmlContext>
#include <QQuickItem>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "app_model/AppModel.h"

namespace vandrel::test {
namespace {

// Reads two pieces of the model: the Binding pushes root.gate into appModel.catalogGateBypassed,
// and each delegate joins two roles of a queue row, so a row with projectName "a" and
// bytesCompleted 10 shows "a 10".
constexpr const char* kScene = R"(
import QtQuick
Item {
    id: root
    width: 200; height: 400
    property bool gate: false
    Binding { target: appModel; property: "catalogGateBypassed"; value: root.gate }
    ListView {
        objectName: "list"
        anchors.fill: parent
        model: appModel.queue
        delegate: Text { objectName: "row"; height: 20; text: projectName + " " + bytesCompleted }
    }
}
)";

// The id doubles as the project name, so the text of a row tells which job it shows.
QueueSnapshot job(const std::string& id, std::int64_t bytes) {
    QueueSnapshot s;
    s.id = id;
    s.projectName = id;
    s.bytesCompleted = bytes;
    return s;
}

// Loads the scene over a real model for each test. Members are destroyed in reverse order, so
// model_ must stay declared before engine_: the engine's root context holds a plain pointer to the
// model.
class QmlBindingTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppModelEnvironment env;
        // The fixture keeps its own handle on the store so that a test can read back what the
        // model wrote.
        env.defaults = defaults_;
        env.clock = std::make_shared<ManualClock>();
        env.arguments = {"vandrel", "--ui-smoke"};
        env.updateSigningPublicKeyBase64 = std::optional<std::string>();
        model_ = std::make_unique<AppModel>(std::move(env), true);
        // Must precede create(), because the scene's bindings look up appModel as they are first
        // evaluated.
        engine_.rootContext()->setContextProperty("appModel", model_.get());
        QQmlComponent component(&engine_);
        component.setData(kScene, QUrl());
        // A scene that fails to load leaves root_ null instead of stopping here; each test asserts
        // on root_ first and prints errors_.
        root_.reset(qobject_cast<QQuickItem*>(component.create()));
        errors_ = component.errorString().toStdString();
        // Sets the visual parent only, which puts the scene in the window; root_ still owns the
        // item.
        if (root_) root_->setParentItem(window_.contentItem());
    }
    // Deletes the scene while the window, engine and model it uses still exist.
    void TearDown() override { root_.reset(); }
    std::shared_ptr<platform::MemoryKeyValueStore> defaults_ = std::make_shared<platform::MemoryKeyValueStore>();
    std::unique_ptr<AppModel> model_;
    QQmlEngine engine_;
    QQuickWindow window_;
    std::unique_ptr<QQuickItem> root_;
    std::string errors_;
};

TEST_F(QmlBindingTest, BindingWriteRunsTheObserver) {
    ASSERT_NE(root_, nullptr) << errors_;
    // The stored value is read only after a flush, so that a write still pending in the writer
    // cannot be missed.
    model_->defaultsWriter().flush();
    // The binding's first evaluation wrote false: the observer stored it.
    EXPECT_EQ(defaults_->flag("catalogGateBypassed"), std::optional<bool>(false));
    root_.get()->setProperty("gate", true);
    model_->defaultsWriter().flush();
    EXPECT_TRUE(model_->catalogGateBypassed());
    EXPECT_EQ(defaults_->flag("catalogGateBypassed"), std::optional<bool>(true));
}

TEST_F(QmlBindingTest, ListViewSeesRowChangesInPlace) {
    ASSERT_NE(root_, nullptr) << errors_;
    window_.resize(200, 400);
    window_.show();
    model_->setQueue({job("a", 1), job("b", 2), job("c", 3)});
    auto* list = root_.get()->findChild<QQuickItem*>("list");
    ASSERT_NE(list, nullptr);
    // A ListView normally batches model changes until the next frame; forcing the layout applies
    // them now, so the checks need no rendered frame.
    auto layout = [&] { QMetaObject::invokeMethod(list, "forceLayout"); };
    layout();
    EXPECT_EQ(list->property("count").toInt(), 3);
    // itemAtIndex gives null for a row without a delegate. Three rows of height 20 fit in the 400
    // high view, so each should have one.
    auto rowAt = [&](int index) {
        QQuickItem* item = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, index));
        return item;
    };
    QQuickItem* firstRow = rowAt(0);
    ASSERT_NE(firstRow, nullptr);
    // Created after the first setQueue, so it counts resets from the second update only.
    QSignalSpy resets(model_->queueQml(), &QAbstractItemModel::modelReset);
    // Covers three cases at once: "a" keeps its id but changes its bytes from 1 to 10, "b" is
    // unchanged, and "d" takes the place of "c". The count stays 3.
    model_->setQueue({job("a", 10), job("b", 2), job("d", 4)});
    layout();
    EXPECT_EQ(list->property("count").toInt(), 3);
    ASSERT_NE(rowAt(2), nullptr);
    EXPECT_EQ(rowAt(0), firstRow) << "the changed row keeps its delegate";
    EXPECT_EQ(rowAt(0)->property("text").toString(), QString("a 10"));
    EXPECT_EQ(rowAt(2)->property("text").toString(), QString("d 4"));
    EXPECT_EQ(resets.count(), 0);
}

TEST_F(QmlBindingTest, PublishedRecordsReachQmlWithTheirKeys) {
    ASSERT_NE(root_, nullptr) << errors_;
    UnknownMountedDisk disk{"UUID-1", "Archive 07", "/media/archive07", 4'000'000'000'000, "exfat"};
    model_->setUnknownMountedDisk(disk);
    TrackQueueOverview overview;
    overview.destinationName = "Видео";
    overview.eta.status = StableETAEstimate::Status::ready;
    model_->setTrackQueueOverviews({{MediaTrack::video, overview}});
    QueueAggregateSummary aggregate;
    aggregate.totalProjects = 3;
    model_->setQueueAggregate(aggregate);
    // Evaluates in the root context, where appModel is visible, and returns the result as text, so
    // booleans and numbers are compared as "false" or "3". A script error fails the test but does
    // not end it.
    auto evaluate = [&](const char* expression) {
        QQmlExpression e(engine_.rootContext(), nullptr, QString::fromUtf8(expression));
        const QVariant value = e.evaluate();
        EXPECT_FALSE(e.hasError()) << expression << ": " << e.error().toString().toStdString();
        return value.toString().toStdString();
    };
    // Sorting makes the check independent of the order in which the keys are listed.
    EXPECT_EQ(evaluate("Object.keys(appModel.unknownMountedDisk).sort().join(',')"),
              "capacityBytes,filesystem,mountPath,name,volumeUUID");
    // The capacity does not fit in 32 bits, so this also shows that it reaches QML without being
    // cut.
    EXPECT_EQ(evaluate("appModel.unknownMountedDisk.mountPath + ' ' + appModel.unknownMountedDisk.capacityBytes"),
              "/media/archive07 4000000000000");
    // The enum map key and the enum status are both read by name here: "video" and "ready".
    EXPECT_EQ(evaluate("appModel.trackQueueOverviews.video.destinationName + ' ' + "
                       "appModel.trackQueueOverviews.video.eta.status"),
              "Видео ready");
    // The in operator tests for the key itself, so a key present with a null value would fail
    // here.
    EXPECT_EQ(evaluate("'freeBytes' in appModel.queueAggregate"), "false") << "absent optionals are left out";
    EXPECT_EQ(evaluate("appModel.queueAggregate.totalProjects"), "3");
    model_->setUnknownMountedDisk(std::nullopt);
    // The loose comparison accepts null as well as undefined.
    EXPECT_EQ(evaluate("appModel.unknownMountedDisk == null"), "true");
}

}  // namespace
}  // namespace vandrel::test

int main(int argc, char** argv) {
    // Must be set before the application object is built, since that is when Qt picks its platform
    // plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
