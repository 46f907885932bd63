// The drive wizard's decisions in tables: the intents, the appearance, the derived values of the
// track, the setup, check and replacement pages, their tiles, verdicts and texts. Counts are
// grouped as under ru_RU (the tests run with LC_ALL=C).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ui/screens/DriveWizardDerivations.h"

namespace vandrel {
namespace {

// UTF-8 bytes of the no-break space U+00A0, spelled out because in the source it would look like
// an ordinary space. It stands between thousands groups: 1500 is expected as "1", these two bytes,
// then "500".
const std::string kGroupSpace = "\xC2\xA0";

// Starts from the track's default profile and overwrites the display name even with an empty
// string, so a test can ask what the wizard shows for a nameless profile. The volume decides
// whether the profile has a disk: with nullopt no identity is set here, and the tests use that as
// "no disk chosen".
DestinationProfile wizardTestProfile(MediaTrack track, std::string displayName, std::optional<std::string> volume) {
    DestinationProfile p = DestinationProfile::makeDefault(track);
    p.displayName = std::move(displayName);
    if (volume) {
        DestinationIdentity id;
        // Only the UUID varies between tests. The mount point, folder and filesystem are fixed,
        // and the setup and replacement tests expect them word for word ("ext4 · подключён",
        // "/media/archive/RAW video/2026"), so a change here has to be made in those tables too.
        id.volumeUUID = *volume;
        id.expectedMountPoint = "/media/archive";
        id.destinationPath = "/media/archive/RAW video/2026";
        id.filesystem = "ext4";
        p.identity = id;
    }
    return p;
}

// The card titles double as the raw values that driveIntentFromRaw accepts, so a reworded title
// has to change in the parser, in the cards and in the setup page's heading together.
TEST(DriveIntentTest, TitlesParseExactlyAndCarryTheirCards) {
    struct Case {
        std::string text;
        std::optional<DriveIntent> intent;
    };
    // The first three rows are the accepted spellings. The others each break the exact match in
    // one way: a lower-case first letter, capitals throughout, one trailing space, the
    // enumerator's name instead of its title, and the empty string. Nothing is trimmed or
    // case-folded before the comparison.
    const std::vector<Case> cases = {
        {"Наш диск с архивом", DriveIntent::existing},
        {"Новый пустой диск", DriveIntent::newEmpty},
        {"Замена сломанного диска", DriveIntent::replacement},
        {"наш диск с архивом", std::nullopt},
        {"НОВЫЙ ПУСТОЙ ДИСК", std::nullopt},
        {"Замена сломанного диска ", std::nullopt},
        {"existing", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(driveIntentFromRaw(c.text), c.intent) << c.text;

    // The order is part of what is checked: existing disk, new disk, replacement. The setup table
    // below expects the same symbols for the same intents.
    const std::vector<IntentCard> cards = intentCards();
    // ASSERT and not EXPECT, since with fewer cards the indexing below would read past the end of
    // the vector.
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_EQ(cards[0].title, "Наш диск с архивом");
    EXPECT_EQ(cards[0].symbol, "externaldrive.fill.badge.checkmark");
    EXPECT_EQ(cards[0].detail,
              "Просканируем, поймём что на нём есть и сколько места, потом докачаем недостающее.");
    EXPECT_EQ(cards[1].title, "Новый пустой диск");
    EXPECT_EQ(cards[1].symbol, "externaldrive.badge.plus");
    EXPECT_EQ(cards[1].detail, "Получит свободный номер и станет следующим диском для копирования. Сюда попадёт "
                               "только то, чего нет на других.");
    EXPECT_EQ(cards[2].title, "Замена сломанного диска");
    EXPECT_EQ(cards[2].symbol, "arrow.triangle.2.circlepath.circle.fill");
    EXPECT_EQ(cards[2].detail, "Сверим копию со списком старого диска и докачаем разницу из Dropbox.");
}

// Covers the state the sheet starts with: the name field, the preselected old disk, the first page
// and whether a preset was used up.
TEST(DriveWizardAppearanceTest, TrackNameOldDiskAndPreset) {
    const DestinationProfile photo = wizardTestProfile(MediaTrack::photo, "", "P");
    const DestinationProfile video = wizardTestProfile(MediaTrack::video, "  Архив 2026 \n", "V");
    const DestinationProfile defaultName = wizardTestProfile(MediaTrack::video, "Video archive", std::nullopt);
    // The first candidate has queued projects and no catalog files, the second the reverse. OLD1
    // is expected wherever this list is passed, and no old disk where the list is empty.
    const std::vector<ReplacementCandidate> two = {{"OLD1", "01 · Старый", 3, 0}, {"OLD2", "02", 0, 5}};
    struct Case {
        const char* label;
        MediaTrack track;
        // Null stands for a track that has no profile.
        const DestinationProfile* profile;
        std::vector<ReplacementCandidate> candidates;
        std::optional<DriveIntent> preset;
        std::string name;
        std::optional<std::string> old;
        WizardStep step;
    };
    // An empty name becomes the track's Russian default, "  Архив 2026 \n" loses its outer
    // whitespace, and the English default "Video archive" is replaced by "Видеоархив". Without a
    // profile the name stays empty, yet OLD1 is still preselected, because the candidates do not
    // depend on the profile. A preset skips the intent page and lands on setup; without one the
    // sheet begins at the intent page.
    const std::vector<Case> cases = {
        {"photo without a name", MediaTrack::photo, &photo, two, std::nullopt, "Фотоархив", "OLD1", WizardStep::intent},
        {"video trimmed", MediaTrack::video, &video, {}, DriveIntent::replacement, "Архив 2026", std::nullopt,
         WizardStep::setup},
        {"default English name", MediaTrack::video, &defaultName, {}, std::nullopt, "Видеоархив", std::nullopt,
         WizardStep::intent},
        {"no profile", MediaTrack::video, nullptr, two, DriveIntent::newEmpty, "", "OLD1", WizardStep::setup},
    };
    for (const Case& c : cases) {
        const Appearance a = appearance(c.track, c.profile, c.candidates, c.preset);
        EXPECT_EQ(a.state.track, c.track) << c.label;
        EXPECT_EQ(a.state.name, c.name) << c.label;
        EXPECT_EQ(a.state.oldVolumeUUID, c.old) << c.label;
        EXPECT_EQ(a.state.step, c.step) << c.label;
        // The preset is carried over unchanged, including its absence, and the consume flag is
        // raised exactly when there was one.
        EXPECT_EQ(a.state.intent, c.preset) << c.label;
        EXPECT_EQ(a.consumePreset, c.preset.has_value()) << c.label;
        // Opening the sheet starts no work, not even when a preset has already skipped the first
        // page.
        EXPECT_FALSE(a.state.checkStarted) << c.label;
        EXPECT_FALSE(a.state.reconcileStarted) << c.label;
    }
}

// Two independent questions: whether the profile's own volume is among the mounted ones, and
// whether the pending retarget belongs to the track the wizard is on.
TEST(DriveWizardTrackTest, ConnectionAndRetargetFollowTheTrack) {
    const DestinationProfile withDisk = wizardTestProfile(MediaTrack::video, "", "V");
    const DestinationProfile noDisk = wizardTestProfile(MediaTrack::video, "", std::nullopt);
    // The extra "X" keeps the set from being a one-element special case: the row without an
    // identity runs against this non-empty set and must still come out as not connected.
    const std::set<std::string> mounted = {"V", "X"};
    const std::set<std::string> none;
    WizardState state;
    state.track = MediaTrack::video;
    struct Case {
        const char* label;
        const DestinationProfile* profile;
        const std::set<std::string>* mounted;
        std::optional<MediaTrack> retarget;
        bool connected;
        bool pending;
    };
    // The "unmounted" row has a retarget pending for photo while the wizard is on video, so it
    // does not count. The "no profile" row has one pending for video and does count: the retarget
    // test looks at the track alone and needs neither a profile nor a disk.
    const std::vector<Case> cases = {
        {"mounted", &withDisk, &mounted, MediaTrack::video, true, true},
        {"unmounted", &withDisk, &none, MediaTrack::photo, false, false},
        {"no identity", &noDisk, &mounted, std::nullopt, false, false},
        {"no profile", nullptr, &mounted, MediaTrack::video, false, true},
    };
    for (const Case& c : cases) {
        WizardInputs in;
        // The inputs hold pointers to the profile and the mounted set, so both have to outlive
        // every call that takes these inputs. That is why the tests keep them as named locals.
        in.profile = c.profile;
        in.mountedVolumeUUIDs = c.mounted;
        in.pendingRetargetTrack = c.retarget;
        EXPECT_EQ(trackDiskConnected(in), c.connected) << c.label;
        EXPECT_EQ(pendingRetargetForTrack(state, in), c.pending) << c.label;
    }
}

// The setup page's texts, the banner and the Continue button, together with the page that Continue
// leads to.
TEST(DriveWizardSetupTest, PageFollowsIntentDiskAndRetarget) {
    const DestinationProfile withDisk = wizardTestProfile(MediaTrack::video, "", "V");
    const std::set<std::string> mounted = {"V"};
    const std::set<std::string> none;
    struct Case {
        const char* label;
        std::optional<DriveIntent> intent;
        const DestinationProfile* profile;
        const std::set<std::string>* mounted;
        bool retarget;
        std::string title, symbol, button, dot, status, continueTitle;
        bool banner, continueEnabled;
    };
    // An unplugged disk changes the dot and the status line but leaves Continue enabled; the row
    // with neither intent nor profile is the one that disables it. The last row has a retarget
    // pending just like the "unmounted" row, yet expects no banner, because the replacement intent
    // suppresses it. That intent also changes the Continue title to "К сверке клона".
    const std::vector<Case> cases = {
        {"no profile", std::nullopt, nullptr, &none, false, "", "externaldrive", "Выбрать диск…", "", "",
         "К проверке", false, false},
        {"unmounted", DriveIntent::existing, &withDisk, &none, true, "Наш диск с архивом",
         "externaldrive.fill.badge.checkmark", "Выбрать другой диск…", "warning", "ext4 · не подключён",
         "К проверке", true, true},
        {"mounted", DriveIntent::newEmpty, &withDisk, &mounted, false, "Новый пустой диск", "externaldrive.badge.plus",
         "Выбрать другой диск…", "success", "ext4 · подключён", "К проверке", false, true},
        {"replacement hides the banner", DriveIntent::replacement, &withDisk, &mounted, true,
         "Замена сломанного диска", "arrow.triangle.2.circlepath.circle.fill", "Выбрать другой диск…", "success",
         "ext4 · подключён", "К сверке клона", false, true},
    };
    for (const Case& c : cases) {
        // The track is left at its default. The rows that expect a banner set the retarget for
        // video, so they also rely on video being the default track of a new state.
        WizardState state;
        state.intent = c.intent;
        WizardInputs in;
        in.profile = c.profile;
        in.mountedVolumeUUIDs = c.mounted;
        if (c.retarget) in.pendingRetargetTrack = MediaTrack::video;
        const SetupPage page = setupPage(state, in);
        EXPECT_EQ(page.title, c.title) << c.label;
        EXPECT_EQ(page.symbol, c.symbol) << c.label;
        EXPECT_EQ(page.diskButtonTitle, c.button) << c.label;
        EXPECT_EQ(page.dotColor, c.dot) << c.label;
        EXPECT_EQ(page.statusLine, c.status) << c.label;
        EXPECT_EQ(page.continueTitle, c.continueTitle) << c.label;
        EXPECT_EQ(page.retargetBanner.has_value(), c.banner) << c.label;
        EXPECT_EQ(page.continueEnabled, c.continueEnabled) << c.label;
        // The next page follows from the intent alone, with no look at the disk. A state without
        // an intent goes to the check page, like the existing and new disk intents.
        EXPECT_EQ(stepAfterSetup(state), c.intent == DriveIntent::replacement ? WizardStep::replacement
                                                                              : WizardStep::check)
            << c.label;
    }
    // Neither an intent nor a mounted set is given here: a pending retarget for the track is
    // enough for the banner, and the path comes from the profile whether or not the disk is
    // plugged in.
    WizardState state;
    WizardInputs in;
    in.profile = &withDisk;
    in.pendingRetargetTrack = MediaTrack::video;
    const SetupPage page = setupPage(state, in);
    ASSERT_TRUE(page.retargetBanner);
    EXPECT_EQ(page.retargetBanner->title, "Это другой диск, чем раньше");
    EXPECT_EQ(page.retargetBanner->actionTitle, "Перенести не начатые");
    EXPECT_EQ(page.path, "/media/archive/RAW video/2026");
}

// Pins the order in which the check page decides its phase: not started first, then running, then
// finished, and "started, nothing" when no plan or error has arrived.
TEST(DriveWizardCheckTest, StateTable) {
    const DestinationProfile withDisk = wizardTestProfile(MediaTrack::video, "", "V");
    const std::set<std::string> mounted = {"V"};
    const std::set<std::string> none;
    // The state in this table has no plan remembered from the start of the check, so this plan
    // counts as the check's own result wherever a row supplies it.
    QueuePreparationSummary plan;
    plan.eligibleProjects = 2;
    plan.eligibleFiles = 40;
    plan.eligibleBytes = 2'000'000;
    struct Case {
        const char* label;
        bool started;
        bool connected;
        bool inventory, quick, preparing;
        bool hasPlan;
        std::optional<std::string> inventoryError, planError, scanError;
        CheckPhase phase;
        bool startVisible, startEnabled, warning, finished;
        std::optional<std::string> errorDetail;
        bool result;
    };
    // Before the start even an existing plan leaves the phase at notStarted. After it, one of the
    // three busy flags is enough for running, and a plan or an error for finished. With several
    // errors the banner shows the inventory's, then the plan's, then the scan's: "inv", "plan" and
    // "scan" together give "inv". The last row has both a plan and errors, so the banner and the
    // result appear together. The disk warning belongs to the time before the start: the unplugged
    // rows after it expect none.
    const std::vector<Case> cases = {
        {"not started, unmounted", false, false, false, false, false, false, {}, {}, {}, CheckPhase::notStarted,
         true, false, true, false, {}, false},
        {"not started, busy", false, true, false, false, true, true, {}, {}, {}, CheckPhase::notStarted, true, false,
         false, false, {}, false},
        {"not started, ready", false, true, false, false, false, true, {}, {}, {}, CheckPhase::notStarted, true, true,
         false, false, {}, false},
        {"inventory running", true, true, true, false, false, true, {}, {}, {}, CheckPhase::running, false, false,
         false, false, {}, false},
        {"quick check running", true, false, false, true, false, false, {}, {}, {}, CheckPhase::running, false, false,
         false, false, {}, false},
        {"preview running", true, true, false, false, true, false, {}, {}, {}, CheckPhase::running, false, false,
         false, false, {}, false},
        {"started, nothing", true, false, false, false, false, false, {}, {}, {}, CheckPhase::startedNothing, false,
         false, false, false, {}, false},
        {"plan", true, true, false, false, false, true, {}, {}, {}, CheckPhase::finished, false, true, false, true, {},
         true},
        {"scan error only", true, true, false, false, false, false, {}, {}, "scan", CheckPhase::finished, false, true,
         false, true, "scan", false},
        {"inventory before scan", true, true, false, false, false, false, "inv", "plan", "scan",
         CheckPhase::finished, false, true, false, true, "inv", false},
        {"plan error before scan", true, true, false, false, false, true, {}, "plan", "scan", CheckPhase::finished,
         false, true, false, true, "plan", true},
    };
    for (const Case& c : cases) {
        WizardState state;
        state.checkStarted = c.started;
        WizardInputs in;
        in.profile = &withDisk;
        in.mountedVolumeUUIDs = c.connected ? &mounted : &none;
        in.inventoryRunning = c.inventory;
        in.localArchiveQuickCheckRunning = c.quick;
        in.queuePreparing = c.preparing;
        in.queuePreparation = c.hasPlan ? &plan : nullptr;
        in.inventoryErrorMessage = c.inventoryError;
        in.queuePreparationError = c.planError;
        in.localArchiveScanError = c.scanError;
        const CheckPage page = checkPage(state, in);
        EXPECT_EQ(page.phase, c.phase) << c.label;
        EXPECT_EQ(page.startVisible, c.startVisible) << c.label;
        // Enabled is checked apart from visible. A finished check on a connected disk expects the
        // start button hidden but its flag true: the flag follows the connection and the busy
        // flags, not the phase.
        EXPECT_EQ(page.startEnabled, c.startEnabled) << c.label;
        EXPECT_EQ(page.diskWarning, c.warning) << c.label;
        EXPECT_EQ(page.doneEnabled, c.finished) << c.label;
        EXPECT_EQ(checkFinished(state, in), c.finished) << c.label;
        // Wrapping the detail in an optional lets one comparison cover both the text of the banner
        // and the absence of a banner.
        EXPECT_EQ(page.errorBanner ? std::optional(page.errorBanner->detail) : std::nullopt, c.errorDetail)
            << c.label;
        // The title and the action are the same whichever step failed; only the detail tells the
        // errors apart.
        if (page.errorBanner) {
            EXPECT_EQ(page.errorBanner->title, "Проверка не завершилась") << c.label;
            EXPECT_EQ(page.errorBanner->actionTitle, "Повторить") << c.label;
        }
        EXPECT_EQ(page.resultVisible, c.result) << c.label;
    }
}

// The four result tiles and the sentence below them, computed from the plan and the last quick
// check.
TEST(DriveWizardCheckTest, ResultTilesAndClosingTexts) {
    const std::string next =
        "Дальше: на экране «Архивирование» нажмите «Поставить в очередь», затем «Начать архивирование».";
    const std::string nothing = "Скачивать нечего: всё из Dropbox уже лежит на дисках набора.";
    struct Case {
        const char* label;
        std::int64_t projects, files, bytes;
        // Absent means that no quick check summary exists at all, which is not the same input as a
        // summary with 0 matches. The tile shows "0" for both.
        std::optional<std::int64_t> found;
        std::vector<std::string> values;
        std::string closing;
    };
    // The closing text says there is nothing to download as soon as either the projects or the
    // files are zero: 0 projects with 10 files is enough. The bytes have no say in it, so -5 bytes
    // with one project and one file still gives the next step. Sizes are decimal (2,000,000 bytes
    // is "2 МБ"), and zero and negative sizes both read "Ноль КБ".
    const std::vector<Case> cases = {
        {"work", 3, 1500, 2'000'000, 7, {"7", "1" + kGroupSpace + "500", "2 МБ", "3"}, next},
        {"0 projects", 0, 10, 10, std::nullopt, {"0", "10", "10 байт", "0"}, nothing},
        {"0 files", 2, 0, 0, 0, {"0", "0", "Ноль КБ", "2"}, nothing},
        {"negative bytes", 1, 1, -5, 1, {"1", "1", "Ноль КБ", "1"}, next},
    };
    for (const Case& c : cases) {
        QueuePreparationSummary plan;
        plan.eligibleProjects = c.projects;
        plan.eligibleFiles = c.files;
        plan.eligibleBytes = c.bytes;
        LocalArchiveQuickCheckSummary quick;
        if (c.found) quick.matchedFiles = *c.found;
        WizardState state;
        state.checkStarted = true;
        // No profile and no mounted set are supplied, so the tiles have to work without a disk.
        WizardInputs in;
        in.queuePreparation = &plan;
        in.localArchiveLastQuickCheck = c.found ? &quick : nullptr;
        const CheckPage page = checkPage(state, in);
        ASSERT_EQ(page.tiles.size(), 4u) << c.label;
        const std::vector<std::string> titles = {"Уже на диске", "Нужно скопировать", "Объём", "Проектов"};
        // The first tile keeps the success tone even when its value is "0"; the tones do not
        // depend on the numbers.
        const std::vector<std::string> tones = {"success", "textPrimary", "textPrimary", "textPrimary"};
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(page.tiles[i].title, titles[i]) << c.label;
            EXPECT_EQ(page.tiles[i].value, c.values[i]) << c.label << " " << i;
            EXPECT_EQ(page.tiles[i].tone, tones[i]) << c.label;
        }
        EXPECT_EQ(page.closingText, c.closing) << c.label;
    }
}

// A failed inventory leaves the model's earlier plan in place: it is no result of this check.
TEST(DriveWizardCheckTest, AnEarlierPlanIsNotThisChecksResult) {
    QueuePreparationSummary earlier;
    earlier.eligibleProjects = 4;
    earlier.eligibleFiles = 9;
    // Same counts as the earlier plan, only generated 60 seconds later. A check that arrives at
    // the very same numbers must still be recognised as having produced a new plan.
    QueuePreparationSummary fresh = earlier;
    fresh.generatedAt = earlier.generatedAt + std::chrono::seconds(60);
    WizardState state;
    state.checkStarted = true;
    // The plan that stood when the check began is remembered by the state. While the model still
    // shows that same plan, the page treats it as no result.
    state.planAtCheckStart = earlier;
    WizardInputs in;
    in.queuePreparation = &earlier;
    in.inventoryErrorMessage = "сеть недоступна";
    CheckPage page = checkPage(state, in);
    EXPECT_EQ(page.phase, CheckPhase::finished);
    ASSERT_TRUE(page.errorBanner);
    EXPECT_EQ(page.errorBanner->detail, "сеть недоступна");
    EXPECT_FALSE(page.resultVisible);

    // With the error gone, the old plan is all that is left. It must not finish the check, or Done
    // would be enabled on figures this check never produced.
    in.inventoryErrorMessage.reset();
    page = checkPage(state, in);
    EXPECT_EQ(page.phase, CheckPhase::startedNothing);
    EXPECT_FALSE(page.doneEnabled);

    in.queuePreparation = &fresh;
    page = checkPage(state, in);
    EXPECT_TRUE(page.resultVisible);
    EXPECT_TRUE(page.doneEnabled);
}

// Russian plural forms and the joining of the two counts.
TEST(DriveWizardReplacementTest, CandidateDetails) {
    struct Case {
        std::int64_t queued, files;
        std::string text;
    };
    // 1 and 21 take the singular, 3 the form for few, and 11 and 12 the form for many in spite of
    // their last digit. A part that is zero or negative is left out together with the separator,
    // so 0 and 0, or -1 and -3, give an empty string. Thousands are grouped: 1200 files read as "1
    // 200" with the no-break space.
    const std::vector<Case> cases = {
        {1, 0, "1 проект очереди"},
        {3, 0, "3 проекта очереди"},
        {11, 0, "11 проектов очереди"},
        {21, 0, "21 проект очереди"},
        {12, 0, "12 проектов очереди"},
        {0, 5, "5 файлов в каталоге"},
        {2, 1200, "2 проекта очереди · 1" + kGroupSpace + "200 файлов в каталоге"},
        {0, 0, ""},
        {-1, -3, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(candidateDetails(c.queued, c.files), c.text) << c.queued << "/" << c.files;
}

// The verdict on a quick comparison, with its tiles, at the edges of the ratio between found and
// expected files.
TEST(DriveWizardReplacementTest, Verdicts) {
    struct Case {
        std::int64_t found, candidates;
        BannerTone tone;
        std::string title;
        std::string remaining;
        std::string remainingTone;
    };
    // 30 of 100 is still "part of the archive" while 29 of 100 is "almost nothing"; 95 of 100
    // already counts as a copy. 0 of 0 must not divide by zero: it falls to the lowest verdict,
    // although nothing remains to download and that tile is toned success. The remainder is the
    // difference, for example 100 - 30 = 70.
    const std::vector<Case> cases = {
        {95, 100, BannerTone::success, "Похоже на копию прежнего диска", "5", "warning"},
        {30, 100, BannerTone::info, "Часть архива на диске уже есть", "70", "warning"},
        {29, 100, BannerTone::warning, "На диске почти ничего из прежнего архива", "71", "warning"},
        {0, 100, BannerTone::warning, "На диске почти ничего из прежнего архива", "100", "warning"},
        {0, 0, BannerTone::warning, "На диске почти ничего из прежнего архива", "0", "success"},
        {100, 100, BannerTone::success, "Похоже на копию прежнего диска", "0", "success"},
    };
    for (const Case& c : cases) {
        LocalArchiveReconciliationSummary s;
        // This flag switches the tiles to the probable figures and to their cautious titles. The
        // exact counters are left unset here, so a tile that read them would show the wrong
        // number.
        s.hashingSkipped = true;
        s.probableMatches = c.found;
        s.cloudCandidates = c.candidates;
        // A negative size is shown as zero, "Ноль КБ".
        s.probableBytes = -1;
        s.scannedFiles = 4000;
        const WizardBanner verdict = comparisonVerdict(s);
        EXPECT_EQ(verdict.tone, c.tone) << c.found;
        EXPECT_EQ(verdict.title, c.title) << c.found;
        // The verdict is information only; an action title would put a button on the banner.
        EXPECT_TRUE(verdict.actionTitle.empty());
        const std::vector<MetricTile> tiles = comparisonTiles(s);
        ASSERT_EQ(tiles.size(), 4u);
        EXPECT_EQ(tiles[0], (MetricTile{"Похоже, уже на диске",
                                        std::to_string(c.found) + " из " + std::to_string(c.candidates), "success"}));
        EXPECT_EQ(tiles[1], (MetricTile{"Объём (по размерам)", "Ноль КБ", "textPrimary"}));
        EXPECT_EQ(tiles[2], (MetricTile{"Скорее всего докачать", c.remaining, c.remainingTone})) << c.found;
        EXPECT_EQ(tiles[3], (MetricTile{"Файлов на диске", "4" + kGroupSpace + "000", "textPrimary"}));
    }
}

// The same four tiles after a full comparison, where the matched figures are shown instead of the
// probable ones.
TEST(DriveWizardReplacementTest, FullTiles) {
    struct Case {
        std::int64_t remaining;
        std::string tone;
    };
    for (const Case& c : std::vector<Case>{{0, "success"}, {17, "warning"}}) {
        LocalArchiveReconciliationSummary s;
        s.matchedCloudFiles = 1500;
        s.cloudCandidates = 1517;
        s.matchedBytes = 12'345'678;
        // The remainder is taken as reported and not worked out from the other two counts: 1517 -
        // 1500 is 17, yet the first row reports 0 and expects "0" in the success tone.
        s.remainingCloudFiles = c.remaining;
        s.scannedFiles = 9;
        const std::vector<MetricTile> tiles = comparisonTiles(s);
        const std::vector<MetricTile> expected = {
            {"Уже на новом диске", "1" + kGroupSpace + "500 из 1" + kGroupSpace + "517", "success"},
            {"Объём совпадений", "12,3 МБ", "textPrimary"},
            {"Докачать из Dropbox", std::to_string(c.remaining), c.tone},
            {"Файлов на диске", "9", "textPrimary"},
        };
        EXPECT_EQ(tiles, expected) << c.remaining;
    }
}

// A summary is current when two pairs agree: its volume with the profile's disk, and the disk it
// was compared against with the selected old disk. Two absent values agree; an absent one and a
// present one do not.
TEST(DriveWizardReplacementTest, SummaryIsCurrentWithAbsentValues) {
    const DestinationProfile withDisk = wizardTestProfile(MediaTrack::video, "", "NEW");
    const DestinationProfile noDisk = wizardTestProfile(MediaTrack::video, "", std::nullopt);
    const std::vector<ReplacementCandidate> candidates = {{"OLD", "01", 1, 0}};
    LocalArchiveReconciliationSummary onNew;
    onNew.volumeUUID = "NEW";
    LocalArchiveReconciliationSummary elsewhere;
    elsewhere.volumeUUID = "OTHER";
    struct Case {
        const char* label;
        const DestinationProfile* profile;
        const LocalArchiveReconciliationSummary* summary;
        std::optional<std::string> source;
        std::optional<std::string> old;
        bool current;
    };
    // "All absent" is current although there is no summary, so a true answer does not prove that a
    // summary exists. In the last row source and selection are both "GONE" and still do not agree:
    // the selection is no candidate and counts as none, while the source is still "GONE".
    const std::vector<Case> cases = {
        {"both match", &withDisk, &onNew, "OLD", "OLD", true},
        {"all absent", &noDisk, nullptr, std::nullopt, std::nullopt, true},
        {"summary absent", &withDisk, nullptr, "OLD", "OLD", false},
        {"identity absent", &noDisk, &onNew, "OLD", "OLD", false},
        {"other new disk", &withDisk, &elsewhere, "OLD", "OLD", false},
        {"source absent", &withDisk, &onNew, std::nullopt, "OLD", false},
        {"old absent", &withDisk, &onNew, "OLD", std::nullopt, false},
        {"both old absent", &withDisk, &onNew, std::nullopt, std::nullopt, true},
        {"old no candidate", &withDisk, &onNew, "GONE", "GONE", false},
    };
    for (const Case& c : cases) {
        WizardState state;
        state.oldVolumeUUID = c.old;
        WizardInputs in;
        in.profile = c.profile;
        in.localArchiveLastSummary = c.summary;
        in.replacementSourceVolumeUUID = c.source;
        in.candidates = candidates;
        EXPECT_EQ(replacementSummaryIsCurrent(state, in), c.current) << c.label;
    }
}

// The final sentence of a replacement, with its three counts.
TEST(DriveWizardReplacementTest, DoneText) {
    ArchiveVolumeReplacementResult r;
    // Only the number of ids matters for the text. It is printed without grouping ("1200"), unlike
    // the verified files, which are grouped.
    r.migratedJobIDs = std::vector<std::string>(1200, "job");
    r.verifiedOnNewVolumeFiles = 1500;
    r.redownloadFiles = 20;
    EXPECT_EQ(replacementDoneText(r), "Проектов перенесено: 1200. Уже на новом диске: 1" + kGroupSpace +
                                          "500 файлов. Докачается из Dropbox: 20. Старый диск отправлен в архив "
                                          "дисков; его наклейка перешла на новый.");
    r.migratedJobIDs.resize(12);
    // Compares just the beginning, since only the project count changed. Both size() and substr()
    // count bytes, so the cut falls exactly at the end of the Cyrillic prefix.
    EXPECT_EQ(replacementDoneText(r).substr(0, std::string("Проектов перенесено: 12.").size()),
              "Проектов перенесено: 12.");
}

// The replacement page from choosing an old disk to the finished replacement.
TEST(DriveWizardReplacementTest, PageStates) {
    const DestinationProfile withDisk = wizardTestProfile(MediaTrack::video, "", "NEW");
    // OLD2 is in both sets and OLD1 in neither, so the dots of the two rows stay the same through
    // the table, and the connected flag of a case means the new disk alone.
    const std::set<std::string> mounted = {"NEW", "OLD2"};
    const std::set<std::string> oldOnly = {"OLD2"};
    const std::vector<ReplacementCandidate> candidates = {{"OLD1", "01", 1, 0}, {"OLD2", "02", 0, 0}};
    LocalArchiveReconciliationSummary quick;
    quick.volumeUUID = "NEW";
    quick.hashingSkipped = true;
    quick.cloudCandidates = 100;
    quick.probableMatches = 95;
    ArchiveVolumeReplacementResult done;
    struct Case {
        const char* label;
        bool reconcile;
        bool connected;
        bool scanning;
        bool quickRunning;
        bool summary;
        std::optional<std::string> old;
        std::optional<std::string> error;
        bool commit;
        bool result;
        bool noCandidates;
        ReplacementBody body;
        ReplacementOutcome outcome;
        bool modeVisible, modeEnabled, warning, accept, doneEnabled;
    };
    // The mode buttons need a connected new disk, no running check and a selection that is a
    // candidate; "NEW" is none. Once a comparison has been started, a running scan gives
    // comparing, an error gives failed, a current summary gives compared, and otherwise the
    // outcome is nothing. Accepting needs a current summary and no commit under way, but not a
    // plugged-in disk: "compared, unplugged" still accepts. A replacement result turns the body to
    // done even though the summary is still there.
    const std::vector<Case> cases = {
        {"choosing", false, true, false, false, false, "OLD1", {}, false, false, false, ReplacementBody::form,
         ReplacementOutcome::choosing, true, true, false, false, false},
        {"unmounted", false, false, false, false, false, "OLD1", {}, false, false, false, ReplacementBody::form,
         ReplacementOutcome::choosing, true, false, true, false, false},
        {"quick check busy", false, true, false, true, false, "OLD1", {}, false, false, false, ReplacementBody::form,
         ReplacementOutcome::choosing, true, false, false, false, false},
        {"no old disk", false, true, false, false, false, std::nullopt, {}, false, false, false,
         ReplacementBody::form, ReplacementOutcome::choosing, true, false, false, false, false},
        {"old disk of no candidate", false, true, false, false, false, "NEW", {}, false, false, false,
         ReplacementBody::form, ReplacementOutcome::choosing, true, false, false, false, false},
        {"comparing", true, true, true, false, false, "OLD1", {}, false, false, false, ReplacementBody::form,
         ReplacementOutcome::comparing, false, false, false, false, false},
        {"compared", true, true, false, false, true, "OLD1", {}, false, false, false, ReplacementBody::form,
         ReplacementOutcome::compared, false, true, false, true, false},
        {"compared, unplugged", true, false, false, false, true, "OLD1", {}, false, false, false,
         ReplacementBody::form, ReplacementOutcome::compared, false, false, false, true, false},
        {"committing", true, true, false, false, true, "OLD1", {}, true, false, false, ReplacementBody::form,
         ReplacementOutcome::compared, false, true, false, false, false},
        {"other row selected", true, true, false, false, true, "OLD2", {}, false, false, false, ReplacementBody::form,
         ReplacementOutcome::nothing, false, true, false, false, false},
        {"failed", true, true, false, false, false, "OLD1", "диск отвалился", false, false, false,
         ReplacementBody::form, ReplacementOutcome::failed, false, true, false, false, false},
        {"done", true, true, false, false, true, "OLD1", {}, false, true, false, ReplacementBody::done,
         ReplacementOutcome::choosing, false, false, false, false, true},
        {"nothing to replace", false, true, false, false, false, std::nullopt, {}, false, false, true,
         ReplacementBody::nothingToReplace, ReplacementOutcome::choosing, false, false, false, false, true},
    };
    for (const Case& c : cases) {
        WizardState state;
        state.reconcileStarted = c.reconcile;
        state.oldVolumeUUID = c.old;
        WizardInputs in;
        in.profile = &withDisk;
        in.mountedVolumeUUIDs = c.connected ? &mounted : &oldOnly;
        // The empty span makes the "nothing to replace" body. Otherwise the inputs only view the
        // vector, which has to outlive them.
        in.candidates = c.noCandidates ? std::span<const ReplacementCandidate>() : candidates;
        in.localArchiveScanRunning = c.scanning;
        in.localArchiveQuickCheckRunning = c.quickRunning;
        in.localArchiveLastSummary = c.summary ? &quick : nullptr;
        // The summary's source is OLD1 in every case that has one. That makes it stale in "other
        // row selected", where OLD2 is picked after the comparison.
        in.replacementSourceVolumeUUID = c.summary ? std::optional<std::string>("OLD1") : std::nullopt;
        in.localArchiveScanError = c.error;
        in.replacementCommitInFlight = c.commit;
        in.lastReplacementResult = c.result ? &done : nullptr;
        const ReplacementPage page = replacementPage(state, in);
        EXPECT_EQ(page.body, c.body) << c.label;
        EXPECT_EQ(page.doneEnabled, c.doneEnabled) << c.label;
        // The done and nothing-to-replace bodies are compared by body and Done button only; the
        // remaining expectations of those rows apply to the form.
        if (page.body != ReplacementBody::form) continue;
        EXPECT_EQ(page.outcome, c.outcome) << c.label;
        EXPECT_EQ(page.modeButtonsVisible, !c.reconcile) << c.label;
        // The enabled state is compared only while the buttons are visible; after the start it has
        // no effect on the page.
        if (!c.reconcile) {
            EXPECT_EQ(page.modeButtonsEnabled, c.modeEnabled) << c.label;
        }
        EXPECT_EQ(page.diskWarning, c.warning) << c.label;
        EXPECT_EQ(page.acceptEnabled, c.accept) << c.label;
        EXPECT_EQ(page.verdict.has_value(), c.outcome == ReplacementOutcome::compared) << c.label;
        EXPECT_EQ(page.errorBanner.has_value(), c.outcome == ReplacementOutcome::failed) << c.label;
        ASSERT_EQ(page.rows.size(), 2u) << c.label;
        // An absent selection compares unequal to both ids, and so does "NEW", so in those cases
        // neither row is marked.
        EXPECT_EQ(page.rows[0].selected, c.old == "OLD1") << c.label;
        EXPECT_EQ(page.rows[1].selected, c.old == "OLD2") << c.label;
        EXPECT_EQ(page.rows[0].dotColor, "textTertiary") << c.label;
        EXPECT_EQ(page.rows[1].dotColor, "success") << c.label;
        EXPECT_EQ(page.rows[0].details, "1 проект очереди") << c.label;
        EXPECT_EQ(page.newDiskDotColor, c.connected ? "success" : "warning") << c.label;
        // The profile's name is empty, so the track's default name appears before the path.
        EXPECT_EQ(page.newDiskText, "Видеоархив · /media/archive/RAW video/2026") << c.label;
    }
}

// An old disk picked for the track the sheet opened with may be no candidate of the track the
// picker chose later (even its own destination): nothing is selected and nothing can start.
TEST(DriveWizardReplacementTest, AnOldDiskOfAnotherTrackCountsAsNone) {
    const DestinationProfile withDisk = wizardTestProfile(MediaTrack::photo, "", "PHOTO-NEW");
    const std::set<std::string> mounted = {"PHOTO-NEW", "VIDEO-OLD"};
    const std::vector<ReplacementCandidate> photoCandidates = {{"PHOTO-OLD", "03", 2, 0}};
    WizardState state;
    state.track = MediaTrack::photo;
    // The selection is the new disk itself, the worst case: accepted as it stands, it would have
    // the disk replace itself.
    state.oldVolumeUUID = "PHOTO-NEW";
    WizardInputs in;
    in.profile = &withDisk;
    in.mountedVolumeUUIDs = &mounted;
    in.candidates = photoCandidates;
    EXPECT_EQ(selectedOldVolume(state, in), std::nullopt);
    ReplacementPage page = replacementPage(state, in);
    EXPECT_FALSE(page.modeButtonsEnabled);
    EXPECT_FALSE(page.rows[0].selected);

    // From here the summary's volume and source both match the raw selection, so the comparison
    // would look current. Only the check against the candidates keeps the outcome from being
    // compared and Accept from being enabled.
    state.reconcileStarted = true;
    LocalArchiveReconciliationSummary summary;
    summary.volumeUUID = "PHOTO-NEW";
    in.localArchiveLastSummary = &summary;
    in.replacementSourceVolumeUUID = "PHOTO-NEW";
    page = replacementPage(state, in);
    EXPECT_NE(page.outcome, ReplacementOutcome::compared);
    EXPECT_FALSE(page.acceptEnabled);

    // The counterpart: with a real candidate as both selection and source, the same summary
    // becomes current and can be accepted. PHOTO-OLD is not in the mounted set, so the old disk
    // need not be plugged in.
    state.oldVolumeUUID = "PHOTO-OLD";
    in.replacementSourceVolumeUUID = "PHOTO-OLD";
    page = replacementPage(state, in);
    EXPECT_EQ(page.outcome, ReplacementOutcome::compared);
    EXPECT_TRUE(page.acceptEnabled);
    EXPECT_TRUE(page.rows[0].selected);
}

}  // namespace
}  // namespace vandrel
