/*
 * Turns plain QML maps into the snapshot, summary and forecast structs the app model holds, and
 * pushes them into a model that QML reads through one property. The free functions do the
 * conversion and touch no model; the driver's setters call them and hand the result over. Times in
 * a row are relative to the model's clock at the moment of conversion, so move the clock before or
 * after setting rows according to the age wanted. A call to fresh() swaps the model, after which
 * everything has to be scripted again.
 */
#pragma once
// QueueCardsDriver: what the queue cards' tests and bench do to a scripted model (manual clock):
// the queue rows, the filter, the aggregate and the forecasts from plain QML values, the clock
// and the monitor's refresh stamp; the stored preview's values (scriptedPreview) for the drivers
// built on it.
#include <QObject>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <memory>
#include <set>

#include "ScriptedAppModel.h"

namespace vandrel::test {

// {status: "warming_up" | "ready" | "insufficient_data", seconds (absent unless given), basis}.
inline StableETAEstimate scriptedEstimate(const QVariantMap& map) {
    StableETAEstimate estimate;
    // A missing or misspelt status ends up as warmingUp instead of failing, so an empty map gives
    // a warming-up estimate with no seconds and a basis of 0.
    estimate.status = etaStatusFromRaw(map.value("status").toString().toStdString()).value_or(StableETAEstimate::Status::warmingUp);
    // Tested with contains so that a scripted 0 stays distinct from no value at all; the same
    // pattern guards the other optional fields below.
    if (map.contains("seconds")) estimate.seconds = map.value("seconds").toLongLong();
    estimate.basisMinutes = map.value("basis", 0).toLongLong();
    return estimate;
}

// A row {id, state (raw value, default downloading), track ("photo"/"video", default video),
// projectName (default "Проект " + id), currentFile, speed, bytesCompleted, bytesTotal,
// selectedFiles, verifiedFiles, durable, eta (scriptedEstimate), etaSeconds, lastByteAgo (seconds before
// the clock's now), retryIn, lastError, currentChunk, bufferBytes, bufferCapacity,
// pipelinePhase}; absent optionals stay absent.
inline QueueSnapshot scriptedQueueRow(const QVariantMap& row, SystemTime now) {
    QueueSnapshot job;
    job.id = row.value("id").toString().toStdString();
    // The project takes the job's own id, so a test can use one string for both and two rows with
    // different ids belong to different projects.
    job.projectID = job.id;
    job.projectName = row.value("projectName", QString::fromStdString("Проект " + job.id)).toString().toStdString();
    const auto state = transferStateFromRaw(row.value("state", "downloading").toString().toStdString());
    // A wrong state aborts the whole run, unlike a wrong track two lines down, which quietly
    // becomes video. A row without a state never gets here, since the default "downloading" is
    // what was parsed.
    if (!state) qFatal("no job state %s", qPrintable(row.value("state").toString()));
    job.state = *state;
    job.mediaTrack = mediaTrackFromRaw(row.value("track", "video").toString().toStdString()).value_or(MediaTrack::video);
    if (row.contains("currentFile")) job.currentFile = row.value("currentFile").toString().toStdString();
    if (row.contains("speed")) job.speedBytesPerSecond = row.value("speed").toDouble();
    // Nothing relates these numbers to one another: a row may have more bytes completed than its
    // total, or more files verified than selected, which lets a script set up out-of-range cards.
    job.bytesCompleted = row.value("bytesCompleted", 0).toLongLong();
    job.bytesTotal = row.value("bytesTotal", 0).toLongLong();
    job.selectedFiles = row.value("selectedFiles", 0).toLongLong();
    job.verifiedFiles = row.value("verifiedFiles", 0).toLongLong();
    job.durableBytesCompleted = row.value("durable", 0).toLongLong();
    if (row.contains("eta")) job.etaEstimate = scriptedEstimate(row.value("eta").toMap());
    if (row.contains("etaSeconds")) job.etaSeconds = row.value("etaSeconds").toLongLong();
    // Fixed as a time point here, not kept as an age: with lastByteAgo 5 and a later advance(10),
    // the last byte lies 15 seconds back. A retryIn of 30 would by then have 20 seconds left.
    if (row.contains("lastByteAgo")) job.lastByteAt = now - std::chrono::seconds(row.value("lastByteAgo").toLongLong());
    if (row.contains("retryIn")) job.retryAt = now + std::chrono::seconds(row.value("retryIn").toLongLong());
    if (row.contains("lastError")) job.lastError = row.value("lastError").toString().toStdString();
    if (row.contains("currentChunk")) job.currentChunk = row.value("currentChunk").toLongLong();
    job.bufferBytes = row.value("bufferBytes", 0).toLongLong();
    job.bufferCapacity = row.value("bufferCapacity", 0).toLongLong();
    if (row.contains("pipelinePhase")) job.pipelinePhase = row.value("pipelinePhase").toString().toStdString();
    return job;
}

// Every field by name, absent ones 0 or absent; activeQueueETA from "eta".
inline QueueAggregateSummary scriptedAggregate(const QVariantMap& map) {
    QueueAggregateSummary s;
    // Reads an absent key as 0, which is why the optional projectedFreeBytes below needs its own
    // contains test before using it.
    const auto count = [&map](const char* key) { return map.value(key, 0).toLongLong(); };
    s.totalProjects = count("totalProjects");
    s.readyProjects = count("readyProjects");
    s.remainingProjects = count("remainingProjects");
    s.totalFiles = count("totalFiles");
    s.verifiedFiles = count("verifiedFiles");
    s.remainingFiles = count("remainingFiles");
    s.selectedBytes = count("selectedBytes");
    s.verifiedBytes = count("verifiedBytes");
    s.remainingBytes = count("remainingBytes");
    s.potentialDuplicateFiles = count("potentialDuplicateFiles");
    s.potentialDuplicateBytes = count("potentialDuplicateBytes");
    s.excludedFiles = count("excludedFiles");
    s.overlapDeduplicatedFiles = count("overlapDeduplicatedFiles");
    s.overlapDeduplicatedBytes = count("overlapDeduplicatedBytes");
    s.safetyReserveBytes = count("safetyReserveBytes");
    if (map.contains("projectedFreeBytes")) s.projectedFreeBytes = count("projectedFreeBytes");
    if (map.contains("capacityWarning")) s.capacityWarning = map.value("capacityWarning").toString().toStdString();
    // Set in every case, unlike a row's eta: without the key, toMap() gives an empty map and the
    // estimate comes out as warmingUp.
    s.activeQueueETA = scriptedEstimate(map.value("eta").toMap());
    return s;
}

// {fitting (count of projects), fittingBytes, blockedTitle, blockedBytes, additionalDisks,
// additionalBytes, etaSeconds, basisMinutes}.
inline CapacityForecast scriptedForecast(const QVariantMap& map) {
    CapacityForecast f;
    // Only the number of projects is scripted, so ids are made up to reach it: fitting 3 gives p0,
    // p1 and p2. They match a row's id only if the script names its rows that way.
    for (int i = 0; i < map.value("fitting", 0).toInt(); ++i) f.fittingProjectIDs.push_back("p" + std::to_string(i));
    f.fittingBytes = map.value("fittingBytes", 0).toLongLong();
    if (map.contains("blockedTitle")) f.firstBlockedProjectTitle = map.value("blockedTitle").toString().toStdString();
    if (map.contains("blockedBytes")) f.firstBlockedRequiredBytes = map.value("blockedBytes").toLongLong();
    f.additionalDiskCountEstimate = map.value("additionalDisks", 0).toLongLong();
    f.additionalCapacityBytes = map.value("additionalBytes", 0).toLongLong();
    if (map.contains("etaSeconds")) f.capacityETASeconds = map.value("etaSeconds").toLongLong();
    // The key is basisMinutes here but basis in scriptedEstimate; the wrong one is not reported,
    // it just reads as absent.
    if (map.contains("basisMinutes")) f.rateBasisMinutes = map.value("basisMinutes").toLongLong();
    return f;
}

// {projects, files, bytes, excludedProjects, excludedFiles, excludedBytes, reasons: {text:
// files}}, absent counts 0.
inline QueuePreparationSummary scriptedPreview(const QVariantMap& map) {
    QueuePreparationSummary s;
    s.eligibleProjects = map.value("projects", 0).toLongLong();
    s.eligibleFiles = map.value("files", 0).toLongLong();
    s.eligibleBytes = map.value("bytes", 0).toLongLong();
    s.excludedProjects = map.value("excludedProjects", 0).toLongLong();
    s.excludedFiles = map.value("excludedFiles", 0).toLongLong();
    s.excludedBytes = map.value("excludedBytes", 0).toLongLong();
    const QVariantMap reasons = map.value("reasons").toMap();
    // Each key is the reason's text and its value the file count. The counts are not summed or
    // checked against excludedFiles, so a script that wants them to agree has to make them agree.
    for (auto it = reasons.begin(); it != reasons.end(); ++it)
        s.exclusionReasons[it.key().toStdString()] = it.value().toLongLong();
    return s;
}

// Owns one scripted model at a time and is the QML side's handle on it. Each setter replaces a
// whole value in the model; those for a single track or job first copy the current map, so that
// the other entries survive.
class QueueCardsDriver : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* model READ model NOTIFY modelChanged)

