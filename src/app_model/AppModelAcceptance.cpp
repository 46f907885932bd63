// The diagnostics export, the download-readiness check and the dual-volume acceptance
// wizard: suggestion, destinations, fixture metadata, run, report export and reset.
#include "app_model/AppModel.h"
#include "acceptance/DownloadAcceptance.h"
#include "destinations/DestinationCoordinator.h"
#include "platform/FileOps.h"
#include "support/Json.h"

namespace vandrel {

namespace {

// Only the name offered in the save dialog; the export goes to whatever path the chooser returns.
constexpr const char* kDiagnosticsExportName = "Vandrel-diagnostics.json";
constexpr const char* kDualReportExportName = "Vandrel-dual-volume-acceptance.json";
constexpr std::int64_t kMiB = 1'048'576;

// MiB in bytes, saturating at the largest 64-bit value (which every limit check refuses).
std::int64_t mebibytes(std::int64_t mib) {
    // The limits are divided instead of multiplying first, because a signed overflow would be
    // undefined behaviour. 8796093022207 MiB is the largest count that is still multiplied;
    // 8796093022208 would be 2^63 bytes, so it yields the 64-bit maximum.
    if (mib > std::numeric_limits<std::int64_t>::max() / kMiB) return std::numeric_limits<std::int64_t>::max();
    if (mib < std::numeric_limits<std::int64_t>::min() / kMiB) return std::numeric_limits<std::int64_t>::min();
    return mib * kMiB;
}

// Rethrows the stored exception so that its type and kind can be examined; any other exception
// type answers false. The pointer must not be null, since rethrowing a null one is undefined, so
// callers test it first.
bool isNoSmallFixture(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const AcceptanceError& refusal) {
        return refusal.kind() == AcceptanceError::Kind::noSmallFixture;
    } catch (...) {
        return false;
    }
}

// The folder chosen for the wizard's `track` checked on a worker: refused when its volume is
// a blocked one (before the track folder is made in it or anything else is written), then
// made a destination (without the archive's test write) and given the wizard's preflight.
struct CheckedAcceptanceFolder {
    ChosenDestination destination;
    AcceptanceDestinationPreflight preflight;
};

// Works only on its arguments and never touches the model, which lets
// chooseDualAcceptanceDestination run it on a worker. Refusals and disk errors leave as exceptions
// and become the wizard's error text there.
CheckedAcceptanceFolder checkAcceptanceFolder(DestinationCoordinator& coordinator, CoreGateway& gateway,
                                              const std::set<std::string>& blocked, MediaTrack track,
                                              const std::filesystem::path& chosen) {
    // The UUID is uppercased because the lookup in the set is exact. A volume that reports no UUID
    // passes this early test and goes on to the folder check.
    const auto uuid = coordinator.volumes().resourceValues(chosen).volumeUUID;
    if (uuid && blocked.count(unicode::uppercased(*uuid))) throw DualVolumeAcceptanceError::protectedLiveVolume(track);
    ChosenDestination destination = coordinator.checkArchiveFolder(chosen, track, false);
    // The preflight is built from the identity and folder just obtained, so it has to come after
    // the folder check and before the destination is moved into the result.
    auto preflight = gateway.makeAcceptanceDestinationPreflight(track, destination.identity, destination.folder);
    return {std::move(destination), std::move(preflight)};
}

}  // namespace

// Gives the wizard a gateway even when there is no engine. The real one wins whenever it exists;
// otherwise one without an engine is created on first use and kept, so later calls share it.
std::shared_ptr<CoreGateway> AppModel::acceptanceGateway() {
    if (core) return core;
    if (!engineFreeGateway_) engineFreeGateway_ = std::make_shared<CoreGateway>(nullptr);
    return engineFreeGateway_;
}

// An explicitly set volume source comes first, then the engine's, then the system one. The caller
// gets a reference and owns nothing.
platform::VolumeInfo& AppModel::volumeInfo() const {
    if (volumes_) return *volumes_;
    return core ? core->volumes() : platform::VolumeInfo::system();
}

// ---- Diagnostics export and the readiness check --------------------------------------------

