// The source list over the real engine and the fake cloud: the first page of top-level
// folders, references that follow renames (names of every kind kept byte for byte), the
// file-requests switch turned into its folder, saves in call order, extension lists, and the
// debounced re-plan on the continuous clock.
#include <chrono>
#include <cstdio>

#include "CloudModelTestSupport.h"

namespace vandrel::test {
namespace {

using namespace std::chrono_literals;

// Adds nothing to its base, so cloud_, gateway_, store_ and timers_ are inherited. The tests share
// one pattern: shape the cloud or the store first, make a model, run one of its steps to the end,
// then compare what the model shows with the gateway's call log and with what the store holds.
class SourcesTest : public CloudModelTest {};

TEST_F(SourcesTest, TheFirstTwoHundredTopFoldersAreShownWithTheRestPending) {
    // One folder more than the 200 that are shown, so a remainder is left to report. The names run
    // from /F000 to /F200; the longest takes 6 bytes with its terminator, well within the buffer.
    for (int i = 0; i < 201; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "/F%03d", i);
        cloud_.addFolder(name);
    }
    auto model = connectedModel();
    // Seeded so that the empty error map checked below proves the load cleared it; on an untouched
    // model that check would prove nothing.
    model->setSourceTreeErrors({{"/old", "ошибка"}});
    QCoro::waitFor(model->loadDropboxTopFolders());

    EXPECT_EQ(model->availableDropboxFolders().size(), 200u);
    // The empty key stands for the top level in the children, has-more and cursor containers
    // alike. The check is an ASSERT because at("") on the next line throws when the entry is
    // absent.
    ASSERT_EQ(model->sourceFolderChildren().count(""), 1u);
    EXPECT_EQ(model->sourceFolderChildren().at("").size(), 200u);
    EXPECT_EQ(model->sourceFolderHasMore(), (AppModel::Texts{""}));
    EXPECT_EQ(model->sourceFolderCursors().count(""), 1u);
    EXPECT_TRUE(model->sourceTreeErrors().empty());
    EXPECT_FALSE(model->sourceFoldersLoading());
    EXPECT_EQ(model->activityTitle(), "Список источников обновлён");
    EXPECT_EQ(model->activityDetail(),
              "Показано папок: 200. Подпапки читаются только при раскрытии; файлы ещё не сканируются.");
    EXPECT_TRUE(model->activityNeedsAttention());
    // Nothing is selected, so the listing finds no reference to rewrite and must cause neither
    // kind of save.
    EXPECT_EQ(callCount("saveSourceConfigurationMetadata") + callCount("saveSourceConfiguration"), 0);
}

TEST_F(SourcesTest, WithoutTheCloudNothingIsReadOrCleared) {
    // This model is not connected. The load has to return before it clears the old errors as well
    // as before it asks the gateway, which is why both the seeded error and the call count are
    // checked.
    auto model = makeModel();
    model->setSourceTreeErrors({{"/old", "ошибка"}});
    QCoro::waitFor(model->loadDropboxTopFolders());
    EXPECT_EQ(model->sourceTreeErrors().size(), 1u);
    EXPECT_EQ(callCount("listDropboxFolderPage"), 0);
}

TEST_F(SourcesTest, AFailedListingKeepsTheFoldersAndShowsTheError) {
    cloud_.addFolder("/A");
    auto model = connectedModel();
    QCoro::waitFor(model->loadDropboxTopFolders());
    // The failure is set only after one good load, so the second load has an earlier result to
    // keep or to lose.
    gateway_->fail("listDropboxFolderPage", std::make_exception_ptr(std::runtime_error("нет сети")));
    QCoro::waitFor(model->loadDropboxTopFolders());
    EXPECT_EQ(model->availableDropboxFolders().size(), 1u);
    // The two views part here: the flat list of top folders keeps /A, while the children by parent
    // are emptied. Code that reads the children after a failed load must cope with finding no
    // top-level entry.
    EXPECT_TRUE(model->sourceFolderChildren().empty());
    EXPECT_EQ(model->sourceFoldersErrorMessage(), "нет сети");
    EXPECT_EQ(model->activityTitle(), "Не удалось прочитать папки Dropbox");
    // The loading flag has to be lowered on the failing path too, not just after a good listing.
    EXPECT_FALSE(model->sourceFoldersLoading());
}

// A listing the cloud refuses for its sign-in (the session expired or was revoked) ends the
// connection, so the screens offer the sign-in again; any other failure leaves it.
TEST_F(SourcesTest, ARefusedSignInEndsTheConnection) {
    const struct {
        const char* name;
        FakeCloudServer::Fault fault;
        bool connected;
    } cases[] = {
        {"session refused", FakeCloudServer::Fault::unauthorized(), false},
        {"scope missing", FakeCloudServer::Fault::missingScope(), false},
        {"folder gone", FakeCloudServer::Fault::pathNotFound(), true},
        {"service down", FakeCloudServer::Fault::serverError(), true},
    };
    cloud_.addFolder("/A");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for each case, since a refused sign-in leaves its model disconnected and the
        // next case must begin connected.
        auto model = connectedModel();
        cloud_.injectFault("files/list_folder", c.fault, 10);
        QCoro::waitFor(model->loadDropboxTopFolders());
        // The faults live in cloud_, which is shared by the cases, so they are taken away before
        // the next model is made.
        cloud_.clearFaults();
        EXPECT_TRUE(model->sourceFoldersErrorMessage().has_value());
        EXPECT_EQ(model->dropboxConnected(), c.connected);
    }
}

