#pragma once
// OverviewDriver: what the overview's tests and bench do to a scripted model (manual clock)
// beyond the queue cards' driver: the inventory, the running tracks, the status cards' fields,
// the activity and its flags, the inventory's task and last report, the selection, and the
// calls and cancels the screen made.
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>

#include "sections/QueueCardsDriver.h"

namespace vandrel::test {

class OverviewDriver : public QueueCardsDriver {
    Q_OBJECT

public:
    // `count` inventory rows "Проект N".
    Q_INVOKABLE void setInventory(int count) {
        std::vector<InventoryRow> rows;
        for (int i = 1; i <= count; ++i) {
            InventoryRow row;
            row.id = "project:" + std::to_string(i);
            row.projectName = "Проект " + std::to_string(i);
            rows.push_back(std::move(row));
        }
        scripted().setInventory(std::move(rows));
    }
    // Raw track values ("video", "photo").
    Q_INVOKABLE void setActiveTracks(const QStringList& tracks) {
        std::set<MediaTrack> set;
        for (const QString& track : tracks)
            if (const auto which = mediaTrackFromRaw(track.toStdString())) set.insert(*which);
        scripted().setActiveTransferTracks(std::move(set));
    }
    Q_INVOKABLE void setStatus(bool dropboxConnected, const QString& destinationLabel, double needsAttention,
                               double waitingForDisk, double waitingForNetwork) {
        scripted().setDropboxConnected(dropboxConnected);
        scripted().setDestinationLabel(destinationLabel.toStdString());
        scripted().setRecovery(RecoverySummary{0, std::int64_t(waitingForDisk), std::int64_t(waitingForNetwork),
                                               std::int64_t(needsAttention), "Recovery"});
    }
    // {title, detail, startedAgo (seconds before now; negative: ahead), progress (absent: none),
    // attention, inventoryRunning, foldersLoading, bootstrapping}; absent flags false.
    Q_INVOKABLE void setActivity(const QVariantMap& a) {
        ScriptedAppModel& m = scripted();
        m.setIsBootstrapping(a.value("bootstrapping", false).toBool());
        m.setInventoryRunning(a.value("inventoryRunning", false).toBool());
        m.setSourceFoldersLoading(a.value("foldersLoading", false).toBool());
        m.setActivityTitle(a.value("title", "Готово").toString().toStdString());
        m.setActivityDetail(a.value("detail", "").toString().toStdString());
        m.setActivityStartedAt(m.clock().now() - std::chrono::seconds(a.value("startedAgo", 0).toLongLong()));
        const QVariant progress = a.value("progress");
        m.setActivityProgress(progress.isValid() && !progress.isNull() ? std::optional(progress.toDouble()) : std::nullopt);
        m.setActivityNeedsAttention(a.value("attention", false).toBool());
    }
    // The inventory's task handle (cancellable, logged by the model).
    Q_INVOKABLE void seedInventoryTask() { scripted().inventoryTask.emplace(); }
    Q_INVOKABLE bool inventoryCancelled() const { return ScriptedAppModel::cancelled(scripted().inventoryTask); }
    // The inventory's last report, `ago` seconds before now.
    Q_INVOKABLE void reportInventory(double ago) {
        InventoryProgress p;
        p.phase = "Читаем Dropbox";
        p.updatedAt = scripted().clock().now() - std::chrono::milliseconds(std::int64_t(ago * 1000));
        scripted().setInventoryProgress(p);
    }
    Q_INVOKABLE void setSelection(const QString& title) {
        scripted().setSelection(sidebarSectionFromRaw(title.toStdString()));
    }
    Q_INVOKABLE QString selection() const {
        const auto section = scripted().selection();
        return section ? QString::fromUtf8(rawValue(*section).data(), qsizetype(rawValue(*section).size())) : QString();
    }
    Q_INVOKABLE QStringList calls() const { return scripted().callList(); }
};

}  // namespace vandrel::test
