#pragma once
// DualAcceptancePresenter: what the two-disk acceptance sheet (DualVolumeAcceptanceWizardView
// .qml) shows and what its controls do, decided from the model through
// DiagnosticsDerivations.h. One is made with the sheet's content and goes with it; all the
// wizard's state lives in the model, so a sheet opened again shows what the model holds.
//
// All shown values form one state, worked out again at each change of a model field it reads;
// `changed` is emitted only when a shown value differs. Commands call the model: the path
// fields and the stepper write the model's properties (the stepper 8…512, by 8), "Вернуться к
// выбору" writes the phase selectDestinations, then the error absent; the write confirmation
// clears its flag, then starts the run, and every way out of it clears the flag; close()
// only clears showDualVolumeAcceptanceWizard. The suggestion, the metadata check and
// "Сбросить мастер" do nothing while the shared busy flag holds.
//
// GUI thread only; the model is not owned and may go away (the sheet then shows the state of
// an empty model and the commands do nothing). `lastPublishNanoseconds` is the duration of
// the last recomputation (for the bench).
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <cstdint>

namespace vandrel {

class AppModel;

class DualAcceptancePresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY modelChanged)
    // "Профиль: " + the acceptance profile's file (home as "~"), worked out once without making it.
    Q_PROPERTY(QString profileNote READ profileNote CONSTANT)

    // The status headline: text, symbol, tone (a theme colour).
    Q_PROPERTY(QString headlineText READ headlineText NOTIFY changed)
    Q_PROPERTY(QString headlineSymbol READ headlineSymbol NOTIFY changed)
    Q_PROPERTY(QString headlineTone READ headlineTone NOTIFY changed)
    Q_PROPERTY(QString protectedVolumeMessage READ protectedVolumeMessage NOTIFY changed)  // "" none
    // Each track's group: {track, title, buttonTitle, chosen, path, details, stateText,
    // stateSymbol, stateTone}.
    Q_PROPERTY(QVariantMap photoDestination READ photoDestination NOTIFY changed)
    Q_PROPERTY(QVariantMap videoDestination READ videoDestination NOTIFY changed)
    Q_PROPERTY(bool sameVolumeWarning READ sameVolumeWarning NOTIFY changed)
    Q_PROPERTY(bool running READ running NOTIFY changed)
    Q_PROPERTY(QString suggestTitle READ suggestTitle NOTIFY changed)
    Q_PROPERTY(QString photoPath READ photoPath NOTIFY changed)
    Q_PROPERTY(QString videoPath READ videoPath NOTIFY changed)
    Q_PROPERTY(QString photoEstimate READ photoEstimate NOTIFY changed)  // "" none
    Q_PROPERTY(QString videoEstimate READ videoEstimate NOTIFY changed)  // "" none
    Q_PROPERTY(int maxMiB READ maxMiB NOTIFY changed)
    Q_PROPERTY(QString checkTitle READ checkTitle NOTIFY changed)
    Q_PROPERTY(bool checkEnabled READ checkEnabled NOTIFY changed)
    Q_PROPERTY(QString hint READ hint NOTIFY changed)  // "" none
    // Each track's metadata row: last path component • size ("" while none is read).
    Q_PROPERTY(QString photoMetadata READ photoMetadata NOTIFY changed)
    Q_PROPERTY(QString videoMetadata READ videoMetadata NOTIFY changed)
    Q_PROPERTY(bool confirmationShown READ confirmationShown NOTIFY changed)
    Q_PROPERTY(bool writeConfirmationShown READ writeConfirmationShown NOTIFY changed)
    Q_PROPERTY(bool resultShown READ resultShown NOTIFY changed)
    Q_PROPERTY(QString resultText READ resultText NOTIFY changed)
    Q_PROPERTY(QString resultSymbol READ resultSymbol NOTIFY changed)
    Q_PROPERTY(QString resultTone READ resultTone NOTIFY changed)
    Q_PROPERTY(QString resultSizes READ resultSizes NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)  // "" none

