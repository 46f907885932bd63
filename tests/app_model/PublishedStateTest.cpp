// The published state: exactly the published names, initial values as QML and C++ see
// them, the user defaults read at construction and the observers that persist four fields.
#include <QMetaProperty>
#include <QSignalSpy>

#include <algorithm>
#include <set>

#include "AppModelTestSupport.h"
#include "update/UpdateFeedAddress.h"

namespace vandrel::test {
namespace {

// The published properties of the model, as the design lists them.
const std::set<std::string> kPublishedNames{
    "selection",
    "isBootstrapping",
    "errorMessage",
    "activityTitle",
    "activityDetail",
    "activityStartedAt",
    "activityProgress",
    "activityNeedsAttention",
    "activityPhaseStartedAt",
    "updatesCardRequested",
    "dropboxCardRequested",
    "recovery",
    "queue",
    "queueAggregate",
    "queueFiles",
    "queueFileNextOffset",
    "queueFileTotals",
    "expandedQueueJobs",
    "queueFilesLoading",
    "queueFilesErrors",
    "queueFileSelectionPending",
    "queueProjectOperationPending",
    "transferCommandInFlight",
    "activeTransferTracks",
    "projectPreflight",
    "continuousQueueEnabled",
    "continuousQueueByTrack",
    "selectedQueueTrack",
    "queueOrderPinned",
    "showContinuousQueueConfirmation",
    "pendingPlaybackTrack",
    "videoPerformance",
    "queueLastRefreshedAt",
    "queueCandidates",
    "realizedThroughput",
    "queueMonitorError",
    "lastTransferMessage",
    "pauseStatusMessage",
    "pauseCommandInFlight",
    "queueRecoveryInFlight",
    "sourceUnplayableFiles",
    "capacityFillSuggestions",
    "pendingCapacityFill",
    "showQueueCommitConfirmation",
    "queuePreparing",
    "queueCommitting",
    "queuePreparation",
    "queuePreparationError",
    "managerQueueAuthorized",
    "launchAtLogin",
    "autoResume",
    "preventSleep",
    "bandwidthChoice",
    "customBandwidthMbps",
    "configuredBandwidthMbps",
    "yearGroupingEnabled",
    "dropboxConnected",
    "dropboxAccountLabel",
    "dropboxAppKey",
    "oauthRedirectMode",
    "destinationLabel",
    "destinationVolumeLabel",
    "destinationFilesystemLabel",
    "destinationProfiles",
    "trackQueueOverviews",
    "capacityForecasts",
    "pendingDestinationRetarget",
    "destinationRetargetInFlight",
    "replacementCommitInFlight",
    "replacementVolumeName",
    "volumeRenameInFlight",
    "archiveVolumes",
    "selectedArchiveTrack",
    "mountedVolumeUUIDs",
    "queueVolumeBindings",
    "replacedVolumeUUIDs",
    "volumePendingForget",
    "replacementSourceVolumeUUID",
    "lastReplacementResult",
    "showRetargetConfirmation",
    "retargetTrack",
    "unknownMountedDisk",
    "driveWizardInitialIntent",
    "archiveVolumeStickerDrafts",
    "diskContentNotices",
    "inventory",
    "inventoryRunning",
    "inventoryConfigurationStale",
    "inventoryErrorMessage",
    "inventoryProgress",
    "sourceConfiguration",
    "availableDropboxFolders",
    "sourceFolderChildren",
    "sourceFolderCursors",
    "sourceFolderHasMore",
    "sourceExpandedFolders",
    "sourceTreeLoadingPaths",
    "sourceTreeErrors",
    "sourceFoldersLoading",
    "sourceFoldersErrorMessage",
    "archiveFolders",
    "catalogRoots",
    "catalogEntries",
    "catalogLoading",
    "catalogExpanded",
    "catalogSearchResults",
    "catalogSearchRunning",
    "catalogRevealTarget",
    "projectArchiveLocations",
    "catalogRestoreMessage",
    "localArchiveScanRunning",
    "localArchiveScanProgress",
    "localArchiveQuickCheckRunning",
    "localArchiveQuickCheckProgress",
    "localArchiveLastQuickCheck",
    "localArchiveScanError",
    "localArchiveLastSummary",
    "localArchiveLastRevalidation",
    "localArchiveLastRevalidatedAt",
    "projectRenames",
    "duplicateFolderGroups",
    "duplicateResolutionPending",
    "catalogServerUnavailable",
    "catalogSyncSettings",
    "catalogAccountLabel",
    "sharedCatalogVolumes",
    "sharedCatalogName",
    "catalogFeatures",
    "diskFolderRenamePlan",
    "diskFolderRenameBusy",
    "diskFolderRenameMessage",
    "remoteCatalogEntries",
    "remoteCatalogLoading",
    "remoteCatalogUnavailable",
    "catalogGateBypassed",
    "catalogEverPaired",
    "catalogSyncHistory",
    "catalogAuthorization",
    "catalogAuthorizationLastPollAt",
    "catalogSyncBusy",
    "catalogSyncMessage",
    "history",
    "reservations",
    "retentionFolderChildren",
    "retentionFolderCursors",
    "retentionFolderHasMore",
    "retentionExpandedFolders",
    "retentionLoadingPaths",
    "retentionFolderErrors",
    "retentionSelectedFolders",
    "retentionSearchQuery",
    "retentionSearchResults",
    "retentionSearchRunning",
    "retentionSearchError",
    "retentionJumpedFolder",
    "reservationOperationPending",
    "reservationStateRefreshPending",
    "showReservationEditor",
    "reservationEditingID",
    "reservationClientLabel",
    "reservationProjectLabel",
    "reservationNote",
    "reservationAccessStartedAt",
    "reservationDurationPreset",
    "reservationCustomRetainUntil",
    "acceptanceReport",
    "physicalAcceptance",
    "acceptanceRunning",
    "showAcceptanceConfirmation",
    "acceptanceRemotePath",
    "acceptanceMaxMiB",
    "showDualVolumeAcceptanceWizard",
    "dualAcceptancePhase",
    "dualAcceptanceDestinations",
    "dualAcceptancePreflights",
    "dualAcceptanceFixtureMetadata",
    "dualAcceptancePhotoPath",
    "dualAcceptanceVideoPath",
    "dualAcceptancePhotoEstimatedBytes",
    "dualAcceptanceVideoEstimatedBytes",
    "dualAcceptanceProtectedVolumeMessage",
    "dualAcceptanceMaxMiB",
    "dualAcceptanceRunning",
    "dualAcceptanceError",
    "dualAcceptanceReport",
    "showDualAcceptanceWriteConfirmation",
    "updateFeedURL",
    "updateState",
    "showUpdateInstallConfirmation",
    "databaseCompactMessage",
    "storageReport",
    "serviceAccessEnabled",
    "serviceAccessRecent",
};

// Compares the property names Qt's meta-object reports with the list above in both directions, so
// a property that is missing and one that was added without listing it both fail. QML bindings
// rely on the notify signal to update, hence the check on each property.
TEST_F(AppModelTest, MetaObjectHoldsExactlyThePublishedNamesEachWithANotifySignal) {
    auto model = makeModel({}, true);
    const QMetaObject* meta = model->metaObject();
    std::set<std::string> names;
    // Starting at propertyOffset skips the properties inherited from QObject, such as objectName,
    // which are not part of the list.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        names.insert(property.name());
        EXPECT_TRUE(property.hasNotifySignal()) << property.name();
    }
    // A set silently drops a repeated name, so the size is checked as well. Adding or removing a
    // published property means changing both the list and this number.
    EXPECT_EQ(kPublishedNames.size(), 193u);
    EXPECT_EQ(names, kPublishedNames);
}

// Initial values of a launch-mode model (no engine, no stored defaults) through QML's face
// and through C++.
TEST_F(AppModelTest, InitialValuesThroughQmlAndCpp) {
    auto model = makeModel({"--ui-smoke"}, true);
    // The clock belongs to the test and stands still between the model's construction and the
    // checks, so times can be compared for equality without a tolerance.
    const QDateTime now = toQml(clock_->now());
    const struct {
        const char* name;
        // The value as QML receives it: enums appear as their raw text or value, records as maps,
        // and an invalid QVariant stands for an optional that is empty.
        QVariant face;
    } cases[] = {
        {"selection", toQml(rawValue(SidebarSection::overview))},
        {"errorMessage", QVariant()},
        {"activityStartedAt", now},
        {"activityPhaseStartedAt", now},
        {"activityProgress", QVariant()},
        {"recovery", QVariantMap{{"restoredTasks", 0}, {"waitingForDisk", 0}, {"waitingForNetwork", 0},
                                 {"needsAttention", 0}, {"message", "Recovery ещё не запускался"}}},
        {"continuousQueueByTrack", QVariantMap{{"photo", false}, {"video", false}}},
        {"selectedQueueTrack", QString("overview")},
        {"pendingPlaybackTrack", QString("video")},
        {"bandwidthChoice", QString("unlimited")},
        {"customBandwidthMbps", QString("100")},
        {"yearGroupingEnabled", true},
        {"oauthRedirectMode", toQml(rawValue(OAuthRedirectMode::loopback))},
        {"destinationLabel", QString("Не выбрана")},
        {"destinationVolumeLabel", QString("—")},
        {"selectedArchiveTrack", QString("video")},
        {"reservationDurationPreset", QString("2_months")},
        {"reservationAccessStartedAt", now},
        {"acceptanceMaxMiB", qint64(256)},
        {"dualAcceptanceMaxMiB", qint64(64)},
        {"dualAcceptancePhase", toQml(rawValue(DualVolumeAcceptancePhase::selectDestinations))},
        {"updateState", QVariantMap{{"state", "idle"}}},
        {"serviceAccessEnabled", true},
        {"catalogGateBypassed", false},
        {"serviceAccessRecent", QVariantList()},
        {"expandedQueueJobs", QStringList()},
    };
    for (const auto& c : cases) {
        // Reads by name through the meta-object, the way QML does. A misspelt name would give an
        // invalid QVariant and so pass for an empty optional; the name test above guards the
        // published names, not this table.
        QVariant face = model->property(c.name);
        // Brings the value to the table's type first, so a number handed out in another integer
        // type than the qint64 written here still compares by value. An expected empty value is
        // left unconverted, since there is no type to convert to.
        if (face.metaType() != c.face.metaType() && c.face.isValid()) face.convert(c.face.metaType());
        EXPECT_EQ(face, c.face) << c.name;
    }
    EXPECT_EQ(model->activityTitle(), "Изолированный acceptance profile");
    EXPECT_EQ(model->physicalAcceptance().message, "Физическая проверка диска ещё не запускалась.");
    // The distant past marks a check that has never run, unlike the performance record below,
    // which is stamped with the time of construction.
    EXPECT_EQ(model->physicalAcceptance().updatedAt, kDistantPast);
    EXPECT_EQ(model->sourceConfiguration().mediaProfile, SourceConfiguration::MediaProfile::videoRaw);
    EXPECT_EQ(model->sourceConfiguration().videoExtensions.size(), 11u);
    EXPECT_EQ(model->videoPerformance().updatedAt, clock_->now());
    EXPECT_EQ(model->videoPerformance().bottleneck, PerformanceBottleneck::idle);
    EXPECT_TRUE(model->dualAcceptanceCredentials);
    // Nothing stored and no address in the environment: the maker's feed.
    EXPECT_EQ(model->updateFeedURL(), "https://updates.quorvex.com/api/vandrel/update-feed");
    // QML gets the queue as a list model object and not as a plain list, so it is unwrapped and
    // asked for its rows. The assertion stops the test before a null pointer is used.
    auto* queue = qobject_cast<QAbstractListModel*>(model->property("queue").value<QAbstractListModel*>());
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(queue->rowCount(), 0);
    // The default preset is two months, and two calendar months last 59 to 62 days depending on
    // the date, for example 59 for January and February of a common year and 62 for July and
    // August. Bounds of 58 and 63 days hold for any starting date.
    EXPECT_GT(model->reservationCustomRetainUntil(), clock_->now() + std::chrono::hours(24 * 58));
    EXPECT_LT(model->reservationCustomRetainUntil(), clock_->now() + std::chrono::hours(24 * 63));
}

// What the user defaults hold at construction, and what the model starts with. Bad values
// keep the defaults.
TEST_F(AppModelTest, StoredDefaultsAtConstruction) {
    using platform::DefaultsValue;
    // A stored value counts when both its type and its spelling fit. "Photo" with a capital
    // letter, the text "false" and the number 1 for a flag are all ignored, and the model starts
    // with video, access on and the gate not bypassed, as if nothing were stored.
    const struct {
        const char* what;
        std::map<std::string, DefaultsValue> stored;
        MediaTrack track;
        bool serviceAccess;
        bool gateBypassed;
        // Zero in all rows: bytes that cannot be decoded give an empty list and do not stop the
        // construction.
        std::size_t recentAnswers;
        std::optional<std::string> accountLabel;
    } cases[] = {
        {"nothing stored", {}, MediaTrack::video, true, false, 0, std::nullopt},
        {"photo", {{"selectedArchiveTrack", "photo"}}, MediaTrack::photo, true, false, 0, std::nullopt},
        {"Photo", {{"selectedArchiveTrack", "Photo"}}, MediaTrack::video, true, false, 0, std::nullopt},
        {"video", {{"selectedArchiveTrack", "video"}}, MediaTrack::video, true, false, 0, std::nullopt},
        {"access as text", {{"serviceAccessEnabled", "false"}}, MediaTrack::video, true, false, 0, std::nullopt},
        {"access false", {{"serviceAccessEnabled", false}}, MediaTrack::video, false, false, 0, std::nullopt},
        {"gate bypassed", {{"catalogGateBypassed", true}}, MediaTrack::video, true, true, 0, std::nullopt},
        {"gate as number", {{"catalogGateBypassed", 1}}, MediaTrack::video, true, false, 0, std::nullopt},
        {"undecodable answers",
         {{"serviceAccessRecentAnswers", platform::DefaultsValue(Bytes{'{', 'x'})}},
         MediaTrack::video, true, false, 0, std::nullopt},
        {"account label", {{"dropboxAccountLabel", "me@example.com"}}, MediaTrack::video, true, false, 0,
         "me@example.com"},
    };
    for (const auto& c : cases) {
        // A new store for each case, filled before the model is built, because the values are read
        // in the constructor. Setting them later would test nothing.
        defaults_ = std::make_shared<platform::MemoryKeyValueStore>();
        for (const auto& [key, value] : c.stored) defaults_->set(key, value);
        auto model = makeModel({"--ui-smoke"}, true);
        EXPECT_EQ(model->selectedArchiveTrack(), c.track) << c.what;
        EXPECT_EQ(model->serviceAccessEnabled(), c.serviceAccess) << c.what;
        EXPECT_EQ(model->catalogGateBypassed(), c.gateBypassed) << c.what;
        EXPECT_EQ(model->serviceAccessRecent().size(), c.recentAnswers) << c.what;
        EXPECT_EQ(model->dropboxAccountLabel(), c.accountLabel) << c.what;
        // Writes go through a background writer, so it is flushed first; a write made during
        // construction would otherwise show up too late to be counted.
        model->defaultsWriter().flush();
        // Compares the number of keys, so an added key is noticed, also in the cases whose stored
        // value was ignored: a bad value is not replaced by a default in the store.
        EXPECT_EQ(defaults_->snapshot().size(), c.stored.size()) << c.what << ": construction writes nothing";
    }
}

// Every write runs the persisting observer, an equal one included; a QML write runs it too.
TEST_F(AppModelTest, PersistingObserversWriteOnEveryWrite) {
    using platform::DefaultsValue;
    auto model = makeModel({"--ui-smoke"}, true);
    // One spy watches the gate signal through all the cases, the unrelated ones too, to show that
    // other writes do not set it off.
    QSignalSpy gateChanged(model.get(), &AppModel::catalogGateBypassedChanged);
    // The cases share one model and run in order. "Equal service access" is equal just because the
    // row before it already set false, so moving rows changes what they test.
    const struct {
        const char* what;
        std::function<void()> write;
        const char* key;
        DefaultsValue stored;
        // A running total and not a count for the row: 0 after the equal write, 1 after the write
        // through QML, and still 1 to the end.
        int gateSignals;
    } cases[] = {
        {"equal gate write", [&] { model->setCatalogGateBypassed(false); }, "catalogGateBypassed", false, 0},
        {"gate through QML", [&] { model->setProperty("catalogGateBypassed", true); }, "catalogGateBypassed", true, 1},
        {"ever paired", [&] { model->setCatalogEverPaired(true); }, "catalogEverPaired", true, 1},
        {"service access", [&] { model->setServiceAccessEnabled(false); }, "serviceAccessEnabled", false, 1},
        {"equal service access", [&] { model->setServiceAccessEnabled(false); }, "serviceAccessEnabled", false, 1},
        {"track", [&] { model->setSelectedArchiveTrack(MediaTrack::photo); }, "selectedArchiveTrack", "photo", 1},
        {"track through QML", [&] { model->setProperty("selectedArchiveTrack", QString("video")); },
         "selectedArchiveTrack", "video", 1},
        {"unknown track from QML is refused", [&] { model->setProperty("selectedArchiveTrack", QString("audio")); },
         "selectedArchiveTrack", "video", 1},
    };
    for (const auto& c : cases) {
        // The key is removed first, so finding it afterwards proves that this write stored it. For
        // an equal write the old value could not be told from a new one.
        defaults_->remove(c.key);
        c.write();
        // Without the flush the value might still be waiting in the writer, and the refused case
        // could pass merely because it was read too early.
        model->defaultsWriter().flush();
        // The refused case is recognised by its label, so the text here and in the table must stay
        // the same. Its stored value in the table is not used.
        if (std::string(c.what) == "unknown track from QML is refused") {
            // "audio" is no track, so the observer does not run and the key removed above stays
            // absent.
            EXPECT_FALSE(defaults_->value(c.key)) << c.what;
        } else {
            // value() returns an optional, and wrapping the expected value makes an absent key a
            // plain mismatch.
            EXPECT_EQ(defaults_->value(c.key), std::optional<DefaultsValue>(c.stored)) << c.what;
        }
        EXPECT_EQ(gateChanged.count(), c.gateSignals) << c.what;
    }
}

// A write equal to the stored value signals nothing and keeps the stored records where they
// are: a reader that was told of no change may still point into them.
TEST_F(AppModelTest, AnEqualWriteKeepsTheStoredRecords) {
    auto model = makeModel({"--ui-smoke"}, true);
    QSignalSpy changed(model.get(), &AppModel::sharedCatalogVolumesChanged);
    SharedCatalogVolume volume;
    volume.volumeUUID = "5A1C-0E12";
    volume.displayName = "Studio Shared";
    model->setSharedCatalogVolumes({volume});
    // The address of the record and not its content, since an equal write would leave the content
    // the same whether or not the records were replaced.
    const SharedCatalogVolume* stored = &model->sharedCatalogVolumes().front();
    model->setSharedCatalogVolumes({volume});
    // The second write brought a new vector with its own copy of the record. Had the model taken
    // it over, the address would be that of the new buffer.
    EXPECT_EQ(&model->sharedCatalogVolumes().front(), stored);
    // One signal for two writes: the first changed the empty list, the second changed nothing.
    EXPECT_EQ(changed.count(), 1);
    // A single differing field is enough to make the write count as a change; the volume's UUID
    // stays the same.
    volume.displayName = "Studio Backup";
    // From here on the pointer taken earlier must not be read, because a real change may replace
    // the records. Readers learn of that through the signal.
    model->setSharedCatalogVolumes({volume});
    EXPECT_EQ(model->sharedCatalogVolumes().front().displayName, "Studio Backup");
    EXPECT_EQ(changed.count(), 2);
}

}  // namespace
}  // namespace vandrel::test