void AppModel::exportDiagnostics() {
    if (!core || !saveLocationChooser_) return;  // no dialog in this process: as if cancelled
    const auto target = saveLocationChooser_->chooseSaveLocation(kDiagnosticsExportName);
    if (!target || target->empty()) return;
    // The captured path is copied into the worker call before the first co_await. Captures live in
    // the lambda object and not in the coroutine frame, so reading them after a suspension would
    // rely on that object still existing.
    launchEngineTask([target = *target](QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine) -> QCoro::Task<> {
        std::optional<std::string> failure;
        try {
            // The file is replaced only once the whole export is there.
            auto call = onWorker(model->pools(), [engine, target] {
                platform::writeFileAtomically(target, engine->exportDiagnostics());
            });
            co_await std::move(call);
        } catch (...) {
            failure = errorDescription(std::current_exception());
        }
        // The model can be destroyed while the worker writes, so the QPointer is tested again
        // before use. A successful export shows no message.
        if (model && failure) model->setErrorMessage("Diagnostic export не создан: " + *failure);
    });
}

// Tells "no disk chosen yet" apart from "no suitable file" when the check found no fixture. One
// profile with an identity is enough to answer false; an empty profile map answers true.
bool AppModel::readinessHadNoDisk(const std::exception_ptr& error) const {
    const auto& profiles = destinationProfiles();
    return isNoSmallFixture(error) &&
           std::none_of(profiles.begin(), profiles.end(), [](const auto& entry) { return entry.second.identity.has_value(); });
}

void AppModel::runDownloadReadinessCheck() {
    if (!core) return;
    setAcceptanceRunning(true);
    setActivity("Проверяем готовность к скачиванию…",
                "Проверяем диск → Dropbox Range → обрыв → продолжение → content hash → финализация.", std::nullopt, false);
    launchEngineTask([](QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine) -> QCoro::Task<> {
        // Path and limit are read from the model before the first suspension and copied into the
        // worker call, so edits made during the check do not alter it and the worker never reads
        // the model.
        const std::string path = model->acceptanceRemotePath();
        const std::int64_t limit = mebibytes(model->acceptanceMaxMiB());
        std::optional<AcceptanceReport> report;
        std::string failure;
        std::exception_ptr error;
        try {
            auto call = onLongWork(model->pools(), [engine, path, limit] { return engine->runLiveAcceptance(path, limit); });
            report = co_await std::move(call);
        } catch (...) {
            error = std::current_exception();
        }
        if (!model) co_return;
        // Three cases: any other error keeps its own description with code, a missing fixture
        // without any disk asks for a disk, and a missing fixture with a disk names the path and
        // the size range. With no error the text stays empty and the report branch below is taken.
        if (error && !isNoSmallFixture(error)) failure = errorDescriptionWithCode(error);
        else if (error && model->readinessHadNoDisk(error)) failure = std::string(kReadinessNeedsDiskText);
        else if (error)
            failure = "В последней сверке с Dropbox нет файла «" + path + "» размером от 8 до " +
                      std::to_string(model->acceptanceMaxMiB()) + " МиБ. Укажите другой файл из выбранных папок.";
        if (report) {
            // Read before the report is moved into the model on the next line.
            const bool passed = report->result == AcceptanceReport::kPassed;
            model->setAcceptanceReport(std::move(report));
            if (passed)
                model->setActivity("Проверка готовности пройдена",
                                   "Range/resume, размер, Dropbox content hash и Volume UUID подтверждены. Можно "
                                   "подготовить очередь.",
                                   1.0, false);
        } else {
            model->setErrorMessage("Проверка готовности остановлена безопасно: " + failure);
            model->setActivity("Проверка требует внимания", failure, std::nullopt, true);
        }
        // Reached after success and failure alike, so the running flag set before the launch is
        // cleared on both paths.
        model->setAcceptanceRunning(false);
    });
}

// ---- The dual-volume acceptance wizard -------------------------------------------------------

