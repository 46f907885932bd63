/*
 * Turns the disk state of an AppModel into what the disks screen shows, and turns the screen's
 * commands back into model calls. A followed signal runs recompute: rebuild orders the disks,
 * computes the cards whose inputs changed, updates the two list models and publishes the rest as
 * view_. requestVolumeSpaces then may start a read on a worker, whose answer comes back through
 * applyVolumeSpaces and rebuilds once more. The members are used on the GUI thread; the worker
 * gets only copied ids and a shared volume source.
 */
#include "ui/screens/DisksScreenPresenter.h"

#include <QVariantMap>

#include <algorithm>
#include <set>
#include <string_view>

#include "app_model/AppModel.h"
#include "app_model/WorkerPools.h"

namespace vandrel {

// The roles of a card and of a retired row, by their field names.
template <>
struct RowFace<CompanyDiskCardView> {
    // The id must stay the disk's own: the commands find a card by this same value, handed to the
    // screen as the diskId role.
    static std::string id(const CompanyDiskCardView& card) { return card.id; }
    static const RoleTable<CompanyDiskCardView>& roles();
    static const DerivedRoleTable<CompanyDiskCardView>& derived() {
        static const DerivedRoleTable<CompanyDiskCardView> none;
        return none;
    }
    // No role of a card depends on the time, so the key is constant and the lists are assigned
    // with an empty SystemTime.
    static std::uint64_t timeKey(const CompanyDiskCardView&, SystemTime) { return 0; }
};

template <>
struct RowFace<RetiredDiskRow> {
    static std::string id(const RetiredDiskRow& row) { return row.id; }
    static const RoleTable<RetiredDiskRow>& roles();
    static const DerivedRoleTable<RetiredDiskRow>& derived() {
        static const DerivedRoleTable<RetiredDiskRow> none;
        return none;
    }
    static std::uint64_t timeKey(const RetiredDiskRow&, SystemTime) { return 0; }
};

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Each tile becomes a map with the keys title, value and tone; an empty vector gives an empty
// list.
QVariantList metricList(const std::vector<DiskMetric>& metrics) {
    QVariantList out;
    for (const DiskMetric& m : metrics)
        out.push_back(QVariantMap{{"title", qs(m.title)}, {"value", qs(m.value)}, {"tone", qs(m.tone)}});
    return out;
}

template <class T, class F>
Role<T> role(const char* name, F read) {
    // The reader is captured by value because the role tables are static and outlive this call.
    // fromValue wraps whatever type the reader returns, so a reader must return a type QVariant
    // can hold, which is why strings go through qs first.
    return Role<T>{name, [read](const T& row) { return QVariant::fromValue(read(row)); }};
}

// The change signals of everything the derivations read.
constexpr void (AppModel::*kDisksFollowedSignals[])() = {
    &AppModel::archiveVolumesChanged,
    &AppModel::sharedCatalogVolumesChanged,
    &AppModel::replacedVolumeUUIDsChanged,
    &AppModel::mountedVolumeUUIDsChanged,
    &AppModel::destinationProfilesChanged,
    &AppModel::unknownMountedDiskChanged,
    &AppModel::pendingDestinationRetargetChanged,
    &AppModel::localArchiveLastSummaryChanged,
    &AppModel::destinationRetargetInFlightChanged,
    &AppModel::replacementCommitInFlightChanged,
    &AppModel::localArchiveQuickCheckRunningChanged,
    &AppModel::localArchiveScanRunningChanged,
    &AppModel::trackQueueOverviewsChanged,
    &AppModel::capacityForecastsChanged,
    &AppModel::projectArchiveLocationsChanged,
    &AppModel::archiveVolumeStickerDraftsChanged,
    &AppModel::diskContentNoticesChanged,
};

}  // namespace

