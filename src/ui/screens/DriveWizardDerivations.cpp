/*
 * Turns wizard state and model values into finished page contents: texts, colour names, button
 * flags, tiles and banners. setupPage, checkPage and replacementPage each take the same
 * WizardState and WizardInputs pair and share predicates such as trackDiskConnected and
 * selectedOldVolume, so the parts of a page agree with each other. Both arguments are read only:
 * flags such as checkStarted and reconcileStarted have to be set by the caller, which then calls
 * again for the next picture. Where several conditions hold at once, the order of the tests
 * decides which one is shown, so reordering them changes the page.
 */
#include "ui/screens/DriveWizardDerivations.h"

#include <algorithm>

#include "support/ByteCountFormat.h"
#include "support/GroupedCount.h"
#include "support/Unicode.h"

namespace vandrel {

namespace {

constexpr std::string_view kWizardSuccess = "success";
constexpr std::string_view kWizardWarning = "warning";
constexpr std::string_view kWizardPrimary = "textPrimary";
constexpr std::string_view kWizardTertiary = "textTertiary";

std::string wizardCount(std::int64_t n) { return formatGroupedCount(n); }
// A mounted disk gets the success colour everywhere; the caller picks the other one. The track's
// own disk passes warning, because work is blocked without it, while replacement candidates pass
// the muted tertiary colour.
std::string wizardDot(bool connected, std::string_view otherwise) {
    return std::string(connected ? kWizardSuccess : otherwise);
}

// A null set counts as nothing mounted, so every disk then reads as disconnected.
bool wizardMounted(const WizardInputs& in, const std::string& volumeUUID) {
    return in.mountedVolumeUUIDs && in.mountedVolumeUUIDs->contains(volumeUUID);
}

// Null covers both a missing profile and a profile without an identity. The pointer refers into
// *in.profile, so it must not outlive that profile.
const DestinationIdentity* wizardIdentity(const WizardInputs& in) {
    return in.profile && in.profile->identity ? &*in.profile->identity : nullptr;
}

}  // namespace

std::string_view rawValue(WizardStep step) {
    // There is no default case, so a compiler with switch warnings can point out an enumerator
    // added without a text. The return after the switch only serves a value outside the enum.
    switch (step) {
        case WizardStep::intent: return "intent";
        case WizardStep::setup: return "setup";
        case WizardStep::check: return "check";
        case WizardStep::replacement: return "replacement";
    }
    return "";
}

std::string_view rawValue(CheckPhase phase) {
    switch (phase) {
        case CheckPhase::notStarted: return "notStarted";
        case CheckPhase::running: return "running";
        case CheckPhase::startedNothing: return "startedNothing";
        case CheckPhase::finished: return "finished";
    }
    return "";
}

std::string_view rawValue(ReplacementBody body) {
    switch (body) {
        case ReplacementBody::done: return "done";
        case ReplacementBody::nothingToReplace: return "nothingToReplace";
        case ReplacementBody::form: return "form";
    }
    return "";
}

std::string_view rawValue(ReplacementOutcome outcome) {
    switch (outcome) {
        case ReplacementOutcome::choosing: return "choosing";
        case ReplacementOutcome::comparing: return "comparing";
        case ReplacementOutcome::compared: return "compared";
        case ReplacementOutcome::failed: return "failed";
        case ReplacementOutcome::nothing: return "nothing";
    }
    return "";
}

Appearance appearance(MediaTrack selectedTrack, const DestinationProfile* profileOfTrack,
                      std::span<const ReplacementCandidate> candidates, std::optional<DriveIntent> preset) {
    Appearance out;
    out.state.track = selectedTrack;
    out.state.name = profileOfTrack ? profileOfTrack->displayTitle() : std::string();
    // Only the UUID is remembered, and the candidate list may change later. That is why the pages
    // read it through selectedOldVolume instead of using it directly.
    if (!candidates.empty()) out.state.oldVolumeUUID = candidates.front().volumeUUID;
    if (preset) {
        out.state.intent = preset;
        out.state.step = WizardStep::setup;
        // The preset is not cleared here. If the caller left it set, the next appearance would
        // skip the intent step again.
        out.consumePreset = true;
    }
    return out;
}

bool trackDiskConnected(const WizardInputs& in) {
    const DestinationIdentity* id = wizardIdentity(in);
    return id && wizardMounted(in, id->volumeUUID);
}

bool pendingRetargetForTrack(const WizardState& state, const WizardInputs& in) {
    // An empty optional never equals a track, so no pending retarget gives false.
    return in.pendingRetargetTrack == state.track;
}

bool checkBusy(const WizardInputs& in) {
    if (in.inventoryRunning) return true;
    if (in.localArchiveQuickCheckRunning) return true;
    return in.queuePreparing;
}

const QueuePreparationSummary* currentPlan(const WizardState& state, const WizardInputs& in) {
    if (!in.queuePreparation) return nullptr;
    // The plans are compared by content, not by address. With no plan recorded at the start,
    // whatever plan is present counts as current.
    if (state.planAtCheckStart && *state.planAtCheckStart == *in.queuePreparation) return nullptr;
    return in.queuePreparation;
}

bool checkFinished(const WizardState& state, const WizardInputs& in) {
    // One job may already have left a plan or an error while another still runs, so the busy test
    // comes first and holds the result back until all three are idle.
    if (!state.checkStarted || checkBusy(in)) return false;
    // The error optionals are tested for presence, not for text: one holding an empty string still
    // finishes the check.
    return currentPlan(state, in) || in.queuePreparationError || in.inventoryErrorMessage || in.localArchiveScanError;
}

std::optional<std::string> selectedOldVolume(const WizardState& state, const WizardInputs& in) {
    if (!state.oldVolumeUUID) return std::nullopt;
    // A remembered disk that has left the candidate list counts as no selection, which leaves
    // every row unselected and disables the replacement page's mode buttons.
    const bool listed = std::ranges::any_of(
        in.candidates, [&](const ReplacementCandidate& c) { return c.volumeUUID == *state.oldVolumeUUID; });
    return listed ? state.oldVolumeUUID : std::nullopt;
}

bool replacementSummaryIsCurrent(const WizardState& state, const WizardInputs& in) {
    const DestinationIdentity* id = wizardIdentity(in);
    const std::optional<std::string> summaryVolume =
        in.localArchiveLastSummary ? std::optional(in.localArchiveLastSummary->volumeUUID) : std::nullopt;
    const std::optional<std::string> newVolume = id ? std::optional(id->volumeUUID) : std::nullopt;
    // Two empty optionals compare equal, so this is also true when there is no summary, no
    // identity, no source and no selection. Callers must therefore test localArchiveLastSummary
    // themselves, as replacementPage does.
    return summaryVolume == newVolume && in.replacementSourceVolumeUUID == selectedOldVolume(state, in);
}

std::string candidateDetails(std::int64_t queuedJobs, std::int64_t catalogFiles) {
    std::vector<std::string> parts;
    if (queuedJobs > 0) {
        // The three word forms follow Russian plural rules, as for 1, 2 and 5.
        parts.push_back(wizardCount(queuedJobs) + " " +
                        std::string(unicode::pluralRu(queuedJobs, "проект", "проекта", "проектов")) + " очереди");
    }
    if (catalogFiles > 0) parts.push_back(wizardCount(catalogFiles) + " файлов в каталоге");
    std::string out;
    // The separator is added only once something precedes it, so a single part stands alone and
    // two zero counts give an empty string.
    for (const std::string& part : parts) out += (out.empty() ? "" : " · ") + part;
    return out;
}

std::vector<IntentCard> intentCards() {
    std::vector<IntentCard> cards;
    for (DriveIntent intent : allDriveIntents()) {
        cards.push_back({intent, std::string(rawValue(intent)), std::string(detail(intent)),
                         std::string(symbolName(intent))});
    }
    return cards;
}

SetupPage setupPage(const WizardState& state, const WizardInputs& in) {
    SetupPage page;
    page.title = state.intent ? std::string(rawValue(*state.intent)) : std::string();
    page.symbol = state.intent ? std::string(symbolName(*state.intent)) : std::string("externaldrive");
    const DestinationIdentity* id = wizardIdentity(in);
    const bool connected = trackDiskConnected(in);
    page.hasIdentity = id != nullptr;
    page.diskButtonTitle = id ? "Выбрать другой диск…" : "Выбрать диск…";
    // Without an identity the dot colour, path and status line stay empty.
    if (id) {
        page.dotColor = wizardDot(connected, kWizardWarning);
        page.path = id->destinationPath;
        page.statusLine = id->filesystem + " · " + (connected ? "подключён" : "не подключён");
    }
    // Replacement is left out because that path moves projects itself, as replacementDoneText
    // reports. The banner does appear while no intent is chosen, since an empty optional differs
    // from replacement.
    if (pendingRetargetForTrack(state, in) && state.intent != DriveIntent::replacement) {
        page.retargetBanner = WizardBanner{
            BannerTone::info, "Это другой диск, чем раньше",
            "В очереди есть незавершённые проекты, привязанные к прежнему диску. Для нового пустого диска их можно "
            "перенести — партии, уже начатые на старом диске, остаются там.",
            "Перенести не начатые"};
    }
    page.continueTitle = state.intent == DriveIntent::replacement ? "К сверке клона" : "К проверке";
    // A chosen disk is enough to continue, even a disconnected one; the next page warns about the
    // connection and disables its start buttons.
    page.continueEnabled = id != nullptr;
    return page;
}

WizardStep stepAfterSetup(const WizardState& state) {
    // Must test the same condition as continueTitle in setupPage, or the button would name a
    // different page from the one it opens. No intent leads to check.
    return state.intent == DriveIntent::replacement ? WizardStep::replacement : WizardStep::check;
}

CheckPage checkPage(const WizardState& state, const WizardInputs& in) {
    CheckPage page;
    const bool connected = trackDiskConnected(in);
    const bool busy = checkBusy(in);
    const bool finished = checkFinished(state, in);
    // The last case is what remains: started, idle, no error and no new plan. For example, a check
    // that ends with the plan still equal to planAtCheckStart shows startedNothing.
    page.phase = !state.checkStarted ? CheckPhase::notStarted
                 : busy             ? CheckPhase::running
                 : finished         ? CheckPhase::finished
                                    : CheckPhase::startedNothing;
    page.startVisible = !state.checkStarted;
    // Work begun elsewhere can make the model busy before this check starts; the button is then
    // visible but disabled.
    page.startEnabled = connected && !busy;
    page.diskWarning = !state.checkStarted && !connected;
    page.doneEnabled = finished;
    if (!finished) return page;
    // Only one error is shown even if several are set: inventory first, then queue preparation,
    // then the archive scan.
    if (const auto error = in.inventoryErrorMessage   ? in.inventoryErrorMessage
                           : in.queuePreparationError ? in.queuePreparationError
                                                      : in.localArchiveScanError) {
        page.errorBanner = WizardBanner{BannerTone::warning, "Проверка не завершилась", *error, "Повторить"};
    }
    // Independent of the error above, so a page can carry both the error banner and the result
    // tiles.
    if (const QueuePreparationSummary* plan = currentPlan(state, in)) {
        page.resultVisible = true;
        const std::int64_t found = in.localArchiveLastQuickCheck ? in.localArchiveLastQuickCheck->matchedFiles : 0;
        page.tiles = {
            {"Уже на диске", wizardCount(found), std::string(kWizardSuccess)},
            {"Нужно скопировать", wizardCount(plan->eligibleFiles), std::string(kWizardPrimary)},
            {"Объём", formatByteCountAtLeastZero(plan->eligibleBytes), std::string(kWizardPrimary)},
            {"Проектов", wizardCount(plan->eligibleProjects), std::string(kWizardPrimary)},
        };
        // Both counts must be at least 1. A plan with 2 projects but 0 files gets the text saying
        // there is nothing to download.
        page.closingText = plan->eligibleProjects >= 1 && plan->eligibleFiles >= 1
                               ? "Дальше: на экране «Архивирование» нажмите «Поставить в очередь», затем «Начать "
                                 "архивирование»."
                               : "Скачивать нечего: всё из Dropbox уже лежит на дисках набора.";
    }
    return page;
}

std::vector<MetricTile> comparisonTiles(const LocalArchiveReconciliationSummary& s) {
    // Without hashing the matches are only probable, so the remainder is computed here and clamped
    // at 0. With 100 candidates, 93 matches leave 7 in the warning colour, while 120 matches leave
    // 0 in the success colour.
    if (s.hashingSkipped) {
        return {
            {"Похоже, уже на диске", wizardCount(s.probableMatches) + " из " + wizardCount(s.cloudCandidates),
             std::string(kWizardSuccess)},
            {"Объём (по размерам)", formatByteCountAtLeastZero(s.probableBytes), std::string(kWizardPrimary)},
            {"Скорее всего докачать",
             wizardCount(std::max<std::int64_t>(s.cloudCandidates - s.probableMatches, 0)),
             std::string(s.probableMatches >= s.cloudCandidates ? kWizardSuccess : kWizardWarning)},
            {"Файлов на диске", wizardCount(s.scannedFiles), std::string(kWizardPrimary)},
        };
    }
    // The full comparison brings its own remaining count, shown as given; a value of 0 or less
    // only affects the colour.
    return {
        {"Уже на новом диске", wizardCount(s.matchedCloudFiles) + " из " + wizardCount(s.cloudCandidates), std::string(kWizardSuccess)},
        {"Объём совпадений", formatByteCountAtLeastZero(s.matchedBytes), std::string(kWizardPrimary)},
        {"Докачать из Dropbox", wizardCount(s.remainingCloudFiles),
         std::string(s.remainingCloudFiles <= 0 ? kWizardSuccess : kWizardWarning)},
        {"Файлов на диске", wizardCount(s.scannedFiles), std::string(kWizardPrimary)},
    };
}

WizardBanner comparisonVerdict(const LocalArchiveReconciliationSummary& s) {
    // With no candidates the share is fixed at 0, which avoids dividing by zero and leads to the
    // warning verdict.
    const double share =
        s.cloudCandidates > 0 ? static_cast<double>(s.probableMatches) / static_cast<double>(s.cloudCandidates) : 0.0;
    // The bounds are inclusive and run from high to low: of 100 candidates, 90 matches give
    // success, 89 down to 30 give info, and 29 give the warning.
    if (share >= 0.9) {
        return {BannerTone::success, "Похоже на копию прежнего диска",
                "Совпадение по именам и размерам почти полное. Можно принимать замену: контрольные суммы проверятся "
                "по ходу очереди, скачается только то, что не совпадёт.",
                ""};
    }
    if (share >= 0.3) {
        return {BannerTone::info, "Часть архива на диске уже есть",
                "Совпала часть файлов. Замену принять можно; если ожидали полный клон — запустите полную сверку, "
                "чтобы понять, что именно отсутствует.",
                ""};
    }
    return {BannerTone::warning, "На диске почти ничего из прежнего архива",
            "Если это должен был быть клон прежнего диска — проверьте, тот ли диск выбран. Если диск действительно "
            "новый — принимайте замену, всё докачается из Dropbox.",
            ""};
}

std::string replacementDoneText(const ArchiveVolumeReplacementResult& r) {
    // The project count is printed without digit grouping, unlike the two file counts.
    return "Проектов перенесено: " + std::to_string(r.migratedJobIDs.size()) +
           ". Уже на новом диске: " + wizardCount(r.verifiedOnNewVolumeFiles) +
           " файлов. Докачается из Dropbox: " + wizardCount(r.redownloadFiles) +
           ". Старый диск отправлен в архив дисков; его наклейка перешла на новый.";
}

ReplacementPage replacementPage(const WizardState& state, const WizardInputs& in) {
    ReplacementPage page;
    const std::optional<std::string> old = selectedOldVolume(state, in);
    const bool connected = trackDiskConnected(in);
    // A result is tested before the candidates, so a completed replacement shows as done whether
    // or not other disks could still be replaced. A result left over from an earlier presentation
    // would also open the page as done.
    page.body = in.lastReplacementResult ? ReplacementBody::done
                : in.candidates.empty()  ? ReplacementBody::nothingToReplace
                                         : ReplacementBody::form;
    // In the form body the way forward is accepting a comparison, so done stays disabled there.
    page.doneEnabled = page.body != ReplacementBody::form;
    if (page.body == ReplacementBody::done) {
        page.doneDetail = replacementDoneText(*in.lastReplacementResult);
        return page;
    }
    if (page.body == ReplacementBody::nothingToReplace) return page;

    for (const ReplacementCandidate& c : in.candidates) {
        // With no valid selection the comparison is false for each row. An unmounted candidate is
        // not an obstacle, as the mode buttons only require the new disk to be connected.
        page.rows.push_back({c.volumeUUID, c.name, candidateDetails(c.queuedJobs, c.catalogFiles),
                             old == c.volumeUUID, wizardDot(wizardMounted(in, c.volumeUUID), kWizardTertiary)});
    }
    if (const DestinationIdentity* id = wizardIdentity(in)) {
        page.newDiskKnown = true;
        page.newDiskDotColor = wizardDot(connected, kWizardWarning);
        // Dereferencing in.profile relies on wizardIdentity returning non-null only when a profile
        // is set.
        page.newDiskText = in.profile->displayTitle() + " · " + id->destinationPath;
    } else {
        page.newDiskText = "не выбран";
    }
    page.modeButtonsVisible = !state.reconcileStarted;
    // Narrower than checkBusy: a running inventory or queue preparation does not disable these
    // buttons.
    page.modeButtonsEnabled =
        old && connected && !in.localArchiveScanRunning && !in.localArchiveQuickCheckRunning;
    page.diskWarning = !state.reconcileStarted && !connected;

    const bool current = replacementSummaryIsCurrent(state, in);
    if (!state.reconcileStarted) {
        page.outcome = ReplacementOutcome::choosing;
    } else if (in.localArchiveScanRunning) {
        // Tested before the summary, so tiles from an earlier comparison are not shown while a new
        // scan runs.
        page.outcome = ReplacementOutcome::comparing;
    } else if (in.localArchiveLastSummary && current) {
        // A current summary takes precedence over a scan error, which is shown only when no such
        // summary exists.
        page.outcome = ReplacementOutcome::compared;
        page.tiles = comparisonTiles(*in.localArchiveLastSummary);
        if (in.localArchiveLastSummary->hashingSkipped) page.verdict = comparisonVerdict(*in.localArchiveLastSummary);
        // The selection is tested again because the summary also counts as current when source and
        // selection are both absent, and there would be no old disk to replace.
        page.acceptEnabled = !in.replacementCommitInFlight && old.has_value();
    } else if (in.localArchiveScanError) {
        page.outcome = ReplacementOutcome::failed;
        page.errorBanner = WizardBanner{BannerTone::warning, "Сверка не завершилась", *in.localArchiveScanError,
                                        "Повторить"};
    } else {
        // Reached, for instance, when another old disk is selected after a comparison: the summary
        // no longer matches and there is no error to show.
        page.outcome = ReplacementOutcome::nothing;
    }
    return page;
}

}  // namespace vandrel
