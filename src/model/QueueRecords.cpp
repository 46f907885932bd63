/*
 * Turns queue records into what the screens show: a live activity, status lines, a remaining-time
 * estimate, JSON and the user texts of refusals. The time-dependent methods take the moment as an
 * argument and read no clock, so one record and one moment give one answer. The status lines build
 * on each other: the compact title falls back to the full title, which asks whether transfer
 * activity is recent before it settles on the state's own title. Nothing here changes a record
 * except the JSON readers, which fill theirs in a single final assignment.
 */
#include "model/QueueRecords.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "support/Numbers.h"

namespace vandrel {

namespace {

// Seconds from `from` to `to` as a real.
double secondsBetween(SystemTime from, SystemTime to) {
    // Positive when `to` is the later moment. A stamp ahead of the moment asked about gives a
    // negative number, which callers testing "less than 8 seconds" count as recent.
    return secondsSince1970(to) - secondsSince1970(from);
}

// Casting a double outside the int64 range is undefined behaviour, so NaN and huge values are
// caught before the cast. The bounds sit a little inside the real limits of about 9.223e18, so
// 9.21e18 already becomes the maximum. The cast drops the fraction; callers that need another
// rounding apply it first.
std::int64_t toInt64Saturated(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (v <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

// The state alone is not enough: a verified job with 7 of 10 files verified, or with no selected
// files, does not count as complete.
bool allFilesVerified(const QueueSnapshot& s) {
    return s.state == TransferState::verified && s.selectedFiles > 0 && s.verifiedFiles == s.selectedFiles;
}

}  // namespace

// ---------------------------------------------------------------------------------
// QueueSnapshot

bool QueueSnapshot::hasRecentTransferActivity(SystemTime at) const {
    if (state != TransferState::queued) return false;
    // Staged files count as activity however old the last byte is, so the time test below matters
    // only when nothing is pending.
    if (pendingVerifications > 0) return true;
    return lastByteAt && secondsBetween(*lastByteAt, at) < kRecentActivitySeconds;
}

// Maps the state to one activity and uses the byte times only for queued and downloading jobs.
// Waiting, retrying and failed states carry `lastError` along as the reason, which may be absent.
QueueLiveActivity QueueSnapshot::liveActivity(SystemTime at) const {
    using K = QueueLiveActivity::Kind;
    switch (state) {
        case TransferState::queued:
            // A fresh byte outranks staged files here: a queued job with a byte 3 seconds old and
            // two pending verifications is receiving, and turns to verifying once that byte is 8
            // seconds old.
            if (lastByteAt && secondsBetween(*lastByteAt, at) < kRecentActivitySeconds)
                return QueueLiveActivity::of(K::receiving);
            if (pendingVerifications > 0) return QueueLiveActivity::of(K::verifying);
            return QueueLiveActivity::of(K::idle);
        case TransferState::downloading: {
            // Before the first byte arrives the last activity stands in as the starting point, so
            // a job that has connected but received nothing can still reach the no-data state.
            const std::optional<SystemTime>& reference = lastByteAt ? lastByteAt : lastActivityAt;
            if (!reference) return QueueLiveActivity::of(K::connecting);
            // Whole seconds, rounded down: 7.9 gives 7 and is still recent, 8.0 gives 8 and is
            // not. The same number is then reported, so a last byte 12.7 seconds ago shows as 12
            // seconds without data.
            const std::int64_t elapsed = toInt64Saturated(std::trunc(secondsBetween(*reference, at)));
            // Without a byte time the elapsed seconds come from `lastActivityAt`, which proves no
            // data has arrived, hence connecting instead of receiving.
            if (elapsed < static_cast<std::int64_t>(kRecentActivitySeconds))
                return QueueLiveActivity::of(lastByteAt ? K::receiving : K::connecting);
            // Pending verifications explain the silence, so they are checked before the job is
            // reported as getting no data.
            if (pendingVerifications > 0) return QueueLiveActivity::of(K::verifying);
            return QueueLiveActivity::noData(elapsed);
        }
        case TransferState::pause_requested:
        case TransferState::paused: return QueueLiveActivity::of(K::paused);
        case TransferState::waiting_for_disk:
        case TransferState::waiting_for_new_disk:
        case TransferState::insufficient_space: return QueueLiveActivity::waitingForDisk(lastError);
        case TransferState::waiting_for_network: return QueueLiveActivity::waitingForNetwork(lastError);
        case TransferState::verifying: return QueueLiveActivity::of(K::verifying);
        case TransferState::verified:
        case TransferState::skipped_for_now: return QueueLiveActivity::of(K::idle);
        case TransferState::retry_backoff: {
            std::optional<std::int64_t> seconds;
            // Rounded up so that a retry 2.3 seconds away shows 3, and held at 0 once the retry
            // time has passed. Without a retry time the seconds stay empty, which is distinct from
            // 0.
            if (retryAt) seconds = std::max<std::int64_t>(0, toInt64Saturated(std::ceil(secondsBetween(at, *retryAt))));
            return QueueLiveActivity::retrying(seconds, lastError);
        }
        case TransferState::failed_needs_attention: return QueueLiveActivity::failed(lastError);
    }
    // Reached only for a state value that no case above lists. With no default label, compilers
    // can warn when a new state is left out of the switch.
    return QueueLiveActivity::of(K::idle);
}

// The order of the checks decides the text. A queued job with 3 of 10 files verified reads as
// downloading while a byte is recent or files are staged, and as partial, 3 of 10, once neither
// holds. Moving the partial check up would make the line flicker between two files of one batch.
std::string QueueSnapshot::statusTitle(SystemTime now) const {
    if (allFilesVerified(*this)) return "Архив загружен и проверен";
    if (hasRecentTransferActivity(now)) return "Скачивается";
    if (state == TransferState::verified || (state == TransferState::queued && verifiedFiles > 0)) {
        return "Частично — " + numbers::formatInt(verifiedFiles) + " из " + numbers::formatInt(selectedFiles) +
               " файлов";
    }
    if (state == TransferState::downloading) return "Скачивается";
    if (state == TransferState::verifying) return "Проверяется текущий файл";
    return std::string(title(state));
}

// Differs from the full title only for a completely verified job; other wording should be changed
// in `statusTitle`.
std::string QueueSnapshot::compactStatusTitle(SystemTime now) const {
    if (allFilesVerified(*this)) return "Загружено и проверено";
    return statusTitle(now);
}

// ---------------------------------------------------------------------------------
// QueueFileSnapshot

std::string QueueFileSnapshot::statusText() const {
    // Verification outranks the other facts, so a verified duplicate reads as verified. The two
    // local status values mark files that were found on disk and not downloaded; another or absent
    // value gets the downloaded text.
    if (verificationState == "verified") {
        if (localStatus &&
            (*localStatus == "already_present_verified" || *localStatus == "already_present_elsewhere_verified"))
            return "Уже есть на диске · проверено";
        return "Файл загружен и проверен";
    }
    if (duplicateOfPath) return "Совпадает по содержимому с " + *duplicateOfPath;
    if (isCurrent) return "Скачивается";
    if (included) return "Впереди";
    return exclusionReason ? *exclusionReason : "Пропущен";
}

// ---------------------------------------------------------------------------------
// ProjectPreflightProgress

std::optional<std::int64_t> ProjectPreflightProgress::remainingSeconds(std::int64_t meterTotal,
                                                                       std::optional<double> meterRate) const {
    // Negating the comparison also rejects a NaN rate, which `rate < minimum` would let through.
    if (totalBytes <= 0 || !meterRate || !(*meterRate >= kMinimumMeterRate)) return std::nullopt;
    std::int64_t current = 0;
    // A meter at or below its value at the file's start adds nothing. Example: total 100 MB,
    // examined 40 MB, current file 20 MB, meter risen by 7 MB, rate 2 MB/s; done is 47 MB, 53 MB
    // remain, and 26.5 seconds round up to 27.
    if (currentFileBytes > 0) {
        // Difference in unsigned arithmetic, then limited to [0, currentFileBytes].
        if (meterTotal > meterAtFileStart) {
            const auto diff = static_cast<std::uint64_t>(meterTotal) - static_cast<std::uint64_t>(meterAtFileStart);
            current = diff > static_cast<std::uint64_t>(currentFileBytes) ? currentFileBytes
                                                                           : static_cast<std::int64_t>(diff);
        }
    }
    std::int64_t done = examinedBytes;
    // On overflow the builtin leaves a wrapped sum in `done`, so it is replaced by the total and
    // the estimate becomes 0 seconds.
    if (__builtin_add_overflow(examinedBytes, current, &done)) done = totalBytes;
    done = std::min(done, totalBytes);
    const double left = static_cast<double>(totalBytes) - static_cast<double>(done);
    return toInt64Saturated(std::ceil(std::max(left, 0.0) / *meterRate));
}

// ---------------------------------------------------------------------------------
// JSON

void to_json(json& j, const HistoryRow& value) {
    j = json::object();
    j["id"] = value.id;
    j["jobID"] = value.jobID;
    jsonutil::putOptional(j, "fileID", value.fileID);
    j["event"] = value.event;
    j["timestamp"] = value.timestamp;
    jsonutil::putOptional(j, "bytes", value.bytes);
    jsonutil::putOptional(j, "retries", value.retries);
    jsonutil::putOptional(j, "reason", value.reason);
}

void from_json(const json& j, HistoryRow& value) {
    if (!j.is_object()) throw JsonError("HistoryRow: expected an object");
    // Fields are read into a local record because a missing or mistyped key throws; the caller's
    // value is then left as it was.
    HistoryRow out;
    out.id = jsonutil::requireInt(j, "id");
    out.jobID = jsonutil::requireString(j, "jobID");
    out.fileID = jsonutil::optionalString(j, "fileID");
    out.event = jsonutil::requireString(j, "event");
    out.timestamp = jsonutil::requireString(j, "timestamp");
    out.bytes = jsonutil::optionalInt(j, "bytes");
    out.retries = jsonutil::optionalInt(j, "retries");
    out.reason = jsonutil::optionalString(j, "reason");
    value = std::move(out);
}

void to_json(json& j, const QueuePreparationSummary& value) {
    j = json::object();
    j["generatedAt"] = jsonutil::dateToJson2001(value.generatedAt);
    j["eligibleProjects"] = value.eligibleProjects;
    j["eligibleFiles"] = value.eligibleFiles;
    j["eligibleBytes"] = value.eligibleBytes;
    j["excludedProjects"] = value.excludedProjects;
    j["excludedFiles"] = value.excludedFiles;
    j["excludedBytes"] = value.excludedBytes;
    // Written even when there are no reasons, because the reader requires the key.
    json reasons = json::object();
    for (const auto& [reason, count] : value.exclusionReasons) reasons[reason] = count;
    j["exclusionReasons"] = std::move(reasons);
}

void from_json(const json& j, QueuePreparationSummary& value) {
    if (!j.is_object()) throw JsonError("QueuePreparationSummary: expected an object");
    QueuePreparationSummary out;
    out.generatedAt = jsonutil::requireDate2001(j, "generatedAt");
    out.eligibleProjects = jsonutil::requireInt(j, "eligibleProjects");
    out.eligibleFiles = jsonutil::requireInt(j, "eligibleFiles");
    out.eligibleBytes = jsonutil::requireInt(j, "eligibleBytes");
    out.excludedProjects = jsonutil::requireInt(j, "excludedProjects");
    out.excludedFiles = jsonutil::requireInt(j, "excludedFiles");
    out.excludedBytes = jsonutil::requireInt(j, "excludedBytes");
    const json& reasons = jsonutil::require(j, "exclusionReasons");
    if (!reasons.is_object()) throw JsonError("exclusionReasons: expected an object");
    for (const auto& [reason, count] : reasons.items()) {
        // A count stored as a real, such as 3.0, is refused and not rounded.
        if (!count.is_number_integer()) throw JsonError("exclusionReasons: expected integer counts");
        out.exclusionReasons[reason] = count.get<std::int64_t>();
    }
    value = std::move(out);
}

// ---------------------------------------------------------------------------------
// Errors

std::string_view QueuePreparationError::text(Kind kind) noexcept {
    // Each text must stay a string literal: `what()` hands out the view's data pointer, which
    // relies on the terminating zero and on storage that outlives the call.
    switch (kind) {
        case Kind::inventoryNotComplete:
            return "Сначала обновите инвентарь. Незавершённое или ошибочное сканирование нельзя ставить в очередь.";
        case Kind::destinationMissing: return "Папка архива не выбрана. Откройте «Назначения» и выберите папку архива.";
        case Kind::noCandidates:
            return "Подходящих файлов для очереди нет. Проверьте media profile, расширения и причины исключения.";
        case Kind::acceptanceRequired:
            return "Проверка скачивания на этом компьютере не прошла. Нажмите «Подготовить план заново» — программа повторит "
                   "её сама; если не пройдёт снова, причина будет в журнале ошибок.";
        case Kind::readinessFixtureMissing:
            return "Для проверки скачивания нужен хотя бы один файл от 8 до 256 МБ в Dropbox. Сначала сверьтесь с "
                   "Dropbox.";
        case Kind::physicalAcceptanceRequired:
            return "Сначала завершите проверку отключения и повторного подключения архивного диска.";
        case Kind::previewMissing: return "Предварительный просмотр очереди отсутствует или устарел. Подготовьте его заново.";
        case Kind::timedOut: return "Подготовка плана прервана. Нажмите «Подготовить план заново».";
    }
    return "";
}

// Integer division rounds down: 300,000,000 bytes give 286. Equality compares the text as well as
// the kind, so errors with different shown limits differ, while a limit of 268,435,456 bytes gives
// 256 and equals the plain error.
QueuePreparationError QueuePreparationError::readinessFixtureMissing(std::int64_t limitBytes) {
    QueuePreparationError error(Kind::readinessFixtureMissing);
    error.text_ = "Для проверки скачивания нужен хотя бы один файл от 8 до " + std::to_string(limitBytes / 1'048'576) +
                  " МБ в Dropbox. Сначала сверьтесь с Dropbox.";
    return error;
}

// A payload text belongs to this object, so the returned pointer lasts no longer than the
// exception does.
const char* QueuePreparationError::what() const noexcept { return text_.empty() ? text(kind_).data() : text_.c_str(); }

std::string_view SafetyGateError::text(Kind kind) noexcept {
    switch (kind) {
        case Kind::massQueueLocked:
            return "Очередь на этом компьютере ещё не подтверждена. Нажмите «Поставить в очередь» и подтвердите план — после "
                   "этого «Продолжить» заработает.";
        case Kind::transferAlreadyRunning:
            return "Один файл уже скачивается. Дождитесь завершения, поставьте загрузку на паузу или следите за "
                   "прогрессом.";
        case Kind::fixturePathRequired: return "Нужен точный Dropbox path тестового файла.";
        case Kind::fixtureTooLarge: return "Тестовый fixture превышает безопасный лимит.";
        case Kind::liveAcceptanceRequired: return "Сначала должен успешно пройти один реальный Range/resume/hash fixture.";
        case Kind::managerConfirmationRequired: return "Нужно отдельное подтверждение менеджера перед созданием очереди.";
    }
    return "";
}

// The literals in `text` end in a zero, and an unlisted kind yields an empty string, so the
// pointer is never null.
const char* SafetyGateError::what() const noexcept { return text(kind_).data(); }

void to_json(json& j, const QueueFileSnapshot& value) {
    j = json::object();
    j["id"] = value.id;
    j["projectID"] = value.projectID;
    j["displayPath"] = value.displayPath;
    j["size"] = value.size;
    j["included"] = value.included;
    jsonutil::putOptional(j, "exclusionReason", value.exclusionReason);
    j["verificationState"] = value.verificationState;
    j["durableBytes"] = value.durableBytes;
    j["isCurrent"] = value.isCurrent;
    jsonutil::putOptional(j, "localPath", value.localPath);
    j["localFileExists"] = value.localFileExists;
    jsonutil::putOptional(j, "localStatus", value.localStatus);
    jsonutil::putOptional(j, "duplicateOfPath", value.duplicateOfPath);
}

void to_json(json& j, const ProjectPreflightProgress& value) {
    j = json::object();
    j["jobID"] = value.jobID;
    j["projectName"] = value.projectName;
    jsonutil::putOptional(j, "currentFile", value.currentFile);
    j["examinedFiles"] = value.examinedFiles;
    j["matchedFiles"] = value.matchedFiles;
    j["totalFiles"] = value.totalFiles;
    j["startedAt"] = jsonutil::dateToJson2001(value.startedAt);
    j["totalBytes"] = value.totalBytes;
    j["examinedBytes"] = value.examinedBytes;
    j["currentFileBytes"] = value.currentFileBytes;
    // Written as the raw meter reading, so it means something only next to a later total of the
    // same meter.
    j["meterAtFileStart"] = value.meterAtFileStart;
}

void to_json(json& j, const PendingCapacityFill& value) {
    j = json::object();
    j["track"] = value.track;
    // Nested through the suggestion's own JSON conversion, so its keys are decided there.
    j["suggestion"] = value.suggestion;
    jsonutil::putOptional(j, "blockedTitle", value.blockedTitle);
}

void to_json(json& j, const SourceUnplayableFile& value) {
    j = json::object();
    j["projectName"] = value.projectName;
    j["path"] = value.path;
    j["at"] = value.at;
}

}  // namespace vandrel