const RoleTable<CompanyDiskCardView>& RowFace<CompanyDiskCardView>::roles() {
    using C = CompanyDiskCardView;
    // Built once, on first use. A card without occupancy still answers each occupancy role, with
    // 0.0, false or an empty string, so hasOccupancy is what tells "unknown" from "empty".
    // photoOn, videoOn and finalsOn read contents 0, 1 and 2, the same numbers setContent takes.
    // canOpen gives only whether a path exists; openDisk takes the path from the row itself.
    static const RoleTable<CompanyDiskCardView> table = {
        role<C>("diskId", [](const C& c) { return qs(c.id); }),
        role<C>("number", [](const C& c) { return qs(c.number); }),
        role<C>("suffix", [](const C& c) { return qs(c.suffix); }),
        role<C>("name", [](const C& c) { return qs(c.name); }),
        role<C>("writeChip", [](const C& c) { return qs(c.writeChip); }),
        role<C>("connected", [](const C& c) { return c.connected; }),
        role<C>("comparison", [](const C& c) { return qs(c.comparison); }),
        role<C>("stats", [](const C& c) { return metricList(c.stats); }),
        role<C>("hasOccupancy", [](const C& c) { return c.occupancy.has_value(); }),
        role<C>("occupancyFraction", [](const C& c) { return c.occupancy ? c.occupancy->fraction : 0.0; }),
        role<C>("occupancyLow", [](const C& c) { return c.occupancy && c.occupancy->low; }),
        role<C>("occupancyText", [](const C& c) { return c.occupancy ? qs(c.occupancy->text) : QString(); }),
        role<C>("occupancyWarning", [](const C& c) { return c.occupancy ? qs(c.occupancy->warning) : QString(); }),
        role<C>("photoOn", [](const C& c) { return c.contents[0]; }),
        role<C>("videoOn", [](const C& c) { return c.contents[1]; }),
        role<C>("finalsOn", [](const C& c) { return c.contents[2]; }),
        role<C>("contentNote", [](const C& c) { return qs(c.contentNote); }),
        role<C>("contentNoteColor", [](const C& c) { return qs(c.contentNoteColor); }),
        role<C>("exfat", [](const C& c) { return c.exfat; }),
        role<C>("hasSticker", [](const C& c) { return c.hasSticker; }),
        role<C>("numberField", [](const C& c) { return qs(c.numberField); }),
        role<C>("contentsField", [](const C& c) { return qs(c.contentsField); }),
        role<C>("saveEnabled", [](const C& c) { return c.saveEnabled; }),
        role<C>("canOpen", [](const C& c) { return !c.openPath.empty(); }),
    };
    return table;
}

const RoleTable<RetiredDiskRow>& RowFace<RetiredDiskRow>::roles() {
    using R = RetiredDiskRow;
    // canRetire only drives the control; retire derives it again from the disk before it acts.
    static const RoleTable<RetiredDiskRow> table = {
        role<R>("diskId", [](const R& r) { return qs(r.id); }),
        role<R>("title", [](const R& r) { return qs(r.title); }),
        role<R>("state", [](const R& r) { return qs(r.state); }),
        role<R>("canRetire", [](const R& r) { return r.canRetire; }),
        role<R>("counts", [](const R& r) { return qs(r.counts); }),
    };
    return table;
}

