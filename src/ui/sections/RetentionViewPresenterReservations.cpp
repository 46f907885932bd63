// The archive and storage screen's client reservations card and reservation editor: their
// rows, menu, path check and editor values (RetentionViewPresenter.h).
#include "ui/sections/RetentionViewPresenter.h"

#include "app_model/AppModel.h"
#include "ui/design/Formatters.h"
#include "ui/sections/SectionPresenterSupport.h"

#include <QVariantMap>

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <map>
#include <set>
#include <utility>

namespace vandrel {

namespace {

// Each folder becomes one map, and QML looks its values up by these key strings, so renaming a key
// here compiles but leaves the delegate reading undefined.
QVariantList reservationFolderLines(const ReservationRowLook& row) {
    QVariantList lines;
    for (const ProtectedFolderLook& folder : row.folders) {
        lines.push_back(QVariantMap{{"folderID", qmlText(folder.id)},
                                    {"path", qmlText(folder.path)},
                                    {"symbol", qmlText(folder.symbol)},
                                    {"stateText", qmlText(folder.stateText)},
                                    {"colorToken", qmlText(folder.colorToken)},
                                    {"observedText", qmlText(folder.observedText)}});
    }
    return lines;
}

// Splits a moment into the local calendar day that the date controls show. The floor matters
// before 1970: half a second before the epoch becomes -1 s, where a plain cast would give 0 and so
// the next second. tm_year counts from 1900 and tm_mon from 0, so July 2025 arrives as 125 and 6
// and leaves as 2025 and 7. If the conversion fails the map is empty.
QVariantMap editorDay(SystemTime t) {
    const std::time_t time =
        static_cast<std::time_t>(std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count());
    std::tm fields{};
    if (::localtime_r(&time, &fields) == nullptr) return {};
    return QVariantMap{{"year", fields.tm_year + 1900},
                       {"month", fields.tm_mon + 1},
                       {"day", fields.tm_mday},
                       {"text", qmlText(abbreviatedDateText(t))}};
}

// The signals that rerun refreshEditor. The array deduces one element type, so each signal listed
// must have the same signature. A further model field read by refreshEditor needs its signal here,
// or the editor keeps the old value; the checked folders are the exception, connected separately
// in connectReservations.
const std::array kReservationEditorSignals{
    &AppModel::reservationEditingIDChanged,         &AppModel::reservationClientLabelChanged,
    &AppModel::reservationProjectLabelChanged,      &AppModel::reservationNoteChanged,
    &AppModel::reservationAccessStartedAtChanged,   &AppModel::reservationDurationPresetChanged,
    &AppModel::reservationCustomRetainUntilChanged, &AppModel::reservationOperationPendingChanged,
    &AppModel::showReservationEditorChanged,
};

}  // namespace

// Built once at the first call and shared by all rows. The texts were already made by
// reservationRowLook, so reading a role only converts them; folderLines builds its list anew at
// each read.
const RoleTable<ReservationRowLook>& RowFace<ReservationRowLook>::roles() {
    static const RoleTable<ReservationRowLook> table{
        {"reservationID", [](const ReservationRowLook& row) { return QVariant(qmlText(row.id)); }},
        {"project", [](const ReservationRowLook& row) { return QVariant(qmlText(row.project)); }},
        {"client", [](const ReservationRowLook& row) { return QVariant(qmlText(row.client)); }},
        {"deadline", [](const ReservationRowLook& row) { return QVariant(qmlText(row.deadline)); }},
        {"access", [](const ReservationRowLook& row) { return QVariant(qmlText(row.access)); }},
        {"comment", [](const ReservationRowLook& row) { return QVariant(qmlText(row.comment)); }},
        {"folderLines", [](const ReservationRowLook& row) { return QVariant(reservationFolderLines(row)); }},
    };
    return table;
}

// No role of this row is derived. The empty table is static because a reference to it is returned.
const DerivedRoleTable<ReservationRowLook>& RowFace<ReservationRowLook>::derived() {
    static const DerivedRoleTable<ReservationRowLook> none;
    return none;
}

// Only makes the connections: dropping those of an earlier model and the first fill of the values
// are not done here.
void RetentionViewPresenter::connectReservations() {
    connect(model_, &AppModel::reservationsChanged, this, &RetentionViewPresenter::refreshReservations);
    connect(model_, &AppModel::reservationStateRefreshPendingChanged, this,
            &RetentionViewPresenter::refreshReservations);
    // By the time `destroyed` is emitted the QPointer is already null, so the refresh takes its
    // branch without a model: the rows empty and the day timer stops.
    connect(model_, &QObject::destroyed, this, &RetentionViewPresenter::refreshReservations);
    // showReservationEditorChanged is among these, so opening the editor picks up the checks that
    // the lambda below skipped while it was hidden.
    for (auto signal : kReservationEditorSignals) connect(model_, signal, this, &RetentionViewPresenter::refreshEditor);
    // A check while the editor is hidden costs nothing here: its folders are worked out when
    // it opens.
    connect(model_, &AppModel::retentionSelectedFoldersChanged, this, [this] {
        if (model_ && model_->showReservationEditor()) refreshEditor();
    });
    connect(model_, &QObject::destroyed, this, &RetentionViewPresenter::refreshEditor);
}

QObject* RetentionViewPresenter::reservationRows() const { return reservationRows_.get(); }

// Brings the rows in line with the model while making as few looks as possible. shownReservations_
// runs parallel to the rows: entry i is the reservation from which row i was made, and comparing
// it with the model's entry tells whether that look still holds. If the ids and their order are
// unchanged, rows are replaced in place; otherwise the list is assembled again from kept and new
// looks.
void RetentionViewPresenter::refreshReservations() {
    const std::int64_t started = steadyClockNanoseconds();
    // Static, so that the reference below has an empty list to bind to when there is no model.
    static const std::vector<RetentionReservation> none;
    const AppModel* model = model_.data();
    const auto& reservations = model ? model->reservations() : none;
    // Without a model the time is the epoch, but the list is empty then, so no look is ever made
    // from it.
    const SystemTime now = model ? model->clock().now() : SystemTime{};
    const SystemTime day = startOfLocalDay(now);
    // Emptying the cache is what forces new looks: with three reservations, 0 != 3 makes sameRows
    // false, and `previous` below stays empty, so nothing old is reused. The rows themselves stay
    // until assign replaces them.
    if (day != rowDay_) {
        shownReservations_.clear();  // every deadline counts from the new day
        rowDay_ = day;
    }
    const auto& shown = reservationRows_->rows();
    // Both sizes are checked because the cache may just have been emptied. A list with a repeated
    // id does not pass either: a, b, a is shown as two rows against three reservations, so it goes
    // through the rebuilding branch at each refresh.
    bool sameRows = shown.size() == reservations.size() && shownReservations_.size() == reservations.size();
    for (std::size_t i = 0; sameRows && i < reservations.size(); ++i) sameRows = shown[i].id == reservations[i].id;
    if (sameRows) {
        // The common publish (a reservation changed in place): only its row is made again.
        for (std::size_t i = 0; i < reservations.size(); ++i) {
            if (shownReservations_[i] == reservations[i]) continue;
            // The cache entry and the row change together; updating only one would make the next
            // comparison keep a stale look.
            shownReservations_[i] = reservations[i];
            reservationRows_->replaceRow(i, reservationRowLook(reservations[i], now));
        }
    } else {
        // Rows added, removed or moved: the looks of unchanged reservations are kept.
        std::map<std::string, std::size_t> previous;
        // Maps each id to its old row. When a, b, c becomes c, a, the looks are copied from rows 2
        // and 0 and b is dropped. The double bound covers a cache emptied by the change of day.
        for (std::size_t i = 0; i < shownReservations_.size() && i < shown.size(); ++i)
            previous.emplace(shownReservations_[i].id, i);
        std::vector<ReservationRowLook> rows;
        std::vector<RetentionReservation> kept;
        std::set<std::string> ids;  // a repeated id shows once, as the list model keeps it
        rows.reserve(reservations.size());
        for (const RetentionReservation& reservation : reservations) {
            // The first of several equal ids wins. Skipping before both push_backs keeps `rows`
            // and `kept` the same length, so their indices go on matching.
            if (!ids.insert(reservation.id).second) continue;
            const auto before = previous.find(reservation.id);
            if (before != previous.end() && shownReservations_[before->second] == reservation)
                rows.push_back(shown[before->second]);
            else
                rows.push_back(reservationRowLook(reservation, now));
            kept.push_back(reservation);
        }
        shownReservations_ = std::move(kept);
        reservationRows_->assign(std::move(rows), now);
    }
    const bool pending = model && model->reservationStateRefreshPending();
    // Counted from the rows, so a repeated id counts once.
    const std::size_t count = reservationRows_->rows().size();
    lastReservationsNanoseconds_ = steadyClockNanoseconds() - started;
    // Must stay ahead of the early return below: after the timer has fired, this call arms the
    // next one even if neither the count nor the pending flag changed.
    if (model)
        scheduleReservationDay();
    else
        stopReservationDay();
    // The signal covers only the card's own values, all of which follow from these two; changes of
    // rows reach QML through the list model.
    if (pending == pathCheckPending_ && count == reservationCount_) return;
    pathCheckPending_ = pending;
    reservationCount_ = count;
    emit reservationsChanged();
}

// Keeps at most one timer pending. It dereferences the model, so it may be called only while there
// is one.
void RetentionViewPresenter::scheduleReservationDay() {
    const SystemTime now = model_->clock().now();
    const SystemTime midnight = nextLocalMidnight(now);
    const std::shared_ptr<TimerSource>& timers = model_->timers();
    // Refreshes are frequent, so a timer already waiting on the same source for the same midnight
    // is left running. A new source or another midnight, as after a clock or zone change, replaces
    // it.
    if (dayTimer_ && dayTimers_ == timers && dayTimerMidnight_ == midnight) return;
    stopReservationDay();
    // At 23:59:30 the wait is 30,000 ms and the delay 31,000. On a 25-hour day the wait can reach
    // 90,000,000 ms and is cut to 86,400,000; the timer then fires about an hour early, finds the
    // day unchanged and is armed again for the same midnight.
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(midnight - now);
    // A second past midnight, so the clock reads the new day; at most a day (a jumped clock
    // is caught at the next publish or when the timer fires).
    const std::chrono::milliseconds delay{std::clamp<std::int64_t>(wait.count() + 1000, 1000, 86'400'000)};
    dayTimers_ = timers;
    dayTimerMidnight_ = midnight;
    // The source is shared and may outlive the presenter, hence the guarded pointer. The id is
    // cleared before the refresh because otherwise a timer that fired early would still look
    // pending for that midnight, and scheduleReservationDay would start no other.
    dayTimer_ = timers->start(delay, [self = QPointer<RetentionViewPresenter>(this)] {
        if (!self) return;
        self->dayTimer_ = 0;
        self->refreshReservationDay();
    });
}

// Harmless when nothing is pending. dayTimerMidnight_ may keep its old value, since it is compared
// only while dayTimer_ is nonzero.
void RetentionViewPresenter::stopReservationDay() {
    if (dayTimer_ && dayTimers_) dayTimers_->stop(dayTimer_);
    dayTimer_ = 0;
    dayTimers_.reset();
}

void RetentionViewPresenter::refreshReservationDay() { refreshReservations(); }

// Builds the whole editor state afresh and publishes it with one signal if any field differs.
// Without a model the defaults of EditorState remain, with presetIndex 1 and empty texts, days and
// folders.
void RetentionViewPresenter::refreshEditor() {
    EditorState next;
    if (const AppModel* model = model_.data()) {
        next.editing = model->reservationEditingID().has_value();
        // While hidden the editor keeps the folders it last showed.
        next.folders = model->showReservationEditor() ? reservationEditorFolders(model->retentionSelectedFolders())
                                                      : editor_.folders;
        next.client = qmlText(model->reservationClientLabel());
        next.project = qmlText(model->reservationProjectLabel());
        next.note = qmlText(model->reservationNote());
        const auto& presets = kAllClientReservationDurationPresets;
        // A preset absent from the list yields the list's size, one past the last valid index, so
        // customEndShown is then false.
        next.presetIndex = int(std::find(presets.begin(), presets.end(), model->reservationDurationPreset()) -
                               presets.begin());
        next.endDateText = qmlText(reservationEndDateText(model->reservationEndDate()));
        next.accessDay = editorDay(model->reservationAccessStartedAt());
        next.customEndDay = editorDay(model->reservationCustomRetainUntil());
        next.pending = model->reservationOperationPending();
    }
    // A field's own write comes back here through the model's signal; the comparison ends that
    // round when nothing differs. The state is stored before the signal, so that bindings read the
    // new values.
    if (next == editor_) return;
    editor_ = std::move(next);
    emit editorChanged();
}

// The position in this list is the index that isDeleteEntry and chooseReservationEntry expect, so
// separators keep their places and the menu must not leave them out when counting.
QVariantList RetentionViewPresenter::reservationMenu() {
    QVariantList entries;
    for (const ReservationMenuEntry& entry : reservationMenuEntries()) {
        entries.push_back(QVariantMap{{"text", qmlText(entry.text)},
                                      {"separator", entry.action == ReservationMenuAction::separator},
                                      {"destructive", entry.destructive}});
    }
    return entries;
}

QString RetentionViewPresenter::editorTitle() const { return qmlText(reservationEditorTitle(editor_.editing)); }

QString RetentionViewPresenter::editorFolderTitle() const { return qmlText(editor_.folders.title); }

QStringList RetentionViewPresenter::editorFolderPaths() const {
    QStringList out;
    for (const std::string& path : editor_.folders.paths) out.push_back(qmlText(path));
    return out;
}

// Like the two setters below, writes only to the model; editor_ follows when the model signals the
// change and refreshEditor runs.
void RetentionViewPresenter::setEditorClient(const QString& text) {
    if (model_) model_->setReservationClientLabel(text.toStdString());
}

void RetentionViewPresenter::setEditorProject(const QString& text) {
    if (model_) model_->setReservationProjectLabel(text.toStdString());
}

void RetentionViewPresenter::setEditorNote(const QString& text) {
    if (model_) model_->setReservationNote(text.toStdString());
}

// In the order of the preset array, so that a title's position equals presetIndex and the index
// choosePreset takes.
QStringList RetentionViewPresenter::presetTitles() {
    QStringList out;
    for (ClientReservationDurationPreset preset : kAllClientReservationDurationPresets)
        out.push_back(qmlText(durationPresetTitle(preset)));
    return out;
}

// The last preset is taken as the one with a chosen end date: with five presets that is index 4. A
// preset added after it would move this meaning to the new one.
bool RetentionViewPresenter::customEndShown() const {
    return editor_.presetIndex == int(kAllClientReservationDurationPresets.size()) - 1;
}

// ---- Commands ---------------------------------------------------------------------------

void RetentionViewPresenter::checkPaths() {
    if (model_) model_->checkReservationPaths();
}

// The bounds are tested before the entry is read, so -1 or an index past the end simply gives
// false.
bool RetentionViewPresenter::isDeleteEntry(int index) {
    const auto& entries = reservationMenuEntries();
    return index >= 0 && std::size_t(index) < entries.size() &&
           entries[std::size_t(index)].action == ReservationMenuAction::remove;
}

// Editing runs directly on the model and needs no engine; the three engine actions run as a
// detached task. An unknown id is ignored when editing, and is otherwise handed on to the model's
// command.
void RetentionViewPresenter::chooseReservationEntry(const QString& id, int index) {
    const auto& entries = reservationMenuEntries();
    if (!model_ || index < 0 || std::size_t(index) >= entries.size()) return;
    const ReservationMenuEntry entry = entries[std::size_t(index)];
    const std::string reservationID = id.toStdString();
    if (entry.action == ReservationMenuAction::edit) {
        const auto& reservations = model_->reservations();
        const auto found = std::find_if(reservations.begin(), reservations.end(),
                                        [&](const RetentionReservation& r) { return r.id == reservationID; });
        if (found == reservations.end()) return;
        const RetentionReservation reservation = *found;  // the list may be replaced meanwhile
        model_->editReservation(reservation);
        return;
    }
    if (!reservationMenuNeedsEngine(entry.action) || !model_->hasEngine()) return;
    // The lambda captures nothing on purpose: its temporary object dies at the end of this
    // statement, while parameters are copied into the coroutine frame and survive suspension. A
    // QCoro task starts at once and runs on although the returned Task is dropped.
    [](QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine, std::string reservationID,
       ReservationMenuEntry entry) -> QCoro::Task<> {
        // The model is touched only before the await in each case, so its going away meanwhile
        // does no harm in this coroutine.
        if (!model) co_return;
        switch (entry.action) {
            case ReservationMenuAction::extend: {
                auto extend = model->extendReservation(std::move(engine), std::move(reservationID), entry.days);
                co_await std::move(extend);
                break;
            }
            case ReservationMenuAction::hold: {
                auto hold = model->holdReservation(std::move(engine), std::move(reservationID));
                co_await std::move(hold);
                break;
            }
            case ReservationMenuAction::clientFinished: {
                auto finish = model->markClientFinished(std::move(engine), std::move(reservationID));
                co_await std::move(finish);
                break;
            }
            default: break;
        }
    }(model_, model_->core, reservationID, entry);
}

void RetentionViewPresenter::deleteReservation(const QString& id) {
    if (model_) model_->deleteReservation(id.toStdString());
}

// The counterpart of presetIndex; an index outside the list leaves the preset as it was.
void RetentionViewPresenter::choosePreset(int index) {
    const auto& presets = kAllClientReservationDurationPresets;
    if (model_ && index >= 0 && std::size_t(index) < presets.size())
        model_->setReservationDurationPreset(presets[std::size_t(index)]);
}

// Takes the day in the form editorDay gives out, with July as 7. The present access moment is
// passed along as the base for withLocalDay.
void RetentionViewPresenter::chooseAccessDay(int year, int month, int day) {
    if (model_)
        model_->setReservationAccessStartedAt(withLocalDay(model_->reservationAccessStartedAt(), year, month, day));
}

void RetentionViewPresenter::chooseCustomEndDay(int year, int month, int day) {
    if (model_)
        model_->setReservationCustomRetainUntil(withLocalDay(model_->reservationCustomRetainUntil(), year, month, day));
}

void RetentionViewPresenter::saveReservation() {
    if (model_) model_->saveReservation();
}

}  // namespace vandrel
