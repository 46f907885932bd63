#pragma once
// ArchiveScreenPresenter: everything the archive screen shows and does for the selected track,
// from the model through ArchiveDerivations (one derivation per recompute serves every
// section).
//
// It follows the change signals of every model property the derivations read (the queue and
// the inputs of the track's phase among them) and recomputes at once, with "now" from the
// model's clock (no timer of its own); `changed` is emitted only when something shown
// differs. GUI thread only; the model and the shell are not owned and may go away (the
// screen then shows its placeholders and the commands do nothing).
//
// The shell is the window's state object; the presenter writes three of its properties by
// name: `route` (QString, the route's title: "Настройки"), `driveWizard` (bool) and
// `attentionSheet` (bool). Confirmations go through the model's flags: nothing is written
// before the user confirms in the shell's dialog.
//
// The panels below the stage card (ArchivePanels.h) are published as maps of texts and tone
// names. The one timer: while the preflight panel is shown, a one-second schedule takes
// "now" from the model's clock and a snapshot of the hash read meter and republishes the
// preflight's elapsed clock and remaining time (preflightClockChanged only); it stops as
// soon as the panel goes. The fill dialog is shown while the model holds a pending fill.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "transfer/ContentHasher.h"
#include "ui/screens/ArchiveDerivations.h"
#include "ui/screens/ArchivePanels.h"

namespace vandrel {

class AppModel;

class ArchiveScreenPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(QObject* shell READ shell WRITE setShell NOTIFY shellChanged)
    // "video" or "photo": the picker's value.
    Q_PROPERTY(QString track READ track NOTIFY changed)
    Q_PROPERTY(QString stage READ stage NOTIFY changed)
    Q_PROPERTY(QString attentionTitle READ attentionTitle NOTIFY changed)  // "" hides the button
    Q_PROPERTY(bool catalogBannerVisible READ catalogBannerVisible NOTIFY changed)
    Q_PROPERTY(int catalogBannerTone READ catalogBannerTone NOTIFY changed)  // VandrelTone
    Q_PROPERTY(QString catalogBannerTitle READ catalogBannerTitle NOTIFY changed)
    Q_PROPERTY(QString catalogBannerDetail READ catalogBannerDetail NOTIFY changed)
    Q_PROPERTY(QString headerTitle READ headerTitle NOTIFY changed)
    Q_PROPERTY(QString headerDescription READ headerDescription NOTIFY changed)
    Q_PROPERTY(QString headerSymbol READ headerSymbol NOTIFY changed)
    Q_PROPERTY(QString headerTone READ headerTone NOTIFY changed)  // a colour token's name
    Q_PROPERTY(QString diskTitle READ diskTitle NOTIFY changed)
    Q_PROPERTY(QString diskDetail READ diskDetail NOTIFY changed)
    Q_PROPERTY(QString diskDotColor READ diskDotColor NOTIFY changed)  // a colour token's name
    Q_PROPERTY(QString diskButtonTitle READ diskButtonTitle NOTIFY changed)
    Q_PROPERTY(QString diskButtonHelp READ diskButtonHelp CONSTANT)
    Q_PROPERTY(QString primaryTitle READ primaryTitle NOTIFY changed)
    Q_PROPERTY(QString primaryHelp READ primaryHelp NOTIFY changed)
    Q_PROPERTY(bool primaryEnabled READ primaryEnabled NOTIFY changed)
    Q_PROPERTY(QString primaryDisabledReason READ primaryDisabledReason NOTIFY changed)  // "" when enabled
    Q_PROPERTY(QString queueButtonTitle READ queueButtonTitle NOTIFY changed)  // "" hides it
    Q_PROPERTY(QString queueButtonHelp READ queueButtonHelp NOTIFY changed)
    Q_PROPERTY(bool checkAgainVisible READ checkAgainVisible NOTIFY changed)
    Q_PROPERTY(QString checkAgainHelp READ checkAgainHelp NOTIFY changed)
    Q_PROPERTY(QString pauseLine READ pauseLine NOTIFY changed)  // "" hides it
    Q_PROPERTY(bool noticeVisible READ noticeVisible NOTIFY changed)
    Q_PROPERTY(QString noticeTitle READ noticeTitle NOTIFY changed)
    Q_PROPERTY(QString noticeDetail READ noticeDetail NOTIFY changed)
    Q_PROPERTY(QString noticeButtonTitle READ noticeButtonTitle NOTIFY changed)
    // One map per note: key, tone (VandrelTone), title, detail, actionTitle ("" for none).
    Q_PROPERTY(QVariantList diskNotes READ diskNotes NOTIFY changed)
    // ---- The panels of sections 6–9 ----
    // "none", "project" or "preflight".
    Q_PROPERTY(QString progressVariant READ progressVariant NOTIFY changed)
    // projectName, stateLabel, stateTone, currentFile, progress, tiles [{title, value, tone}],
    // remainingValue ("" → the estimate etaEstimate / etaFallbackSeconds), remainingCaption,
    // queueLine ("" hides it), statusLine, bottleneck ("" hides it).
    Q_PROPERTY(QVariantMap projectPanel READ projectPanel NOTIFY changed)
    // header, currentFile, progress, tiles, note.
    Q_PROPERTY(QVariantMap preflightPanel READ preflightPanel NOTIFY changed)
    Q_PROPERTY(QString preflightElapsed READ preflightElapsed NOTIFY preflightClockChanged)
    Q_PROPERTY(QString preflightRemaining READ preflightRemaining NOTIFY preflightClockChanged)  // "" hides it
    Q_PROPERTY(bool preflightTicking READ preflightTicking NOTIFY changed)
    // "none", "capacity" or "checkResults".
    Q_PROPERTY(QString planVariant READ planVariant NOTIFY changed)
    // tiles, capacityWarning (its banner shows while capacityWarningShown,
    // an empty warning too), nextDiskWarning, fillText, fillButtonTitle, findingsNote ("" hides).
    Q_PROPERTY(QVariantMap capacity READ capacity NOTIFY changed)
    // tiles, exclusionLine ("" hides it).
    Q_PROPERTY(QVariantMap checkResults READ checkResults NOTIFY changed)
    // showAllTitle ("" hides it), emptyText ("" when rows are shown), rows [{id, projectName,
    // counter, status, tone, markerBefore}].
    Q_PROPERTY(QVariantMap queuePreview READ queuePreview NOTIFY changed)
    Q_PROPERTY(bool forecastVisible READ forecastVisible NOTIFY changed)
    // tiles, blockedNote, nextDiskNote ("" hides).
    Q_PROPERTY(QVariantMap forecast READ forecast NOTIFY changed)
    Q_PROPERTY(bool fillDialogShown READ fillDialogShown NOTIFY changed)
    Q_PROPERTY(QString fillDialogTitle READ fillDialogTitle NOTIFY changed)
    Q_PROPERTY(QString fillDialogMessage READ fillDialogMessage NOTIFY changed)

public:
    explicit ArchiveScreenPresenter(QObject* parent = nullptr);

