// Connecting the cloud account: the browser sign-in, the engine's new token, the jobs the
// expired sign-in had failed, and the folder list.
#include "app_model/AppModel.h"
#include "app_model/FailureClasses.h"
#include "cloud/OAuthCoordinator.h"
#include "cloud/PublicAppKeyStore.h"
#include "support/Unicode.h"

namespace vandrel {

namespace {
const char* const kQueuePartlyReloadedPrefix = "Очередь обновлена не полностью: ";
}  // namespace

// The in-flight flag goes up before the task is launched and comes down on the failure path and on
// the success path, so a second call during the browser sign-in returns at once. It comes down
// before the folder list is loaded, so a new sign-in may begin while this task is still finishing
// its reloads.
void AppModel::connectDropbox() {
    if (!core) return;
    if (dropboxSignInInFlight_) return;  // the first attempt still holds the loopback port
    const std::string key = unicode::trimmed(dropboxAppKey_);
    if (key.empty()) {
        setErrorMessage("Введите публичный Dropbox App Key.");
        return;
    }
    // The key is queued for storage before the sign-in starts, so it is kept even when the sign-in
    // then fails.
    defaultsWriter_->enqueue(
        [key](platform::KeyValueStore& defaults) { DropboxPublicAppKeyStore::storeAppKey(key, defaults); });
    setActivity("Открываем Dropbox…",
                "Завершите безопасный вход в браузере; токен будет сохранён только в хранилище паролей.", std::nullopt,
                false);
    dropboxSignInInFlight_ = true;
    launchEngineTask([key, mode = oauthRedirectMode_, oauthCoordinator = oauth](
                         QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine) -> QCoro::Task<> {
        if (!model) co_return;
        // The sign-in and the engine's token cache: failures are sign-in failures.
        std::exception_ptr failure;
        try {
            auto signIn = onLongWork(model->pools(), [oauthCoordinator, key, mode] {
                return oauthCoordinator->authorize(key, mode);
            });
            DropboxOAuthToken token = co_await std::move(signIn);
            if (!model) co_return;
            // The engine gets the token before the connected state is raised. If this call throws,
            // the failure is reported as an unfinished sign-in.
            auto cache = onWorker(model->pools(), [engine, token] { engine->replaceDropboxToken(token); });
            co_await std::move(cache);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!model) co_return;
        if (failure) {
            model->dropboxSignInInFlight_ = false;
            const std::string text = errorDescription(failure);
            model->setErrorMessage("Dropbox OAuth не завершён: " + text);
            model->setActivity("Dropbox не подключён", text, std::nullopt, true);
            co_return;
        }

        // Connected from here on, whatever follows.
        model->setDropboxConnected(true);
        model->dropboxSignInInFlight_ = false;
        std::int64_t restored = 0;
        // A failure here no longer undoes the connection. It is held back until the label and the
        // folder list have been refreshed, and only then shown as a partly reloaded queue.
        try {
            auto restore = onWorker(model->pools(), [engine] { return engine->restoreDropboxCredentialFailures(); });
            restored = co_await std::move(restore);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!model) co_return;
        model->refreshDropboxAccountLabel();
        auto folders = model->loadDropboxTopFolders();
        co_await std::move(folders);
        if (!model) co_return;
        if (failure) {
            model->setErrorMessage(kQueuePartlyReloadedPrefix + errorDescription(failure));
            co_return;
        }
        // With no job restored there is nothing new in the queue to load, and the closing activity
        // text is skipped too.
        if (restored == 0) co_return;
        try {
            auto reload = model->reloadQueueAndAggregate();
            co_await std::move(reload);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!model) co_return;
        if (failure) {
            model->setErrorMessage(kQueuePartlyReloadedPrefix + errorDescription(failure));
            co_return;
        }
        model->setActivity("Dropbox подключён — загрузку можно продолжить",
                           "Задач восстановлено: " + std::to_string(restored) + ". Durable checkpoints сохранены.",
                           std::nullopt, true);
    });
}

// Only a credential failure drops the connected state; for other errors the state is left alone
// and the caller gets false. loadFolderTreePage calls this after it has stored the folder's error
// text and ignores the answer.
bool AppModel::endCloudSessionIfRefused(const std::exception_ptr& error) {
    if (!isCredentialAccessFailure(error)) return false;
    setDropboxConnected(false);
    return true;
}

void AppModel::storeDropboxAccountLabel(const DropboxAccountIdentity& identity) {
    std::string label = identity.displayLabel();
    // The setting is written first because the setter below takes the string by move.
    defaultsWriter_->set("dropboxAccountLabel", label);
    setDropboxAccountLabel(std::move(label));
}

QCoro::Task<> AppModel::refreshDropboxFolderList() {
    auto folders = loadDropboxTopFolders();
    co_await std::move(folders);
}

}  // namespace vandrel