// Runs on a worker and touches nothing but its arguments. Failures are absorbed per disk, so one
// unreadable volume doesn't cost the others their result.
VolumeSpaceRead readVolumeSpaces(platform::VolumeInfo& volumes, const std::vector<std::string>& volumeUUIDs) {
    VolumeSpaceRead read;
    std::map<std::string, std::string> mounted;
    try {
        mounted = platform::mountedVolumePaths(volumes);
    } catch (...) {
        // Without the mount table no disk can be matched to a path, so both maps stay empty.
        return read;
    }
    for (const std::string& uuid : volumeUUIDs) {
        const auto at = mounted.find(uuid);
        if (at == mounted.end()) continue;
        const std::string& path = at->second;
        // Recorded before the volume is questioned: a disk whose values can't be read still has
        // its mount path, only no occupancy.
        read.mountPaths[uuid] = path;
        platform::VolumeResourceValues values;
        try {
            values = volumes.resourceValues(path);
        } catch (...) {
            continue;
        }
        // Only the disk's own volume: a folder left where another volume was gives nothing.
        if (values.volumeUUID != uuid) continue;
        // The total is the divisor of any occupancy share, so a missing, zero or negative one
        // leaves the disk without a space entry.
        if (!values.volumeTotalCapacity || *values.volumeTotalCapacity <= 0) continue;
        std::int64_t free = 0;
        // With a total of 1000, an important-usage value of 500 gives {500, 1000}. If that value
        // is 0 or absent and the file system reports 300, the result is {300, 1000}; if that call
        // throws too, it is {0, 1000}, a full disk rather than an unknown one.
        if (values.availableCapacityForImportantUsage && *values.availableCapacityForImportantUsage >= 1) {
            free = *values.availableCapacityForImportantUsage;
        } else {
            try {
                free = volumes.freeBytes(path);
            } catch (...) {
                free = 0;
            }
        }
        read.spaces[uuid] = VolumeSpace{free, *values.volumeTotalCapacity};
    }
    return read;
}

DisksScreenPresenter::DisksScreenPresenter(QObject* parent)
    : QObject(parent),
      cards_(new RecordListModel<CompanyDiskCardView>(this)),
      retired_(new RecordListModel<RetiredDiskRow>(this)) {
    // Fills view_ before any model is set, so there is a write-target row per track from the
    // start. No volume read starts, as there is no model yet.
    recompute();
}

DisksScreenPresenter::~DisksScreenPresenter() = default;

QObject* DisksScreenPresenter::model() const { return model_; }

// An object that is not an AppModel casts to null, which stops following the present model.
void DisksScreenPresenter::setModel(QObject* model) { setAppModel(qobject_cast<AppModel*>(model)); }

void DisksScreenPresenter::setAppModel(AppModel* model) {
    if (model_ == model) return;
    // Drops every connection from the old model to this object, the destroyed one included, so a
    // model left behind can't trigger a recompute here.
    if (model_) disconnect(model_, nullptr, this, nullptr);
    model_ = model;
    // A read still running carries the old number, and applyVolumeSpaces discards its result on
    // the mismatch.
    ++modelGeneration_;
    // Occupancy and paths belong to the model left behind and are cleared by hand. The ordered
    // lists and kept cards need no clearing here: they are compared by value with the new model's
    // data in orderLists and updateCards.
    spaces_.clear();
    mountPaths_.clear();
    if (model_) {
        for (auto signal : kDisksFollowedSignals) connect(model_, signal, this, &DisksScreenPresenter::recompute);
        // By the time destroyed is emitted the QPointer already reads null, so this recompute
        // takes the branch without a model and empties the screen.
        connect(model_, &QObject::destroyed, this, &DisksScreenPresenter::recompute);
    }
    emit modelChanged();
    recompute();
}

void DisksScreenPresenter::setShell(QObject* shell) {
    if (shell_ == shell) return;
    shell_ = shell;
    emit shellChanged();
}

QVariantList DisksScreenPresenter::changedResult() const {
    return view_.changed ? metricList(view_.changed->result) : QVariantList();
}

QVariantList DisksScreenPresenter::writeTargets() const {
    QVariantList out;
    for (const WriteTargetRow& row : view_.targets) {
        // The track goes out as its raw value, and the screen hands the same string back to
        // quickCheck, fullScan and openTrackWizard, which parse it with mediaTrackFromRaw.
        out.push_back(QVariantMap{{"track", qs(std::string(rawValue(row.track)))},
                                  {"label", qs(row.label)},
                                  {"hasDisk", row.hasDisk},
                                  {"title", qs(row.title)},
                                  {"connected", row.connected},
                                  {"freeText", qs(row.freeText)},
                                  {"exfat", row.exfat},
                                  {"checksEnabled", row.checksEnabled},
                                  {"otherDiskTitle", qs(row.otherDiskTitle)},
                                  {"missingNote", qs(row.missingNote)},
                                  {"chooseTitle", qs(row.chooseTitle)}});
    }
    return out;
}

