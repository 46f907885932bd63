#pragma once
// DriveWizardState: one presentation of the drive wizard sheet: its view state (intent, step,
// track, name, the two started flags and the old disk) and what its pages show, derived from
// the model through DriveWizardDerivations.
//
// It follows the change signals of every model property the derivations read (the inputs of
// the model's replaceable volumes among them) and recomputes at once; `changed` is emitted only
// when something shown differs. Only the page of the current step is derived; the others read
// as empty. appear() runs the steps of the sheet coming on screen once
// (later calls do nothing); it also tells the model that a drive wizard is open, until this
// state goes (the model then leaves mounted disks alone). Every action is one model command or one published property
// written, in the order the page names; actions that do not belong to the page shown do
// nothing. GUI thread only; the model and the shell are not owned and may go away (the pages
// then show their empty states and the actions do nothing). The shell is the window's state
// object: dismiss() writes its `driveWizard` property false by name.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <vector>

#include "ui/screens/DriveWizardDerivations.h"

namespace vandrel {

class AppModel;

class DriveWizardState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(QObject* shell READ shell WRITE setShell NOTIFY shellChanged)
    Q_PROPERTY(QString step READ step NOTIFY changed)  // "intent", "setup", "check", "replacement"
    Q_PROPERTY(QString intent READ intent NOTIFY changed)  // the intent's title, "" for none
    Q_PROPERTY(QString track READ track NOTIFY changed)  // "video" or "photo"
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(bool checkStarted READ checkStarted NOTIFY changed)
    Q_PROPERTY(bool reconcileStarted READ reconcileStarted NOTIFY changed)
    Q_PROPERTY(QString oldVolumeUUID READ oldVolumeUUID NOTIFY changed)  // "" for none
    Q_PROPERTY(bool trackProfile READ hasTrackProfile NOTIFY changed)  // the track has a profile
    Q_PROPERTY(bool trackDiskConnected READ trackDiskConnected NOTIFY changed)
    Q_PROPERTY(bool pendingRetargetForTrack READ pendingRetargetForTrack NOTIFY changed)
    Q_PROPERTY(bool checkBusy READ checkBusy NOTIFY changed)
    Q_PROPERTY(bool checkFinished READ checkFinished NOTIFY changed)
    Q_PROPERTY(bool replacementSummaryIsCurrent READ replacementSummaryIsCurrent NOTIFY changed)
    // One map per card: title, detail, symbol.
    Q_PROPERTY(QVariantList intentCards READ intentCards CONSTANT)
    // The pages (see DriveWizardDerivations.h for the fields; banners are maps of tone
    // (VandrelTone), title, detail, actionTitle; tiles are lists of title, value, tone).
    Q_PROPERTY(QVariantMap setup READ setup NOTIFY changed)
    Q_PROPERTY(QVariantMap check READ check NOTIFY changed)
    Q_PROPERTY(QVariantMap replacement READ replacement NOTIFY changed)
    // The candidate rows (volumeUUID, name, details, dotColor), announced only when a row
    // changes, so that the list keeps its place; the row shown as chosen is the one whose
    // volumeUUID is `chosenOldVolume` ("" when the old disk is none of them).
    Q_PROPERTY(QVariantList candidateRows READ candidateRows NOTIFY candidateRowsChanged)
    Q_PROPERTY(QString chosenOldVolume READ chosenOldVolume NOTIFY changed)

public:
    explicit DriveWizardState(QObject* parent = nullptr);
    ~DriveWizardState() override;

    QObject* model() const;
    void setModel(QObject* model);
    void setAppModel(AppModel* model);
    QObject* shell() const { return shell_; }
    void setShell(QObject* shell);