void AppModel::suggestAcceptanceFixtures() {
    if (!core) {
        setDualAcceptanceError("В изолированном режиме укажите два точных Dropbox path вручную.");
        return;
    }
    // Suggesting, fetching metadata and running share this flag, so none of the three starts while
    // another is in progress.
    if (dualAcceptanceRunning_) return;
    setDualAcceptanceRunning(true);
    setDualAcceptanceError(std::nullopt);
    launchEngineTask([](QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine) -> QCoro::Task<> {
        const std::int64_t maxMiB = model->dualAcceptanceMaxMiB();
        const std::int64_t limit = mebibytes(maxMiB);
        using Answer = std::optional<std::pair<std::string, std::int64_t>>;
        // Both searches are created before either is awaited, so the video lookup does not depend
        // on the photo result. They use the same size range.
        auto photoCall = onWorker(model->pools(), [engine, limit] {
            return engine->findTrackFileBySize(MediaTrack::photo, kSmallestAcceptanceFixtureBytes, limit);
        });
        auto videoCall = onWorker(model->pools(), [engine, limit] {
            return engine->findTrackFileBySize(MediaTrack::video, kSmallestAcceptanceFixtureBytes, limit);
        });
        Answer photo, video;
        std::optional<std::string> failure;
        try {  // the photo answer first
            photo = co_await std::move(photoCall);
        } catch (...) {
            failure = errorDescription(std::current_exception());
        }
        try {
            video = co_await std::move(videoCall);
        } catch (...) {
            // The video answer is awaited even if the photo search failed, and the first failure
            // is kept: when both fail, the user sees the photo one.
            if (!failure) failure = errorDescription(std::current_exception());
        }
        if (!model) co_return;
        // A failed search leaves paths, metadata and phase as they were; only the error and the
        // running flag change.
        if (failure) {
            model->setDualAcceptanceError("Не удалось предложить тестовые файлы: " + *failure);
            model->setDualAcceptanceRunning(false);
            co_return;
        }
        // A track with no match is skipped, so a path the user typed for it is not overwritten by
        // the suggestion.
        if (photo) {
            model->setDualAcceptancePhotoPath(photo->first);
            model->setDualAcceptancePhotoEstimatedBytes(photo->second);
        }
        if (video) {
            model->setDualAcceptanceVideoPath(video->first);
            model->setDualAcceptanceVideoEstimatedBytes(video->second);
        }
        // Metadata fetched earlier may describe other paths. Clearing it and going back to
        // selectFixtures forces a new fetch, because a run starts only from readyForConfirmation.
        model->setDualAcceptanceFixtureMetadata({});
        model->setDualAcceptancePhase(DualVolumeAcceptancePhase::selectFixtures);
        std::vector<std::string> missing;
        if (!photo) missing.emplace_back("Photo");
        if (!video) missing.emplace_back("Video");
        if (missing.empty()) {
            model->setDualAcceptanceError(std::nullopt);
        } else {
            // With both missing this gives "Photo и Video", with only the video missing "Video".
            // The lower bound in the message is literal text, while the search uses
            // kSmallestAcceptanceFixtureBytes, so the two must be changed together.
            const std::string words = missing.size() == 2 ? missing[0] + " и " + missing[1] : missing[0];
            model->setDualAcceptanceError("В последнем Inventory не найден маленький " + words + " fixture размером 8–" +
                                          std::to_string(maxMiB) + " MiB. Укажите точный Dropbox path вручную.");
        }
        model->setDualAcceptanceRunning(false);
    });
}

// The panel is shown first, and a cancelled one changes nothing. The checked folder then becomes
// the destination for this track and the wizard moves on once both tracks have one.
void AppModel::chooseDualAcceptanceDestination(MediaTrack track) {
    if (!folderPicker_) return;  // no panel in this process: as if cancelled
    auto chosen = folderPicker_->pickFolder(DestinationCoordinator::archiveFolderRequest(track));
    if (!chosen) return;
    // Everything after the panel is disk work: on a worker (fire-and-forget).
    [](QPointer<AppModel> model, std::shared_ptr<DestinationCoordinator> coordinator,
       std::shared_ptr<CoreGateway> gateway, std::set<std::string> blocked, MediaTrack track,
       std::filesystem::path chosen) -> QCoro::Task<> {
        // This lambda is a temporary that is gone after the call expression, so all inputs arrive
        // as parameters, which are kept in the coroutine frame. Captures would dangle after the
        // first suspension.
        std::optional<CheckedAcceptanceFolder> checked;
        std::string failure;
        try {
            // The shared pointers are copied into the worker call, so coordinator and gateway
            // outlive the check even if the model is destroyed meanwhile.
            auto call = onWorker(model->pools(), [coordinator, gateway, blocked, track, chosen] {
                return checkAcceptanceFolder(*coordinator, *gateway, blocked, track, chosen);
            });
            checked = co_await std::move(call);
        } catch (...) {
            failure = errorDescription(std::current_exception());
        }
        if (!model) co_return;
        // A disk blocked while the folder was being checked is refused as well.
        if (checked &&
            model->refusedAcceptanceVolumeUUIDs().count(unicode::uppercased(checked->destination.identity.volumeUUID))) {
            // Dropping the result sends this late refusal through the same failure branch as an
            // exception.
            checked.reset();
            failure = DualVolumeAcceptanceError::protectedLiveVolume(track).what();
        }
        // A refused folder does not remove the destinations and preflights accepted earlier; only
        // the error and phase change.
        if (!checked) {
            model->setDualAcceptanceError(failure);
            model->setDualAcceptancePhase(DualVolumeAcceptancePhase::failed);
            co_return;
        }
        // The maps are read after the await, so a choice for the other track that finished in the
        // meantime is kept.
        auto destinations = model->dualAcceptanceDestinations();
        destinations.insert_or_assign(track, checked->destination.identity);
        auto preflights = model->dualAcceptancePreflights();
        preflights.insert_or_assign(track, std::move(checked->preflight));
        // Counted before the map is moved away. Choosing the photo folder twice replaces its entry
        // and leaves the size at 1, so the wizard stays on selectDestinations until the video
        // folder is there too.
        const bool both = destinations.size() == 2;
        model->setDualAcceptanceDestinations(std::move(destinations));
        model->setDualAcceptancePreflights(std::move(preflights));
        // Metadata and report belong to the previous set of destinations, so a new folder discards
        // both.
        model->setDualAcceptanceFixtureMetadata({});
        model->setDualAcceptanceReport(std::nullopt);
        model->setDualAcceptanceError(std::nullopt);
        model->setDualAcceptancePhase(both ? DualVolumeAcceptancePhase::selectFixtures
                                           : DualVolumeAcceptancePhase::selectDestinations);
    }(QPointer<AppModel>(this), destinationCoordinator, acceptanceGateway(), refusedAcceptanceVolumeUUIDs(), track,
      std::move(*chosen));
}