QAbstractListModel* DisksScreenPresenter::cards() const { return cards_; }
QAbstractListModel* DisksScreenPresenter::retired() const { return retired_; }
const std::vector<CompanyDiskCardView>& DisksScreenPresenter::cardRows() const { return cards_->rows(); }
const std::vector<RetiredDiskRow>& DisksScreenPresenter::retiredRows() const { return retired_->rows(); }

// Must compare every model value that orderLists passes on. A source left out here would let the
// lists go stale when only that source changed.
bool DisksScreenPresenter::ListSources::sameAs(const AppModel& m) const {
    return local == m.archiveVolumes() && shared == m.sharedCatalogVolumes() && replaced == m.replacedVolumeUUIDs() &&
           mounted == m.mountedVolumeUUIDs() && profiles == m.destinationProfiles();
}

bool DisksScreenPresenter::orderLists() {
    const AppModel& m = *model_;
    if (listSources_ && listSources_->sameAs(m)) return false;
    // Kept as copies, since the comparison on the next recompute needs the old values after the
    // model has moved on.
    listSources_ = ListSources{m.archiveVolumes(), m.sharedCatalogVolumes(), m.replacedVolumeUUIDs(),
                               m.mountedVolumeUUIDs(), m.destinationProfiles()};
    lists_ = orderedDisks(companyDisks(m.archiveVolumes(), m.sharedCatalogVolumes()), m.replacedVolumeUUIDs(),
                          m.mountedVolumeUUIDs(), m.destinationProfiles());
    return true;
}

std::vector<std::size_t> DisksScreenPresenter::updateCards(bool listsChanged) {
    const std::map<std::string, std::int64_t> projectCounts = diskProjectCounts(model_->projectArchiveLocations());
    // The inputs point into the model, into this object and at the local projectCounts, so they
    // must not outlive this call.
    CompanyDiskCardInputs in;
    in.mountedVolumeUUIDs = &model_->mountedVolumeUUIDs();
    in.profiles = &model_->destinationProfiles();
    in.forecasts = &model_->capacityForecasts();
    in.projectCounts = &projectCounts;
    in.stickerDrafts = &model_->archiveVolumeStickerDrafts();
    in.notices = &model_->diskContentNotices();
    in.spaces = &spaces_;
    in.mountPaths = &mountPaths_;
    std::vector<std::size_t> computed;
    // The facts are gathered for each active disk on every pass, but the card itself is built only
    // on a difference. With three active disks and a new free size for the second alone, the
    // result is {1} and the counter grows by one.
    for (std::size_t i = 0; i < lists_.active.size(); ++i) {
        const CompanyDisk& disk = lists_.active[i];
        CompanyDiskCardFacts facts = companyDiskCardFacts(in, disk);
        const auto [at, added] = keptCards_.try_emplace(disk.id);
        KeptCard& kept = at->second;
        // A new entry holds default facts, which might equal the real ones, so `added` forces its
        // first computation.
        if (!added && kept.facts == facts && kept.disk == disk) continue;
        ++cardComputeCount_;
        kept.card = companyDiskCard(disk, facts);
        kept.disk = disk;
        // The facts are moved only after companyDiskCard has read them.
        kept.facts = std::move(facts);
        computed.push_back(i);
    }
    if (listsChanged) {  // the cards of disks gone are dropped
        // The views point at the ids inside lists_.active, which is not changed while this set
        // lives.
        std::set<std::string_view> active;
        for (const CompanyDisk& disk : lists_.active) active.insert(disk.id);
        std::erase_if(keptCards_, [&](const auto& entry) { return active.count(entry.first) == 0; });
    }
    return computed;
}

