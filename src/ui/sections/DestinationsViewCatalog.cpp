// DestinationsViewPresenter's part for the archive disks' catalog card: its values, its disk
// rows, its folder looks and their search, and its commands.
#include "ui/sections/DestinationsViewPresenter.h"

#include "app_model/AppModel.h"
#include "ui/sections/SectionDerivations.h"
#include "ui/sections/SectionPresenterSupport.h"

#include <QVariantMap>
#include <algorithm>
#include <unordered_set>

namespace vandrel {

namespace {

QVariant text(const std::string& value) { return QVariant(QString::fromStdString(value)); }

// The change signals of the card's values (the lists apart).
constexpr void (AppModel::*kCatalogSignals[])() = {
    &AppModel::localArchiveScanRunningChanged,       &AppModel::localArchiveScanProgressChanged,
    &AppModel::localArchiveQuickCheckRunningChanged, &AppModel::localArchiveQuickCheckProgressChanged,
    &AppModel::localArchiveLastSummaryChanged,       &AppModel::localArchiveScanErrorChanged,
    &AppModel::localArchiveLastRevalidatedAtChanged, &AppModel::localArchiveLastRevalidationChanged,
    &AppModel::archiveVolumesChanged,
};

// More rows changed by one search than this: the list is emptied and filled again.
constexpr std::size_t kFolderRowsChangedApart = 64;

std::string_view headerName(CatalogCheckHeader header) {
    switch (header) {
    case CatalogCheckHeader::idle:
        return "idle";
    case CatalogCheckHeader::quick:
        return "quick";
    case CatalogCheckHeader::full:
        return "full";
    }
    return "idle";
}

} // namespace

const RoleTable<ArchiveDiskLook>& RowFace<ArchiveDiskLook>::roles() {
    using T = ArchiveDiskLook;
    static const RoleTable<T> table{
        {"volumeUUID", [](const T& r) { return text(r.volumeUUID); }},
        {"title", [](const T& r) { return text(r.title); }},
        {"mountLine", [](const T& r) { return text(r.mountLine); }},
        {"mountPath", [](const T& r) { return text(r.mountPath); }},
        {"countsLine", [](const T& r) { return text(r.countsLine); }},
        {"draft", [](const T& r) { return text(r.draft); }},
    };
    return table;
}

const DerivedRoleTable<ArchiveDiskLook>& RowFace<ArchiveDiskLook>::derived() {
    static const DerivedRoleTable<ArchiveDiskLook> none;
    return none;
}

const RoleTable<CatalogFolderRow>& RowFace<CatalogFolderRow>::roles() {
    using T = CatalogFolderRow;
    static const RoleTable<T> table{
        {"folderID", [](const T& r) { return text(r.look->id); }},
        {"name", [](const T& r) { return text(r.look->name); }},
        {"diskTitle", [](const T& r) { return text(r.look->diskTitle); }},
        {"countsLine", [](const T& r) { return text(r.look->countsLine); }},
    };
    return table;
}

const DerivedRoleTable<CatalogFolderRow>& RowFace<CatalogFolderRow>::derived() {
    static const DerivedRoleTable<CatalogFolderRow> none;
    return none;
}

void DestinationsViewPresenter::followCatalog() {
    for (auto signal : kCatalogSignals)
        connect(model_, signal, this, &DestinationsViewPresenter::refreshCatalog);
    connect(model_, &AppModel::archiveVolumesChanged, this, &DestinationsViewPresenter::refreshDisks);
    connect(model_, &AppModel::archiveVolumeStickerDraftsChanged, this, &DestinationsViewPresenter::refreshDisks);
    connect(model_, &AppModel::archiveFoldersChanged, this, &DestinationsViewPresenter::refreshFolderLooks);
    connect(model_, &QObject::destroyed, this, &DestinationsViewPresenter::refreshCatalog);
    connect(model_, &QObject::destroyed, this, &DestinationsViewPresenter::refreshDisks);
    connect(model_, &QObject::destroyed, this, &DestinationsViewPresenter::refreshFolderLooks);
}

CatalogCheckHeader DestinationsViewPresenter::catalogHeader() const {
    return model_ ? catalogCheckHeader(model_->localArchiveScanRunning(), model_->localArchiveQuickCheckRunning())
                  : CatalogCheckHeader::idle;
}

void DestinationsViewPresenter::refreshCatalog() {
    const std::int64_t started = steadyClockNanoseconds();
    const AppModel* m = model_.data();
    const CatalogCheckHeader header = catalogHeader();
    QVariantMap next{
        {"header", qmlText(headerName(header))},
        {"checksEnabled", header == CatalogCheckHeader::idle},
        {"quickTitle", header == CatalogCheckHeader::quick ? QStringLiteral("Быстро проверяем…")
                                                           : QStringLiteral("Быстро проверить")},
        {"autoLine", text(m ? autoCheckLine(m->localArchiveLastRevalidatedAt(), m->localArchiveLastRevalidation())
                            : autoCheckLine(std::nullopt, std::nullopt))},
        {"quickShown", false},
        {"fullShown", false},
        {"resultShown", false},
        {"errorShown", false},
        {"disksEmpty", !m || m->archiveVolumes().empty()},
        {"foldersShown", !folderLooks_.empty()},
        {"noMatch", folderRows_->rowCount() == 0},
    };
    if (m && m->localArchiveQuickCheckRunning() && m->localArchiveQuickCheckProgress()) {
        const LocalArchiveQuickCheckProgress& p = *m->localArchiveQuickCheckProgress();
        const CatalogProgressBar bar = quickCheckBar(p);
        next.insert({{"quickShown", true},
                     {"quickDeterminate", bar.determinate},
                     {"quickValue", bar.value},
                     {"quickTotal", bar.total},
                     {"quickLine", text(quickCheckLine(p))},
                     {"quickPath", text(p.currentPath)}});
    }
    if (m && m->localArchiveScanRunning() && m->localArchiveScanProgress()) {
        const LocalArchiveScanProgress& p = *m->localArchiveScanProgress();
        const CatalogProgressBar bar = fullScanBar(p);
        next.insert({{"fullShown", true},
                     {"fullDeterminate", bar.determinate},
                     {"fullValue", bar.value},
                     {"fullTotal", bar.total},
                     {"fullPhase", text(fullScanPhaseText(p))},
                     {"fullLine", text(fullScanCountsLine(p))},
                     {"fullPath", text(p.currentPath)}});
    }
    if (m && m->localArchiveLastSummary())
        next.insert({{"resultShown", true}, {"resultLine", text(catalogResultLine(*m->localArchiveLastSummary()))}});
    if (m && m->localArchiveScanError())
        next.insert({{"errorShown", true}, {"errorText", text(*m->localArchiveScanError())}});
    lastPublishNanoseconds_ = steadyClockNanoseconds() - started;
    if (next == catalog_)
        return;
    catalog_ = std::move(next);
    emit catalogChanged();
}

void DestinationsViewPresenter::refreshDisks() {
    std::vector<ArchiveDiskLook> looks;
    if (model_) {
        const auto& drafts = model_->archiveVolumeStickerDrafts();
        looks.reserve(model_->archiveVolumes().size());
        for (const ArchiveVolumeSnapshot& volume : model_->archiveVolumes()) {
            const auto draft = drafts.find(volume.volumeUUID);
            looks.push_back(archiveDiskLook(volume, draft == drafts.end() ? std::string() : draft->second));
        }
    }
    diskRows_->assign(std::move(looks), SystemTime{});
}

void DestinationsViewPresenter::refreshFolderLooks() {
    const std::int64_t started = steadyClockNanoseconds();
    folderLooks_.clear();
    folderListed_.clear();
    std::unordered_set<std::string> listed;
    for (const CatalogFolderRow& row : folderRows_->rows())
        listed.insert(row.look->id);
    if (model_) {
        folderLooks_.reserve(model_->archiveFolders().size());
        for (const ArchiveFolderSnapshot& folder : model_->archiveFolders()) {
            folderLooks_.push_back(std::make_shared<const ArchiveFolderLook>(archiveFolderLook(folder)));
            folderListed_.push_back(listed.count(folderLooks_.back()->id) > 0);
        }
    }
    refreshFolderRows();
    lastPublishNanoseconds_ = steadyClockNanoseconds() - started;
}

void DestinationsViewPresenter::refreshFolderRows() {
    const std::int64_t started = steadyClockNanoseconds();
    std::vector<CatalogFolderRow> rows;
    rows.reserve(folderLooks_.size());
    folderListed_.resize(folderLooks_.size(), false);
    std::size_t changes = 0;
    for (std::size_t i = 0; i < folderLooks_.size(); ++i) {
        const bool listed = folderMatches(*folderLooks_[i], folderQuery_);
        changes += listed != folderListed_[i];
        folderListed_[i] = listed;
        if (listed)
            rows.push_back({folderLooks_[i]});
    }
    if (changes > kFolderRowsChangedApart)
        folderRows_->assign({}, SystemTime{});
    folderRows_->assign(std::move(rows), SystemTime{});
    lastSearchNanoseconds_ = steadyClockNanoseconds() - started;
    refreshCatalog();
}

void DestinationsViewPresenter::searchFolders(const QString& text) {
    std::string query = folderSearchQuery(text.toStdString());
    if (query == folderQuery_)
        return;
    folderQuery_ = std::move(query);
    refreshFolderRows();
}

void DestinationsViewPresenter::quickCheck() {
    if (model_ && catalogHeader() == CatalogCheckHeader::idle)
        model_->startQuickCatalogCheck(MediaTrack::video);
}

void DestinationsViewPresenter::startFullScan() {
    if (model_ && catalogHeader() == CatalogCheckHeader::idle)
        model_->startFullLocalArchiveScan(MediaTrack::video, false, false);
}

void DestinationsViewPresenter::stopFullScan() {
    if (model_)
        model_->stopFullLocalArchiveScan();
}

void DestinationsViewPresenter::editSticker(const QString& volumeUUID, const QString& text) {
    if (!model_)
        return;
    auto drafts = model_->archiveVolumeStickerDrafts();
    drafts[volumeUUID.toStdString()] = text.toStdString();
    model_->setArchiveVolumeStickerDrafts(std::move(drafts));
}

void DestinationsViewPresenter::saveSticker(const QString& volumeUUID) {
    if (!model_)
        return;
    const std::string uuid = volumeUUID.toStdString();
    const auto& volumes = model_->archiveVolumes();
    const auto it = std::find_if(volumes.begin(), volumes.end(), [&](const auto& v) { return v.volumeUUID == uuid; });
    if (it != volumes.end())
        model_->setDiskStickerNumber(*it);
}

} // namespace vandrel