    QObject* model() const;
    void setModel(QObject* model);
    void setAppModel(AppModel* model);
    QObject* shell() const { return shell_; }
    void setShell(QObject* shell);

    QString track() const;
    QString stage() const;
    QString attentionTitle() const { return q(view_.attention.value_or("")); }
    bool catalogBannerVisible() const { return view_.catalog.has_value(); }
    int catalogBannerTone() const;
    QString catalogBannerTitle() const { return view_.catalog ? q(view_.catalog->title) : QString(); }
    QString catalogBannerDetail() const { return view_.catalog ? q(view_.catalog->detail) : QString(); }
    QString headerTitle() const { return q(view_.header.title); }
    QString headerDescription() const { return q(view_.header.description); }
    QString headerSymbol() const { return q(view_.header.symbol); }
    QString headerTone() const { return q(view_.header.tone); }
    QString diskTitle() const { return q(view_.disk.title); }
    QString diskDetail() const { return q(view_.disk.detail); }
    QString diskDotColor() const { return q(view_.disk.dotColor); }
    QString diskButtonTitle() const { return q(view_.disk.buttonTitle); }
    QString diskButtonHelp() const { return q(std::string(kDiskCardButtonHelp)); }
    QString primaryTitle() const { return q(view_.primary.title); }
    QString primaryHelp() const { return q(view_.primary.help); }
    bool primaryEnabled() const { return !view_.primary.disabledReason; }
    QString primaryDisabledReason() const { return q(view_.primary.disabledReason.value_or("")); }
    QString queueButtonTitle() const { return q(view_.secondary.queueTitle.value_or("")); }
    QString queueButtonHelp() const { return q(view_.secondary.queueHelp); }
    bool checkAgainVisible() const { return view_.secondary.checkAgain; }
    QString checkAgainHelp() const { return q(view_.secondary.checkHelp); }
    QString pauseLine() const { return q(view_.pauseLine.value_or("")); }
    bool noticeVisible() const { return view_.notice.has_value(); }
    QString noticeTitle() const { return view_.notice ? q(view_.notice->title) : QString(); }
    QString noticeDetail() const { return view_.notice ? q(view_.notice->detail) : QString(); }
    QString noticeButtonTitle() const { return view_.notice ? q(view_.notice->buttonTitle) : QString(); }
    QVariantList diskNotes() const;
    QString progressVariant() const { return q(std::string(rawValue(view_.panels.progress))); }
    QVariantMap projectPanel() const;
    QVariantMap preflightPanel() const;
    QString preflightElapsed() const { return q(clock_.elapsed); }
    QString preflightRemaining() const { return q(clock_.remaining.value_or("")); }
    bool preflightTicking() const { return timer_.isActive(); }
    QString planVariant() const { return q(std::string(rawValue(view_.panels.plan))); }
    QVariantMap capacity() const;
    QVariantMap checkResults() const;
    QVariantMap queuePreview() const;
    bool forecastVisible() const { return view_.panels.forecast.has_value(); }
    QVariantMap forecast() const;
    bool fillDialogShown() const { return view_.panels.fillDialogShown; }
    QString fillDialogTitle() const { return q(view_.panels.fillDialogTitle); }
    QString fillDialogMessage() const { return q(view_.panels.fillDialogMessage); }
    // How many recomputes published a change (for tests and benchmarks).
    int publishCount() const { return publishCount_; }

