/*
 * Supplies the journal's default behaviour, builds the engine's errors and compares a reported
 * file identity with the expected one. The default checkpoint passes through two virtual calls, so
 * a journal that implements just those two still records whole checkpoints. Every error factory
 * composes the user's text first and then, where the kind carries data, stores the raw values
 * beside it for code that reads the error. The identity check returns its first difference as a
 * value, and the throwing form turns that into an error. Nothing here keeps state between calls.
 */
#include "model/TransferContracts.h"

#include <utility>

#include "support/ByteCountFormat.h"
#include "support/Numbers.h"

namespace vandrel {

// ---------------------------------------------------------------------------------
// Journal defaults: a journal without checkpoint relocation or telemetry does nothing.

void TransferJournal::relocateCheckpoint(const std::string&, const std::string&, const std::string&) {}
void TransferJournal::recordCheckpoint(const RemoteFileIdentity& file, const std::string& partialPath,
                                       std::int64_t chunkIndex, std::int64_t offset, std::int64_t length,
                                       const std::string& event, const std::optional<std::string>& reason) {
    // The chunk goes first, so if this call throws, no event is written for a checkpoint that was
    // not recorded. The state must be queued because durableOffset counts chunks in that state
    // alone.
    recordChunk(file, partialPath, chunkIndex, offset, length, TransferState::queued, 0, std::nullopt);
    // The event's byte count is the offset, not the length: offset 800 with length 200 records
    // 800.
    recordTransferEvent(file.id, event, offset, reason);
}
void TransferJournal::recordSpeedSample(const std::string&, double) {}
void TransferJournal::recordDurableWriteRate(const std::string&, double) {}
void TransferJournal::recordNetworkProgress(const std::string&, std::int64_t, std::int64_t, double) {}
void TransferJournal::recordBufferState(const std::string&, std::int64_t, std::int64_t, const std::string&) {}
void TransferJournal::recordMemoryUsage(const std::string&, std::int64_t, std::int64_t, std::int64_t, std::int64_t) {}

// ---------------------------------------------------------------------------------
// TransferEngineError

namespace {

// The separator goes before every item except the first, so an empty list gives an empty text and
// a single item stands alone; "a" and "b" with ", " give "a, b".
std::string joined(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += separator;
        out += items[i];
    }
    return out;
}

}  // namespace

TransferEngineError TransferEngineError::remoteMetadataMismatch(std::string field, std::string expected,
                                                                std::string actual, RemoteFileIdentity remote) {
    TransferEngineError e(Kind::remoteMetadataMismatch,
                          "Файл в Dropbox не тот, что в инвентаре: " + field + " ожидался «" + expected +
                              "», получен «" + actual +
                              "». Обновите инвентарь в разделе «Источники» и повторите.");
    // The parameters are moved only after the text has been composed from them; moving them
    // earlier would leave the message with moved-from strings.
    e.field_ = std::move(field);
    e.expected_ = std::move(expected);
    e.actual_ = std::move(actual);
    e.remote_ = std::move(remote);
    return e;
}

TransferEngineError TransferEngineError::rangeETagMismatch(std::vector<std::string> etags) {
    TransferEngineError e(
        Kind::rangeETagMismatch,
        "Dropbox отдал разные ETag на разные части одного файла (" + joined(etags, ", ") +
            "). Скачивание остановлено до выяснения; сам файл в Dropbox при этом не менялся.");
    // joined took the list by const reference, so it is still whole here and can be handed over
    // without a copy.
    e.items_ = std::move(etags);
    return e;
}

TransferEngineError TransferEngineError::insufficientSpace(std::int64_t available, std::int64_t required) {
    TransferEngineError e(Kind::insufficientSpace,
                          "Недостаточно свободного места: доступно " + formatByteCount(available) +
                              ", требуется " + formatByteCount(required) + " с учётом safety reserve.");
    // The exact byte counts are kept next to the formatted ones, so a caller can calculate with
    // them instead of parsing the text.
    e.available_ = available;
    e.required_ = required;
    return e;
}

TransferEngineError TransferEngineError::ambiguousPartialRecovery(std::vector<std::string> paths) {
    TransferEngineError e(
        Kind::ambiguousPartialRecovery,
        "Найдено несколько незавершённых копий. Продолжение остановлено, чтобы не выбрать неверную: " +
            joined(paths, ", "));
    e.items_ = std::move(paths);
    return e;
}

TransferEngineError TransferEngineError::existingFinalConflict(std::string path) {
    TransferEngineError e(Kind::existingFinalConflict,
                          "По ожидаемому пути уже есть другой файл. Он не перезаписан: " + path);
    e.detail_ = std::move(path);
    return e;
}

TransferEngineError TransferEngineError::ffprobeFailed(std::string output) {
    TransferEngineError e(Kind::ffprobeFailed, "Видео не прошло ffprobe smoke check: " + output);
    e.detail_ = std::move(output);
    return e;
}

// Carries no payload: the kind and the text are all there is, and the other accessors return their
// empty or zero defaults.
TransferEngineError TransferEngineError::identityChanged() {
    return TransferEngineError(
        Kind::identityChanged,
        "Dropbox revision/ETag изменился во время загрузки. Частичный файл не финализирован.");
}

TransferEngineError TransferEngineError::diskUnavailable() {
    return TransferEngineError(Kind::diskUnavailable,
                               "Целевой внешний диск отключён, заменён другим или недоступен для записи.");
}

TransferEngineError TransferEngineError::hashMismatch() {
    return TransferEngineError(
        Kind::hashMismatch,
        "Dropbox content hash не совпал. Файл оставлен незавершённым и не появился под финальным именем.");
}

TransferEngineError TransferEngineError::invalidPartial() {
    return TransferEngineError(Kind::invalidPartial,
                               "Незавершённый файл не соответствует durable checkpoint.");
}

// ---------------------------------------------------------------------------------
// Remote identity check

std::optional<RemoteIdentityMismatch> checkRemoteIdentity(const RemoteFileIdentity& expected,
                                                          const RemoteFileIdentity& reported) {
    // The order is id, rev, size, hash, and the first difference ends the check. With rev "a1" and
    // size 100 expected but "b2" and 90 reported, only the rev is named. Just the reported side is
    // tested for absence: an empty expected value against a reported one is a mismatch.
    if (!reported.id.empty() && reported.id != expected.id) return RemoteIdentityMismatch{"id файла", expected.id, reported.id};
    if (!reported.rev.empty() && reported.rev != expected.rev)
        return RemoteIdentityMismatch{"rev", expected.rev, reported.rev};
    // Zero and negative reported sizes both count as not told, so the comparison is skipped.
    if (reported.size > 0 && reported.size != expected.size)
        return RemoteIdentityMismatch{"размер", numbers::formatInt(expected.size), numbers::formatInt(reported.size)};
    // The comparison is exact, letter case included, so both hashes must be written in the same
    // case.
    if (!reported.contentHash.empty() && reported.contentHash != expected.contentHash)
        return RemoteIdentityMismatch{"отпечаток", expected.contentHash, reported.contentHash};
    return std::nullopt;
}

void requireRemoteIdentityMatch(const RemoteFileIdentity& expected, const RemoteFileIdentity& reported) {
    if (auto mismatch = checkRemoteIdentity(expected, reported)) {
        // The mismatch is a local copy, so its texts can be moved out; reported belongs to the
        // caller and is copied into the error.
        throw TransferEngineError::remoteMetadataMismatch(std::move(mismatch->field), std::move(mismatch->expected),
                                                          std::move(mismatch->actual), reported);
    }
}

}  // namespace vandrel