public:
    static constexpr int kMinimumMiB = 8;
    static constexpr int kMaximumMiB = 512;
    static constexpr int kStepMiB = 8;

    struct State {
        QString headlineText, headlineSymbol, headlineTone;
        QString protectedVolumeMessage;
        QVariantMap photoDestination, videoDestination;
        bool sameVolumeWarning = false, running = false;
        QString suggestTitle, photoPath, videoPath, photoEstimate, videoEstimate;
        int maxMiB = 64;
        QString checkTitle;
        bool checkEnabled = false;
        QString hint;
        QString photoMetadata, videoMetadata;
        bool confirmationShown = false, writeConfirmationShown = false, resultShown = false;
        QString resultText, resultSymbol, resultTone = QStringLiteral("textSecondary");
        QString resultSizes, error;
        bool operator==(const State&) const = default;
    };

    explicit DualAcceptancePresenter(QObject* parent = nullptr);

    QObject* model() const;
    void setModel(QObject* model);
    void setAppModel(AppModel* model);

    QString profileNote() const { return profileNote_; }
    const State& state() const { return state_; }
    QString headlineText() const { return state_.headlineText; }
    QString headlineSymbol() const { return state_.headlineSymbol; }
    QString headlineTone() const { return state_.headlineTone; }
    QString protectedVolumeMessage() const { return state_.protectedVolumeMessage; }
    QVariantMap photoDestination() const { return state_.photoDestination; }
    QVariantMap videoDestination() const { return state_.videoDestination; }
    bool sameVolumeWarning() const { return state_.sameVolumeWarning; }
    bool running() const { return state_.running; }
    QString suggestTitle() const { return state_.suggestTitle; }
    QString photoPath() const { return state_.photoPath; }
    QString videoPath() const { return state_.videoPath; }
    QString photoEstimate() const { return state_.photoEstimate; }
    QString videoEstimate() const { return state_.videoEstimate; }
    int maxMiB() const { return state_.maxMiB; }
    QString checkTitle() const { return state_.checkTitle; }
    bool checkEnabled() const { return state_.checkEnabled; }
    QString hint() const { return state_.hint; }
    QString photoMetadata() const { return state_.photoMetadata; }
    QString videoMetadata() const { return state_.videoMetadata; }
    bool confirmationShown() const { return state_.confirmationShown; }
    bool writeConfirmationShown() const { return state_.writeConfirmationShown; }
    bool resultShown() const { return state_.resultShown; }
    QString resultText() const { return state_.resultText; }
    QString resultSymbol() const { return state_.resultSymbol; }
    QString resultTone() const { return state_.resultTone; }
    QString resultSizes() const { return state_.resultSizes; }
    QString error() const { return state_.error; }
    std::int64_t lastPublishNanoseconds() const { return lastPublishNanoseconds_; }

    // "photo" or "video" (anything else: nothing).
    Q_INVOKABLE void chooseDestination(const QString& track);
    Q_INVOKABLE void suggestFixtures();
    Q_INVOKABLE void editPhotoPath(const QString& text);
    Q_INVOKABLE void editVideoPath(const QString& text);
    // The stepper's value, clamped to 8…512 and rounded down to a step of 8.
    Q_INVOKABLE void setMaxMiB(int value);
    Q_INVOKABLE void checkFixtures();
    // "Подтвердить запись двух fixtures…" (only in the confirmation section's phase).
    Q_INVOKABLE void requestWriteConfirmation();
    // "Начать два bounded fixtures": the flag cleared, then the run.
    Q_INVOKABLE void confirmWrite();
    // The write confirmation closed in any way: the flag cleared.
    Q_INVOKABLE void closeWriteConfirmation();
    Q_INVOKABLE void exportReport();
    // "Вернуться к выбору": the phase selectDestinations, then the error absent.
    Q_INVOKABLE void backToSelection();
    Q_INVOKABLE void reset();
    // "Закрыть" and Escape.
    Q_INVOKABLE void close();

signals:
    void modelChanged();
    void changed();

private:
    void refresh();
    State stateOf(const AppModel* model) const;

    QPointer<AppModel> model_;
    State state_;
    QString profileNote_;
    std::int64_t lastPublishNanoseconds_ = 0;
};

}  // namespace vandrel
