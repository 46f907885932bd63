#pragma once
// What the section screens' presenters share: following the model (its change signals and
// its going away), a command asked outside the asking control's handler, a model text as a
// QML string and the steady clock's nanoseconds (each presenter times its last recomputation
// for the bench).
#include <QObject>
#include <QPointer>
#include <QString>

#include "app_model/AppModel.h"
#include "ui/sections/QmlText.h"

#include <chrono>
#include <cstdint>
#include <utility>

namespace vandrel {

// Makes `current` follow `next`: the connections of the model followed so far to `presenter`
// dropped, then each of `changes` and the new model's going away connected to `refresh`.
// False (and nothing done) when `next` is the model followed already.
template <typename Presenter, typename Signals>
bool followModel(QPointer<AppModel>& current, AppModel* next, Presenter* presenter, const Signals& changes,
                 void (Presenter::*refresh)()) {
    if (current == next)
        return false;
    if (current)
        QObject::disconnect(current, nullptr, presenter, nullptr);
    current = next;
    if (current) {
        for (auto signal : changes)
            QObject::connect(current, signal, presenter, refresh);
        QObject::connect(current, &QObject::destroyed, presenter, refresh);
    }
    return true;
}

// Runs `ask` on the model at its next turn of the event loop, outside the handler of the
// control that asked (nothing when the model is gone by then). For a command that opens a
// panel with an event loop of its own, during which a publish may make the screen, the
// presenter and the control anew: a control's handler must not be running when it goes.
template <typename Ask>
void askOutsideHandler(const QPointer<AppModel>& model, Ask ask) {
    if (!model)
        return;
    QMetaObject::invokeMethod(
        model.data(),
        [model, ask = std::move(ask)] {
            if (model)
                ask(*model);
        },
        Qt::QueuedConnection);
}

inline std::int64_t steadyClockNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace vandrel
