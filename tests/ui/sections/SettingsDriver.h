/*
 * Lets QML tests and benches script the settings screen's model and read back what the screen did
 * to it. The driver owns one scripted model and hands it to the screen through the `model`
 * property; the setters turn QML values into the model's C++ types and publish them there, and the
 * getters read them back as Qt types. Apart from that model the driver keeps no state, so a test
 * first calls `fresh`, then scripts values, lets the screen act, and reads the flags or the call
 * list.
 */
#pragma once
// SettingsDriver: what the settings screen's tests and bench do to a scripted model: a fresh
// model with or without a valid update-signing key, the launch switches' published values,
// the catalog's settings, pending code, busy flag, message and history, the update state,
// and the calls the screen made.
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>

#include "ScriptedAppModel.h"
#include "model/CatalogServerAddress.h"

namespace vandrel::test {

// A model is present from construction on, which is why the forwarding methods use the pointer
// without a null check. An empty string or null argument often stands for an absent optional,
// since the QML side has no `std::nullopt` to pass.
class SettingsDriver : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* model READ model NOTIFY modelChanged)

public:
    // Valid base64 of 32 bytes.
    static constexpr const char* kTestSigningKey = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";

    // Starts with a keyless model, so the property is already usable when a QML binding first
    // reads it.
    SettingsDriver() { fresh(false); }

    // The driver keeps ownership; the pointer is good until the next `fresh` or the driver's end.
    QObject* model() const { return model_.get(); }
    ScriptedAppModel& scripted() const { return *model_; }

    // Drops everything scripted so far, because the values live in the model and not in the
    // driver. Call it before the other setters of a test.
    Q_INVOKABLE void fresh(bool withSigningKey) {
        // The key goes in through the constructor, so switching between a keyed and a keyless
        // model takes a new object.
        model_ = withSigningKey ? std::make_unique<ScriptedAppModel>(ScriptedAppModel::SigningKey{kTestSigningKey})
                                : std::make_unique<ScriptedAppModel>();
        // The assignment above has already destroyed the previous model, so bindings hold a dead
        // pointer until this signal makes them read the property again.
        emit modelChanged();
    }
    Q_INVOKABLE void setSwitches(bool launchAtLogin, bool autoResume, bool preventSleep) {
        model_->setLaunchAtLogin(launchAtLogin);
        model_->setAutoResumeValue(autoResume);
        model_->setPreventSleepValue(preventSleep);
    }
    Q_INVOKABLE QString bandwidthChoice() const { return QString::fromStdString(model_->bandwidthChoice()); }
    Q_INVOKABLE QString customBandwidth() const { return QString::fromStdString(model_->customBandwidthMbps()); }
    // null: no settings; else {enabled, reason}.
    Q_INVOKABLE void setCatalogSettings(const QVariant& value) {
        if (value.isNull() || !value.isValid()) return model_->setCatalogSyncSettings(std::nullopt);
        // A map without `enabled` gives settings that exist but are off, which differs from null,
        // where there are no settings.
        const QVariantMap map = value.toMap();
        CatalogSyncSettings settings;
        settings.enabled = map.value("enabled").toBool();
        settings.serverURL = "https://catalog.example";
        // Without the `reason` key the optional stays empty; with it, even an empty text counts as
        // a reason that is present.
        if (map.contains("reason")) settings.disabledReason = map.value("reason").toString().toStdString();
        model_->setCatalogSyncSettings(settings);
    }
    // "": no pending code.
    Q_INVOKABLE void setPairing(const QString& userCode, const QString& url) {
        // An empty code withdraws the pending one, and `url` is then ignored.
        if (userCode.isEmpty()) return model_->setCatalogAuthorization(std::nullopt);
        CatalogAuthorizationStart start;
        start.userCode = userCode.toStdString();
        start.verificationURL = url.toStdString();
        model_->setCatalogAuthorization(start);
    }
    Q_INVOKABLE QString approvalPage(const QString& userCode) const {
        // The code is appended as it stands, without percent-encoding, so pass one that is plain
        // in a URL: ABCD-1234 ends the address with `?user_code=ABCD-1234`.
        return QString::fromStdString(catalogServerURL()) + "/archive/device/approve?user_code=" + userCode;
    }
    Q_INVOKABLE void setCatalogBusy(bool busy) { model_->setCatalogSyncBusy(busy); }
    Q_INVOKABLE void setCatalogMessage(const QVariant& message) {
        // The explicit `std::optional` gives both branches a common type; `std::nullopt` and a
        // bare string have none.
        model_->setCatalogSyncMessage(message.isNull() ? std::nullopt
                                                       : std::optional(message.toString().toStdString()));
    }
    // `count` entries, newest first; every third carries an error code.
    Q_INVOKABLE void setHistory(int count) {
        std::vector<CatalogSyncHistoryEntry> history;
        // Counting down puts the highest id first: a count of 3 gives ids 3, 2, 1. Zero or less
        // gives an empty history.
        for (int i = count; i >= 1; --i) {
            CatalogSyncHistoryEntry e;
            e.id = i;
            e.event = i % 2 ? "acknowledged" : "retry_scheduled";
            // The remainder keeps the minutes between 10 and 59, so they stay two digits. They
            // wrap at 50: entry 49 reads 04:59 and entry 50 reads 04:10, so order long lists by id
            // and not by this text.
            e.createdAt = "2026-12-16 04:" + std::to_string(10 + i % 50);
            // Entry 3 gets `catalog_http_503` and entry 6 gets `catalog_http_506`, so both an
            // acknowledged and a retry event come with a code.
            if (i % 3 == 0) e.errorCode = "catalog_http_" + std::to_string(500 + i);
            history.push_back(e);
        }
        model_->setCatalogSyncHistory(std::move(history));
    }
    // {kind: idle|checking|upToDate|available|downloading|waiting|installing|failed, version,
    // build, notes, text}.
    Q_INVOKABLE void setUpdate(const QVariantMap& map) {
        const std::string kind = map.value("kind").toString().toStdString();
        // The default applies only when the key is missing. Kinds without a version, such as
        // `checking`, ignore it.
        const std::string version = map.value("version", "1.4.0").toString().toStdString();
        namespace u = update_check;
        // Stays in force for `idle` and for a kind that none of the comparisons below knows, so a
        // misspelled kind shows up as idle and not as an error.
        UpdateCheckState state = u::Idle{};
        if (kind == "checking") state = u::Checking{};
        if (kind == "upToDate") state = u::UpToDate{};
        if (kind == "downloading") state = u::Downloading{version};
        if (kind == "waiting") state = u::WaitingForCheckpoint{version};
        if (kind == "installing") state = u::Installing{version};
        if (kind == "failed") state = u::Failed{map.value("text").toString().toStdString()};
        if (kind == "available") {
            UpdateCandidate c;
            c.version = version;
            c.downloadPageURL = "https://updates.example/" + version;
            c.packageURL = "https://updates.example/p.tar";
            // 64 hex digits, the length of a SHA-256 written as text.
            c.sha256 = std::string(64, 'a');
            if (map.contains("notes")) c.releaseNotes = map.value("notes").toString().toStdString();
            // Left unset without the key, so a test can show an offer both with and without a
            // build number.
            if (map.contains("build")) c.build = map.value("build").toLongLong();
            state = u::Available{c};
        }
        model_->setUpdateState(state);
    }
    Q_INVOKABLE QString updateKind() const {
        return QString::fromLatin1(std::visit(
            [](const auto& s) -> const char* {
                using T = std::decay_t<decltype(s)>;
                // `T` is the bare alternative, because `decay_t` strips the const reference the
                // visitor receives. Only an offer is told apart; idle, downloading and the rest
                // come back as `other`.
                if constexpr (std::is_same_v<T, update_check::Available>) return "available";
                return "other";
            },
            model_->updateState()));
    }
    Q_INVOKABLE QString errorMessage() const {
        // No error and an empty error text look the same to the caller.
        return QString::fromStdString(model_->errorMessage().value_or(""));
    }
    Q_INVOKABLE bool installConfirmationFlag() const { return model_->showUpdateInstallConfirmation(); }
    // ---- The advanced diagnostics group and the two-disk sheet.
    Q_INVOKABLE void giveEngine() { model_->giveEngineToken(); }
    Q_INVOKABLE void recordFlags() { model_->recordFlags(); }
    Q_INVOKABLE void setSingleFixture(bool connected, int inventoryRows, const QString& path, bool running) {
        model_->setDropboxConnected(connected);
        // The rows are default-constructed, so only their number carries meaning. The count must
        // not be negative: the cast would turn -1 into a huge size and the vector would throw.
        model_->setInventory(std::vector<InventoryRow>(static_cast<std::size_t>(inventoryRows)));
        model_->setAcceptanceRemotePath(path.toStdString());
        model_->setAcceptanceRunning(running);
    }
    Q_INVOKABLE QString acceptanceRemotePath() const { return QString::fromStdString(model_->acceptanceRemotePath()); }
    // "": no report.
    Q_INVOKABLE void setAcceptanceResult(const QString& result) {
        if (result.isEmpty()) return model_->setAcceptanceReport(std::nullopt);
        // Only the result is filled in; the report's other fields keep their defaults.
        AcceptanceReport report;
        report.result = result.toStdString();
        model_->setAcceptanceReport(report);
    }
    Q_INVOKABLE void setPhysical(const QString& phase, const QString& message) {
        PhysicalAcceptanceStatus status;
        // `value()` throws when the name gave no phase, so a typo in a test fails here and does
        // not pass as some default phase.
        status.phase = physicalAcceptancePhaseFromRaw(phase.toStdString()).value();
        status.message = message.toStdString();
        model_->setPhysicalAcceptance(status);
    }
    Q_INVOKABLE bool wizardFlag() const { return model_->showDualVolumeAcceptanceWizard(); }
    Q_INVOKABLE void setWizardFlag(bool shown) { model_->setShowDualVolumeAcceptanceWizard(shown); }
    Q_INVOKABLE void setDualPhase(const QString& phase) {
        model_->setDualAcceptancePhase(dualVolumeAcceptancePhaseFromRaw(phase.toStdString()).value());
    }
    // `fromUtf8` gets only a pointer and reads up to a terminating zero, so the raw names have to
    // be zero-terminated, as string literals are.
    Q_INVOKABLE QString dualPhase() const { return QString::fromUtf8(rawValue(model_->dualAcceptancePhase()).data()); }
    Q_INVOKABLE void setDualRunning(bool running) { model_->setDualAcceptanceRunning(running); }
    // A chosen destination of "photo" or "video" on the volume `uuid`.
    Q_INVOKABLE void chooseDual(const QString& track, const QString& uuid, bool writable) {
        // Any text other than `photo` selects the video track.
        const MediaTrack t = track == "photo" ? MediaTrack::photo : MediaTrack::video;
        // The setter takes the whole map, so the current one is copied, one entry replaced and the
        // map set again. That keeps the other track's choice, and two calls can build up a full
        // pair.
        auto identities = model_->dualAcceptanceDestinations();
        DestinationIdentity identity;
        identity.volumeUUID = uuid.toStdString();
        identities[t] = identity;
        model_->setDualAcceptanceDestinations(identities);
        auto preflights = model_->dualAcceptancePreflights();
        AcceptanceDestinationPreflight preflight;
        preflight.mediaTrack = t;
        // Photo on volume U1 gives `/media/test/U1/Acceptance photo`.
        preflight.destinationPath = "/media/test/" + uuid.toStdString() + "/Acceptance " + track.toStdString();
        preflight.filesystem = "ext4";
        // Far above the fixture sizes used below, about 20 MB together.
        preflight.freeBytes = 2'000'000'000;
        preflight.writable = writable;
        preflights[t] = preflight;
        model_->setDualAcceptancePreflights(preflights);
    }
    Q_INVOKABLE void setDualPaths(const QString& photo, const QString& video) {
        model_->setDualAcceptancePhotoPath(photo.toStdString());
        model_->setDualAcceptanceVideoPath(video.toStdString());
    }
    Q_INVOKABLE QString dualPhotoPath() const { return QString::fromStdString(model_->dualAcceptancePhotoPath()); }
    Q_INVOKABLE int dualMaxMiB() const { return static_cast<int>(model_->dualAcceptanceMaxMiB()); }
    Q_INVOKABLE void setDualEstimates(qint64 photo, qint64 video) {
        model_->setDualAcceptancePhotoEstimatedBytes(photo);
        model_->setDualAcceptanceVideoEstimatedBytes(video);
    }
    Q_INVOKABLE void setDualMetadata() {
        AppModel::FixturesByTrack fixtures;
        // The values are positional, so they depend on the field order of the struct. The sizes
        // are exactly 9 MiB here and 10 MiB for the video.
        fixtures[MediaTrack::photo] = {MediaTrack::photo, "id:p", "r1", "/Acceptance/small.CR3", 9'437'184, ""};
        fixtures[MediaTrack::video] = {MediaTrack::video, "id:v", "r1", "/Acceptance/small.MOV", 10'485'760, ""};
        model_->setDualAcceptanceFixtureMetadata(fixtures);
    }
    // "": no report.
    Q_INVOKABLE void setDualResult(const QString& result) {
        if (result.isEmpty()) return model_->setDualAcceptanceReport(std::nullopt);
        DualVolumeAcceptanceReport report;
        report.result = result.toStdString();
        // The same sizes as in `setDualMetadata`; change them together, or the report and the
        // metadata disagree.
        report.photo.fixtureBytes = 9'437'184;
        report.video.fixtureBytes = 10'485'760;
        model_->setDualAcceptanceReport(report);
    }
    // "": no error.
    Q_INVOKABLE void setDualError(const QString& error) {
        model_->setDualAcceptanceError(error.isEmpty() ? std::nullopt : std::optional(error.toStdString()));
    }
    Q_INVOKABLE QString dualError() const { return QString::fromStdString(model_->dualAcceptanceError().value_or("")); }
    Q_INVOKABLE void setProtectedMessage(const QString& message) {
        model_->setDualAcceptanceProtectedVolumeMessage(message.toStdString());
    }

    // The list grows over a test, so clear it before the action whose calls are to be compared.
    Q_INVOKABLE QStringList calls() const { return model_->callList(); }
    Q_INVOKABLE void clearCalls() { model_->clearCalls(); }

signals:
    void modelChanged();

private:
    std::unique_ptr<ScriptedAppModel> model_;
};

} // namespace vandrel::test
