#pragma once
// SettingsViewPresenter: what the settings screen of the layout by sections (SettingsView.qml)
// shows on its cards and what their controls do, decided from the model through
// SettingsViewDerivations.h: the speed picker and the limit in force, the three launch
// switches, the SQLite note of the security card, the online catalog card and the safe
// updates card. All shown values form one state, worked out again at each change of a model
// field it reads; `changed` is emitted only when a shown value differs.
//
// Commands call the model. The switches only call its setters with the new value and show
// what it publishes (a refused change snaps back). The picker writes bandwidthChoice, the
// field customBandwidthMbps; "Применить" runs applyBandwidthChoice. The approval page is
// reopened by the model (which checks it first); the offer's page is opened by the model's
// openWebPage (off the GUI thread). The install dialog shows, and its confirmation installs,
// a copy of the offer taken when the dialog opened.
//
// The advanced diagnostics group (DiagnosticsDerivations.h): "Открыть изолированный тест"
// raises showDualVolumeAcceptanceWizard and then asks for a fixture suggestion; the sheet
// closed in any way only clears the flag. The test button raises showAcceptanceConfirmation;
// its confirmation clears the flag, then runs the test; every way out clears it. The disk
// check runs preparePhysicalDetachCheck with the model's engine (nothing without one).
//
// GUI thread only; the model is not owned and may go away (the screen then shows the state
// of an empty model and the commands do nothing). `lastPublishNanoseconds` is the duration of
// the last recomputation (for the bench).
//
// The catalog's last operations are a list model of their own, its rows kept by operation id:
// a new operation on top makes one row and drops the last, and a publish that leaves them as
// they were touches none.
#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <optional>

#include "app_model/RecordListModel.h"
#include "model/UpdateRecords.h"
#include "ui/sections/SettingsViewDerivations.h"

namespace vandrel {

template <>
struct RowFace<CatalogOperationRow> {
    static std::string id(const CatalogOperationRow& row) { return std::to_string(row.id); }
    static const RoleTable<CatalogOperationRow>& roles();
    static const DerivedRoleTable<CatalogOperationRow>& derived();
    static std::uint64_t timeKey(const CatalogOperationRow&, SystemTime) { return 0; }
};

class AppModel;

class SettingsViewPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The shared AppModel (a QObject to QML).
    Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY modelChanged)
    // [{text, value}] of the speed picker, in order.
    Q_PROPERTY(QVariantList bandwidthRows READ bandwidthRows CONSTANT)
    // "SQLite WAL: " + the data folder (home as "~"), worked out once without making it.
    Q_PROPERTY(QString walNote READ walNote CONSTANT)
    // The updates card's note naming the update server's host.
    Q_PROPERTY(QString updateServerNote READ updateServerNote CONSTANT)

    Q_PROPERTY(int bandwidthIndex READ bandwidthIndex NOTIFY changed)
    Q_PROPERTY(bool customFieldShown READ customFieldShown NOTIFY changed)
    Q_PROPERTY(QString customBandwidthText READ customBandwidthText NOTIFY changed)
    Q_PROPERTY(QString bandwidthDescription READ bandwidthDescription NOTIFY changed)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin NOTIFY changed)
    Q_PROPERTY(bool autoResume READ autoResume NOTIFY changed)
    Q_PROPERTY(bool preventSleep READ preventSleep NOTIFY changed)

    Q_PROPERTY(QString catalogStatusText READ catalogStatusText NOTIFY changed)
    Q_PROPERTY(QString catalogStatusSymbol READ catalogStatusSymbol NOTIFY changed)
    // A theme colour: "success" or "textSecondary".
    Q_PROPERTY(QString catalogStatusTone READ catalogStatusTone NOTIFY changed)
    // "pairing", "enabledSync" or "connect".
    Q_PROPERTY(QString catalogVariant READ catalogVariant NOTIFY changed)
    Q_PROPERTY(QString userCode READ userCode NOTIFY changed)
    Q_PROPERTY(bool catalogBusy READ catalogBusy NOTIFY changed)
    Q_PROPERTY(QString catalogResultLine READ catalogResultLine NOTIFY changed) // "" none
    // The first eight operations, newest first: roles `event` and `value`.
    Q_PROPERTY(QAbstractListModel* catalogOperations READ catalogOperations CONSTANT)
    Q_PROPERTY(bool catalogOperationsShown READ catalogOperationsShown NOTIFY changed)

    Q_PROPERTY(bool updateCheckEnabled READ updateCheckEnabled NOTIFY changed)
    // "note", "progress", "label" or "offer".
    Q_PROPERTY(QString updateBlockKind READ updateBlockKind NOTIFY changed)
    Q_PROPERTY(QString updateBlockText READ updateBlockText NOTIFY changed)
    Q_PROPERTY(QString updateBlockSymbol READ updateBlockSymbol NOTIFY changed)
    // A theme colour: "textSecondary", "textPrimary", "success" or "warning".
    Q_PROPERTY(QString updateBlockTone READ updateBlockTone NOTIFY changed)
    Q_PROPERTY(QString releaseNotes READ releaseNotes NOTIFY changed) // "" none
    Q_PROPERTY(bool installConfirmationShown READ installConfirmationShown NOTIFY changed)
    Q_PROPERTY(QString installDialogTitle READ installDialogTitle NOTIFY changed)

    // The advanced diagnostics group.
    Q_PROPERTY(bool dualAcceptanceWizardShown READ dualAcceptanceWizardShown NOTIFY changed)
    Q_PROPERTY(QString acceptanceRemotePath READ acceptanceRemotePath NOTIFY changed)
    Q_PROPERTY(bool acceptanceTestEnabled READ acceptanceTestEnabled NOTIFY changed)
    Q_PROPERTY(QString acceptanceTestTitle READ acceptanceTestTitle NOTIFY changed)
    Q_PROPERTY(bool acceptanceConfirmationShown READ acceptanceConfirmationShown NOTIFY changed)
    Q_PROPERTY(bool acceptanceResultShown READ acceptanceResultShown NOTIFY changed)
    // The result line and the disk check line: text, symbol, tone (a theme colour).
    Q_PROPERTY(QString acceptanceResultText READ acceptanceResultText NOTIFY changed)
    Q_PROPERTY(QString acceptanceResultSymbol READ acceptanceResultSymbol NOTIFY changed)
    Q_PROPERTY(QString acceptanceResultTone READ acceptanceResultTone NOTIFY changed)
    Q_PROPERTY(bool diskCheckShown READ diskCheckShown NOTIFY changed)
    Q_PROPERTY(QString diskCheckText READ diskCheckText NOTIFY changed)
    Q_PROPERTY(QString diskCheckSymbol READ diskCheckSymbol NOTIFY changed)
    Q_PROPERTY(QString diskCheckTone READ diskCheckTone NOTIFY changed)
    Q_PROPERTY(bool diskCheckButtonShown READ diskCheckButtonShown NOTIFY changed)

