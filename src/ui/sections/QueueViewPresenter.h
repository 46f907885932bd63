#pragma once
// QueueViewPresenter: what the queue section's screen (QueueView.qml) shows, read off the
// shared model; its cards (ActiveTransferCard, QueueAggregateCard, CapacityForecastCard) are
// views of these plain values.
//
// `screenTitle` is the queue section's title. The active transfer is the first row of the model's queue that is an active visible row of
// the selected filter (isActiveVisibleQueueRow); `activeTransfer` holds its texts
// (QueueCardTexts.h' activeTransferTexts at the model's clock, the last byte in the user's
// medium time style) as {statusTitle, headerSymbol, speed, projectName, fileName,
// progressValue, progressTotal, progressText, metrics: [{label, value}], activity: {title,
// symbol, tone, detail}, details: [rows]}, {} with none (`hasActiveTransfer` false). A row is
// {kind: "title" | "row" | "divider" | "warning" | "path" | "estimate", label, value, tone, emphasized,
// monospaced}.
//
// The summary card: on the overview filter the aggregate ({metrics, rows}) while the model
// has one and its queue is not empty; on photo or video the forecast of that track
// ({title, metrics, rows, timeLine})
// while the model has one; otherwise none. `summaryKind` says which: "aggregate",
// "capacity" or "".
//
// The presenter follows the model's queue, queueLastRefreshedAt (each monitor cycle sets it,
// so the seconds without data advance while the row stands still), selectedQueueTrack,
// queueAggregate and capacityForecasts, recomputes at the model's clock, and signals a card
// only when one of its values changed. `lastPublishNanoseconds` is the duration of the last
// recompute (for the bench). GUI thread only; the model is not owned and may go away (no
// cards then).
//
// The results (QueueViewPresenterResults.cpp): `results` lists one card per visible row of
// the filter (SectionDerivations' visibleQueueRows; QueueResultItems.h), `hasResults` is
// whether the model's queue is not empty (an empty filter still shows the empty column). An
// expanded card gets its own file list (built when it opens, dropped when it closes or
// leaves), filtered by that card's search, which the presenter keeps per job while it lives.
// The cards follow the queue, the filter and the per-job maps; the file lists follow the
// loaded files, the selection marks and their searches. Commands name the job and the file
// by id and act on the snapshot the model publishes at the click; an id no longer published
// sends nothing. `lastResultsNanoseconds` is the duration of the last rebuild of the cards.
//
// Around the cards (QueueViewPresenterScreen.cpp; QueueViewDerivations.h decides): the
// filter picker's items [{filter, text}] and the selected filter's raw value; the transfer
// banner {kind, text, symbol, actionTitle, actionEnabled} (the idle line's button: its title,
// "" for none, and whether the selected track's play control starts or continues it now) and the pause banner {text, symbol} ({} with none); the body
// ("results", "preview", "emptyState") and the empty state's text; the tools panel's flag,
// and, only while it is set, its speed-limit line and monitoring line {dotTone, text, error}
// ("" and {} otherwise); the explanations; the stored
// preview {eligible, excluded, hasReasons}, its reasons [{reason, count}] (built only while
// `reasonsExpanded`, which a new screen starts false), its save button and the dialog's
// texts, the dialog shown while the model's showQueueCommitConfirmation holds.
// Commands: setFilter writes the model's selectedQueueTrack; runBannerAction is the model's
// performPlayControl of the selected track (photo under the photo filter, else video) while
// the idle line's button is enabled; openSettings closes the tools
// panel, then selects the settings section; screenShown starts the queue monitor (the
// model's guards make a running one, the smoke mode and a missing engine nothing);
// requestCommit raises the dialog while the save button is enabled; confirmCommit runs
// commitQueue only while the dialog is up, then closes it; dialogClosed clears the flag.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <map>
#include <unordered_map>
#include <string>
#include <optional>

#include "ui/sections/QueueCardTexts.h"
#include "ui/sections/QueueResultItems.h"

class QAbstractListModel;

