/*
 * Connects the settings screen in QML to the application model. A model signal runs one of two
 * recompute methods, which emit the change signal that makes QML read the getters again, and the
 * getters build their values on each read through the free derivation functions. Folder rows
 * differ: they are kept in a list model and replaced before the signal goes out. Commands from QML
 * go the other way, to the model, and do nothing while it is null.
 */
#include "ui/screens/SettingsPresenter.h"

#include <QVariantMap>

#include "app_model/AppModel.h"
#include "model/CatalogServerAddress.h"

namespace vandrel {

namespace {

QString settingsText(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// The catalog server's host as every text names it; the built-in one when the configured
// address is refused (the model's catalog commands then report that themselves).
std::string catalogHost() {
    // Caught here because the constructor calls this: a refused address would otherwise stop the
    // presenter from being created.
    try {
        return catalogServerHost();
    } catch (const CatalogServerConfigError&) {
        return urlHost(kBuiltInCatalogServerURL);
    }
}

// Signals that refresh the source card. A getter that starts reading another model property needs
// that property's signal added here, or QML keeps showing the old value.
constexpr void (AppModel::*kSourceSignals[])() = {
    &AppModel::dropboxConnectedChanged,
    &AppModel::sourceConfigurationChanged,
    &AppModel::availableDropboxFoldersChanged,
};

constexpr void (AppModel::*kCatalogSignals[])() = {
    &AppModel::catalogSyncSettingsChanged,   &AppModel::catalogServerUnavailableChanged,
    &AppModel::catalogAuthorizationChanged,  &AppModel::catalogSyncMessageChanged,
    &AppModel::catalogSyncHistoryChanged,    &AppModel::serviceAccessRecentChanged,
};

}  // namespace

const RoleTable<SourceFolderRow>& RowFace<SourceFolderRow>::roles() {
    static const RoleTable<SourceFolderRow> table = {
        {"folderId", [](const SourceFolderRow& r) { return QVariant(settingsText(r.folder.id)); }},
        {"name", [](const SourceFolderRow& r) { return QVariant(settingsText(r.folder.name)); }},
        {"pathDisplay", [](const SourceFolderRow& r) { return QVariant(settingsText(r.folder.pathDisplay)); }},
        {"selected", [](const SourceFolderRow& r) { return QVariant(r.selected); }},
    };
    return table;
}

const DerivedRoleTable<SourceFolderRow>& RowFace<SourceFolderRow>::derived() {
    static const DerivedRoleTable<SourceFolderRow> none;
    return none;
}

// The title and the unavailable detail are built once, as their properties are CONSTANT, so a
// later change of host does not reach them. The list model is parented to this object, which
// deletes it. The namespace prefix is needed because the member of the same name hides the free
// function.
SettingsPresenter::SettingsPresenter(QObject* parent)
    : QObject(parent),
      rows_(new RecordListModel<SourceFolderRow>(this)),
      title_(settingsText(catalogCardTitle(catalogHost()))),
      unavailableDetail_(settingsText(vandrel::catalogUnavailableDetail(catalogHost()))) {}

QObject* SettingsPresenter::model() const { return model_; }

void SettingsPresenter::setModel(QObject* object) {
    // An object of another type casts to null and so detaches the current model, as passing null
    // does.
    auto* model = qobject_cast<AppModel*>(object);
    if (model_ == model) return;
    // Drops all connections from the old model, the destroyed handler included, since this object
    // is its context. Otherwise the old model would go on triggering recomputes.
    if (model_) disconnect(model_, nullptr, this, nullptr);
    model_ = model;
    if (model_) {
        for (auto signal : kSourceSignals) connect(model_, signal, this, &SettingsPresenter::recomputeSource);
        for (auto signal : kCatalogSignals) connect(model_, signal, this, &SettingsPresenter::recomputeCatalog);
        // QObject clears its QPointers before it emits destroyed, so model_ is already null here
        // and the cards fall back to their values without a model.
        connect(model_, &QObject::destroyed, this, [this] {
            recomputeSource();
            recomputeCatalog();
        });
    }
    emit modelChanged();
    recomputeSource();
    recomputeCatalog();
}

void SettingsPresenter::recomputeSource() {
    std::vector<SourceFolderRow> rows;
    if (model_) rows = sourceFolderRows(model_->sourceConfiguration(), model_->availableDropboxFolders());
    // Assigned before the signal, because folderRowCount is read from this list in response to it.
    // A default time will do, since timeKey ignores it and there are no derived roles.
    rows_->assign(std::move(rows), SystemTime{});
    emit sourceChanged();
}

void SettingsPresenter::recomputeCatalog() { emit catalogChanged(); }

QString SettingsPresenter::sourceSummary() const {
    return settingsText(sourceCardSummary(model_ && model_->dropboxConnected()));
}

QString SettingsPresenter::mediaProfile() const {
    const auto profile = model_ ? model_->sourceConfiguration().mediaProfile : SourceConfiguration::MediaProfile::videoRaw;
    return settingsText(rawValue(profile));
}

QString SettingsPresenter::catalogSummary() const {
    return settingsText(catalogStateLine(model_ ? model_->catalogSyncSettings() : std::nullopt));
}

QString SettingsPresenter::catalogButtons() const {
    const auto set = model_ ? catalogButtonSet(model_->catalogSyncSettings(), model_->catalogServerUnavailable())
                            : CatalogButtonSet::connectDevice;
    switch (set) {
        case CatalogButtonSet::enabledSync: return QStringLiteral("enabledSync");
        case CatalogButtonSet::recheckServer: return QStringLiteral("recheckServer");
        case CatalogButtonSet::connectDevice: break;
    }
    return QStringLiteral("connectDevice");
}

QString SettingsPresenter::authorizationTitle() const {
    if (!model_ || !model_->catalogAuthorization()) return {};
    return settingsText(catalogAuthorizationTitle(model_->catalogAuthorization()->userCode));
}

QString SettingsPresenter::catalogMessage() const {
    return model_ ? settingsText(model_->catalogSyncMessage().value_or("")) : QString();
}

QVariantList SettingsPresenter::historyRows() const {
    QVariantList out;
    if (!model_) return out;
    for (const CatalogHistoryRow& row : catalogHistoryRows(model_->catalogSyncHistory())) {
        // The id goes out as text, since a script number in QML holds integers exactly only up to
        // 2^53.
        out.push_back(QVariantMap{{"key", QString::number(row.id)},
                                  {"createdAt", settingsText(row.createdAt)},
                                  {"event", settingsText(row.event)},
                                  {"records", settingsText(row.records)},
                                  {"errorCode", settingsText(row.errorCode.value_or(""))}});
    }
    return out;
}

QVariantList SettingsPresenter::answerRows() const {
    QVariantList out;
    if (!model_) return out;
    for (const ServiceAnswerRow& row : serviceAnswerRows(model_->serviceAccessRecent())) {
        out.push_back(QVariantMap{{"key", settingsText(row.id)},
                                  {"answeredAt", settingsText(row.answeredAt)},
                                  {"probes", settingsText(row.probes)},
                                  {"refused", row.refused}});
    }
    return out;
}

void SettingsPresenter::chooseMediaProfile(const QString& raw) {
    const auto profile = mediaProfileFromRaw(raw.toStdString());
    if (!model_ || !profile) return;
    model_->chooseMediaProfile(*profile);
}

void SettingsPresenter::setFolderSelected(const QString& folderId, bool selected) {
    if (!model_) return;
    const std::string id = folderId.toStdString();
    // The id is looked up among the rows now shown, so one that has left the list does nothing.
    // The row supplies the name and paths that the configuration's references also hold.
    for (const SourceFolderRow& row : rows_->rows()) {
        if (row.folder.id != id) continue;
        const DropboxSourceFolder folder = row.folder;  // the rows change with the configuration
        model_->editSourceConfiguration(
            [&](SourceConfiguration& configuration) { configuration.setFolderSelected(folder, selected); });
        // The loop must end here: the edit can refill rows_, after which the row reference and the
        // loop's iterators may dangle.
        return;
    }
}

void SettingsPresenter::refreshFolderList() {
    if (!model_) return;
    // Started here and left running: the task frees itself when the refresh ends.
    auto refresh = model_->refreshDropboxFolderList();
    (void)refresh;
}

void SettingsPresenter::loadMoreFolders() {
    if (model_) model_->loadSourceFolderChildren("", false);
}

void SettingsPresenter::connectDropbox() {
    if (model_) model_->connectDropbox();
}

void SettingsPresenter::uploadCatalogNow() {
    if (model_) model_->uploadCatalogNow();
}

void SettingsPresenter::rotateCatalogDeviceKey() {
    if (model_) model_->rotateCatalogDeviceKey();
}

void SettingsPresenter::revokeCatalogDevice() {
    if (model_) model_->revokeCatalogDevice(false);
}

void SettingsPresenter::connectCatalogDevice() {
    if (model_) model_->connectCatalogDevice();
}

void SettingsPresenter::pollCatalogAuthorization() {
    if (model_) model_->pollCatalogAuthorization();
}

}  // namespace vandrel
