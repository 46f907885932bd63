// Client reservations: the editor (new over the marked folders, or an existing one), the
// save, the local deletion, extend / hold / finish, and the check of where the protected
// folders are now. Every write is local; the cloud is never changed.
#include "app_model/AppModel.h"

namespace vandrel {

namespace {
// Drops the map's ids and passes the folders through collapseNestedFolders. beginReservationDraft
// uses the result just to see whether anything is marked; saveReservation puts it into the new
// reservation.
std::vector<DropboxSourceFolder> markedFolders(const AppModel::FolderById& marked) {
    std::vector<DropboxSourceFolder> values;
    for (const auto& [id, folder] : marked) values.push_back(folder);
    return collapseNestedFolders(values);
}
}  // namespace

// The preset wins: when retainUntil gives a date for it, the custom date is ignored, and the
// custom date is the fallback otherwise. The result is a date in either case, so "no end" can't be
// expressed here; saveReservation handles that separately.
SystemTime AppModel::reservationEndDate() const {
    return retainUntil(reservationDurationPreset_, reservationAccessStartedAt_).value_or(reservationCustomRetainUntil_);
}

void AppModel::beginReservationDraft() {
    if (markedFolders(retentionSelectedFolders_).empty()) {
        setErrorMessage("Сначала отметьте одну или несколько папок Dropbox.");
        return;
    }
    // One clock reading serves the access start and the end derived from it, so both rest on the
    // same moment.
    const SystemTime now = clock_->now();
    reservationUndatedEnd_ = std::nullopt;
    // The absent ID is what later sends saveReservation down the create branch instead of the
    // update branch.
    setReservationEditingID(std::nullopt);
    setReservationClientLabel("");
    setReservationProjectLabel("");
    setReservationNote("");
    setReservationAccessStartedAt(now);
    setReservationDurationPreset(ClientReservationDurationPreset::twoMonths);
    // The custom date starts at the two-month end, so switching to a custom date begins from a
    // sensible value rather than from one left by an earlier edit.
    setReservationCustomRetainUntil(retainUntil(ClientReservationDurationPreset::twoMonths, now).value_or(now));
    setShowReservationEditor(true);
}

void AppModel::editReservation(const RetentionReservation& reservation) {
    const SystemTime now = clock_->now();
    // An undated reservation shows the moment the editor opened; saved with that moment
    // unchanged, it stays undated.
    reservationUndatedEnd_ = reservation.retainUntil ? std::nullopt : std::optional<SystemTime>(now);
    setReservationEditingID(reservation.id);
    setReservationClientLabel(reservation.clientName);
    setReservationProjectLabel(reservation.projectName);
    setReservationNote(reservation.comment.value_or(""));
    setReservationAccessStartedAt(reservation.clientAccessStartedAt.value_or(now));
    // Stored reservations reopen with an explicit date. The custom preset is also one of the
    // conditions for staying undated in saveReservation, so picking another preset there gives the
    // reservation an end.
    setReservationDurationPreset(ClientReservationDurationPreset::custom);
    // Must use the same reading of the clock as reservationUndatedEnd_; a second call to now()
    // could differ and break the equality test in saveReservation.
    setReservationCustomRetainUntil(reservation.retainUntil.value_or(now));
    setShowReservationEditor(true);
}

// Shares its pending flag with deleteReservation, so a save and a deletion can't overlap. The date
// check runs before the flag is raised, which lets its early return leave nothing to undo.
void AppModel::saveReservation() {
    if (!core || reservationOperationPending_) return;
    std::optional<SystemTime> end = reservationEndDate();
    // Exact equality, so any change counts as choosing a date. An undated reservation opened at
    // 14:00:05 stays undated if the end is still 14:00:05 on saving; moving it by a second gives
    // it a real end.
    const bool keptUndated = reservationEditingID_ && reservationUndatedEnd_ &&
                             reservationDurationPreset_ == ClientReservationDurationPreset::custom &&
                             reservationCustomRetainUntil_ == *reservationUndatedEnd_;
    // The end is compared with the start of the access day, not with the access time. With access
    // from 15:00, an end at 10:00 the same day passes, while 23:00 the day before is refused.
    if (keptUndated) {
        end = std::nullopt;
    } else if (*end < startOfLocalDay(reservationAccessStartedAt_)) {
        setErrorMessage("Дата окончания брони не может быть раньше начала доступа.");
        return;
    }
    setReservationOperationPending(true);
    launchEngineTask([end](QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine) -> QCoro::Task<> {
        const std::optional<std::string> editing = model->reservationEditingID();
        bool created = false;
        std::exception_ptr failure;
        try {
            if (editing) {
                // The editor fields are copied into the lambda before the work is handed over, so
                // the worker call itself never reads the model. An empty end is allowed here and
                // means undated.
                auto update = onWorker(model->pools(), [engine, id = *editing, client = model->reservationClientLabel(),
                                                        project = model->reservationProjectLabel(),
                                                        note = model->reservationNote(),
                                                        start = model->reservationAccessStartedAt(),
                                                        preset = model->reservationDurationPreset(), end] {
                    engine->updateReservation(id, client, project, note, start, preset, end);
                });
                co_await std::move(update);
            } else {
                // Dereferencing end relies on keptUndated requiring an editing ID: without one,
                // end still holds the date from reservationEndDate. The folders are those marked
                // at saving, not at opening the editor.
                ClientReservationDraft draft{model->reservationClientLabel(),
                                             model->reservationProjectLabel(),
                                             model->reservationNote(),
                                             model->reservationAccessStartedAt(),
                                             model->reservationDurationPreset(),
                                             *end,
                                             markedFolders(model->retentionSelectedFolders())};
                auto create = onWorker(model->pools(), [engine, draft] { return engine->createReservation(draft); });
                co_await std::move(create);
                // Set after the await, so a failed creation can't lead to the marked folders being
                // cleared.
                created = true;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        // The model may have been destroyed while the task was suspended; the QPointer is then
        // null and nothing below may run.
        if (!model) co_return;
        if (failure) {
            model->setErrorMessage("Бронь не сохранена: " + errorDescription(failure));
            // On failure the editor stays open with what was typed, and lowering the flag lets the
            // user try again.
            model->setReservationOperationPending(false);
            co_return;
        }
        // Saved from here on: the editor closes whatever follows. The cleared selection is
        // stored on the serial saver behind any earlier selection save; the reload reports its
        // own failure.
        model->setShowReservationEditor(false);
        model->setActivity("Клиентская бронь сохранена", "Защита сохранена локально. Dropbox не изменялся.", 1.0,
                           false);
        // An edit takes no folders from the selection, so the marks are left alone in that case.
        if (created) {
            model->setRetentionSelectedFolders({});
            model->saveRetentionSelectionInOrder({});
        }
        model->reloadReservations();
        model->setReservationOperationPending(false);
    });
}

void AppModel::deleteReservation(const std::string& reservationID) {
    if (!core || reservationOperationPending_) return;
    setReservationOperationPending(true);
    launchEngineTask([reservationID](QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine) -> QCoro::Task<> {
        std::optional<std::vector<RetentionReservation>> rows;
        std::exception_ptr failure;
        try {
            // Deletion and reading back share one worker call, so the rows that replace the list
            // below were loaded after the deletion and no separate reload is needed.
            auto remove = onWorker(model->pools(), [engine, reservationID] {
                engine->deleteReservation(reservationID);
                return engine->loadReservations();
            });
            rows = co_await std::move(remove);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!model) co_return;
        if (failure) {
            model->setErrorMessage("Бронь не удалена: " + errorDescription(failure));
        } else {
            model->setReservations(std::move(*rows));
            model->setActivity("Локальная бронь удалена", "Dropbox не изменялся. Действие записано в audit log.", 1.0,
                               false);
        }
        model->setReservationOperationPending(false);
    });
}

// Common path for extend, hold and finish: runs the write on a worker, then either shows the
// prefixed error and leaves the list as it was, or reloads it. It doesn't touch
// reservationOperationPending_.
QCoro::Task<> AppModel::changeReservation(std::shared_ptr<CoreGateway> engine, std::function<void(CoreGateway&)> write,
                                          std::string failurePrefix) {
    // Taken before the first suspension. After the await, this may point to a destroyed model, so
    // members are used again only once self has been checked.
    QPointer<AppModel> self(this);
    std::exception_ptr failure;
    try {
        // The captured shared pointer keeps the gateway alive until the write returns, even if the
        // model goes first.
        auto call = onWorker(*pools_, [engine, write] { write(*engine); });
        co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        setErrorMessage(failurePrefix + errorDescription(failure));
        co_return;
    }
    reloadReservations();
}

// The ID is taken by value, so the coroutine owns it across the suspension; a reference could
// outlive the caller's string.
QCoro::Task<> AppModel::extendReservation(std::shared_ptr<CoreGateway> engine, std::string reservationID,
                                          std::int64_t days) {
    auto change = changeReservation(
        std::move(engine), [reservationID, days](CoreGateway& gateway) { gateway.extendReservation(reservationID, days); },
        "Не удалось продлить срок: ");
    co_await std::move(change);
}

QCoro::Task<> AppModel::holdReservation(std::shared_ptr<CoreGateway> engine, std::string reservationID) {
    auto change = changeReservation(
        std::move(engine), [reservationID](CoreGateway& gateway) { gateway.keepReservationForNow(reservationID); },
        "Не удалось поставить hold: ");
    co_await std::move(change);
}

// Like the hold, differs from the extension just in the gateway call and error prefix; success
// shows through the reloaded list.
QCoro::Task<> AppModel::markClientFinished(std::shared_ptr<CoreGateway> engine, std::string reservationID) {
    auto change = changeReservation(
        std::move(engine),
        [reservationID](CoreGateway& gateway) { gateway.markReservationClientFinished(reservationID); },
        "Не удалось сохранить решение: ");
    co_await std::move(change);
}

void AppModel::checkReservationPaths() {
    launchGuardedEngineTask({&AppModel::reservationStateRefreshPending, &AppModel::setReservationStateRefreshPending},
                            &AppModel::refreshReservationFolderStates);
}

// Takes the model as a QPointer and checks it after the await, before applying the rows returned
// by the path check.
QCoro::Task<> AppModel::refreshReservationFolderStates(QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine) {
    std::optional<std::vector<RetentionReservation>> rows;
    std::exception_ptr failure;
    try {
        auto refresh = onWorker(model->pools(), [engine] { return engine->refreshReservationFolderPaths(); });
        rows = co_await std::move(refresh);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!model) co_return;
    if (failure) {
        model->setErrorMessage("Не удалось проверить защищённые папки: " + errorDescription(failure));
    } else {
        model->setReservations(std::move(*rows));
        model->setActivity("Защищённые папки проверены",
                           "Перемещённые или отсутствующие источники остаются защищёнными до ручного решения.", 1.0,
                           false);
    }
    // Reached after success and failure alike; an early return above it with a live model would
    // leave the refresh marked as pending.
    model->setReservationStateRefreshPending(false);
}

}  // namespace vandrel