namespace vandrel {

class AppModel;

class QueueViewPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The shared AppModel (a QObject to QML).
    Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(QString screenTitle READ screenTitle CONSTANT)
    Q_PROPERTY(bool hasActiveTransfer READ hasActiveTransfer NOTIFY activeTransferChanged)
    Q_PROPERTY(QVariantMap activeTransfer READ activeTransfer NOTIFY activeTransferChanged)
    Q_PROPERTY(QString summaryKind READ summaryKind NOTIFY summaryCardChanged)
    Q_PROPERTY(QVariantMap summaryCard READ summaryCard NOTIFY summaryCardChanged)
    Q_PROPERTY(QAbstractListModel* results READ results CONSTANT)
    Q_PROPERTY(bool hasResults READ hasResults NOTIFY hasResultsChanged)
    // A listed card is expanded (Escape has a list to close).
    Q_PROPERTY(bool hasExpandedCards READ hasExpandedCards NOTIFY hasExpandedCardsChanged)
    // Around the cards.
    Q_PROPERTY(QVariantList filterItems READ filterItems NOTIFY filterChanged)
    Q_PROPERTY(QString selectedFilter READ selectedFilter NOTIFY filterChanged)
    Q_PROPERTY(QVariantMap transferBanner READ transferBanner NOTIFY bannersChanged)
    Q_PROPERTY(QVariantMap pauseBanner READ pauseBanner NOTIFY bannersChanged)
    Q_PROPERTY(QString body READ body NOTIFY bodyChanged)
    Q_PROPERTY(QString emptyDescription READ emptyDescription NOTIFY bodyChanged)
    Q_PROPERTY(bool toolsExpanded READ toolsExpanded WRITE setToolsExpanded NOTIFY toolsExpandedChanged)
    Q_PROPERTY(QString bandwidthText READ bandwidthText NOTIFY toolsChanged)
    Q_PROPERTY(QVariantMap monitoring READ monitoring NOTIFY toolsChanged)
    Q_PROPERTY(QStringList explanations READ explanations CONSTANT)
    Q_PROPERTY(QVariantMap preview READ preview NOTIFY previewChanged)
    Q_PROPERTY(bool reasonsExpanded READ reasonsExpanded WRITE setReasonsExpanded NOTIFY reasonsChanged)
    Q_PROPERTY(QVariantList reasonRows READ reasonRows NOTIFY reasonsChanged)
    Q_PROPERTY(QString saveTitle READ saveTitle NOTIFY previewChanged)
    Q_PROPERTY(bool saveEnabled READ saveEnabled NOTIFY previewChanged)
    Q_PROPERTY(QString dialogTitle READ dialogTitle NOTIFY previewChanged)
    Q_PROPERTY(QString dialogMessage READ dialogMessage CONSTANT)
    Q_PROPERTY(QString dialogAcceptText READ dialogAcceptText CONSTANT)
    Q_PROPERTY(QString dialogCancelText READ dialogCancelText CONSTANT)
    Q_PROPERTY(bool dialogShown READ dialogShown NOTIFY dialogShownChanged)

public:
    explicit QueueViewPresenter(QObject* parent = nullptr);

    QObject* model() const;
    void setModel(QObject* model);
    void setAppModel(AppModel* model);

    static QString screenTitle();
    bool hasActiveTransfer() const { return active_.has_value(); }
    QVariantMap activeTransfer() const { return activeMap_; }
    QString summaryKind() const;
    QVariantMap summaryCard() const { return summaryMap_; }
    const std::optional<ActiveTransferTexts>& activeTexts() const { return active_; }
    std::int64_t lastPublishNanoseconds() const { return lastPublishNanoseconds_; }

    QAbstractListModel* results() const;
    bool hasResults() const { return hasResults_; }
    bool hasExpandedCards() const { return hasExpandedCards_; }
    const RecordListModel<QueueResultCardItem>& resultModel() const { return *results_; }
    // The file list of an expanded card; null otherwise.
    const RecordListModel<QueueResultFileItem>* fileModel(const std::string& jobID) const;
    std::int64_t lastResultsNanoseconds() const { return lastResultsNanoseconds_; }

    QVariantList filterItems() const { return filterItems_; }
    QString selectedFilter() const { return selectedFilter_; }
    QVariantMap transferBanner() const { return transferBanner_; }
    QVariantMap pauseBanner() const { return pauseBanner_; }
    QString body() const { return body_; }
    QString emptyDescription() const { return emptyDescription_; }
    bool toolsExpanded() const { return toolsExpanded_; }
    void setToolsExpanded(bool expanded);
    QString bandwidthText() const { return bandwidthText_; }
    QVariantMap monitoring() const { return monitoring_; }
    static QStringList explanations();
    QVariantMap preview() const { return preview_; }
    bool reasonsExpanded() const { return reasonsExpanded_; }
    void setReasonsExpanded(bool expanded);
    QVariantList reasonRows() const { return reasonRows_; }
    QString saveTitle() const { return saveTitle_; }
    bool saveEnabled() const { return saveEnabled_; }
    QString dialogTitle() const { return dialogTitle_; }
    static QString dialogMessage();
    static QString dialogAcceptText();
    static QString dialogCancelText();
    bool dialogShown() const;

    // The filter by its raw value ("overview", "photo", "video"); another text does nothing.
    Q_INVOKABLE void setFilter(const QString& raw);
    Q_INVOKABLE void runBannerAction();
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void screenShown();
    Q_INVOKABLE void requestCommit();
    Q_INVOKABLE void confirmCommit();
    Q_INVOKABLE void dialogClosed();