// A selected folder renamed in the cloud keeps its selection under the new name, stored as
// metadata: the inventory stays valid. Names of every kind survive byte for byte.
TEST_F(SourcesTest, ARenamedSelectedFolderIsSavedAsMetadata) {
    // The apostrophe, the percent sign and the underscore have a meaning in SQL literals or LIKE
    // patterns; the Cyrillic, the emoji and the decomposed accent would show a change of encoding
    // or a Unicode normalisation on the way to the store and back.
    const std::string renamed = "/O'Brien 100%_Свадьба 🎉 Cafe\xCC\x81";  // NFD: e + combining acute
    const std::string id = cloud_.addFolder(renamed);
    SourceConfiguration configuration;
    // The reference holds the right id with an outdated name and outdated paths. The id is
    // therefore the one thing that can tie it to the listed folder.
    configuration.setFolderSelected({id, "Old", "/Old", "/old"}, true);
    store_->saveSourceConfiguration(configuration);
    // Written after the configuration is saved, so the store knows a completed inventory by the
    // time the rename arrives.
    store_->inImmediateTransaction([](SQLiteStore::Tx& tx) {
        SQLiteStore::recordApplicationEvent(tx, "inventory_completed", std::string("projects=0"));
    });
    auto model = connectedModel();
    model->setSourceConfiguration(configuration);
    // Read before the load and compared after it: the rule under test is that a rename leaves this
    // answer as it was, whichever answer that is.
    const bool staleBefore = store_->loadInventoryConfigurationStale();

    QCoro::waitFor(model->loadDropboxTopFolders());

    ASSERT_EQ(model->sourceConfiguration().selectedFolders.size(), 1u);
    EXPECT_EQ(model->sourceConfiguration().selectedFolders[0].pathDisplay, renamed);
    EXPECT_TRUE(model->isSourceFolderSelected(model->availableDropboxFolders().at(0)));
    EXPECT_EQ(callCount("saveSourceConfigurationMetadata"), 1);
    EXPECT_EQ(callCount("saveSourceConfiguration"), 0);
    const SourceConfiguration stored = store_->loadSourceConfiguration();
    ASSERT_EQ(stored.selectedFolders.size(), 1u);
    EXPECT_EQ(stored.selectedFolders[0].pathDisplay, renamed);
    // The plain list of paths is stored beside the references and has to follow the rename as
    // well, or the two would name different folders.
    EXPECT_EQ(stored.selectedFolderPaths, (std::vector<std::string>{renamed}));
    EXPECT_EQ(store_->loadInventoryConfigurationStale(), staleBefore);
}

TEST_F(SourcesTest, TheFileRequestsSwitchBecomesItsFolderOnce) {
    struct Case {
        const char* name;
        bool folderExists;
        bool alreadySelected;
    };
    cloud_.addFolder("/Other");
    // The order of the cases matters because they share cloud_: the first needs the folder absent,
    // the second creates it, and the third takes its id from the cloud.
    for (const Case& c : {Case{"no such folder", false, false}, Case{"converted", true, false},
                          Case{"already selected", true, true}}) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "converted") cloud_.addFolder("/file requests");
        SourceConfiguration configuration;
        configuration.includeFileRequests = true;
        if (c.alreadySelected)
            configuration.setFolderSelected({cloud_.fileID("/file requests"), "file requests", "/file requests",
                                             "/file requests"},
                                            true);
        auto model = connectedModel();
        model->setSourceConfiguration(configuration);
        QCoro::waitFor(model->loadDropboxTopFolders());
        const SourceConfiguration& now = model->sourceConfiguration();
        // Without a matching folder the switch stays on, so the user's choice is not lost. Once
        // the folder is found, the switch goes off and the folder stands in the selection instead.
        EXPECT_EQ(now.includeFileRequests, !c.folderExists);
        // In the third case the folder is selected beforehand and the size is still 1: the
        // conversion does not add a second reference to it.
        EXPECT_EQ(now.selectedFolders.size(), c.folderExists || c.alreadySelected ? 1u : 0u);
        // Expected to be 1 in the second case and 1 again in the third, so the count has to start
        // afresh with each model. Dropping the switch is saved even when the selection itself
        // gains nothing.
        EXPECT_EQ(callCount("saveSourceConfiguration"), c.folderExists ? 1 : 0);
        if (c.folderExists) EXPECT_FALSE(store_->loadSourceConfiguration().includeFileRequests);
    }
}

