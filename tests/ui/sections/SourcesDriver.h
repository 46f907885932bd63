#pragma once
// SourcesDriver: what the sources screen's tests and bench do to a scripted model beyond the
// overview's driver: the cloud connection and a destination with folders (ready to refresh),
// the profile and formats, the stale mark, the refresh's progress and flags, the plan, the
// acceptance records, the stopped video job, and the stored configuration read back.
#include "sections/OverviewDriver.h"
#include "sections/FolderTreeFixtures.h"
#include "sections/SourcesFixtures.h"

#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace vandrel::test {

class SourcesDriver : public OverviewDriver {
    Q_OBJECT

public:
    Q_INVOKABLE void setConnected(bool connected) { scripted().setDropboxConnected(connected); }
    // Connected, an enabled destination with an identity and one chosen folder: of the photo
    // track, or of the video track alone (the default set-up) for "video".
    Q_INVOKABLE void readyToRefresh(const QString& track = QStringLiteral("photo")) {
        seedReadyToRefresh(scripted(), track == QStringLiteral("video") ? MediaTrack::video : MediaTrack::photo);
    }
    Q_INVOKABLE void setProfile(const QString& raw) {
        SourceConfiguration configuration = scripted().sourceConfiguration();
        configuration.mediaProfile =
            mediaProfileFromRaw(raw.toStdString()).value_or(configuration.mediaProfile);
        scripted().setSourceConfiguration(configuration);
    }
    Q_INVOKABLE void setVideoExtensions(const QStringList& names) {
        SourceConfiguration configuration = scripted().sourceConfiguration();
        configuration.videoExtensions.clear();
        for (const QString& name : names)
            configuration.videoExtensions.push_back(name.toStdString());
        scripted().setSourceConfiguration(configuration);
    }
    Q_INVOKABLE QStringList videoExtensions() const {
        return texts(scripted().sourceConfiguration().videoExtensions);
    }
    Q_INVOKABLE QStringList photoExtensions() const {
        return texts(scripted().sourceConfiguration().photoExtensions);
    }
    Q_INVOKABLE QStringList terms() const {
        return texts(scripted().sourceConfiguration().excludedPathTerms);
    }
    Q_INVOKABLE QString profile() const {
        const auto raw = rawValue(scripted().sourceConfiguration().mediaProfile);
        return QString::fromUtf8(raw.data(), qsizetype(raw.size()));
    }
    Q_INVOKABLE void setStale(bool stale) { scripted().setInventoryConfigurationStale(stale); }
    Q_INVOKABLE void setRunning(bool running) { scripted().setInventoryRunning(running); }
    // {phase, source, completed, total, files}; null: no progress.
    Q_INVOKABLE void setProgress(const QVariant& value) {
        if (value.isNull() || !value.isValid()) {
            scripted().setInventoryProgress(std::nullopt);
            return;
        }
        const QVariantMap map = value.toMap();
        InventoryProgress p;
        p.phase = map.value("phase").toString().toStdString();
        p.currentSource = map.value("source", "Dropbox").toString().toStdString();
        p.completedSources = map.value("completed", 0).toLongLong();
        p.totalSources = map.value("total", 0).toLongLong();
        p.discoveredFiles = map.value("files", 0).toLongLong();
        scripted().setInventoryProgress(p);
    }
    // {projects, files, bytes, excludedProjects, excludedFiles}; null: no plan.
    Q_INVOKABLE void setPlan(const QVariant& value) {
        if (value.isNull() || !value.isValid()) {
            scripted().setQueuePreparation(std::nullopt);
            return;
        }
        scripted().setQueuePreparation(scriptedPreview(value.toMap()));
    }
    Q_INVOKABLE void setCommitting(bool committing) { scripted().setQueueCommitting(committing); }
    Q_INVOKABLE bool commitConfirmationShown() const { return scripted().showQueueCommitConfirmation(); }
    Q_INVOKABLE void recordFlags() { scripted().recordFlags(); }
    Q_INVOKABLE void setInventoryError(const QString& text) {
        scripted().setInventoryErrorMessage(text.isEmpty() ? std::nullopt
                                                           : std::optional(text.toStdString()));
    }
    // Both acceptance records passed.
    Q_INVOKABLE void passAcceptance() {
        AcceptanceReport report;
        report.result = "passed";
        scripted().setAcceptanceReport(report);
        PhysicalAcceptanceStatus physical = scripted().physicalAcceptance();
        physical.phase = PhysicalAcceptancePhase::passed;
        scripted().setPhysicalAcceptance(physical);
    }
    // A video job stopped for attention with this error text.
    Q_INVOKABLE void stopVideoJob(const QString& error) {
        QueueSnapshot job;
        job.id = "v1";
        job.projectName = "Проект v1";
        job.mediaTrack = MediaTrack::video;
        job.state = TransferState::failed_needs_attention;
        job.lastError = error.toStdString();
        scripted().setQueue({job});
    }
    Q_INVOKABLE QString appKey() const { return QString::fromStdString(scripted().dropboxAppKey()); }

    // ---- The source folder tree: folders as {id, path} (the name is the last part, the
    // lower-cased path its pathLower); keys are path keys ("" the top level).
    Q_INVOKABLE void setTopFolders(const QVariantList& folders) { scripted().setAvailableDropboxFolders(scriptedFolders(folders)); }
    Q_INVOKABLE void setSubfolders(const QString& key, const QVariantList& folders) {
        auto children = scripted().sourceFolderChildren();
        children[key.toStdString()] = scriptedFolders(folders);
        scripted().setSourceFolderChildren(std::move(children));
    }
    Q_INVOKABLE void setExpanded(const QStringList& ids) { scripted().setSourceExpandedFolders(textSet(ids)); }
    Q_INVOKABLE void setTreeLoading(const QStringList& keys_) { scripted().setSourceTreeLoadingPaths(textSet(keys_)); }
    Q_INVOKABLE void setTreeHasMore(const QStringList& keys_) { scripted().setSourceFolderHasMore(textSet(keys_)); }
    Q_INVOKABLE void setTreeError(const QString& key, const QString& text) {
        auto errors = scripted().sourceTreeErrors();
        errors[key.toStdString()] = text.toStdString();
        scripted().setSourceTreeErrors(std::move(errors));
    }
    Q_INVOKABLE void setFolderListLoading(bool loading) { scripted().setSourceFoldersLoading(loading); }
    Q_INVOKABLE void setFolderListError(const QString& text) {
        scripted().setSourceFoldersErrorMessage(text.isEmpty() ? std::nullopt : std::optional(text.toStdString()));
    }
    // The folder made a chosen root, or excluded by hand.
    Q_INVOKABLE void chooseFolder(const QVariantMap& folder) {
        SourceConfiguration configuration = scripted().sourceConfiguration();
        configuration.setFolderSelected(scriptedFolder(folder), true);
        scripted().setSourceConfiguration(configuration);
    }
    Q_INVOKABLE void excludeFolder(const QVariantMap& folder) {
        SourceConfiguration configuration = scripted().sourceConfiguration();
        configuration.setFolderIncluded(scriptedFolder(folder), false);
        scripted().setSourceConfiguration(configuration);
    }

private:
    static QStringList texts(const std::vector<std::string>& values) {
        QStringList out;
        for (const std::string& value : values)
            out << QString::fromStdString(value);
        return out;
    }
};

} // namespace vandrel::test
