#pragma once
// SettingsPresenter: what the settings screen's frame, cloud source card and catalog card
// show and do, from the model through SettingsDerivations.
//
// The source card's folder rows are a list model diffed by folder id, so a tick updates
// only the rows whose tick changed; they follow sourceConfiguration and
// availableDropboxFolders. The catalog values follow the catalog's properties. GUI thread
// only; the model is not owned and may go away (the cards then show their placeholders and
// the commands do nothing).
//
// Edits of the source configuration copy the model's configuration, change the copy, write
// it through the model's setter (every observer sees it) and then call
// saveSourceConfiguration, which persists it and re-plans by itself.
#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <string>

#include "app_model/RecordListModel.h"
#include "ui/screens/SettingsDerivations.h"

namespace vandrel {

class AppModel;

// The folder rows' roles: folderId, name, pathDisplay, selected.
template <>
struct RowFace<SourceFolderRow> {
    static std::string id(const SourceFolderRow& row) { return row.folder.id; }
    static const RoleTable<SourceFolderRow>& roles();
    static const DerivedRoleTable<SourceFolderRow>& derived();
    static std::uint64_t timeKey(const SourceFolderRow&, SystemTime) { return 0; }
};

class SettingsPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(QString sourceSummary READ sourceSummary NOTIFY sourceChanged)
    // The stored raw value: "video_raw", "photo_raw" or "photo_video".
    Q_PROPERTY(QString mediaProfile READ mediaProfile NOTIFY sourceChanged)
    Q_PROPERTY(QAbstractListModel* folderRows READ folderRows CONSTANT)
    Q_PROPERTY(int folderRowCount READ folderRowCount NOTIFY sourceChanged)
    Q_PROPERTY(QString catalogTitle READ catalogTitle CONSTANT)
    Q_PROPERTY(QString catalogSummary READ catalogSummary NOTIFY catalogChanged)
    // "enabledSync", "recheckServer" or "connectDevice".
    Q_PROPERTY(QString catalogButtons READ catalogButtons NOTIFY catalogChanged)
    Q_PROPERTY(QString catalogUnavailableDetail READ catalogUnavailableDetail CONSTANT)
    Q_PROPERTY(QString authorizationTitle READ authorizationTitle NOTIFY catalogChanged)  // "" hides the banner
    Q_PROPERTY(QString catalogMessage READ catalogMessage NOTIFY catalogChanged)          // "" hides the line
    // One map per row: key, createdAt, event, records, errorCode ("" for none).
    Q_PROPERTY(QVariantList historyRows READ historyRows NOTIFY catalogChanged)
    // One map per row: key, answeredAt, probes, refused.
    Q_PROPERTY(QVariantList answerRows READ answerRows NOTIFY catalogChanged)

public:
    explicit SettingsPresenter(QObject* parent = nullptr);

    QObject* model() const;
    void setModel(QObject* model);

    QString sourceSummary() const;
    QString mediaProfile() const;
    QAbstractListModel* folderRows() const { return rows_; }
    int folderRowCount() const { return rows_->rowCount(); }
    const RecordListModel<SourceFolderRow>& folderRowModel() const { return *rows_; }
    QString catalogTitle() const { return title_; }
    QString catalogSummary() const;
    QString catalogButtons() const;
    QString catalogUnavailableDetail() const { return unavailableDetail_; }
    QString authorizationTitle() const;
    QString catalogMessage() const;
    QVariantList historyRows() const;
    QVariantList answerRows() const;

    // The profile by its raw value written into the configuration, then saved (an unknown
    // value is ignored).
    Q_INVOKABLE void chooseMediaProfile(const QString& raw);
    // The shown row with this folder id selected or deselected, then saved.
    Q_INVOKABLE void setFolderSelected(const QString& folderId, bool selected);
    // A task awaiting the model's refresh of the top-level folders.
    Q_INVOKABLE void refreshFolderList();
    // The next page of the top-level listing.
    Q_INVOKABLE void loadMoreFolders();
    Q_INVOKABLE void connectDropbox();
    Q_INVOKABLE void uploadCatalogNow();
    Q_INVOKABLE void rotateCatalogDeviceKey();
    // Sync disabled on this computer and the device revoked, the pairing kept.
    Q_INVOKABLE void revokeCatalogDevice();
    Q_INVOKABLE void connectCatalogDevice();
    Q_INVOKABLE void pollCatalogAuthorization();

signals:
    void modelChanged();
    void sourceChanged();
    void catalogChanged();

private:
    void recomputeSource();
    void recomputeCatalog();

    QPointer<AppModel> model_;
    RecordListModel<SourceFolderRow>* rows_;
    QString title_;
    QString unavailableDetail_;
};

}  // namespace vandrel