public:
    // Every shown value that changes with the model.
    struct State {
        int bandwidthIndex = 0;
        bool customFieldShown = false;
        QString customBandwidthText, bandwidthDescription;
        bool launchAtLogin = false, autoResume = false, preventSleep = false;
        QString catalogStatusText, catalogStatusSymbol, catalogStatusTone, catalogVariant, userCode;
        bool catalogBusy = false;
        QString catalogResultLine;
        bool catalogOperationsShown = false;
        bool updateCheckEnabled = false;
        QString updateBlockKind, updateBlockText, updateBlockSymbol, updateBlockTone, releaseNotes;
        bool installConfirmationShown = false;
        QString installDialogTitle;
        bool dualAcceptanceWizardShown = false;
        QString acceptanceRemotePath;
        bool acceptanceTestEnabled = false;
        QString acceptanceTestTitle;
        bool acceptanceConfirmationShown = false, acceptanceResultShown = false;
        QString acceptanceResultText, acceptanceResultSymbol, acceptanceResultTone = QStringLiteral("textSecondary");
        bool diskCheckShown = false;
        QString diskCheckText, diskCheckSymbol, diskCheckTone = QStringLiteral("textSecondary");
        bool diskCheckButtonShown = false;
        bool operator==(const State&) const = default;
    };

    explicit SettingsViewPresenter(QObject* parent = nullptr);

    QObject* model() const;
    void setModel(QObject* model);
    void setAppModel(AppModel* model);

    static QVariantList bandwidthRows();
    QString walNote() const { return walNote_; }
    QString updateServerNote() const { return updateServerNote_; }

    const State& state() const { return state_; }
    int bandwidthIndex() const { return state_.bandwidthIndex; }
    bool customFieldShown() const { return state_.customFieldShown; }
    QString customBandwidthText() const { return state_.customBandwidthText; }
    QString bandwidthDescription() const { return state_.bandwidthDescription; }
    bool launchAtLogin() const { return state_.launchAtLogin; }
    bool autoResume() const { return state_.autoResume; }
    bool preventSleep() const { return state_.preventSleep; }
    QString catalogStatusText() const { return state_.catalogStatusText; }
    QString catalogStatusSymbol() const { return state_.catalogStatusSymbol; }
    QString catalogStatusTone() const { return state_.catalogStatusTone; }
    QString catalogVariant() const { return state_.catalogVariant; }
    QString userCode() const { return state_.userCode; }
    bool catalogBusy() const { return state_.catalogBusy; }
    QString catalogResultLine() const { return state_.catalogResultLine; }
    QAbstractListModel* catalogOperations() const { return operations_; }
    const RecordListModel<CatalogOperationRow>& operationRows() const { return *operations_; }
    bool catalogOperationsShown() const { return state_.catalogOperationsShown; }
    bool updateCheckEnabled() const { return state_.updateCheckEnabled; }
    QString updateBlockKind() const { return state_.updateBlockKind; }
    QString updateBlockText() const { return state_.updateBlockText; }
    QString updateBlockSymbol() const { return state_.updateBlockSymbol; }
    QString updateBlockTone() const { return state_.updateBlockTone; }
    QString releaseNotes() const { return state_.releaseNotes; }
    bool installConfirmationShown() const { return state_.installConfirmationShown; }
    QString installDialogTitle() const { return state_.installDialogTitle; }
    bool dualAcceptanceWizardShown() const { return state_.dualAcceptanceWizardShown; }
    QString acceptanceRemotePath() const { return state_.acceptanceRemotePath; }
    bool acceptanceTestEnabled() const { return state_.acceptanceTestEnabled; }
    QString acceptanceTestTitle() const { return state_.acceptanceTestTitle; }
    bool acceptanceConfirmationShown() const { return state_.acceptanceConfirmationShown; }
    bool acceptanceResultShown() const { return state_.acceptanceResultShown; }
    QString acceptanceResultText() const { return state_.acceptanceResultText; }
    QString acceptanceResultSymbol() const { return state_.acceptanceResultSymbol; }
    QString acceptanceResultTone() const { return state_.acceptanceResultTone; }
    bool diskCheckShown() const { return state_.diskCheckShown; }
    QString diskCheckText() const { return state_.diskCheckText; }
    QString diskCheckSymbol() const { return state_.diskCheckSymbol; }
    QString diskCheckTone() const { return state_.diskCheckTone; }
    bool diskCheckButtonShown() const { return state_.diskCheckButtonShown; }
    std::int64_t lastPublishNanoseconds() const { return lastPublishNanoseconds_; }

    // The picker's row by its value (an unknown one is ignored) and the field's text.
    Q_INVOKABLE void chooseBandwidth(const QString& value);
    Q_INVOKABLE void editCustomBandwidth(const QString& text);
    Q_INVOKABLE void applyBandwidth();
    Q_INVOKABLE void setLaunchAtLogin(bool enabled);
    Q_INVOKABLE void setAutoResume(bool enabled);
    Q_INVOKABLE void setPreventSleep(bool enabled);

    Q_INVOKABLE void connectCatalog();
    Q_INVOKABLE void pollCatalog();
    Q_INVOKABLE void reopenApprovalPage();
    Q_INVOKABLE void uploadCatalog();
    Q_INVOKABLE void rotateCatalogKey();
    // "Отключить на этом компьютере": revokeCatalogDevice(false).
    Q_INVOKABLE void disableCatalogLocally();
    // The revoke dialog's confirmation: revokeCatalogDevice(true).
    Q_INVOKABLE void confirmCatalogRevoke();

    // "Проверить обновления" (nothing while the button is disabled).
    Q_INVOKABLE void checkForUpdates();
    // "Установить обновление…": the model's confirmation flag raised (only with an offer).
    Q_INVOKABLE void requestInstall();
    // The dialog's confirmation: the flag cleared, then the dialog's offer installed.
    Q_INVOKABLE void confirmInstall();
    // The dialog closed in any way: the flag cleared.
    Q_INVOKABLE void closeInstallConfirmation();
    // "Что изменилось": the offer's download page.
    Q_INVOKABLE void openReleasePage();

    // "Открыть изолированный тест Photo + Video…": the flag raised, then the suggestion.
    Q_INVOKABLE void openDualAcceptanceWizard();
    // The sheet closed ("Закрыть", Escape): the flag cleared, nothing else.
    Q_INVOKABLE void closeDualAcceptanceWizard();
    Q_INVOKABLE void editAcceptanceRemotePath(const QString& text);
    // The test button (nothing while it is disabled): the confirmation's flag raised.
    Q_INVOKABLE void requestAcceptanceTest();
    // "Начать безопасную проверку": the flag cleared, then the test.
    Q_INVOKABLE void confirmAcceptanceTest();
    // The confirmation closed in any way: the flag cleared.
    Q_INVOKABLE void closeAcceptanceConfirmation();
    Q_INVOKABLE void exportAcceptanceReport();
    // "Подготовить безопасную проверку диска" (only while it is shown).
    Q_INVOKABLE void prepareDiskCheck();

signals:
    void modelChanged();
    void changed();

private:
    void refresh();
    State stateOf(const AppModel* model) const;

    QPointer<AppModel> model_;
    State state_;
    // The offer the install dialog was opened for (kept while the model's flag is raised).
    std::optional<UpdateCandidate> dialogOffer_;
    QString walNote_;
    QString updateServerNote_;
    RecordListModel<CatalogOperationRow>* operations_;
    std::int64_t lastPublishNanoseconds_ = 0;
};

} // namespace vandrel
