// Track notifications: one desktop notice per track, event and project in six hours, the
// throttle kept in the database so that it holds across restarts.
#include "app_model/AppModel.h"
#include "app_model/FailureClasses.h"
#include "app_model/TrackRunTexts.h"

namespace vandrel {

namespace {
// Chooses the problem to report for a track, words it and posts it as a desktop notice if the
// engine grants the claim. notifyTrackProblems looks at the queue and the error, settles the kind,
// title, subject and body, and hands them to notifyUser. There the claim runs first and the
// permission check and post follow in a second worker call, so nobody is asked for permission over
// a notice the engine turned down.
constexpr double kNotificationCooldownSeconds = 21600;

enum class ProblemKind { capacity, disk, integrity };

bool isProblemState(TransferState state) {
    return state == TransferState::insufficient_space || state == TransferState::waiting_for_new_disk ||
           state == TransferState::waiting_for_disk || state == TransferState::failed_needs_attention;
}

template <class E, class Kind>
bool isErrorOfKind(const std::exception_ptr& error, Kind kind) {
    // The kind of an exception_ptr can only be read by throwing it again and catching the type.
    // The pointer must hold an exception, since rethrowing a null one is undefined.
    try {
        std::rethrow_exception(error);
    } catch (const E& e) {
        return e.kind() == kind;
    } catch (...) {
        return false;
    }
}

ProblemKind problemKind(const QueueSnapshot* row, const std::exception_ptr& error) {
    const std::optional<TransferState> state = row ? std::optional(row->state) : std::nullopt;
    // Capacity is tested first and wins a mixed case: a row in waiting_for_disk with an
    // insufficientSpace error gives capacity. A failed_needs_attention row matches neither state
    // test, so there the error alone decides, and integrity is what remains.
    if (state == TransferState::insufficient_space ||
        isErrorOfKind<MultiDestinationError>(error, MultiDestinationError::Kind::insufficientSpace))
        return ProblemKind::capacity;
    if (state == TransferState::waiting_for_new_disk || state == TransferState::waiting_for_disk ||
        isErrorOfKind<TransferEngineError>(error, TransferEngineError::Kind::diskUnavailable))
        return ProblemKind::disk;
    return ProblemKind::integrity;
}

// Decides whether to post; every failure reads as "no".
bool mayPost(NotificationCenter& center) {
    switch (center.authorizationStatus()) {
        case NotificationCenter::Authorization::authorized:
        case NotificationCenter::Authorization::provisional: return true;
        // A user who has not chosen yet is asked here, and the answer decides this very notice.
        case NotificationCenter::Authorization::notDetermined: return center.requestAuthorization();
        case NotificationCenter::Authorization::denied: return false;
    }
    return false;
}
}  // namespace

QCoro::Task<> AppModel::notifyUser(MediaTrack track, std::string event, std::optional<std::string> subject,
                                   std::string title, std::string body) {
    if (!core) co_return;
    QPointer<AppModel> self(this);
    auto engine = core;
    auto center = notifications_;
    const SystemTime now = clock_->now();
    // The identifier joins track, event and subject, for example "vandrel.", the track,
    // ".disk_missing." and a project ID; without a subject it ends in "track". body is copied, not
    // moved, because the claim below still needs it.
    NotificationRequest request{"vandrel." + std::string(rawValue(track)) + "." + event + "." +
                                    subject.value_or("track"),
                                std::move(title), body};
    try {
        auto claim = onWorker(*pools_, [engine, track, event, subject, body, now] {
            return engine->claimCapacityNotification(track, event, subject, body, kNotificationCooldownSeconds, now);
        });
        // Besides a refused claim, a destroyed model ends the task here, because the next step
        // reads the member pools_.
        if (!co_await std::move(claim) || !self) co_return;
        auto post = onWorker(*pools_, [center, request] {
            if (mayPost(*center)) center->post(request);
        });
        co_await std::move(post);
    } catch (...) {
        // silent: a failed claim, authorisation or delivery shows nothing
    }
}

QCoro::Task<> AppModel::notifyTrackProblems(std::exception_ptr error, MediaTrack track) {
    const QueueSnapshot* row = nullptr;
    // The first matching row in queue order is the one reported. row points into the queue, so
    // what is needed from it is copied out before the co_await below.
    for (const auto& candidate : queue())
        if (candidate.mediaTrack == track && isProblemState(candidate.state)) {
            row = &candidate;
            break;
        }
    const ProblemKind kind = problemKind(row, error);
    static constexpr const char* kTitles[] = {": не хватает места", ": ожидает диск", ": требуется внимание"};
    static constexpr const char* kEvents[] = {"capacity_blocked", "disk_missing", "integrity_error"};
    // The enum value indexes both tables, so their order must follow ProblemKind: disk is 1 and
    // picks ": ожидает диск" and "disk_missing".
    const auto index = static_cast<std::size_t>(kind);
    std::string title = std::string(track == MediaTrack::photo ? "Photo archive" : "Video archive") + kTitles[index];
    std::optional<std::string> subject = row ? std::optional(row->projectID) : std::nullopt;
    std::string body = isCredentialAccessFailure(error) ? std::string(kCredentialAccessText) : errorDescription(error);
    auto notice = notifyUser(track, kEvents[index], std::move(subject), std::move(title), std::move(body));
    co_await std::move(notice);
}

}  // namespace vandrel
