#pragma once
// GlobalHeaderPresenter: what the header of the layout by sections (VandrelGlobalHeader.qml)
// and its transfer control island (GlobalTransferControlIsland.qml) show, and the commands
// they give; everything concerns the video track.
//
// Groups, each signalled only when one of its values changed:
// - header: the brand's access line (`accessText`, `accessSymbol`, `accessColor`, a theme
//   colour token), `videoChipTitle` ("Video " +
//   remainingVideoQueueCount), `photoChipTitle` and `photoChipColor` (HeaderDerivations.h'
//   photoChip, the photo track on by its destination card's state), `versionTitle` (the model's version, read once per model),
//   `updateTitle` ("Обновить до …" while an update is available, else "");
// - performance, of the model's videoPerformance: the two metrics' figure
//   (megabytesPerSecondText), average ("ср. 30 с " + value or dash) and accessible name, the
//   compact button's two figures (megabytesPerSecondValue), the bottleneck's text and symbol;
// - island: the status text, symbol and colour token, the main button's title, symbol, hint
//   and `buttonEnabled` (the model's trackQueuePhase and isPlayControlDisabled), and the
//   menu's `downloadNextEnabled` and `stopAfterCurrentListed` (continuous mode of video,
//   and whether video transfers).
// It follows the model's queue, activeTransferTracks, projectPreflight,
// continuousQueueByTrack, pauseCommandInFlight, queueRecoveryInFlight,
// managerQueueAuthorized, videoPerformance, dropboxConnected, updateState,
// destinationProfiles and trackQueueOverviews.
//
// Commands: playControl() is the model's performPlayControl(video) while the button is
// enabled; openQueue() and openSettings() select those sections; downloadNextFile() the
// model's downloadNextFileOnly(video) while its item is enabled; stopAfterCurrentFile() the
// model's stopAfterCurrentFile(video), only with an engine and while the item is listed.
// isCompact(width): the header folds its figures below 1120 px of its own width.
// takesSpace(item, keyboardFocus): whether the item with the focus uses the space bar itself:
// a text input or editor always; a button, check box or switch only while it shows keyboard
// focus (`keyboardFocus`, the control's visualFocus: reached by Tab), so that a control that
// merely kept the focus after a click leaves Space to the island. The island's Space shortcut
// then leaves the key to it. GUI thread only; the model is not owned and may go away (everything then reads
// as for an empty, engine-less model and the commands do nothing).
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vandrel {

class AppModel;

class GlobalHeaderPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The shared AppModel (a QObject to QML).
    Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY modelChanged)

    Q_PROPERTY(QString accessText READ accessText NOTIFY headerChanged)
    Q_PROPERTY(QString accessSymbol READ accessSymbol NOTIFY headerChanged)
    Q_PROPERTY(QString accessColor READ accessColor NOTIFY headerChanged)
    Q_PROPERTY(QString videoChipTitle READ videoChipTitle NOTIFY headerChanged)
    Q_PROPERTY(QString photoChipTitle READ photoChipTitle NOTIFY headerChanged)
    Q_PROPERTY(QString photoChipColor READ photoChipColor NOTIFY headerChanged)
    Q_PROPERTY(QString versionTitle READ versionTitle NOTIFY headerChanged)
    Q_PROPERTY(QString updateTitle READ updateTitle NOTIFY headerChanged)

    Q_PROPERTY(QString networkNow READ networkNow NOTIFY performanceChanged)
    Q_PROPERTY(QString networkAverage READ networkAverage NOTIFY performanceChanged)
    Q_PROPERTY(QString networkAccessibleName READ networkAccessibleName NOTIFY performanceChanged)
    Q_PROPERTY(QString diskNow READ diskNow NOTIFY performanceChanged)
    Q_PROPERTY(QString diskAverage READ diskAverage NOTIFY performanceChanged)
    Q_PROPERTY(QString diskAccessibleName READ diskAccessibleName NOTIFY performanceChanged)
    Q_PROPERTY(QString compactNetwork READ compactNetwork NOTIFY performanceChanged)
    Q_PROPERTY(QString compactDisk READ compactDisk NOTIFY performanceChanged)
    Q_PROPERTY(QString bottleneckText READ bottleneckText NOTIFY performanceChanged)
    Q_PROPERTY(QString bottleneckSymbol READ bottleneckSymbol NOTIFY performanceChanged)

    Q_PROPERTY(QString statusText READ statusText NOTIFY islandChanged)
    Q_PROPERTY(QString statusSymbol READ statusSymbol NOTIFY islandChanged)
    Q_PROPERTY(QString statusColor READ statusColor NOTIFY islandChanged)
    Q_PROPERTY(QString buttonTitle READ buttonTitle NOTIFY islandChanged)
    Q_PROPERTY(QString buttonSymbol READ buttonSymbol NOTIFY islandChanged)
    Q_PROPERTY(QString buttonHint READ buttonHint NOTIFY islandChanged)
    Q_PROPERTY(bool buttonEnabled READ buttonEnabled NOTIFY islandChanged)
    Q_PROPERTY(bool downloadNextEnabled READ downloadNextEnabled NOTIFY islandChanged)
    Q_PROPERTY(bool stopAfterCurrentListed READ stopAfterCurrentListed NOTIFY islandChanged)