// Joins the configured blocked volumes, the volumes of the current destination profiles and the
// archive volumes. It is evaluated once before the folder check and again after it, as any of
// these can change in between.
std::set<std::string> AppModel::refusedAcceptanceVolumeUUIDs() const {
    // These entries are copied as they stand, while lookups use uppercased UUIDs, so they must
    // already be uppercase to match.
    std::set<std::string> refused = dualAcceptanceBlockedVolumeUUIDs;
    for (const auto& [track, profile] : destinationProfiles_)
        if (profile.identity && !profile.identity->volumeUUID.empty())
            refused.insert(unicode::uppercased(profile.identity->volumeUUID));
    // Empty UUIDs are left out here as above, otherwise an unidentified volume would put an empty
    // string in the set.
    for (const ArchiveVolumeSnapshot& volume : archiveVolumes())
        if (!volume.volumeUUID.empty()) refused.insert(unicode::uppercased(volume.volumeUUID));
    return refused;
}

// A destination alone is not enough: its preflight must exist as well and report the folder as
// writable.
bool AppModel::isDualAcceptanceDestinationReady(MediaTrack track) const {
    const auto preflight = dualAcceptancePreflights_.find(track);
    return dualAcceptanceDestinations_.count(track) && preflight != dualAcceptancePreflights_.end() &&
           preflight->second.writable;
}

// Needs both tracks ready and both paths filled in; a path of spaces only counts as empty.
bool AppModel::canFetchDualAcceptanceFixtureMetadata() const {
    return isDualAcceptanceDestinationReady(MediaTrack::photo) && isDualAcceptanceDestinationReady(MediaTrack::video) &&
           !unicode::trimmed(dualAcceptancePhotoPath_).empty() && !unicode::trimmed(dualAcceptanceVideoPath_).empty();
}

void AppModel::fetchDualAcceptanceFixtureMetadata() {
    if (!canFetchDualAcceptanceFixtureMetadata() || dualAcceptanceRunning_) return;
    setDualAcceptanceRunning(true);
    setDualAcceptanceError(std::nullopt);
    // Withdraws an earlier readyForConfirmation before the new fetch, so old metadata cannot be
    // confirmed while it runs.
    setDualAcceptancePhase(DualVolumeAcceptancePhase::selectFixtures);
    [](QPointer<AppModel> model, std::shared_ptr<CoreGateway> gateway, std::string photo, std::string video,
       std::int64_t limit) -> QCoro::Task<> {
        std::optional<DualVolumeFixtures> fixtures;
        std::string failure;
        try {
            // The credentials pointer is copied here, before the worker starts, and must not be
            // null because the worker dereferences it. The token is obtained on the worker and
            // stays local to this call.
            auto call = onWorker(model->pools(), [gateway, photo, video, limit, credentials = model->dualAcceptanceCredentials] {
                const std::string token = gateway->acceptanceAccessToken(*credentials);
                return gateway->fetchDualVolumeFixtureMetadata(photo, video, limit, token);
            });
            fixtures = co_await std::move(call);
        } catch (...) {
            failure = errorDescription(std::current_exception());
        }
        if (!model) co_return;
        if (fixtures) {
            model->setDualAcceptanceFixtureMetadata(std::move(*fixtures));
            // In this file only a successful fetch sets this phase, which makes it the gate that
            // runDualVolumeAcceptance tests.
            model->setDualAcceptancePhase(DualVolumeAcceptancePhase::readyForConfirmation);
        } else {
            model->setDualAcceptanceError(failure);
            model->setDualAcceptancePhase(DualVolumeAcceptancePhase::failed);
        }
        model->setDualAcceptanceRunning(false);
    }(QPointer<AppModel>(this), acceptanceGateway(), dualAcceptancePhotoPath_, dualAcceptanceVideoPath_,
      mebibytes(dualAcceptanceMaxMiB_));
}

