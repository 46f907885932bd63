// DestinationsViewPresenter's part for the archive disks' catalog card: its values, its disk
// rows, its folder looks and their search, and its commands.
#include "ui/sections/DestinationsViewPresenter.h"

#include "app_model/AppModel.h"
#include "ui/sections/SectionDerivations.h"
#include "ui/sections/SectionPresenterSupport.h"

#include <QVariantMap>
#include <algorithm>
#include <unordered_set>
#include <utility>

namespace vandrel {

namespace {

// Wraps a string for the role getters and map entries, which hand QVariant values to QML.
QVariant text(const std::string& value) { return QVariant(QString::fromStdString(value)); }

// The change signals of the card's values (the lists apart).
constexpr void (AppModel::*kCatalogSignals[])() = {
    &AppModel::localArchiveScanRunningChanged,       &AppModel::localArchiveScanProgressChanged,
    &AppModel::localArchiveQuickCheckRunningChanged, &AppModel::localArchiveQuickCheckProgressChanged,
    &AppModel::localArchiveLastSummaryChanged,       &AppModel::localArchiveScanErrorChanged,
    &AppModel::localArchiveLastRevalidatedAtChanged, &AppModel::localArchiveLastRevalidationChanged,
    &AppModel::archiveVolumesChanged,
};

// More rows changed by a republish, or more runs of rows by a search, than this: the list is
// emptied and filled again.
constexpr std::size_t kFolderRowsChangedApart = 64;

// These names are what QML receives under the "header" key. The switch has no default, so a
// compiler can warn about a new enumerator; the last return covers values outside the enumeration.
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
    // Built on the first call and shared afterwards. Each entry pairs a role name with the getter
    // that fills it from a row, so a renamed role has to be renamed in the delegates too.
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

// A folder row holds only a shared pointer to its look, the same object folderLooks_ holds. The
// getters dereference it unchecked, so a row must not be made with a null look.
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

// Needs a non-null model_ and must run once per model: Qt keeps duplicate connections, so a second
// call would run each refresh twice per signal.
void DestinationsViewPresenter::followCatalog() {
    for (auto signal : kCatalogSignals)
        connect(model_, signal, this, &DestinationsViewPresenter::refreshCatalog);
    connect(model_, &AppModel::archiveVolumesChanged, this, &DestinationsViewPresenter::refreshDisks);
    connect(model_, &AppModel::archiveVolumeStickerDraftsChanged, this, &DestinationsViewPresenter::refreshDisks);
    connect(model_, &AppModel::archiveFoldersChanged, this, &DestinationsViewPresenter::refreshFolderLooks);
    connect(model_, &QObject::destroyed, this, &DestinationsViewPresenter::refreshCatalog);
    connect(model_, &QObject::destroyed, this, &DestinationsViewPresenter::refreshDisks);
    // Last of the three on destruction. The earlier refreshCatalog still finds the old folder
    // lists; this one empties them and calls refreshCatalog again, which brings foldersShown and
    // noMatch up to date.
    connect(model_, &QObject::destroyed, this, &DestinationsViewPresenter::refreshFolderLooks);
}

// Decides both what the card shows and whether quickCheck and startFullScan may start anything.
CatalogCheckHeader DestinationsViewPresenter::catalogHeader() const {
    return model_ ? catalogCheckHeader(model_->localArchiveScanRunning(), model_->localArchiveQuickCheckRunning())
                  : CatalogCheckHeader::idle;
}

void DestinationsViewPresenter::refreshCatalog() {
    const std::int64_t started = steadyClockNanoseconds();
    const AppModel* m = model_.data();
    const CatalogCheckHeader header = catalogHeader();
    // Built from scratch each time. The detail keys of a progress bar, result or error exist only
    // while that part is shown, so old values disappear together with it.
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
    // Needs both the running flag and a progress record: a record left from a finished check is
    // not shown, and a check that has not reported yet shows no bar.
    if (m && m->localArchiveQuickCheckRunning() && m->localArchiveQuickCheckProgress()) {
        const LocalArchiveQuickCheckProgress& p = *m->localArchiveQuickCheckProgress();
        const CatalogProgressBar bar = quickCheckBar(p);
        // Inserting a map replaces keys already there, which is how the false set above becomes
        // true.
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
    // Not tied to a running check: the last result, and likewise the error below, stay visible for
    // as long as the model holds them, even side by side.
    if (m && m->localArchiveLastSummary())
        next.insert({{"resultShown", true}, {"resultLine", text(catalogResultLine(*m->localArchiveLastSummary()))}});
    if (m && m->localArchiveScanError())
        next.insert({{"errorShown", true}, {"errorText", text(*m->localArchiveScanError())}});
    // Taken before the comparison and the signal, so the time QML spends on catalogChanged is not
    // counted.
    lastPublishNanoseconds_ = steadyClockNanoseconds() - started;
    if (next == catalog_)
        return;
    catalog_ = std::move(next);
    emit catalogChanged();
}

void DestinationsViewPresenter::refreshDisks() {
    std::vector<ArchiveDiskLook> looks;
    if (model_) {
        const auto& volumes = model_->archiveVolumes();
        const auto& drafts = model_->archiveVolumeStickerDrafts();
        std::vector<std::string> shown, current;
        // Reads the order now on screen, which has to happen before assign replaces the rows.
        for (const ArchiveDiskLook& row : diskRows_->rows())
            shown.push_back(row.volumeUUID);
        for (const ArchiveVolumeSnapshot& volume : volumes)
            current.push_back(volume.volumeUUID);
        looks.reserve(volumes.size());
        // The results are indices into volumes, chosen from the UUIDs listed now and those the
        // model holds. A disk without a draft gets an empty one.
        for (const std::size_t i : keptDiskOrder(shown, current)) {
            const auto draft = drafts.find(volumes[i].volumeUUID);
            looks.push_back(archiveDiskLook(volumes[i], draft == drafts.end() ? std::string() : draft->second));
        }
    }
    // Without a model looks is empty, so this clears the list.
    diskRows_->assign(std::move(looks), SystemTime{});
}

// Rebuilds all folder looks from the model and applies the current folderQuery_, so a search
// survives a republish. Afterwards folderLooks_ and folderListed_ have the same length and order,
// and the list holds exactly the looks marked as listed; refreshFolderRows relies on both.
void DestinationsViewPresenter::refreshFolderLooks() {
    const std::int64_t started = steadyClockNanoseconds();
    std::unordered_set<std::string> listed;
    for (const CatalogFolderRow& row : folderRows_->rows())
        listed.insert(row.look->id);
    folderLooks_.clear();
    folderListed_.clear();
    std::vector<CatalogFolderRow> rows;
    std::size_t kept = 0;
    if (model_) {
        // One look an identity (the list keeps the first of a repeated one).
        std::unordered_set<std::string_view> made;
        folderLooks_.reserve(model_->archiveFolders().size());
        for (const ArchiveFolderSnapshot& folder : model_->archiveFolders()) {
            // The views in made point into the id of this shared object. Moving the pointer into
            // folderLooks_ does not move the object, so they stay valid through the loop.
            auto look = std::make_shared<const ArchiveFolderLook>(archiveFolderLook(folder));
            if (!made.insert(look->id).second)
                continue;
            const bool shown = folderMatches(*look, folderQuery_);
            // Pushed only after the duplicate check, in step with folderLooks_, so that one index
            // serves both.
            folderListed_.push_back(shown);
            if (shown) {
                kept += listed.count(look->id);
                rows.push_back({look});
            }
            folderLooks_.push_back(std::move(look));
        }
    }
    // Rows leaving plus rows entering. With 100 listed, 90 new and 80 in both, 100 + 90 - 160 = 30
    // and the list is updated in place; with 50 in both it is 90, so it is emptied first.
    // Identities are unique on both sides, so kept exceeds neither size and the unsigned result
    // cannot wrap.
    if (listed.size() + rows.size() - 2 * kept > kFolderRowsChangedApart)
        folderRows_->assign({}, SystemTime{});
    folderRows_->assign(std::move(rows), SystemTime{});
    // Has to follow assign, because noMatch reads the list's row count.
    refreshCatalog();
    // Overwrites the figure refreshCatalog has just stored with the time of the whole republish.
    lastPublishNanoseconds_ = steadyClockNanoseconds() - started;
}

// Expects folderQuery_ to hold the new query already, while folderListed_ still describes the list
// under previousQuery.
void DestinationsViewPresenter::refreshFolderRows(std::string_view previousQuery) {
    const std::int64_t started = steadyClockNanoseconds();
    const std::size_t n = folderLooks_.size();
    // A query holding the previous one keeps only listed looks; one held by it keeps every
    // listed look: only the others are compared.
    const bool narrowing = folderQuery_.find(previousQuery) != std::string::npos;
    const bool widening = previousQuery.find(folderQuery_) != std::string_view::npos;
    std::vector<bool> next(n);
    for (std::size_t i = 0; i < n; ++i) {
        // From "ann" to "anna" only narrowing is true: unlisted looks stay out uncompared and
        // listed ones are tested. Unrelated queries test every look. This needs a match rule under
        // which a longer query never matches a look that a query inside it misses.
        if (folderListed_[i] ? widening : narrowing)
            next[i] = folderListed_[i];
        else
            next[i] = folderMatches(*folderLooks_[i], folderQuery_);
    }
    // The list holds the listed looks in their order: walk the looks once, removing each run
    // of looks that leave it and inserting each run that enters it where it stands. Counted
    // first: beyond kFolderRowsChangedApart runs the list is emptied and filled again.
    const auto walk = [&](auto&& remove, auto&& insert) {
        std::size_t at = 0;  // the list's row of look i
        for (std::size_t i = 0; i < n;) {
            if (folderListed_[i] == next[i]) {
                // A look that stays listed takes up one row, one that stays out takes none.
                at += next[i];
                ++i;
            } else if (folderListed_[i]) {
                std::size_t count = 0;
                // The run passes over looks unlisted both before and after, since they hold no
                // rows, and ends at the next look that will be listed. With listed 1 1 0 1 0 and
                // next 1 0 0 0 1 this calls remove(1, 2), then insert(1, 4, 5). The position stays
                // put because later rows move up.
                for (; i < n && !next[i]; ++i)
                    count += folderListed_[i];
                remove(at, count);
            } else {
                const std::size_t first = i;
                std::size_t count = 0;
                // Ends at the next look that is still in the list; looks between that do not match
                // are skipped by entering, so count equals the rows it returns.
                for (; i < n && !folderListed_[i]; ++i)
                    count += next[i];
                insert(at, first, i);
                at += count;
            }
        }
    };
    std::size_t runs = 0;
    // A dry pass that only counts. folderListed_ and next stay unchanged until both passes are
    // done, so the second one makes the same steps.
    walk([&](std::size_t, std::size_t) { ++runs; }, [&](std::size_t, std::size_t, std::size_t) { ++runs; });
    const auto entering = [&](std::size_t first, std::size_t end) {
        std::vector<CatalogFolderRow> rows;
        for (std::size_t i = first; i < end; ++i)
            if (next[i])
                rows.push_back({folderLooks_[i]});
        return rows;
    };
    // Counts runs, not rows: a thousand neighbouring rows entering together are a single
    // insertion.
    if (runs > kFolderRowsChangedApart) {
        folderRows_->removeAt(0, folderRows_->rows().size());
        folderRows_->insertAt(0, entering(0, n));
    } else if (runs > 0) {
        // Each edit is applied at once, and the positions from walk already allow for the edits
        // before it.
        walk([&](std::size_t at, std::size_t count) { folderRows_->removeAt(at, count); },
             [&](std::size_t at, std::size_t first, std::size_t end) { folderRows_->insertAt(at, entering(first, end)); });
    }
    // Only now, since walk reads the old flags by reference.
    folderListed_ = std::move(next);
    lastSearchNanoseconds_ = steadyClockNanoseconds() - started;
    // The search may have emptied or refilled the list, which changes noMatch. The search time
    // above leaves this call out.
    refreshCatalog();
}

void DestinationsViewPresenter::searchFolders(const QString& text) {
    std::string query = folderSearchQuery(text.toStdString());
    // Compares the prepared query, so typing that leads to the same query does not touch the list.
    if (query == folderQuery_)
        return;
    // Keeps the old query alive in a local, because refreshFolderRows receives it only as a view.
    const std::string previous = std::exchange(folderQuery_, std::move(query));
    refreshFolderRows(previous);
}

void DestinationsViewPresenter::quickCheck() {
    // Checks the model at the moment of the click, so neither check starts while the other or
    // itself is running, even if the button was still drawn enabled.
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
    // Edits a copy of all drafts and hands the whole map back; the disk row follows through
    // archiveVolumeStickerDraftsChanged.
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
    // A disk no longer in the model's list is ignored. Only the volume is passed, not the typed
    // text, which reaches the model through editSticker beforehand.
    if (it != volumes.end())
        model_->setDiskStickerNumber(*it);
}

} // namespace vandrel