public:
    explicit GlobalHeaderPresenter(QObject* parent = nullptr);

    QObject* model() const;
    void setModel(QObject* model);
    void setAppModel(AppModel* model);

    QString accessText() const { return header_.accessText; }
    QString accessSymbol() const { return header_.accessSymbol; }
    QString accessColor() const { return header_.accessColor; }
    QString videoChipTitle() const { return header_.videoChipTitle; }
    QString photoChipTitle() const { return header_.photoChipTitle; }
    QString photoChipColor() const { return header_.photoChipColor; }
    QString versionTitle() const { return header_.versionTitle; }
    QString updateTitle() const { return header_.updateTitle; }

    QString networkNow() const { return performance_.networkNow; }
    QString networkAverage() const { return performance_.networkAverage; }
    QString networkAccessibleName() const { return performance_.networkAccessibleName; }
    QString diskNow() const { return performance_.diskNow; }
    QString diskAverage() const { return performance_.diskAverage; }
    QString diskAccessibleName() const { return performance_.diskAccessibleName; }
    QString compactNetwork() const { return performance_.compactNetwork; }
    QString compactDisk() const { return performance_.compactDisk; }
    QString bottleneckText() const { return performance_.bottleneckText; }
    QString bottleneckSymbol() const { return performance_.bottleneckSymbol; }

    QString statusText() const { return island_.statusText; }
    QString statusSymbol() const { return island_.statusSymbol; }
    QString statusColor() const { return island_.statusColor; }
    QString buttonTitle() const { return island_.buttonTitle; }
    QString buttonSymbol() const { return island_.buttonSymbol; }
    QString buttonHint() const { return island_.buttonHint; }
    bool buttonEnabled() const { return island_.buttonEnabled; }
    bool downloadNextEnabled() const { return island_.downloadNextEnabled; }
    bool stopAfterCurrentListed() const { return island_.stopAfterCurrentListed; }

    Q_INVOKABLE void playControl();
    Q_INVOKABLE void openQueue();
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void downloadNextFile();
    Q_INVOKABLE void stopAfterCurrentFile();
    Q_INVOKABLE static bool takesSpace(QObject* focusItem, bool keyboardFocus);
    // The header's transfer figures fold into the compact button at this width.
    Q_INVOKABLE static bool isCompact(double width);

signals:
    void modelChanged();
    void headerChanged();
    void performanceChanged();
    void islandChanged();

private:
    struct Header {
        QString accessText, accessSymbol, accessColor, videoChipTitle, photoChipTitle, photoChipColor, versionTitle,
            updateTitle;
        bool operator==(const Header&) const = default;
    };
    struct Performance {
        QString networkNow, networkAverage, networkAccessibleName, diskNow, diskAverage, diskAccessibleName,
            compactNetwork, compactDisk, bottleneckText, bottleneckSymbol;
        bool operator==(const Performance&) const = default;
    };
    struct Island {
        QString statusText, statusSymbol, statusColor, buttonTitle, buttonSymbol, buttonHint;
        bool buttonEnabled = false;
        bool downloadNextEnabled = false;
        bool stopAfterCurrentListed = false;
        bool operator==(const Island&) const = default;
    };

    void refreshHeader();
    void refreshPerformance();
    void refreshIsland();

    QPointer<AppModel> model_;
    QString version_;
    Header header_;
    Performance performance_;
    Island island_;
};

}  // namespace vandrel