TEST_F(SourcesTest, ExtensionsAreUpperCasedSortedAndKeptOnce) {
    auto model = makeModel();
    SourceConfiguration configuration;
    // Traced through the edits: adding mov gives AVI, MOV, MP4; Mov is the same entry again;
    // removing mp4 leaves AVI, MOV. The "avi" already there is upper-cased too, not just the
    // extension being edited.
    configuration.videoExtensions = {"MP4", "avi"};
    configuration.photoExtensions = {};
    model->setSourceConfiguration(configuration);
    model->setVideoExtensions("mov", true);
    model->setVideoExtensions("Mov", true);
    model->setVideoExtensions("mp4", false);
    model->setPhotoExtensions("cr3", true);
    EXPECT_EQ(model->sourceConfiguration().videoExtensions, (std::vector<std::string>{"AVI", "MOV"}));
    EXPECT_EQ(model->sourceConfiguration().photoExtensions, (std::vector<std::string>{"CR3"}));
    EXPECT_TRUE(model->inventoryConfigurationStale());
    EXPECT_EQ(model->queuePreparationError(),
              "Источники или профиль изменены. Текущая очередь не меняется; план для будущей очереди пересчитается сам.");
    EXPECT_EQ(model->activityTitle(), "Требуется обновить каталог");
    settle(*model);
    // Saves run on a pool of their own; reading the store before that pool is done could still
    // find the earlier lists.
    model->pools().sourceSaves().waitForDone();
    EXPECT_EQ(store_->loadSourceConfiguration().videoExtensions, (std::vector<std::string>{"AVI", "MOV"}));
}

// Choosing the profile already chosen changes nothing: no save, the prepared plan kept, no
// inventory two seconds later. Another profile is an edit like any other.
TEST_F(SourcesTest, ChoosingTheProfileAlreadyChosenChangesNothing) {
    cloud_.addFile("/Shoots/P/a.MOV", "a");
    auto model = connectedModel();
    model->setSourceConfiguration(selecting("/Shoots"));
    QueuePreparationSummary prepared;
    // A value that sets this plan apart from a default one, so the comparison below shows that the
    // very same plan was kept.
    prepared.eligibleProjects = 4;
    model->setQueuePreparation(prepared);
    const std::string activity = model->activityTitle();

    model->chooseMediaProfile(SourceConfiguration::MediaProfile::videoRaw);
    // The whole debounce time passes, so an inventory wrongly scheduled by the repeated choice
    // would have started and been counted.
    timers_->advance(2s);
    settleLongWork(*model);
    EXPECT_EQ(callCount("saveSourceConfiguration"), 0);
    EXPECT_FALSE(model->inventoryConfigurationStale());
    EXPECT_EQ(model->queuePreparation(), prepared);
    EXPECT_EQ(model->queuePreparationError(), std::nullopt);
    EXPECT_EQ(model->activityTitle(), activity);
    EXPECT_EQ(callCount("refreshInventory"), 0);

    model->chooseMediaProfile(SourceConfiguration::MediaProfile::photoVideo);
    EXPECT_EQ(model->sourceConfiguration().mediaProfile, SourceConfiguration::MediaProfile::photoVideo);
    EXPECT_TRUE(model->inventoryConfigurationStale());
    // The prepared plan is dropped at the edit itself, before the save has been waited for.
    EXPECT_EQ(model->queuePreparation(), std::nullopt);
    settle(*model);
    model->pools().sourceSaves().waitForDone();
    // One for the whole test: the repeated choice added none.
    EXPECT_EQ(callCount("saveSourceConfiguration"), 1);
    EXPECT_EQ(store_->loadSourceConfiguration().mediaProfile, SourceConfiguration::MediaProfile::photoVideo);
    timers_->advance(2s);
    settleLongWork(*model);
    EXPECT_EQ(callCount("refreshInventory"), 1);
}

