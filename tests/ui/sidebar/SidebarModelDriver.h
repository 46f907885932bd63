#pragma once
// SidebarModelDriver: what the shell's QML tests and screenshots do to a scripted model: a fresh
// model, the queue, the damaged-in-cloud list, the catalog and cloud state and the update
// state from plain QML values, and the calls the interface made.
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

#include "ScriptedAppModel.h"

namespace vandrel::test {

// The model's update state from a plain QML value: {state: "idle" | "checking" | "upToDate" |
// "available" | "downloading" | "waitingForCheckpoint" | "installing" | "failed", version,
// build, releaseNotes, message}.
inline void scriptUpdateState(ScriptedAppModel& model, const QVariantMap& update) {
    using namespace update_check;
    const QString state = update.value("state").toString();
    const std::string version = update.value("version").toString().toStdString();
    if (state == "idle") return model.setUpdateState(Idle{});
    if (state == "checking") return model.setUpdateState(Checking{});
    if (state == "upToDate") return model.setUpdateState(UpToDate{});
    if (state == "downloading") return model.setUpdateState(Downloading{version});
    if (state == "waitingForCheckpoint") return model.setUpdateState(WaitingForCheckpoint{version});
    if (state == "installing") return model.setUpdateState(Installing{version});
    if (state == "failed") return model.setUpdateState(Failed{update.value("message").toString().toStdString()});
    if (state != "available") qFatal("no update state %s", qPrintable(state));
    UpdateCandidate candidate;
    candidate.version = version;
    if (update.contains("build")) candidate.build = update.value("build").toLongLong();
    const QVariant notes = update.value("releaseNotes");
    if (notes.isValid() && !notes.isNull()) candidate.releaseNotes = notes.toString().toStdString();
    model.setUpdateState(Available{candidate});
}

class SidebarModelDriver : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* model READ model NOTIFY modelChanged)

public:
    QObject* model() const { return model_.get(); }
    ScriptedAppModel& scripted() const { return *model_; }

    Q_INVOKABLE void reset() {
        model_ = std::make_unique<ScriptedAppModel>();
        emit modelChanged();
    }
    // Rows {id, state (raw value), projectName (default "Проект " + id), lastError (absent
    // unless given), track ("photo"/"video", default video), selectedFiles, verifiedFiles}.
    Q_INVOKABLE void setQueue(const QVariantList& rows) {
        std::vector<QueueSnapshot> queue;
        for (const QVariant& value : rows) {
            const QVariantMap row = value.toMap();
            QueueSnapshot job;
            job.id = row.value("id").toString().toStdString();
            job.projectName = row.value("projectName", QString::fromStdString("Проект " + job.id)).toString().toStdString();
            const auto state = transferStateFromRaw(row.value("state").toString().toStdString());
            if (!state) qFatal("no job state %s", qPrintable(row.value("state").toString()));
            job.state = *state;
            if (row.contains("lastError")) job.lastError = row.value("lastError").toString().toStdString();
            job.mediaTrack = mediaTrackFromRaw(row.value("track", "video").toString().toStdString()).value_or(MediaTrack::video);
            job.selectedFiles = row.value("selectedFiles", 0).toLongLong();
            job.verifiedFiles = row.value("verifiedFiles", 0).toLongLong();
            queue.push_back(std::move(job));
        }
        model_->setQueue(std::move(queue));
    }
    // `count` damaged videos "/Видео/Съёмка N/CN.MP4" of project "Съёмка N".
    Q_INVOKABLE void setUnplayable(int count) {
        std::vector<SourceUnplayableFile> files;
        for (int i = 1; i <= count; ++i) {
            const std::string n = std::to_string(i);
            files.push_back({"Съёмка " + n, "/Видео/Съёмка " + n + "/C" + n + ".MP4", "2024-05-01 10:00:0" + n});
        }
        model_->setSourceUnplayableFiles(std::move(files));
    }
    // enabled: null for no settings; names: null for absent.
    Q_INVOKABLE void setCatalog(const QVariant& enabled, const QVariant& sharedName, const QVariant& accountLabel) {
        if (enabled.isNull()) {
            model_->setCatalogSyncSettings(std::nullopt);
        } else {
            CatalogSyncSettings settings;
            settings.enabled = enabled.toBool();
            model_->setCatalogSyncSettings(settings);
        }
        model_->setSharedCatalogName(optionalText(sharedName));
        model_->setCatalogAccountLabel(optionalText(accountLabel));
    }
    Q_INVOKABLE void setDropbox(bool connected, const QVariant& label) {
        model_->setDropboxConnected(connected);
        model_->setDropboxAccountLabel(optionalText(label));
    }
    // See scriptUpdateState.
    Q_INVOKABLE void setUpdate(const QVariantMap& update) { scriptUpdateState(*model_, update); }
    Q_INVOKABLE QStringList calls() const { return model_->callList(); }

signals:
    void modelChanged();

private:
    static std::optional<std::string> optionalText(const QVariant& value) {
        if (value.isNull() || !value.isValid()) return std::nullopt;
        return value.toString().toStdString();
    }

    std::unique_ptr<ScriptedAppModel> model_ = std::make_unique<ScriptedAppModel>();
};

}  // namespace vandrel::test
