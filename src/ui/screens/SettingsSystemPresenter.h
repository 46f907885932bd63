#pragma once
// SettingsSystemPresenter: what the settings screen's speed, launch, maintenance, updates and
// about cards show and do, from the model through SettingsSystemDerivations. The screen makes
// one and hands it to those cards (their headers' summaries come from it whether the cards are
// open or not); one recompute serves every property.
//
// It follows the change signals of every model property the derivations read (for the
// compaction button the inputs of canRunStorageMaintenance, which does not notify) and
// recomputes at once; `changed` is emitted only when something shown differs. GUI thread
// only; the model is not owned and may go away (the cards then show their placeholders and
// the commands do nothing). The picker's choice and the own speed value are the model's
// screen-writable properties, which the cards bind two-way themselves.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <string>
#include <vector>

#include "model/UpdateRecords.h"
#include "ui/screens/SettingsSystemDerivations.h"

namespace vandrel {

class AppModel;

class SettingsSystemPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY modelChanged)
    // Speed card. One map per picker option: label, value.
    Q_PROPERTY(QVariantList bandwidthOptions READ bandwidthOptions CONSTANT)
    Q_PROPERTY(QString customChoice READ customChoice CONSTANT)
    Q_PROPERTY(QString speedSummary READ speedSummary NOTIFY changed)
    // Launch card: the switches show the model's values.
    Q_PROPERTY(QString launchSummary READ launchSummary NOTIFY changed)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin NOTIFY changed)
    Q_PROPERTY(bool autoResume READ autoResume NOTIFY changed)
    Q_PROPERTY(bool preventSleep READ preventSleep NOTIFY changed)
    // Maintenance card.
    Q_PROPERTY(QString maintenanceSummary READ maintenanceSummary CONSTANT)
    Q_PROPERTY(QString catalogRestoreText READ catalogRestoreText NOTIFY changed)  // "" hides it
    Q_PROPERTY(bool catalogRestoreFailed READ catalogRestoreFailed NOTIFY changed)
    Q_PROPERTY(QString revalidationLine READ revalidationLine NOTIFY changed)  // "" hides it
    // One map per track, photo first: track ("photo"/"video"), title, enabled.
    Q_PROPERTY(QVariantList trackRows READ trackRows NOTIFY changed)
    Q_PROPERTY(bool yearGrouping READ yearGrouping NOTIFY changed)
    Q_PROPERTY(QString usageLine READ usageLine NOTIFY changed)            // "" without a report
    Q_PROPERTY(QString copiesLine READ copiesLine NOTIFY changed)          // "" without copies
    Q_PROPERTY(QString removeCopiesTitle READ removeCopiesTitle NOTIFY changed)  // "" hides the button
    Q_PROPERTY(bool compactEnabled READ compactEnabled NOTIFY changed)
    Q_PROPERTY(QString compactMessage READ compactMessage NOTIFY changed)  // "" hides it
    // Updates and about cards.
    Q_PROPERTY(QString updateSummary READ updateSummary NOTIFY changed)
    Q_PROPERTY(bool offerVisible READ offerVisible NOTIFY changed)
    Q_PROPERTY(QString releaseNotes READ releaseNotes NOTIFY changed)  // "" hides them
    Q_PROPERTY(QString aboutSummary READ aboutSummary NOTIFY changed)
    Q_PROPERTY(QString identifierLine READ identifierLine CONSTANT)

public:
    explicit SettingsSystemPresenter(QObject* parent = nullptr);

    QObject* model() const;
    void setModel(QObject* model);
    void setAppModel(AppModel* model);

    QVariantList bandwidthOptions() const;
    QString customChoice() const { return q(std::string(kCustomBandwidthChoice)); }
    QString speedSummary() const { return q(view_.speedSummary); }
    QString launchSummary() const { return q(view_.launchSummary); }
    bool launchAtLogin() const { return view_.launchAtLogin; }
    bool autoResume() const { return view_.autoResume; }
    bool preventSleep() const { return view_.preventSleep; }
    QString maintenanceSummary() const { return q(std::string(kMaintenanceSummary)); }
    QString catalogRestoreText() const { return view_.restore ? q(view_.restore->text) : QString(); }
    bool catalogRestoreFailed() const { return view_.restore && view_.restore->failed; }
    QString revalidationLine() const { return q(view_.revalidation.value_or("")); }
    QVariantList trackRows() const;
    bool yearGrouping() const { return view_.yearGrouping; }
    QString usageLine() const { return q(view_.storage.usage.value_or("")); }
    QString copiesLine() const { return q(view_.storage.copies.value_or("")); }
    QString removeCopiesTitle() const { return q(view_.storage.removeButton.value_or("")); }
    bool compactEnabled() const { return view_.compactEnabled; }
    QString compactMessage() const { return q(view_.compactMessage.value_or("")); }
    QString updateSummary() const { return q(view_.updateSummary); }
    bool offerVisible() const { return view_.offer.has_value(); }
    QString releaseNotes() const {
        return view_.offer ? q(view_.offer->releaseNotes.value_or("")) : QString();
    }
    QString aboutSummary() const { return q(view_.aboutSummary); }
    QString identifierLine() const;
    // How many recomputes published a change (for tests).
    int publishCount() const { return publishCount_; }

    // "Применить": the model applies its choice and own value.
    Q_INVOKABLE void applyBandwidth();
    // The three launch switches with the new value (the switch then shows the model's).
    Q_INVOKABLE void setLaunchAtLogin(bool enabled);
    Q_INVOKABLE void setAutoResume(bool enabled);
    Q_INVOKABLE void setPreventSleep(bool enabled);
    // "Сверить каталог с очередью": a task awaiting the model's reconciliation.
    Q_INVOKABLE void reconcileCatalog();
    // A track row's buttons ("photo" / "video"; anything else, or a disabled row, is ignored):
    // the full scan with checksums (both options off) and the quick check.
    Q_INVOKABLE void startFullScan(const QString& track);
    Q_INVOKABLE void startQuickCheck(const QString& track);
    Q_INVOKABLE void setYearGrouping(bool enabled);
    Q_INVOKABLE void refreshStorage();
    Q_INVOKABLE void compactDatabase();
    Q_INVOKABLE void removeBackups();
    Q_INVOKABLE void exportDiagnostics();
    // "Проверить": the typed address into updateFeedURL, then applyUpdateFeedURL.
    Q_INVOKABLE void checkUpdateFeed(const QString& feed);
    // The offer's buttons (nothing unless an offer is shown): its download page in the
    // browser (on a worker: the opener may wait for the launcher), or the safe installation.
    Q_INVOKABLE void openDownloadPage();
    Q_INVOKABLE void installOffer();

signals:
    void modelChanged();
    void changed();

private:
    struct View {
        std::string speedSummary;
        std::string launchSummary;
        bool launchAtLogin = false;
        bool autoResume = false;
        bool preventSleep = false;
        std::optional<CatalogRestoreLine> restore;
        std::optional<std::string> revalidation;
        std::vector<MaintenanceTrackRow> rows;
        bool yearGrouping = false;
        StorageLines storage;
        bool compactEnabled = false;
        std::optional<std::string> compactMessage;
        std::string updateSummary;
        std::optional<UpdateCandidate> offer;
        std::string aboutSummary;
        bool operator==(const View&) const = default;
    };
    static QString q(const std::string& text) { return QString::fromStdString(text); }
    static View compute(const AppModel* model);
    void recompute();
    const MaintenanceTrackRow* enabledRow(const QString& track) const;

    QPointer<AppModel> model_;
    View view_;
    int publishCount_ = 0;
};

}  // namespace vandrel
