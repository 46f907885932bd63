#pragma once
// ReservationsDriver: what the reservations card's and editor's tests and bench do to a
// scripted model beyond the archive screen's driver: the reservations (as {id, project,
// client, endDays, accessDays, comment, folders: [{id, path, state, observed}]}, days counted
// from the model's clock, a missing endDays for an undated one), the path check's flag, the
// engine token, the draft over the checked folders, and what the editor wrote.
#include "sections/RetentionDriver.h"

#include <QDateTime>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <ctime>

namespace vandrel::test {

class ReservationsDriver : public RetentionDriver {
    Q_OBJECT

public:
    static RetentionReservation scriptedReservation(const QVariantMap& map, SystemTime now) {
        const auto days = [now](const QVariant& value) -> std::optional<SystemTime> {
            if (!value.isValid() || value.isNull()) return std::nullopt;
            return now + std::chrono::microseconds(std::int64_t(value.toDouble() * 86'400'000'000.0));
        };
        RetentionReservation r;
        r.id = map.value("id").toString().toStdString();
        r.projectName = map.value("project").toString().toStdString();
        r.clientName = map.value("client").toString().toStdString();
        r.retainUntil = days(map.value("endDays"));
        r.clientAccessStartedAt = days(map.value("accessDays"));
        if (map.contains("comment")) r.comment = map.value("comment").toString().toStdString();
        for (const QVariant& entry : map.value("folders").toList()) {
            const QVariantMap f = entry.toMap();
            ProtectedDropboxFolder folder;
            folder.id = f.value("id").toString().toStdString();
            folder.savedPathDisplay = f.value("path").toString().toStdString();
            folder.state = protectedFolderStateFromRaw(f.value("state", "active").toString().toStdString())
                               .value_or(ProtectedFolderState::active);
            if (f.contains("observed")) folder.observedPathDisplay = f.value("observed").toString().toStdString();
            r.folders.push_back(std::move(folder));
        }
        return r;
    }
    Q_INVOKABLE void setReservations(const QVariantList& list) {
        std::vector<RetentionReservation> rows;
        for (const QVariant& entry : list) rows.push_back(scriptedReservation(entry.toMap(), scripted().clock().now()));
        scripted().setReservations(std::move(rows));
    }
    Q_INVOKABLE void setPathCheckPending(bool pending) { scripted().setReservationStateRefreshPending(pending); }
    Q_INVOKABLE void giveEngine() { scripted().giveEngineToken(); }
    Q_INVOKABLE void beginDraft() { scripted().beginReservationDraft(); }
    Q_INVOKABLE void editFirst() { scripted().editReservation(scripted().reservations().front()); }
    Q_INVOKABLE QString errorMessage() const {
        return QString::fromStdString(scripted().errorMessage().value_or(""));
    }
    Q_INVOKABLE void setErrorMessage(const QString& text) { scripted().setErrorMessage(text.toStdString()); }
    // The local day of the editor's dates, "YYYY-MM-DD".
    Q_INVOKABLE QString accessDay() const { return localDay(scripted().reservationAccessStartedAt()); }
    Q_INVOKABLE QString customEndDay() const { return localDay(scripted().reservationCustomRetainUntil()); }
    Q_INVOKABLE QString clientLabel() const { return QString::fromStdString(scripted().reservationClientLabel()); }
    Q_INVOKABLE QString note() const { return QString::fromStdString(scripted().reservationNote()); }
    Q_INVOKABLE void setNote(const QString& text) { scripted().setReservationNote(text.toStdString()); }

private:
    static QString localDay(SystemTime t) {
        return QDateTime::fromMSecsSinceEpoch(std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count())
            .toString("yyyy-MM-dd");
    }
};

}  // namespace vandrel::test