    // The primary button: the stage derived again now, then its command (nothing while the
    // button is disabled).
    Q_INVOKABLE void performPrimaryAction();
    // showQueueCommitConfirmation (the shell asks, then commits).
    Q_INVOKABLE void queueNewShoots();
    // startDropboxAndDiskCheck for the selected track.
    Q_INVOKABLE void checkAgain();
    // The shell's attention sheet.
    Q_INVOKABLE void openAttention();
    // selectedArchiveTrack from the picker ("video" / "photo"; anything else is ignored).
    Q_INVOKABLE void chooseTrack(const QString& raw);
    // driveWizardInitialIntent none, then the shell's drive wizard.
    Q_INVOKABLE void openDriveWizard();
    // A note's action: retargetTrack, then showRetargetConfirmation (the shell asks, then moves).
    Q_INVOKABLE void moveNotStartedProjects();
    // The notice's button: the three errors cleared, then the notice's command derived now.
    Q_INVOKABLE void performNoticeAction();
    // The fill button: pendingCapacityFill ← the selected track, its suggestion as it stands
    // and the forecast's first blocked title (nothing without a suggestion).
    Q_INVOKABLE void requestCapacityFill();
    // The dialog's "Дописать сюда": fillRemainingDiskCapacity, then the pending fill cleared
    // if the model kept it (a model without an engine changes nothing else).
    Q_INVOKABLE void confirmCapacityFill();
    // "Отмена", Escape or any close: pendingCapacityFill absent.
    Q_INVOKABLE void dismissCapacityFill();
    // "Подробно в очереди" and "Показать все": the shell's route "Очередь".
    Q_INVOKABLE void openQueue();
    // One step of the preflight's schedule (what the timer runs each second).
    Q_INVOKABLE void tickPreflight();

    // Where every presenter reads the hash read meter (the process's shared meter unless a
    // test puts its own; an empty function restores the shared one).
    using HashMeterSource = std::function<HashReadMeterSnapshot()>;
    static void setHashMeterSource(HashMeterSource source);
    // The panels' further inputs for the selected track (views into the model).
    static ArchivePanelInputs readPanelInputs(const AppModel& model, MediaTrack track);

    // The model's published values as plain inputs (views into the model, valid until it
    // publishes again), "now" from its clock.
    static ArchiveInputs readInputs(const AppModel& model);

signals:
    void modelChanged();
    void shellChanged();
    void changed();
    void preflightClockChanged();

private:
    struct View {
        ArchiveStage stage = ArchiveStage::connectDropbox;
        MediaTrack track = MediaTrack::video;
        std::optional<std::string> attention;
        std::optional<CatalogRestoreBanner> catalog;
        StageHeader header;
        DiskCard disk;
        PrimaryAction primary;
        SecondaryActions secondary;
        std::optional<std::string> pauseLine;
        std::optional<ArchiveNotice> notice;
        std::vector<QueueDiskNote> notes;
        ArchivePanelsView panels;
        bool operator==(const View&) const = default;
    };
    static QString q(const std::string& text) { return QString::fromStdString(text); }
    static View compute(const ArchiveInputs& in, const ArchivePanelInputs& panels, const JobStatusSource& status);
    void recompute();
    void run(ArchiveCommand command);
    void setShellProperty(const char* name, const QVariant& value);

    QPointer<AppModel> model_;
    QPointer<QObject> shell_;
    View view_;
    PreflightClock clock_;
    QTimer timer_;
    int publishCount_ = 0;
};

}  // namespace vandrel
