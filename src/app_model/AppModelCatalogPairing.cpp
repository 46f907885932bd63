// Pairing this computer with the company catalog: the device code, its approval page in the
// browser, the polls until the user approved it, and the catalog push that follows.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <fstream>

#include "app_model/AppModel.h"
#include "app_model/ContinuousSleep.h"
#include "model/CatalogServerAddress.h"
#include "model/CatalogSyncError.h"
#include "model/DiagnosticsLog.h"

namespace vandrel {

namespace {

// Limit for the push that runs as part of pairing, while catalogSyncBusy_ is still raised.
constexpr int kPairingPushLimit = 8;

// Rethrowing is how the type behind the pointer is recovered, so the pointer must not be null.
// Whatever is not a CatalogSyncError of this kind gives false, and runCatalogPollBody then ends
// the pairing.
bool isAuthorizationPending(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CatalogSyncError& syncError) {
        return syncError.kind() == CatalogSyncError::Kind::authorizationPending;
    } catch (...) {
        return false;
    }
}

bool answeredAsAnotherService(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return isNonCatalogServerError(e);
    } catch (...) {
        return false;
    }
}

// A shell-style value of machine-info: surrounding quotes removed; in double quotes a
// backslash keeps the next character.
std::string machineInfoValue(std::string_view raw) {
    // The size check keeps a lone quote character from being taken for both the opening and the
    // closing one.
    if (raw.size() >= 2 && (raw.front() == '"' || raw.front() == '\'') && raw.back() == raw.front()) {
        const char quote = raw.front();
        raw = raw.substr(1, raw.size() - 2);
        if (quote == '\'') return std::string(raw);
        std::string out;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            // The backslash is skipped and the character after it is copied, whatever it is: a\"b
            // becomes a"b. A backslash at the very end has nothing to protect and is kept.
            if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
            out += raw[i];
        }
        return out;
    }
    return std::string(raw);
}

// Text made only of blanks gives an empty string; past that check a last non-blank character must
// exist, so the length cannot underflow.
std::string trimmedBlanks(std::string text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// The scheduled poll: one sleep, then a poll while the model lives and a code is pending.
QCoro::Task<> runScheduledCatalogPoll(QPointer<AppModel> model, std::shared_ptr<TimerSource> timers,
                                      std::int64_t interval, std::stop_token stop) {
    if (stop.stop_requested()) co_return;
    // The interval is raised to at least one second and one more is added: 5 sleeps 6 seconds, 0
    // or a negative value sleeps 2. The extra second keeps the automatic poll clear of the
    // minimum-interval check in pollCatalogAuthorization.
    auto sleep = continuousSleep(std::move(timers), std::chrono::seconds(std::max<std::int64_t>(interval, 1) + 1), stop);
    co_await std::move(sleep);
    // A stop may have been requested during the sleep, and the model or its pending code may have
    // gone as well, so everything is checked again before polling.
    if (stop.stop_requested()) co_return;
    if (model && model->catalogAuthorization()) model->pollCatalogAuthorization();
}

}  // namespace

// Tries the pretty host name first, then the system host name, then a fixed text, so the result is
// not empty. A file that cannot be opened yields no lines and falls through to the host name.
std::string AppModel::catalogDeviceDisplayName(const std::filesystem::path& machineInfo) {
    std::ifstream in(machineInfo);
    std::string line;
    constexpr std::string_view kKey = "PRETTY_HOSTNAME=";
    while (std::getline(in, line)) {
        if (!line.starts_with(kKey)) continue;
        // Trimmed twice: first so that the quotes stand at the ends and can be recognised, then to
        // drop blanks that were inside them. A value that ends up empty does not count, and the
        // reading goes on.
        std::string value = trimmedBlanks(machineInfoValue(trimmedBlanks(line.substr(kKey.size()))));
        if (!value.empty()) return value;
    }
    // The buffer is zero-filled and gethostname is given one byte less, so the name is terminated
    // even if it was cut.
    char host[HOST_NAME_MAX + 1] = {};
    if (::gethostname(host, sizeof host - 1) == 0 && host[0] != '\0') return host;
    return "Vandrel on Linux";
}

