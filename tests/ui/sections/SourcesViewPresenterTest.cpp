// The sources screen's presenter over a scripted model: the first look of a fresh model, the
// cards per profile and per stale/inventory, the refresh condition through the model's
// destinations, the stopped-transfer notice, the preview and the commit's confirmation, the
// edits of the configuration (profile, boxes, "select all" then one change, terms), the
// redirect picker, the stop, signals only on a change, and a model that goes away.
#include "ui/sections/SourcesViewPresenter.h"

#include "ScriptedAppModel.h"
#include "sections/SourcesFixtures.h"

#include <QSignalSpy>
#include <QVariantMap>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace vandrel {
namespace {

using test::ScriptedAppModel;
using P = SourceConfiguration::MediaProfile;
using app_model_types::ProfilesByTrack;

// Pairs the names with their flags by index and keeps the names whose flag is on, in display
// order. The flag list must be at least as long as the list of names, since at() needs a valid
// index.
QStringList onNames(const QStringList& names, const QVariantList& on) {
    QStringList out;
    for (qsizetype i = 0; i < names.size(); ++i)
        if (on.at(i).toBool())
            out << names.at(i);
    return out;
}

// Copies the whole configuration, changes the profile and sets it back, so the formats, terms and
// folders of the model stay as they were.
void setProfile(ScriptedAppModel& model, P profile) {
    SourceConfiguration configuration = model.sourceConfiguration();
    configuration.mediaProfile = profile;
    model.setSourceConfiguration(configuration);
}

// Uses the fixture's default track, photo. The refresh test relies on that when it disables the
// photo destination.
void readyToRefresh(ScriptedAppModel& model) {
    test::seedReadyToRefresh(model);
}

// Nothing is changed on the model after it is attached, so every value here must come from the
// publish that attaching it causes, not from a later signal.
TEST(SourcesViewPresenterTest, FirstLookOfAFreshModel) {
    ScriptedAppModel model;
    SourcesViewPresenter presenter;
    presenter.setAppModel(&model);
    const auto& s = presenter.state();
    EXPECT_FALSE(s.connected);
    EXPECT_EQ(s.redirectMode, "Loopback PKCE");
    EXPECT_EQ(s.redirectLine, "Redirect URI: http://127.0.0.1:53682/oauth/callback");
    EXPECT_EQ(s.mediaProfile, "video_raw");
    EXPECT_TRUE(s.videoFormatsShown);
    EXPECT_FALSE(s.photoFormatsShown);
    EXPECT_EQ(onNames(presenter.videoFormats(), s.videoFormatsOn), presenter.videoFormats())
        << "every video box on";
    // Ten of the fifteen known photo formats are on by default, while every video format is. The
    // photo boxes already hold this selection although the default profile hides their card.
    EXPECT_EQ(onNames(presenter.photoFormats(), s.photoFormatsOn).size(), 10) << "the RAW formats";
    EXPECT_EQ(s.exclusionTermsText, "deliverables, final, highlight, cinematic film, export");
    EXPECT_FALSE(s.stoppedTransferShown);
    EXPECT_FALSE(s.formatChangeShown);
    EXPECT_TRUE(s.refreshBlocked);
    EXPECT_EQ(s.refreshTitle, "Обновить каталог");
    EXPECT_FALSE(s.hasProgress);
    EXPECT_FALSE(s.hasPlan);
    EXPECT_EQ(s.inventoryErrorMessage, "");
    // Asserted so that a wrong number of rows ends the test before the marks are read.
    ASSERT_EQ(s.stepRows.size(), 3);
    for (const QVariant& row : s.stepRows)
        EXPECT_EQ(row.toMap().value("mark").toString(), "none");
    EXPECT_EQ(presenter.redirectModes(), (QStringList{"Custom scheme", "Loopback PKCE"}));
    EXPECT_EQ(presenter.appConsoleAddress(), "https://www.dropbox.com/developers/apps");
    EXPECT_EQ(presenter.photoFormats().size(), 15);
}

// Runs three profiles against four stale/inventory pairs, twelve cases, each with its own model
// and presenter so that nothing carries over. The presenter is attached before the model is
// changed, so each case also checks that it follows later changes.
TEST(SourcesViewPresenterTest, CardsPerProfileAndPerStaleOrInventory) {
    const struct {
        P profile;
        bool video, photo;
    } profiles[] = {{P::videoRaw, true, false}, {P::photoRaw, false, true}, {P::photoVideo, true, true}};
    const struct {
        bool stale, inventory, shown;
    } formatCards[] = {{false, false, false}, {true, false, true}, {false, true, true}, {true, true, true}};
    for (const auto& p : profiles) {
        for (const auto& f : formatCards) {
            ScriptedAppModel model;
            SourcesViewPresenter presenter;
            presenter.setAppModel(&model);
            setProfile(model, p.profile);
            model.setInventoryConfigurationStale(f.stale);
            if (f.inventory)
                model.setInventory({InventoryRow{}});
            SCOPED_TRACE(std::string(rawValue(p.profile)) + (f.stale ? " stale" : "") +
                         (f.inventory ? " inventory" : ""));
            EXPECT_EQ(presenter.videoFormatsShown(), p.video);
            EXPECT_EQ(presenter.photoFormatsShown(), p.photo);
            EXPECT_EQ(presenter.formatChangeShown(), f.shown);
            // This holds even in the cases with an inventory and no run, where the footer rule
            // taken alone would give the outcome. The presenter has to check for a progress report
            // first.
            EXPECT_EQ(presenter.progressFooter(), "") << "no progress: no footer";
        }
    }
}

// Starts from a state where refresh is allowed and breaks one condition at a time, because
// refreshBlocked() gives only yes or no and two faults at once would hide which one acted.
TEST(SourcesViewPresenterTest, RefreshConditionFollowsTheModel) {
    ScriptedAppModel model;
    SourcesViewPresenter presenter;
    presenter.setAppModel(&model);
    readyToRefresh(model);
    EXPECT_FALSE(presenter.refreshBlocked());

    // Edits a copy of the map, so the photo destination keeps its identity and only the enabled
    // flag differs.
    ProfilesByTrack disabled = model.destinationProfiles();
    disabled[MediaTrack::photo].enabled = false;
    model.setDestinationProfiles(disabled);
    EXPECT_TRUE(presenter.refreshBlocked()) << "a disabled destination counts as none";
    // This map replaces the whole set, so the earlier photo destination is gone and the only one
    // left is enabled by default or not, but in either case has no identity.
    ProfilesByTrack noIdentity;
    noIdentity[MediaTrack::video] = DestinationProfile::makeDefault(MediaTrack::video);
    model.setDestinationProfiles(noIdentity);
    EXPECT_TRUE(presenter.refreshBlocked()) << "a destination without an identity counts as none";
    // Puts a usable destination back; otherwise the checks below would find refresh blocked for
    // the old reason and prove nothing about the running flag.
    readyToRefresh(model);

    model.setInventoryRunning(true);
    EXPECT_TRUE(presenter.refreshBlocked());
    EXPECT_EQ(presenter.refreshTitle(), "Обновляем каталог…");
    EXPECT_EQ(presenter.formatChangeState(), "refreshing");
    EXPECT_EQ(presenter.refreshingText(), "Каталог обновляется");
    model.setInventoryConfigurationStale(true);
    EXPECT_EQ(presenter.formatChangeState(), "refreshNeeded") << "stays stale while running";
    // Ends the run so that only the missing folder can block the last check. The stale flag stays
    // set, which is harmless here: it is not among the inputs of the refresh condition.
    model.setInventoryRunning(false);

    SourceConfiguration onlyFileRequests = model.sourceConfiguration();
    onlyFileRequests.selectedFolderPaths.clear();
    onlyFileRequests.includeFileRequests = true;
    model.setSourceConfiguration(onlyFileRequests);
    EXPECT_TRUE(presenter.refreshBlocked()) << "file requests alone cannot be refreshed from here";
}

// A job in the failed state is not enough for the notice; it needs an error text too. The same job
// is set twice, first without the text and then with it, to separate the two conditions.
TEST(SourcesViewPresenterTest, StoppedTransferNoticeAndReplacement) {
    ScriptedAppModel model;
    SourcesViewPresenter presenter;
    presenter.setAppModel(&model);
    QueueSnapshot job;
    job.id = "v1";
    job.mediaTrack = MediaTrack::video;
    job.state = TransferState::failed_needs_attention;
    model.setQueue({job});
    EXPECT_FALSE(presenter.stoppedTransferShown()) << "no error text: no notice";
    job.lastError = "<b>checksum mismatch</b>";
    model.setQueue({job});
    EXPECT_TRUE(presenter.stoppedTransferShown());
    EXPECT_FALSE(presenter.stoppedTransferMessage().isEmpty());
    presenter.findReplacementForVideo();
    // front() on an empty list is undefined, so the test stops here if the presenter made no call.
    ASSERT_FALSE(model.calls().empty());
    // The presenter passes on the track of the stopped job and leaves the search to the model.
    EXPECT_EQ(model.calls().front(), "findExactReplacementInDropbox(video)");
}

// Follows one report through a run and past its end. The report stays on the model when the run
// stops, so from then on the footer depends on the inventory.
TEST(SourcesViewPresenterTest, ProgressStepsAndError) {
    ScriptedAppModel model;
    SourcesViewPresenter presenter;
    presenter.setAppModel(&model);
    InventoryProgress progress;
    progress.phase = "HDD · сверка";
    progress.currentSource = "/media/archive";
    progress.completedSources = 0;
    progress.totalSources = 0;
    model.setInventoryProgress(progress);
    model.setInventoryRunning(true);
    EXPECT_TRUE(presenter.hasProgress());
    EXPECT_EQ(presenter.barValue(), 0.0) << "0 of 0: empty bar";
    EXPECT_EQ(presenter.progressFooter(), "stop");
    // Index 1 is the HDD step, which a phase starting with "HDD" makes active. The Dropbox row
    // before it therefore counts as done.
    const QVariantMap disk = presenter.stepRows().at(1).toMap();
    EXPECT_EQ(disk.value("mark").toString(), "spinner");
    EXPECT_EQ(disk.value("liveDetail").toString(), "Сверяем: /media/archive");
    EXPECT_EQ(disk.value("title").toString(), "2 · Каталог HDD (локальный архив)");
    EXPECT_EQ(presenter.stepRows().at(0).toMap().value("badge").toString(), "Готово");

    // 7 of 4 would be 1.75, so this checks that the limit also holds in the value the presenter
    // publishes.
    progress.completedSources = 7;
    progress.totalSources = 4;
    model.setInventoryProgress(progress);
    EXPECT_EQ(presenter.barValue(), 1.0) << "completed above total: full";

    model.setInventoryRunning(false);
    EXPECT_EQ(presenter.progressFooter(), "") << "empty inventory: nothing below the bar";
    // The same ended run now has an inventory, which brings up the outcome. No plan was set, so
    // the text is the one asking for attention.
    model.setInventory({InventoryRow{}});
    EXPECT_EQ(presenter.progressFooter(), "outcome");
    EXPECT_EQ(presenter.outcomeText(), "Dropbox и HDD сверены. Предварительный просмотр требует внимания.");

    // The presenter shows the model's message as it is, without its own wording around it.
    model.setInventoryErrorMessage(
        std::string("Inventory отменён безопасно. Уже существующий manifest не изменён."));
    EXPECT_EQ(presenter.inventoryErrorMessage(),
              "Inventory отменён безопасно. Уже существующий manifest не изменён.");
}

// Walks the whole path in order: the report and the physical check open the preview, a plan makes
// the commit possible, and a confirmation stands between the button and commitQueue. Later steps
// build on the state left by earlier ones.
TEST(SourcesViewPresenterTest, PreviewAndTheCommitsConfirmation) {
    ScriptedAppModel model;
    SourcesViewPresenter presenter;
    presenter.setAppModel(&model);
    model.setInventory({InventoryRow{}});
    EXPECT_FALSE(presenter.previewAllowed()) << "no acceptance report";
    AcceptanceReport report;
    report.result = "passed";
    model.setAcceptanceReport(report);
    EXPECT_FALSE(presenter.previewAllowed()) << "physical check not passed";
    // Changes only the phase on a copy, leaving the rest of the status as the model had it.
    PhysicalAcceptanceStatus physical = model.physicalAcceptance();
    physical.phase = PhysicalAcceptancePhase::passed;
    model.setPhysicalAcceptance(physical);
    EXPECT_TRUE(presenter.previewAllowed());
    presenter.prepareQueuePreview();
    EXPECT_EQ(model.calls().front(), "prepareQueuePreview()");
    // The call list is compared as a whole further down, so the preview's call has to be removed
    // first.
    model.clearCalls();

    // A plan with nothing in it still counts as a plan: hasPlan() and the title go by its
    // presence, while the commit button goes by its counts.
    QueuePreparationSummary empty;
    model.setQueuePreparation(empty);
    EXPECT_TRUE(presenter.hasPlan());
    EXPECT_EQ(presenter.upToDateTitle(), "Будущая очередь рассчитана");
    EXPECT_FALSE(presenter.commitEnabled()) << "0 eligible projects";
    // From here the confirmation flag's changes stand in the same list as the calls, which is what
    // lets the test check their order.
    model.recordFlags();
    presenter.requestQueueCommit();
    EXPECT_FALSE(model.showQueueCommitConfirmation()) << "a disabled commit asks nothing";

    QueuePreparationSummary plan;
    plan.eligibleProjects = 2;
    plan.eligibleFiles = 30;
    plan.eligibleBytes = 2'000'000;
    plan.excludedProjects = 1;
    plan.excludedFiles = 4;
    model.setQueuePreparation(plan);
    // 2,000,000 bytes is exactly two decimal megabytes, and the fraction is dropped: "2 МБ", not
    // "2,0 МБ".
    EXPECT_EQ(presenter.eligibleText(), "2 проектов • 30 файлов • 2 МБ");
    EXPECT_EQ(presenter.excludedText(), "1 проектов • 4 файлов");
    EXPECT_EQ(presenter.foundText(), "Найдено: 2 проектов, 30 файлов, 2 МБ");
    EXPECT_EQ(presenter.commitDialogTitle(), "Добавить 2 проектов в будущую очередь?");
    EXPECT_TRUE(presenter.commitEnabled());

    presenter.requestQueueCommit();
    EXPECT_TRUE(presenter.commitConfirmationShown());
    presenter.closeQueueCommitConfirmation();
    EXPECT_FALSE(presenter.commitConfirmationShown());
    // The dialog has to be asked for again, because closing it took back the first request without
    // committing anything.
    presenter.requestQueueCommit();
    presenter.confirmQueueCommit();
    EXPECT_FALSE(model.showQueueCommitConfirmation());
    // Two rules show in this list. The refused request on the empty plan left no entry, and on
    // confirming the flag is lowered before commitQueue is called, so the dialog is already closed
    // when the commit starts.
    EXPECT_EQ(model.calls(), (std::vector<std::string>{"showQueueCommitConfirmation=true",
                                                       "showQueueCommitConfirmation=false",
                                                       "showQueueCommitConfirmation=true",
                                                       "showQueueCommitConfirmation=false", "commitQueue"}));

    model.setQueueCommitting(true);
    EXPECT_FALSE(presenter.commitEnabled());
    EXPECT_EQ(presenter.commitButtonTitle(), "Сохраняем будущую очередь…");
    // The plan was not cleared, so lowering the committing flag is all it takes to make the button
    // usable again.
    model.setQueueCommitting(false);
    EXPECT_TRUE(presenter.commitEnabled()) << "a failed commit: enabled again";
}

// The edits run one after another on the same model, and the list at the end counts the saves of
// them all. An edit added in the middle therefore also needs its entry there.
TEST(SourcesViewPresenterTest, EditsOfTheConfiguration) {
    ScriptedAppModel model;
    SourcesViewPresenter presenter;
    presenter.setAppModel(&model);

    // The known name is applied and the unknown one after it is ignored; if it fell back to some
    // default, the profile checked next would differ.
    presenter.chooseMediaProfile("photo_video");
    presenter.chooseMediaProfile("nonsense");
    EXPECT_EQ(model.sourceConfiguration().mediaProfile, P::photoVideo);
    const std::size_t calls = model.calls().size();
    presenter.chooseMediaProfile("photo_video");  // the segment already chosen: nothing saved
    EXPECT_EQ(model.calls().size(), calls);
    EXPECT_TRUE(presenter.photoFormatsShown());

    // "Select all" stores the known list as it is, in display order, whereas changing a single box
    // stores a sorted list. The two checks below expect different orders for that reason.
    presenter.selectAllPhotoFormats();
    EXPECT_EQ(model.sourceConfiguration().photoExtensions, SourceConfiguration::knownPhotoExtensions())
        << "all 15 in display order";
    presenter.setPhotoFormat("HEIC", false);
    // Builds the expected list from the known formats: HEIC removed, fourteen names left, then
    // sorted.
    std::vector<std::string> sorted = SourceConfiguration::knownPhotoExtensions();
    std::erase(sorted, "HEIC");
    std::ranges::sort(sorted);
    EXPECT_EQ(model.sourceConfiguration().photoExtensions, sorted)
        << "one change: the sorted upper-case list";

    presenter.clearVideoFormats();
    EXPECT_TRUE(model.sourceConfiguration().videoExtensions.empty());
    EXPECT_EQ(model.sourceConfiguration().mediaProfile, P::photoVideo) << "the profile stays";

    // Sets the configuration straight on the model to get a lower-case name into it, something the
    // boxes do not produce. This step leaves no entry in the list of calls.
    SourceConfiguration lower = model.sourceConfiguration();
    lower.videoExtensions = {"mov"};
    model.setSourceConfiguration(lower);
    EXPECT_FALSE(presenter.videoFormatsOn().at(0).toBool()) << "a stored lower-case name shows off";
    // Ticking the box upper-cases what is stored before adding the name, so "mov" and "MOV" become
    // a single entry and the box now shows on.
    presenter.setVideoFormat("MOV", true);
    EXPECT_EQ(model.sourceConfiguration().videoExtensions, (std::vector<std::string>{"MOV"}))
        << "stored once";
    presenter.selectAllVideoFormats();
    EXPECT_EQ(model.sourceConfiguration().videoExtensions, SourceConfiguration::defaultVideoExtensions());

    presenter.editExclusionTerms("  RAW ,, Proxy ,");
    EXPECT_EQ(model.sourceConfiguration().excludedPathTerms, (std::vector<std::string>{"raw", "proxy"}));
    EXPECT_EQ(presenter.exclusionTermsText(), "raw, proxy");
    // An empty field is a real edit: it clears the terms and is saved, and the default terms do
    // not come back.
    presenter.editExclusionTerms("");
    EXPECT_TRUE(model.sourceConfiguration().excludedPathTerms.empty());

    // Ten entries: eight saves and two calls for the single boxes, each of those followed by its
    // save. The second choice of photo_video and the name "nonsense" add nothing.
    EXPECT_EQ(model.calls(),
              (std::vector<std::string>{
                  "saveSourceConfiguration(photo_video)", "saveSourceConfiguration(photo_video)",
                  "setPhotoExtensions(HEIC, false)", "saveSourceConfiguration(photo_video)",
                  "saveSourceConfiguration(photo_video)", "setVideoExtensions(MOV, true)",
                  "saveSourceConfiguration(photo_video)", "saveSourceConfiguration(photo_video)",
                  "saveSourceConfiguration(photo_video)", "saveSourceConfiguration(photo_video)"}))
        << "one save per edit, none for an unknown profile";
}

// The redirect mode is the presenter's own state: choosing it changes the line shown but calls
// nothing on the model. Entries are matched with their exact letter case.
TEST(SourcesViewPresenterTest, RedirectPickerAndSignIn) {
    ScriptedAppModel model;
    SourcesViewPresenter presenter;
    presenter.setAppModel(&model);
    presenter.chooseRedirectMode("Custom scheme");
    EXPECT_EQ(presenter.redirectLine(), "Redirect URI: vandrel://oauth/callback");
    presenter.chooseRedirectMode("custom scheme");
    EXPECT_EQ(presenter.redirectMode(), "Custom scheme") << "an unknown entry is ignored";
    EXPECT_TRUE(model.calls().empty()) << "the picker starts nothing";
    // The presenter neither trims nor refuses a blank key. All three spaces must reach the model,
    // as the recorded call shows.
    model.setDropboxAppKey("   ");
    presenter.connectDropbox();
    EXPECT_EQ(model.calls(), (std::vector<std::string>{"connectDropbox(   )"})) << "the model judges the key";
    model.setDropboxConnected(true);
    EXPECT_TRUE(presenter.connected());
}

// Tries the stop without a task and then with one. Without a task there is nothing to cancel, but
// the activity line still has to change.
TEST(SourcesViewPresenterTest, StopThroughTheModel) {
    ScriptedAppModel model;
    SourcesViewPresenter presenter;
    presenter.setAppModel(&model);
    presenter.stopInventory();
    ASSERT_EQ(model.calls().size(), 1u) << "no task: the activity alone";
    // rfind with position 0 can match only at the start, so a result of 0 means the text begins
    // with this prefix. The rest of the message is left free.
    EXPECT_EQ(model.calls()[0].rfind("setActivity(Останавливаем Inventory…", 0), 0u);
    model.clearCalls();
    // Puts a task in the model without running an inventory; all that is checked is that the stop
    // request reaches it.
    model.inventoryTask.emplace();
    presenter.stopInventory();
    EXPECT_TRUE(ScriptedAppModel::cancelled(model.inventoryTask));
}

TEST(SourcesViewPresenterTest, SignalledOnlyOnAChangeAndEmptyOnceTheModelIsGone) {
    // Held by a pointer so that the model can be destroyed while the presenter is still alive,
    // which the end of the test needs.
    auto model = std::make_unique<ScriptedAppModel>();
    SourcesViewPresenter presenter;
    presenter.setAppModel(model.get());
    // The spy is made after the model is attached, so the publish caused by attaching is not
    // counted and the count starts at zero.
    QSignalSpy changed(&presenter, &SourcesViewPresenter::changed);
    // Both calls reach the model but leave every shown value as it was, so the presenter must
    // compare the new state with the old before it signals.
    model->setQueue({});
    model->setActivityTitle("x");
    EXPECT_EQ(changed.count(), 0) << "nothing shown changed";
    QSignalSpy progress(&presenter, &SourcesViewPresenter::progressChanged);
    model->setDropboxConnected(true);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(progress.count(), 0) << "the progress group did not change";
    // Progress has its own signal, so frequent reports do not make everything bound to changed()
    // read its values again. The first report and the later one must each raise that signal once
    // and leave the other count at 1.
    InventoryProgress report;
    report.phase = "Dropbox";
    report.totalSources = 4;
    model->setInventoryProgress(report);
    EXPECT_EQ(progress.count(), 1);
    EXPECT_EQ(changed.count(), 1) << "a report changes the progress group alone";
    report.completedSources = 1;
    model->setInventoryProgress(report);
    EXPECT_EQ(progress.count(), 2);
    EXPECT_EQ(changed.count(), 1);
    // Only the sign is checked, since the time a publish takes depends on the machine.
    EXPECT_GE(presenter.lastPublishNanoseconds(), 0);
    // Destroying the model must itself cause one more publish, which takes the count from 1 to 2
    // and brings the connected flag back to false.
    model.reset();
    EXPECT_EQ(changed.count(), 2);
    EXPECT_FALSE(presenter.connected());
    // With the model gone these calls must do nothing. Each would otherwise go through a pointer
    // to a destroyed object, so a new action on the presenter needs the same check for a null
    // model.
    presenter.startInventory();
    presenter.editExclusionTerms("a");
    presenter.openAppConsole();
    EXPECT_EQ(presenter.model(), nullptr);
}

} // namespace
} // namespace vandrel