    // toggleQueueJobFiles for a published job.
    Q_INVOKABLE void showFiles(const QString& jobID, bool expanded);
    // The card's search: its file list filtered again.
    Q_INVOKABLE void setFileSearch(const QString& jobID, const QString& search);
    Q_INVOKABLE QString fileSearch(const QString& jobID) const;
    // The card whose list Escape closes: the focused card when expanded, else the first
    // expanded card in the list; "" for none.
    Q_INVOKABLE QString escapeTarget(const QString& focusedJobID) const;
    // The card's project command (retry, defer or restore as the row stands at the click).
    Q_INVOKABLE void performProjectCommand(const QString& jobID);
    Q_INVOKABLE void openProjectFolder(const QString& jobID);
    Q_INVOKABLE void loadMoreFiles(const QString& jobID);
    // The list read again from its first page.
    Q_INVOKABLE void reloadFiles(const QString& jobID);
    Q_INVOKABLE void setFileIncluded(const QString& jobID, const QString& fileID, bool included);
    Q_INVOKABLE void revealFile(const QString& jobID, const QString& fileID);
    Q_INVOKABLE void openFile(const QString& jobID, const QString& fileID);
    Q_INVOKABLE void revealPartial(const QString& jobID, const QString& fileID);

signals:
    void modelChanged();
    void activeTransferChanged();
    void summaryCardChanged();
    void hasResultsChanged();
    void hasExpandedCardsChanged();
    void filterChanged();
    void bannersChanged();
    void bodyChanged();
    void toolsExpandedChanged();
    void toolsChanged();
    void previewChanged();
    void reasonsChanged();
    void dialogShownChanged();

private:
    void refreshActive();
    void refreshSummary();
    void connectResults();
    // The cards, opening and dropping file lists as cards expand, close or leave.
    void refreshResults();
    // The cards in `rows`' order: `cards` has one per row, nullptr where the row's memorised
    // card stands unchanged; `listed` says whether the row's card is in the list now;
    // `repeated` that a job id comes twice in `rows`.
    void showCards(const std::vector<const QueueSnapshot*>& rows, const std::vector<const QueueResultCardItem*>& cards,
                   const std::vector<bool>& listed, bool repeated);
    void refreshFileList(const std::string& jobID);
    void refreshFileLists();
    const QueueSnapshot* publishedJob(const std::string& id) const;
    const QueueFileSnapshot* publishedFile(const std::string& jobID, const std::string& fileID) const;
    // Around the cards (QueueViewPresenterScreen.cpp).
    void connectScreen();
    void refreshScreen();
    void refreshTools();
    void refreshPreview();
    // Whether the rows changed (reasonsChanged emitted).
    bool refreshReasons();

    QPointer<AppModel> model_;
    std::optional<ActiveTransferTexts> active_;
    QVariantMap activeMap_;
    std::optional<AggregateCardTexts> aggregate_;
    std::optional<CapacityCardTexts> capacity_;
    QVariantMap summaryMap_;
    std::int64_t lastPublishNanoseconds_ = 0;
    RecordListModel<QueueResultCardItem>* results_;
    std::map<std::string, RecordListModel<QueueResultFileItem>*> fileLists_;
    std::map<std::string, std::string> searches_;
    bool hasResults_ = false;
    bool hasExpandedCards_ = false;
    std::int64_t lastResultsNanoseconds_ = 0;
    // What each collapsed card was made from, and what it made, by job id: a republish
    // remakes only the cards whose row, pending command or recent transfer activity changed
    // (a queue of thousands changes a few rows a publish), and in the same order replaces
    // only those in place. Cards of rows another filter hides are kept, so switching back
    // remakes only what changed meanwhile; those of jobs gone from the queue are dropped in
    // a sweep once the memo outgrows the queue by an eighth.
    struct CardSource {
        std::uint64_t seen = 0;   // the last refresh that found its job in the queue (or showed it)
        std::uint64_t shown = 0;  // the last refresh that showed it
        bool pending = false;
        bool recentActivity = false;  // the status reads the clock only through this
        QueueSnapshot job;
        QueueResultCardItem card;
    };
    std::unordered_map<std::string, CardSource> cardSources_;
    std::uint64_t refreshes_ = 0;
    std::uint64_t listedRefresh_ = 0;  // the refresh whose cards the list holds

    QVariantList filterItems_;
    QString selectedFilter_;
    QVariantMap transferBanner_;
    QVariantMap pauseBanner_;
    QString body_;
    QString emptyDescription_;
    bool toolsExpanded_ = false;
    QString bandwidthText_;
    QVariantMap monitoring_;
    QVariantMap preview_;
    bool reasonsExpanded_ = false;
    QVariantList reasonRows_;
    QString saveTitle_;
    bool saveEnabled_ = false;
    QString dialogTitle_;
};

}  // namespace vandrel