void DisksScreenPresenter::recompute() {
    rebuild();
    requestVolumeSpaces();
}

// Kept apart from recompute so that a finished volume read can refresh the cards without starting
// the next read. Order matters inside: the lists come first, then the cards, then the counts and
// list models that are built from both.
void DisksScreenPresenter::rebuild() {
    View next;
    // Stays true without a model, so that both list models are then assigned empty lists.
    bool listsChanged = true;
    std::vector<std::size_t> computed;
    if (model_) {
        const AppModel& m = *model_;
        listsChanged = orderLists();
        if (const auto& disk = m.unknownMountedDisk())
            next.unknown = unknownDiskBanner(disk->name, disk->capacityBytes, disk->filesystem);
        if (const auto& retarget = m.pendingDestinationRetarget()) {
            ChangedDiskInputs in;
            // Points at the model's own value, which is enough because changedDiskBanner is called
            // before anything can replace it.
            in.retarget = &*retarget;
            in.archiveVolumes = m.archiveVolumes();
            in.lastSummary = m.localArchiveLastSummary() ? &*m.localArchiveLastSummary() : nullptr;
            in.destinationRetargetInFlight = m.destinationRetargetInFlight();
            in.replacementCommitInFlight = m.replacementCommitInFlight();
            in.localArchiveQuickCheckRunning = m.localArchiveQuickCheckRunning();
            in.localArchiveScanRunning = m.localArchiveScanRunning();
            next.changed = changedDiskBanner(in);
        }
        WriteTargetInputs targets;
        targets.profiles = &m.destinationProfiles();
        targets.mountedVolumeUUIDs = &m.mountedVolumeUUIDs();
        targets.archiveVolumes = m.archiveVolumes();
        targets.overviews = &m.trackQueueOverviews();
        targets.localArchiveQuickCheckRunning = m.localArchiveQuickCheckRunning();
        targets.localArchiveScanRunning = m.localArchiveScanRunning();
        for (MediaTrack track : kAllMediaTracks) next.targets.push_back(writeTargetRow(targets, track));
        computed = updateCards(listsChanged);
    } else {
        lists_ = {};
        listSources_.reset();
        keptCards_.clear();
        // Default inputs still give one row per track, which keeps the number of rows the same
        // with and without a model.
        const WriteTargetInputs none;
        for (MediaTrack track : kAllMediaTracks) next.targets.push_back(writeTargetRow(none, track));
    }
    next.activeCount = int(lists_.active.size());
    next.retiredCount = int(lists_.retired.size());
    // Lists of the same disks in the same order are those shown: only the cards computed
    // again are replaced.
    if (listsChanged) {
        std::vector<CompanyDiskCardView> cards;
        cards.reserve(lists_.active.size());
        // updateCards has left an entry for each active disk, so at() finds one whether the card
        // was just computed or kept.
        for (const CompanyDisk& disk : lists_.active) cards.push_back(keptCards_.at(disk.id).card);
        cards_->assign(std::move(cards), SystemTime{});
    } else {
        // The positions match the shown rows because the order is unchanged whenever listsChanged
        // is false.
        for (std::size_t i : computed) cards_->replaceRow(i, keptCards_.at(lists_.active[i].id).card);
    }
    if (listsChanged) {
        std::vector<RetiredDiskRow> retired;
        retired.reserve(lists_.retired.size());
        for (const CompanyDisk& disk : lists_.retired) retired.push_back(retiredDiskRow(disk));
        retired_->assign(std::move(retired), SystemTime{});
    }
    // The first pass publishes even if it equals the default view. Card and row changes are not
    // part of the comparison: they reach the screen through the list models. For example, a new
    // free size that alters one card but no write target replaces a row without emitting changed.
    if (next == view_ && publishCount_ > 0) return;
    view_ = std::move(next);
    ++publishCount_;
    emit changed();
}