void AppModel::runDualVolumeAcceptance() {
    // The phase stands for the earlier steps, so destinations and paths are not tested again.
    // Since it changes to running and then to passed or failed, a repeat run needs another
    // metadata fetch.
    if (dualAcceptancePhase_ != DualVolumeAcceptancePhase::readyForConfirmation || dualAcceptanceRunning_) return;
    setDualAcceptanceRunning(true);
    setDualAcceptanceError(std::nullopt);
    setDualAcceptancePhase(DualVolumeAcceptancePhase::running);
    // Paths, limit and destinations are passed by value, so changes made in the wizard during the
    // run do not reach it.
    [](QPointer<AppModel> model, std::shared_ptr<CoreGateway> gateway, std::string photo, std::string video,
       std::int64_t limit, DualVolumeDestinations destinations) -> QCoro::Task<> {
        std::optional<DualVolumeAcceptanceReport> report;
        std::string failure;
        try {
            auto call = onLongWork(model->pools(), [gateway, photo, video, limit, destinations,
                                                    credentials = model->dualAcceptanceCredentials] {
                // The run asks for its own token instead of reusing one from the metadata step,
                // which did not keep it.
                const std::string token = gateway->acceptanceAccessToken(*credentials);
                return gateway->runLiveDualVolumeAcceptance(photo, video, limit, token, destinations);
            });
            report = co_await std::move(call);
        } catch (...) {
            failure = errorDescription(std::current_exception());
        }
        if (!model) co_return;
        if (report) {
            // Taken before the move below. A report with any other result is still stored and can
            // be exported, but the phase becomes failed; an exception brings no report, only the
            // error text.
            const bool passed = report->result == "passed";
            model->setDualAcceptanceReport(std::move(report));
            model->setDualAcceptancePhase(passed ? DualVolumeAcceptancePhase::passed : DualVolumeAcceptancePhase::failed);
            if (passed)
                model->setActivity("Два acceptance fixture проверены",
                                   "Photo и Video прошли Range/resume, size/content_hash и atomic finalization в "
                                   "изолированном profile.",
                                   1.0, false);
        } else {
            model->setDualAcceptanceError(failure);
            model->setDualAcceptancePhase(DualVolumeAcceptancePhase::failed);
        }
        model->setDualAcceptanceRunning(false);
    }(QPointer<AppModel>(this), acceptanceGateway(), dualAcceptancePhotoPath_, dualAcceptanceVideoPath_,
      mebibytes(dualAcceptanceMaxMiB_), dualAcceptanceDestinations_);
}

void AppModel::exportDualVolumeAcceptanceReport() {
    if (!dualAcceptanceReport_ || !saveLocationChooser_) return;
    const auto target = saveLocationChooser_->chooseSaveLocation(kDualReportExportName);
    if (!target || target->empty()) return;
    // The JSON text is built here, before the background write, so a later reset or new report
    // does not affect the file.
    replaceFileInBackground(*target, json(*dualAcceptanceReport_).dump(2), [](AppModel& model, const std::string& failure) {
        model.setDualAcceptanceError("Отчёт не экспортирован: " + failure);
    });
}

// Returns the wizard to its first step with no destinations, paths, metadata, report or error. The
// size limit is not among the values reset.
void AppModel::resetDualVolumeAcceptance() {
    setDualAcceptancePhase(DualVolumeAcceptancePhase::selectDestinations);
    setDualAcceptanceDestinations({});
    setDualAcceptancePreflights({});
    setDualAcceptanceFixtureMetadata({});
    setDualAcceptancePhotoPath("");
    setDualAcceptanceVideoPath("");
    setDualAcceptanceError(std::nullopt);
    setDualAcceptanceReport(std::nullopt);
}

}  // namespace vandrel