    QString step() const;
    QString intent() const;
    QString track() const;
    QString name() const { return QString::fromStdString(state_.name); }
    void setName(const QString& name);
    bool checkStarted() const { return state_.checkStarted; }
    bool reconcileStarted() const { return state_.reconcileStarted; }
    QString oldVolumeUUID() const { return QString::fromStdString(state_.oldVolumeUUID.value_or("")); }
    bool hasTrackProfile() const { return view_.hasProfile; }
    bool trackDiskConnected() const { return view_.connected; }
    bool pendingRetargetForTrack() const { return view_.retarget; }
    bool checkBusy() const { return view_.busy; }
    bool checkFinished() const { return view_.finished; }
    bool replacementSummaryIsCurrent() const { return view_.summaryCurrent; }
    QVariantList intentCards() const;
    QVariantMap setup() const;
    QVariantMap check() const;
    QVariantMap replacement() const;
    QVariantList candidateRows() const;
    QString chosenOldVolume() const;
    const WizardState& state() const { return state_; }
    // How many recomputes published a change (for tests and benchmarks).
    int publishCount() const { return publishCount_; }

    // The sheet came on screen: track, name, last replacement result cleared, old disk, and
    // the preset consumed. Only the first call acts.
    Q_INVOKABLE void appear();
    // An intent card by its position (0…2): the intent, then the setup page.
    Q_INVOKABLE void chooseIntent(int index);
    // "Назад": setup → intent, check and replacement → setup.
    Q_INVOKABLE void back();
    // The picker ("video" / "photo"; anything else is ignored).
    Q_INVOKABLE void chooseTrack(const QString& raw);
    // chooseArchiveDestination(track).
    Q_INVOKABLE void chooseDestination();
    // The retarget banner's action: retargetQueueToNewDisk.
    Q_INVOKABLE void retargetQueue();
    // The setup page's continue (only with a destination identity): the name saved when not
    // empty, selectedArchiveTrack, then the check or replacement page.
    Q_INVOKABLE void continueFromSetup();
    // "Свериться с Dropbox" (only while it is enabled): the last quick check cleared, started,
    // the quick catalog check of the track, then the inventory.
    Q_INVOKABLE void startCheck();
    // "Повторить" of the check page.
    Q_INVOKABLE void retryCheck();
    // "Перейти к проверке без записи".
    Q_INVOKABLE void goToCheck();
    // A candidate row.
    Q_INVOKABLE void selectCandidate(const QString& volumeUUID);
    // A mode button (only while they are enabled): started, then startReplacementCheck.
    Q_INVOKABLE void startComparison(bool quick);
    // "Повторить" of the replacement page.
    Q_INVOKABLE void retryComparison();
    // The acceptance button (only while it is enabled): applyDiskReplacement.
    Q_INVOKABLE void acceptReplacement();
    // "Отмена" and "Готово": the shell's wizard flag turned off.
    Q_INVOKABLE void dismiss();

    // The model's published values for the state's track as plain inputs (views into the model
    // and into `candidates`, valid until it publishes again); the candidates only on the
    // replacement page (elsewhere none, so replacementSummaryIsCurrent holds only there).
    static WizardInputs readInputs(const AppModel& model, const WizardState& state,
                                   std::vector<ReplacementCandidate>& candidates);

signals:
    void modelChanged();
    void shellChanged();
    void changed();
    void candidateRowsChanged();

private:
    struct View {
        WizardState state;
        bool hasProfile = false;
        bool connected = false;
        bool retarget = false;
        bool busy = false;
        bool finished = false;
        bool summaryCurrent = false;
        SetupPage setup;
        CheckPage check;
        ReplacementPage replacement;
        bool operator==(const View&) const = default;
    };
    void recompute();
    void setState(WizardState state);
    View view_;
    WizardState state_;
    QPointer<AppModel> model_;
    QPointer<QObject> shell_;
    // The model told that this wizard is open (by appear()), told again when it goes.
    QPointer<AppModel> openOn_;
    bool appeared_ = false;
    int publishCount_ = 0;
};

}  // namespace vandrel