public:
    // Creates the first model before anything can call a setter, so the other methods use model_
    // without a null check.
    QueueCardsDriver() { fresh(); }

    // Offered as a property, not as an invokable: the QML engine may take ownership of a
    // parentless QObject returned from an invokable call, while this one belongs to model_.
    QObject* model() const { return model_.get(); }
    // For C++ drivers and tests that need more than the setters offer. The reference is good only
    // until the next fresh(), so fetch it anew after that call.
    ScriptedAppModel& scripted() const { return *model_; }

    Q_INVOKABLE void fresh() {
        // The assignment destroys the old model, along with all that was scripted into it, before
        // the signal goes out. Bindings on model then pick up the new object; a raw pointer kept
        // from earlier must not be used.
        model_ = std::make_unique<ScriptedAppModel>();
        emit modelChanged();
    }
    Q_INVOKABLE void setRows(const QVariantList& rows) {
        std::vector<QueueSnapshot> queue;
        // The clock is read per row but moves only by hand, so all rows of one call share the same
        // now.
        for (const QVariant& row : rows) queue.push_back(scriptedQueueRow(row.toMap(), model_->clock().now()));
        model_->setQueue(std::move(queue));
    }
    Q_INVOKABLE void setFilter(const QString& filter) {
        // An unknown filter name selects the overview.
        model_->setSelectedQueueTrack(queueTrackFilterFromRaw(filter.toStdString()).value_or(QueueTrackFilter::overview));
    }
    // null for none.
    Q_INVOKABLE void setAggregate(const QVariant& aggregate) {
        // Covers both QML null and undefined. An empty object is neither, and sets a summary whose
        // counts are all 0.
        if (aggregate.isNull() || !aggregate.isValid()) return model_->setQueueAggregate(std::nullopt);
        model_->setQueueAggregate(scriptedAggregate(aggregate.toMap()));
    }
    // null for none.
    Q_INVOKABLE void setForecast(const QString& track, const QVariant& forecast) {
        // A copy, so editing one track leaves the other's forecast as it was when the map is set
        // back.
        auto forecasts = model_->capacityForecasts();
        // Any unknown track name means video, so a typo would overwrite or erase the video
        // forecast.
        const MediaTrack which = mediaTrackFromRaw(track.toStdString()).value_or(MediaTrack::video);
        if (forecast.isNull() || !forecast.isValid()) forecasts.erase(which);
        else forecasts[which] = scriptedForecast(forecast.toMap());
        model_->setCapacityForecasts(std::move(forecasts));
    }
    Q_INVOKABLE void advance(double seconds) {
        // Seconds become whole milliseconds, with the rest cut off: 1.5 moves the clock by 1500
        // ms, while 0.0004 does not move it.
        model_->manualClock().advance(std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000)));
    }
    // What each monitor cycle does last: the refresh stamp at the clock's now.
    Q_INVOKABLE void markRefreshed() { model_->setQueueLastRefreshedAt(model_->clock().now()); }

    // ---- The results' per-job values ----
    // Files {id, path, size (default 1000), included (default true), verified, current,
    // durable, localPath, exists} of a job.
    Q_INVOKABLE void setFiles(const QString& jobID, const QVariantList& files) {
        std::vector<QueueFileSnapshot> list;
        for (const QVariant& entry : files) {
            const QVariantMap map = entry.toMap();
            QueueFileSnapshot f;
            f.id = map.value("id").toString().toStdString();
            f.displayPath = map.value("path").toString().toStdString();
            f.size = map.value("size", 1000).toLongLong();
            f.included = map.value("included", true).toBool();
            // Only the verified state can be scripted; otherwise the field keeps the snapshot's
            // default.
            if (map.value("verified").toBool()) f.verificationState = "verified";
            f.isCurrent = map.value("current").toBool();
            f.durableBytes = map.value("durable", 0).toLongLong();
            if (map.contains("localPath")) f.localPath = map.value("localPath").toString().toStdString();
            f.localFileExists = map.value("exists").toBool();
            list.push_back(std::move(f));
        }
        auto all = model_->queueFiles();
        // Replaces the job's whole list. An empty list leaves an entry with no files, which is not
        // the same as a job that has no entry.
        all[jobID.toStdString()] = std::move(list);
        model_->setQueueFiles(std::move(all));
    }
    // An offset below 0 removes the job's next page.
    Q_INVOKABLE void setNextOffset(const QString& jobID, double offset) {
        auto all = model_->queueFileNextOffset();
        // Offset 0 is kept as a real next page, hence the test for below 0 rather than for falsy.
        if (offset < 0) all.erase(jobID.toStdString());
        else all[jobID.toStdString()] = std::int64_t(offset);
        model_->setQueueFileNextOffset(std::move(all));
    }
    Q_INVOKABLE void setFileTotal(const QString& jobID, double total) {
        auto all = model_->queueFileTotals();
        // There is no value that removes a total once set; 0 is stored as a total of 0.
        all[jobID.toStdString()] = std::int64_t(total);
        model_->setQueueFileTotals(std::move(all));
    }
    // "" clears the job's error.
    Q_INVOKABLE void setFilesError(const QString& jobID, const QString& error) {
        auto all = model_->queueFilesErrors();
        if (error.isEmpty()) all.erase(jobID.toStdString());
        else all[jobID.toStdString()] = error.toStdString();
        model_->setQueueFilesErrors(std::move(all));
    }
    // This and the two setters below replace the whole set, so a call has to name everything still
    // loading or pending, and an empty list clears it.
    Q_INVOKABLE void setFilesLoading(const QStringList& jobs) { model_->setQueueFilesLoading(texts(jobs)); }
    Q_INVOKABLE void setSelectionPending(const QStringList& files) { model_->setQueueFileSelectionPending(texts(files)); }
    Q_INVOKABLE void setProjectPending(const QStringList& jobs) { model_->setQueueProjectOperationPending(texts(jobs)); }
    Q_INVOKABLE QStringList calls() const { return model_->callList(); }
    Q_INVOKABLE void clearCalls() { model_->clearCalls(); }

signals:
    void modelChanged();

private:
    static std::set<std::string> texts(const QStringList& list) {
        // Being a set, it drops duplicates and the order of the QML list.
        std::set<std::string> out;
        for (const QString& text : list) out.insert(text.toStdString());
        return out;
    }

    // Never null after construction, since fresh() only ever puts a new model in its place.
    std::unique_ptr<ScriptedAppModel> model_;
};

}  // namespace vandrel::test