std::shared_ptr<platform::VolumeInfo> DisksScreenPresenter::volumes() const {
    if (!model_) return nullptr;
    // The engine's volumes live as long as the engine: the pointer shares its gateway.
    std::shared_ptr<CoreGateway> engine = model_->core;
    // An aliasing shared_ptr: it points at the volume info but counts references on the engine. A
    // worker holding it keeps the engine alive through a slow read even if the model goes away
    // meanwhile.
    return std::shared_ptr<platform::VolumeInfo>(engine, &model_->volumeInfo());
}

void DisksScreenPresenter::requestVolumeSpaces() {
    if (!model_) return;
    // Any number of requests during a read collapse into one flag, so five recomputes lead to one
    // further read, not five. The ids are not stored; they are gathered afresh when that read
    // starts.
    if (reading_) {  // asked for again once the running read answers
        readAgain_ = true;
        return;
    }
    std::vector<std::string> ids;
    // Only disks with a local record that are in the model's mounted set are worth asking; with
    // none, no worker is used.
    for (const CompanyDisk& disk : lists_.active)
        if (disk.local && model_->mountedVolumeUUIDs().count(disk.id) > 0) ids.push_back(disk.id);
    if (ids.empty()) return;
    std::shared_ptr<platform::VolumeInfo> source = volumes();
    reading_ = true;
    ++volumeReadCount_;
    // The state is passed as parameters, not captured: a coroutine copies its parameters into its
    // frame, while captures live in the lambda object, which is gone once this statement ends. The
    // QPointers let the coroutine notice after the wait that the presenter has been destroyed.
    [](QPointer<DisksScreenPresenter> self, QPointer<AppModel> model, std::shared_ptr<platform::VolumeInfo> source,
       std::vector<std::string> ids, std::uint64_t modelGeneration) -> QCoro::Task<> {
        VolumeSpaceRead read;
        try {
            auto call = onLongWork(model->pools(), [source, ids] { return readVolumeSpaces(*source, ids); });
            read = co_await std::move(call);
        } catch (...) {
            // nothing read: no occupancy
        }
        // Called after a failed read as well. Skipping it would leave reading_ set, and no later
        // read could start.
        if (self) self->applyVolumeSpaces(modelGeneration, std::move(read));
    }(this, model_, std::move(source), std::move(ids), modelGeneration_);
}

void DisksScreenPresenter::applyVolumeSpaces(std::uint64_t modelGeneration, VolumeSpaceRead read) {
    // Cleared even for a dropped answer, since the flag counts the running worker and not the
    // model it worked for.
    reading_ = false;
    // A read of the model followed before is dropped.
    if (modelGeneration == modelGeneration_ && (read.spaces != spaces_ || read.mountPaths != mountPaths_)) {
        spaces_ = std::move(read.spaces);
        mountPaths_ = std::move(read.mountPaths);
        rebuild();
    }
    // After a change of model during a read, this is how the new model's volumes come to be read:
    // its recompute could only set the flag. requestVolumeSpaces checks the model again and may
    // start nothing.
    if (readAgain_) {
        readAgain_ = false;
        requestVolumeSpaces();
    }
}

// The pointer leads into lists_ and holds only until the lists are ordered again. Retired disks
// are not found, which is how setContent and saveSticker ignore them.
const CompanyDisk* DisksScreenPresenter::activeDisk(const QString& id) const {
    const std::string key = id.toStdString();
    const auto it = std::find_if(lists_.active.begin(), lists_.active.end(), [&](const auto& d) { return d.id == key; });
    return it == lists_.active.end() ? nullptr : &*it;
}

