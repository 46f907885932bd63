#pragma once
// QueueScreenDriver: what the queue screen's tests do to a scripted model beyond the cards'
// driver: the stored preview, its error and the save's flags, the banners' messages and the
// whole-queue mode, the monitor's error, the manager's authorisation, and the filter, section
// and the track a start confirmation was raised for read back.
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include "sections/QueueCardsDriver.h"

namespace vandrel::test {

class QueueScreenDriver : public QueueCardsDriver {
    Q_OBJECT

public:
    // null: no preview.
    Q_INVOKABLE void setPreview(const QVariant& value) {
        if (value.isNull() || !value.isValid()) return scripted().setQueuePreparation(std::nullopt);
        scripted().setQueuePreparation(scriptedPreview(value.toMap()));
    }
    // "" for none, as for the texts below.
    Q_INVOKABLE void setPreviewError(const QString& text) { scripted().setQueuePreparationError(optional(text)); }
    Q_INVOKABLE void setTransferMessage(const QString& text) { scripted().setLastTransferMessage(optional(text)); }
    Q_INVOKABLE void setPauseMessage(const QString& text) { scripted().setPauseStatusMessage(optional(text)); }
    Q_INVOKABLE void setMonitorError(const QString& text) { scripted().setQueueMonitorError(optional(text)); }
    Q_INVOKABLE void setWholeQueue(const QString& track, bool on) {
        auto modes = scripted().continuousQueueByTrack();
        modes[mediaTrackFromRaw(track.toStdString()).value_or(MediaTrack::video)] = on;
        scripted().setContinuousQueueByTrack(std::move(modes));
    }
    Q_INVOKABLE void setCommitting(bool committing) { scripted().setQueueCommitting(committing); }
    Q_INVOKABLE bool commitConfirmationShown() const { return scripted().showQueueCommitConfirmation(); }
    Q_INVOKABLE void raiseCommitConfirmation() { scripted().setShowQueueCommitConfirmation(true); }
    Q_INVOKABLE void recordFlags() { scripted().recordFlags(); }
    Q_INVOKABLE QString filter() const { return QString::fromUtf8(rawValue(scripted().selectedQueueTrack()).data()); }
    Q_INVOKABLE QString section() const {
        const auto selection = scripted().selection();
        return selection ? QString::fromUtf8(rawValue(*selection).data()) : QString();
    }
    Q_INVOKABLE void selectQueue() { scripted().setSelection(SidebarSection::queue); }
    Q_INVOKABLE void setAuthorized(bool authorized) { scripted().setManagerQueueAuthorized(authorized); }
    // The track of the start confirmation while it is raised, else "".
    Q_INVOKABLE QString startConfirmation() const {
        if (!scripted().showContinuousQueueConfirmation()) return {};
        return QString::fromUtf8(rawValue(scripted().pendingPlaybackTrack()).data());
    }

private:
    static std::optional<std::string> optional(const QString& text) {
        return text.isEmpty() ? std::nullopt : std::optional(text.toStdString());
    }
};

}  // namespace vandrel::test