// A metadata save made while a full save is still on its way waits for it: the newest
// configuration is the one stored, never an older one written over it.
TEST_F(SourcesTest, SavesReachTheStoreInCallOrder) {
    const std::string id = cloud_.addFolder("/Новое");
    SourceConfiguration configuration;
    configuration.setFolderSelected({id, "Old", "/Old", "/old"}, true);
    auto model = connectedModel();
    model->setSourceConfiguration(configuration);
    // The gate must be closed before the save sets out. The loop after the call then turns events
    // until the save has arrived there, which makes it certain that the full save came first.
    gateway_->hold("saveSourceConfiguration");
    model->saveSourceConfiguration();  // the full save, held at the store
    while (gateway_->gated("saveSourceConfiguration") == 0) QCoreApplication::processEvents();
    auto load = model->loadDropboxTopFolders();  // renames the reference: a metadata save
    // The listing answered and the metadata save handed over (the full one still held).
    for (int round = 0; round < 20; ++round) {
        model->pools().engineCalls().waitForDone();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(callCount("listDropboxFolderPage"), 1);
    // The load is awaited only after the release: its metadata save waits for the held full save,
    // so awaiting it earlier could block for good.
    gateway_->release("saveSourceConfiguration");
    QCoro::waitFor(std::move(load));
    model->pools().sourceSaves().waitForDone();

    const auto calls = gateway_->calls();
    const auto full = std::find(calls.begin(), calls.end(), "saveSourceConfiguration");
    const auto metadata = std::find(calls.begin(), calls.end(), "saveSourceConfigurationMetadata");
    ASSERT_NE(metadata, calls.end());
    // A full save absent from the log would give end(), which is not less than the metadata
    // position, so this comparison fails then too.
    EXPECT_LT(full, metadata);
    // The full save set out with the path "/Old"; finding the new one shows that it was not
    // written last.
    EXPECT_EQ(store_->loadSourceConfiguration().selectedFolders.at(0).pathDisplay, "/Новое");
    EXPECT_TRUE(store_->loadInventoryConfigurationStale());
}

TEST_F(SourcesTest, ABurstOfChangesStartsOneInventoryTwoSecondsAfterTheLast) {
    cloud_.addFile("/Shoots/P/a.MOV", "a");
    auto model = connectedModel();
    model->setSourceConfiguration(selecting("/Shoots"));
    // The changes fall at 0, 0.4 and 0.8 s, and the loop ends at 1.2 s. The inventory is due at
    // 2.8 s; a timer that was not restarted by later changes would have fired at 2.0 s.
    for (int i = 0; i < 3; ++i) {
        model->saveSourceConfiguration();
        timers_->advance(400ms);
    }
    timers_->advance(1599ms);  // 1.999 s after the last change
    EXPECT_FALSE(model->inventoryRunning());
    timers_->advance(1ms);
    EXPECT_TRUE(model->inventoryRunning());
    settleLongWork(*model);
    EXPECT_FALSE(model->inventoryRunning());
    EXPECT_EQ(callCount("refreshInventory"), 1);
}

TEST_F(SourcesTest, ABusyProgramOrNothingSelectedStartsNoInventory) {
    struct Case {
        const char* name;
        std::function<void(AppModel&)> arrange;
    };
    const std::vector<Case> cases = {
        {"disconnected", [](AppModel& m) { m.setDropboxConnected(false); }},
        {"inventory running", [](AppModel& m) { m.setInventoryRunning(true); }},
        {"track transferring", [](AppModel& m) { m.setActiveTransferTracks({MediaTrack::video}); }},
        {"full scan", [](AppModel& m) { m.setLocalArchiveScanRunning(true); }},
        {"quick check", [](AppModel& m) { m.setLocalArchiveQuickCheckRunning(true); }},
        {"nothing selected", [](AppModel& m) { m.setSourceConfiguration(SourceConfiguration{}); }},
    };
    cloud_.addFolder("/Shoots");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = connectedModel();
        model->setSourceConfiguration(selecting("/Shoots"));
        model->saveSourceConfiguration();
        // The obstacle appears after the save has started the debounce, so the conditions have to
        // be judged when the time is up, not when the change is made.
        c.arrange(*model);
        timers_->advance(2s);
        settleLongWork(*model);
        EXPECT_EQ(callCount("refreshInventory"), 0);
        // The start must not be written to the event journal either, so the refusal has to come
        // before that record.
        EXPECT_EQ(callCount("recordApplicationEvent:inventory_started"), 0);
    }
}

}  // namespace
}  // namespace vandrel::test