// Searches the rows on display, so a command judges the same card the user sees. The pointer must
// not be kept across a rebuild.
const CompanyDiskCardView* DisksScreenPresenter::cardOf(const QString& id) const {
    const std::string key = id.toStdString();
    const auto& rows = cards_->rows();
    const auto it = std::find_if(rows.begin(), rows.end(), [&](const auto& c) { return c.id == key; });
    return it == rows.end() ? nullptr : &*it;
}

// ---- Commands ------------------------------------------------------------------------------

void DisksScreenPresenter::appear() {
    if (!model_) return;
    if (std::shared_ptr<CoreGateway> engine = model_->core) {
        model_->reloadArchiveDiskCatalog(engine);  // two independent tasks, not awaited
        model_->reloadProjectArchiveLocations(engine);
    }
    std::shared_ptr<platform::VolumeInfo> source = volumes();
    // Holds the model but not the presenter, so the mounted set is still written if the screen
    // closes during the read.
    [](QPointer<AppModel> model, std::shared_ptr<platform::VolumeInfo> source) -> QCoro::Task<> {
        std::set<std::string> mounted;
        try {
            auto call = onLongWork(model->pools(), [source] { return platform::mountedVolumeUUIDs(*source); });
            mounted = co_await std::move(call);
        } catch (...) {
            // Going on would write an empty set, which would show each disk as disconnected.
            co_return;  // the set shown stays
        }
        // The change signal of this property is followed, so a changed set leads back to recompute
        // and to a volume read for the disks now mounted.
        if (model) model->setMountedVolumeUUIDs(std::move(mounted));
    }(model_, std::move(source));
    model_->reportCatalogDeviceStatusInBackground();
}

// The caller must have checked model_. The presets are written before the shell property, so the
// wizard finds them when it opens. Clearing the intent keeps an earlier banner answer from
// carrying over.
void DisksScreenPresenter::openWizard(std::optional<MediaTrack> track) {
    if (track) model_->setSelectedArchiveTrack(*track);
    model_->setDriveWizardInitialIntent(std::nullopt);
    if (shell_) shell_->setProperty("driveWizard", true);
}

void DisksScreenPresenter::openNewDiskWizard() {
    if (model_) openWizard(std::nullopt);
}

void DisksScreenPresenter::answerUnknownDisk(const QString& intent) {
    static const std::map<QString, DriveIntent> kIntents = {
        {"newEmpty", DriveIntent::newEmpty}, {"existing", DriveIntent::existing}, {"replacement", DriveIntent::replacement}};
    const auto it = kIntents.find(intent);
    // An unknown word or a banner already gone changes nothing, so a second click can't open the
    // wizard again.
    if (!model_ || it == kIntents.end() || !model_->unknownMountedDisk()) return;
    model_->setUnknownMountedDisk(std::nullopt);  // nothing remembered
    model_->setDriveWizardInitialIntent(it->second);
    if (shell_) shell_->setProperty("driveWizard", true);
}

void DisksScreenPresenter::dismissUnknownDisk() {
    if (model_ && model_->unknownMountedDisk()) model_->dismissUnknownMountedDisk(true);
}

void DisksScreenPresenter::retargetQueue() {
    if (model_ && retargetEnabled()) model_->retargetQueueToNewDisk();
}

void DisksScreenPresenter::checkReplacementCopy() {
    // checkCopyEnabled is true only while view_.changed holds a value, which is what allows the
    // dereference.
    if (model_ && checkCopyEnabled()) model_->startFullLocalArchiveScan(view_.changed->track, false, false);
}

void DisksScreenPresenter::cancelRetarget() {
    if (model_) model_->setPendingDestinationRetarget(std::nullopt);
}

void DisksScreenPresenter::commitReplacement() {
    // Needs a result to commit as well as the enabled flag; an empty one stops here.
    if (model_ && commitEnabled() && !view_.changed->result.empty()) model_->commitDiskReplacement();
}

