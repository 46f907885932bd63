#pragma once
// ShellDialogsPresenter: the shell's error alert and its four confirmations, decided from
// the model (texts: ShellDialogTexts.h).
//
// Shown while: the alert, errorMessage is present (an empty text too); start,
// showContinuousQueueConfirmation; move, showRetargetConfirmation; retire,
// volumePendingForget is present; commit, showQueueCommitConfirmation. Everything is
// recomputed on a change of the fields read.
//
// Actions (each also closes its dialog, as a close without a button does):
//  - closeAlert: errorMessage ← none (its observer runs);
//  - acceptStart: continueQueue(pendingPlaybackTrack as read at the press: a pause a disk
//    check left is lifted before the start); closeStart: the flag false;
//  - acceptMove: moveNotStartedProjects(retargetTrack at the press); closeMove: the flag false;
//  - acceptRetire: forgetArchiveDisk(the pending disk) when one is pending, then none;
//    closeRetire: volumePendingForget ← none;
//  - acceptCommit: commitQueue (also without a preparation: the model decides); closeCommit:
//    the flag false.
// A close of a dialog already closed changes nothing. With `sectionsLayout` (the layout by
// sections hosts the dialogs) the alert's text names that layout's controls
// (sectionsLayoutText). GUI thread only.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vandrel {

class AppModel;

class ShellDialogsPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(bool sectionsLayout READ sectionsLayout WRITE setSectionsLayout NOTIFY changed)
    Q_PROPERTY(bool alertShown READ alertShown NOTIFY changed)
    Q_PROPERTY(QString alertMessage READ alertMessage NOTIFY changed)
    Q_PROPERTY(bool startShown READ startShown NOTIFY changed)
    Q_PROPERTY(QString startTitle READ startTitle NOTIFY changed)
    Q_PROPERTY(bool moveShown READ moveShown NOTIFY changed)
    Q_PROPERTY(QString moveTitle READ moveTitle NOTIFY changed)
    Q_PROPERTY(bool retireShown READ retireShown NOTIFY changed)
    Q_PROPERTY(QString retireTitle READ retireTitle NOTIFY changed)
    Q_PROPERTY(QString retireMessage READ retireMessage NOTIFY changed)
    Q_PROPERTY(bool commitShown READ commitShown NOTIFY changed)
    Q_PROPERTY(QString commitTitle READ commitTitle NOTIFY changed)
    Q_PROPERTY(QString commitMessage READ commitMessage NOTIFY changed)
    // The fixed texts.
    Q_PROPERTY(QString alertTitle READ alertTitle CONSTANT)
    Q_PROPERTY(QString alertButton READ alertButton CONSTANT)
    Q_PROPERTY(QString cancelButton READ cancelButton CONSTANT)
    Q_PROPERTY(QString startButton READ startButton CONSTANT)
    Q_PROPERTY(QString startMessage READ startMessage CONSTANT)
    Q_PROPERTY(QString moveButton READ moveButton CONSTANT)
    Q_PROPERTY(QString moveMessage READ moveMessage CONSTANT)
    Q_PROPERTY(QString retireButton READ retireButton CONSTANT)
    Q_PROPERTY(QString commitButton READ commitButton CONSTANT)

public:
    explicit ShellDialogsPresenter(QObject* parent = nullptr);

    QObject* model() const;
    void setModel(QObject* model);

    bool sectionsLayout() const { return sectionsLayout_; }
    void setSectionsLayout(bool sections);
    bool alertShown() const { return alertShown_; }
    QString alertMessage() const { return alertMessage_; }
    bool startShown() const { return startShown_; }
    QString startTitle() const { return startTitle_; }
    bool moveShown() const { return moveShown_; }
    QString moveTitle() const { return moveTitle_; }
    bool retireShown() const { return retireShown_; }
    QString retireTitle() const { return retireTitle_; }
    QString retireMessage() const { return retireMessage_; }
    bool commitShown() const { return commitShown_; }
    QString commitTitle() const { return commitTitle_; }
    QString commitMessage() const { return commitMessage_; }
    static QString alertTitle();
    static QString alertButton();
    static QString cancelButton();
    static QString startButton();
    static QString startMessage();
    static QString moveButton();
    static QString moveMessage();
    static QString retireButton();
    static QString commitButton();

    Q_INVOKABLE void closeAlert();
    Q_INVOKABLE void acceptStart();
    Q_INVOKABLE void closeStart();
    Q_INVOKABLE void acceptMove();
    Q_INVOKABLE void closeMove();
    Q_INVOKABLE void acceptRetire();
    Q_INVOKABLE void closeRetire();
    Q_INVOKABLE void acceptCommit();
    Q_INVOKABLE void closeCommit();

signals:
    void modelChanged();
    void changed();

private:
    void recompute();

    QPointer<AppModel> model_;
    QPointer<QObject> modelObject_;
    bool sectionsLayout_ = false;
    bool alertShown_ = false;
    QString alertMessage_;
    bool startShown_ = false;
    QString startTitle_;
    bool moveShown_ = false;
    QString moveTitle_;
    bool retireShown_ = false;
    QString retireTitle_;
    QString retireMessage_;
    bool commitShown_ = false;
    QString commitTitle_;
    QString commitMessage_;
};

}  // namespace vandrel