void AppModel::countDiagnosticCode(const std::exception_ptr& error) {
    std::optional<DiagnosticCode> code;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        code = DiagnosticsLog::codeForError(e);
    } catch (...) {
    }
    // An error without a diagnostic code is not recorded.
    if (!code) return;
    // The time is taken now, not when the queued write gets its turn.
    const SystemTime at = clock_->now();
    defaultsWriter_->enqueue([code = *code, at](platform::KeyValueStore& store) { DiagnosticsLog::record(code, at, store); });
}

// The busy flag raised here spans the whole code request; catalogCodeReceived or
// catalogCodeRequestFailed lowers it.
void AppModel::connectCatalogDevice() {
    if (!core || catalogSyncBusy_) return;
    setCatalogSyncBusy(true);
    setCatalogSyncMessage(std::nullopt);
    setActivity("Подключаем устройство к онлайн-каталогу…",
                "Запрашиваем у " + catalogServerHost() + " код подтверждения. Ключи Dropbox на сервер не уходят.",
                std::nullopt, false);
    requestCatalogCode(core);
}

QCoro::Task<> AppModel::requestCatalogCode(std::shared_ptr<CoreGateway> engine) {
    QPointer<AppModel> self(this);
    // The previous device is disconnected before a new code is requested, and this step is awaited
    // so that the two calls do not overlap.
    auto disconnect = onWorker(*pools_, [engine] { engine->disconnectPreviousCatalogDevice(); });
    try {
        co_await std::move(disconnect);
    } catch (...) {
        // The previous device stays as it was; the new pairing goes on.
    }
    if (!self) co_return;
    const std::string name = catalogDeviceDisplayName();
    const std::string version = appVersionString() + " (" + appBuildString() + ")";
    std::optional<CatalogAuthorizationStart> start;
    std::exception_ptr failure;
    try {
        auto call = onWorker(*pools_, [engine, name, version] { return engine->startCatalogDeviceAuthorization(name, version); });
        start = co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    // An exception from the call leaves start empty and failure set, so exactly one of the two
    // paths runs.
    if (start) catalogCodeReceived(std::move(*start));
    else catalogCodeRequestFailed(failure);
}

void AppModel::catalogCodeReceived(CatalogAuthorizationStart start) {
    setCatalogServerUnavailable(false);
    // Has to be set before the poll is scheduled: the scheduled poll does nothing without a
    // pending code.
    setCatalogAuthorization(start);
    openCatalogApprovalPage(start);
    setCatalogSyncMessage("В браузере подтвердите код " + start.userCode + ". Подключение завершится само.");
    setActivity("Ждём подтверждения в браузере",
                "Код " + start.userCode + ". Как только подтвердите — подключение завершится само.", std::nullopt, true);
    // The poll sleeps at least two seconds, while the busy flag is lowered right below;
    // pollCatalogAuthorization would return at once if it were still raised.
    scheduleCatalogAuthorizationPoll(start.interval);
    setCatalogSyncBusy(false);
}

void AppModel::catalogCodeRequestFailed(const std::exception_ptr& error) {
    countDiagnosticCode(error);
    const bool otherService = answeredAsAnotherService(error);
    // Set in both cases, so an ordinary failure also clears the mark left by an earlier answer
    // from another service.
    setCatalogServerUnavailable(otherService);
    if (otherService)
        setCatalogSyncMessage("Сервер каталога не ответил как сервер каталога: по адресу " + catalogServerHost() +
                              " сейчас работает другой сервис. Подключение устройства недоступно, пока сервер "
                              "каталога не будет развёрнут.");
    else
        setCatalogSyncMessage(errorDescription(error));
    setActivity("Онлайн-каталог не подключён", catalogSyncMessage_.value_or(""), std::nullopt, true);
    setCatalogSyncBusy(false);
}

void AppModel::openCatalogApprovalPage(const CatalogAuthorizationStart& start) {
    // Only the catalog's own approval page for this very code is opened.
    try {
        // Called only for its check: it throws when the address does not fit the code, and the
        // returned value is not used. Here a refusal is silent and the code stays pending.
        approvalPageURL(start.verificationURL, start.userCode);
    } catch (...) {
        return;
    }
    openWebPage(start.verificationURL);
}

void AppModel::reopenCatalogApprovalPage() {
    if (!catalogAuthorization_) return;
    const CatalogAuthorizationStart start = *catalogAuthorization_;
    try {
        approvalPageURL(start.verificationURL, start.userCode);
    } catch (const std::exception& error) {
        // Unlike the first opening, a refused address is shown as an error.
        setErrorMessage(std::string(error.what()));
        return;
    }
    openWebPage(start.verificationURL);
}

// The job owns its copies of the browser handle and the address and does not refer to the model.
void AppModel::openWebPage(std::string url) {
    // The opener may wait a few seconds for the launcher: off the GUI thread.
    pools_->longWork().start([browser = browser_, url = std::move(url)] { browser->open(url); });
}

// Holds one scheduled poll at a time: the earlier task is dropped before the new one takes its
// place.
void AppModel::scheduleCatalogAuthorizationPoll(std::int64_t interval) {
    catalogAuthorizationPoll.reset();
    ModelTask task;
    // The token is taken before the task is moved into the member, and the sleeping coroutine
    // keeps it.
    const std::stop_token stop = task.stopToken();
    catalogAuthorizationPoll.emplace(std::move(task));
    runScheduledCatalogPoll(QPointer<AppModel>(this), timers_, interval, stop);
}

void AppModel::pollCatalogAuthorization() {
    if (!core || !catalogAuthorization_ || catalogSyncBusy_) return;
    const SystemTime now = clock_->now();
    const CatalogAuthorizationStart code = *catalogAuthorization_;
    // A code that is valid for 600 seconds counts as expired from second 600 on. Without a receipt
    // time the age is unknown and the check is skipped.
    if (code.receivedAt && now - *code.receivedAt >= std::chrono::seconds(code.expiresIn)) {
        setCatalogAuthorization(std::nullopt);
        catalogAuthorizationPoll.reset();
        setCatalogSyncMessage("Код подтверждения устарел. Нажмите «Начать заново» — придёт новый.");
        return;
    }
    // With an interval of 5, a poll 3 seconds after the last one is turned away, and one after
    // exactly 5 seconds passes. The refused attempt does not move the time of the last poll.
    if (catalogAuthorizationLastPollAt_ && std::chrono::seconds(code.interval) > now - *catalogAuthorizationLastPollAt_) {
        setCatalogSyncMessage("Подождите " + std::to_string(code.interval) + " секунд перед следующей проверкой.");
        return;
    }
    // Recorded before the request is sent, so the interval runs from its start and a failed poll
    // counts too.
    setCatalogAuthorizationLastPollAt(now);
    setCatalogSyncBusy(true);
    setCatalogSyncMessage(std::nullopt);
    runCatalogPollBody(core, code);
}

// The code is a copy, since the model's pending one may be replaced or cleared while the worker
// waits for the answer.
QCoro::Task<> AppModel::runCatalogPollBody(std::shared_ptr<CoreGateway> engine, CatalogAuthorizationStart code) {
    QPointer<AppModel> self(this);
    std::optional<CatalogSyncSettings> settings;
    std::exception_ptr failure;
    try {
        auto call = onWorker(*pools_, [engine, deviceCode = code.deviceCode] {
            return engine->pollCatalogDeviceAuthorization(deviceCode);
        });
        settings = co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        // Waiting for approval arrives as an exception, but it is the normal answer until the user
        // confirms. The next poll is scheduled only if the model still holds this same device
        // code.
        if (isAuthorizationPending(failure)) {
            setCatalogSyncMessage("Ждём подтверждения в браузере — код " + code.userCode + ".");
            // The pairing completes by itself: the next automatic poll, with the same delay.
            if (catalogAuthorization_ && catalogAuthorization_->deviceCode == code.deviceCode)
                scheduleCatalogAuthorizationPoll(code.interval);
        } else {
            // Any other failure is final for this code: it is dropped together with its poll, and
            // the user has to start again.
            countDiagnosticCode(failure);
            setCatalogAuthorization(std::nullopt);
            catalogAuthorizationPoll.reset();
            setCatalogSyncMessage(errorDescription(failure) + " Нажмите «Начать заново» — придёт новый код.");
        }
        setCatalogSyncBusy(false);
        co_return;
    }

    // Approved: the pairing is stored; nothing below undoes it.
    setCatalogSyncSettings(*settings);
    // Dropped before the next suspension, so a poll waking up meanwhile finds no pending code.
    setCatalogAuthorization(std::nullopt);
    catalogAuthorizationPoll.reset();
    std::optional<std::string> label;
    try {
        auto call = onWorker(*pools_, [engine] { return engine->loadCatalogAccountLabel(); });
        label = co_await std::move(call);
    } catch (...) {
        // The label is optional; without it the pairing continues and the label is cleared.
        label.reset();
    }
    if (!self) co_return;
    setCatalogAccountLabel(label);
    setCatalogGateBypassed(false);
    setCatalogEverPaired(true);
    reportCatalogDeviceStatusInBackground();

    // From here on failure is still null, because the failed poll returned above, so it can carry
    // an error of the push or of the history read to the message below.
    std::int64_t sent = 0;
    try {
        auto push = pushCatalogChanges(kPairingPushLimit);
        sent = co_await std::move(push);
        if (!self) co_return;
        auto read = onWorker(*pools_, [engine] { return engine->loadCurrentCatalogSyncHistory(kCatalogHistoryRows); });
        auto history = co_await std::move(read);
        if (!self) co_return;
        setCatalogSyncHistory(std::move(history));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure)
        setCatalogSyncMessage("Устройство подключено, но изменения каталога не отправлены: " + errorDescription(failure));
    else if (sent > 0)
        setCatalogSyncMessage("Устройство подключено. Метаданные каталога отправлены: " + std::to_string(sent) +
                              " пакет(а).");
    else
        setCatalogSyncMessage("Устройство подключено. Новых изменений каталога нет.");
    // Lowered only now, which keeps another pairing or poll from starting during the push.
    setCatalogSyncBusy(false);
}

// Runs on the long-work pool, unlike the short reads around it. Without a gateway it reports 0
// sent; an exception passes through to the awaiting caller.
QCoro::Task<std::int64_t> AppModel::pushCatalogChanges(int limit) {
    if (!core) co_return 0;
    auto call = onLongWork(*pools_, [engine = core, limit] { return engine->pushCatalogChanges(limit); });
    const std::int64_t sent = co_await std::move(call);
    co_return sent;
}

QCoro::Task<> AppModel::refreshCatalogSyncHistory(std::shared_ptr<CoreGateway> engine) {
    QPointer<AppModel> self(this);
    std::optional<std::vector<CatalogSyncHistoryEntry>> history;
    try {
        auto call = onWorker(*pools_, [engine] { return engine->loadCurrentCatalogSyncHistory(kCatalogHistoryRows); });
        history = co_await std::move(call);
    } catch (...) {
        history.reset();
    }
    // A failed read keeps the history already shown.
    if (self && history) setCatalogSyncHistory(std::move(*history));
}

QCoro::Task<> AppModel::rereadCatalogSyncSettings(std::shared_ptr<CoreGateway> engine) {
    QPointer<AppModel> self(this);
    std::optional<CatalogSyncSettings> settings;
    try {
        auto call = onWorker(*pools_, [engine] { return engine->loadCurrentCatalogSyncSettings(); });
        settings = co_await std::move(call);
    } catch (...) {
        settings.reset();
    }
    // Here a failed read is passed on as no settings, so the earlier ones are cleared, unlike the
    // history above.
    if (self) setCatalogSyncSettings(std::move(settings));
}

}  // namespace vandrel