void DisksScreenPresenter::quickCheck(const QString& raw) {
    const auto track = mediaTrackFromRaw(raw.toStdString());
    // The track's enum value is used as an index, which relies on kAllMediaTracks listing the
    // tracks in the order of their values. The tests run left to right, so an unparsed track is
    // never dereferenced.
    if (!model_ || !track || !view_.targets[std::size_t(*track)].checksEnabled) return;
    model_->startQuickCatalogCheck(*track);
}

void DisksScreenPresenter::fullScan(const QString& raw) {
    const auto track = mediaTrackFromRaw(raw.toStdString());
    if (!model_ || !track || !view_.targets[std::size_t(*track)].checksEnabled) return;
    model_->startFullLocalArchiveScan(*track, true, false);
}

void DisksScreenPresenter::openTrackWizard(const QString& raw) {
    const auto track = mediaTrackFromRaw(raw.toStdString());
    if (model_ && track) openWizard(*track);
}

void DisksScreenPresenter::setContent(const QString& volumeUUID, int content, bool on) {
    // The lower bound is tested before the cast to an unsigned type. With three contents, 0 to 2
    // pass and 3 is ignored.
    if (!model_ || content < 0 || std::size_t(content) >= kAllDiskContents.size() || !activeDisk(volumeUUID)) return;
    model_->setDiskContent(volumeUUID.toStdString(), kAllDiskContents[std::size_t(content)], on);
}

void DisksScreenPresenter::editStickerNumber(const QString& volumeUUID, const QString& text) {
    const CompanyDiskCardView* card = cardOf(volumeUUID);
    if (!model_ || !card || !card->hasSticker) return;
    // Edits a copy of the whole map and writes it back through the setter, so that the model can
    // signal the change. The new draft starts from the card's present draft, which keeps the other
    // field's text. The card is not read after the setter, because the rebuild that follows may
    // replace its row.
    auto drafts = model_->archiveVolumeStickerDrafts();
    drafts[card->id] = draftAfterNumberEdit(card->draft, text.toStdString());
    model_->setArchiveVolumeStickerDrafts(std::move(drafts));
}

void DisksScreenPresenter::editStickerContents(const QString& volumeUUID, const QString& text) {
    const CompanyDiskCardView* card = cardOf(volumeUUID);
    if (!model_ || !card || !card->hasSticker) return;
    auto drafts = model_->archiveVolumeStickerDrafts();
    drafts[card->id] = draftAfterContentsEdit(card->draft, text.toStdString());
    model_->setArchiveVolumeStickerDrafts(std::move(drafts));
}

void DisksScreenPresenter::saveSticker(const QString& volumeUUID) {
    const CompanyDiskCardView* card = cardOf(volumeUUID);
    const CompanyDisk* disk = activeDisk(volumeUUID);
    // The card decides whether saving is enabled, while the disk supplies the local record to
    // save; a disk known only from the shared catalog has none and is skipped.
    if (!model_ || !card || !card->saveEnabled || !disk || !disk->local) return;
    model_->setDiskStickerNumber(*disk->local);
}

void DisksScreenPresenter::openDisk(const QString& volumeUUID) {
    const CompanyDiskCardView* card = cardOf(volumeUUID);
    if (model_ && card && !card->openPath.empty()) model_->workspace().open(card->openPath);
}

void DisksScreenPresenter::retire(const QString& volumeUUID) {
    if (!model_) return;
    const std::string key = volumeUUID.toStdString();
    // Only retired disks are searched, so the id of an active disk does nothing. The search ends
    // at the first match even when that disk may not be retired.
    for (const CompanyDisk& disk : lists_.retired) {
        if (disk.id != key) continue;
        if (disk.local && retiredDiskRow(disk).canRetire) model_->setVolumePendingForget(*disk.local);
        return;
    }
}

double DisksScreenPresenter::occupancyFillWidth(double width, double fraction) {
    // The qualification is needed: the member hides the free function of the same name, and an
    // unqualified call would recurse without end.
    return vandrel::occupancyFillWidth(width, fraction);
}

}  // namespace vandrel
