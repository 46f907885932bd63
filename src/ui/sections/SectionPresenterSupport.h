#pragma once
// What the section screens' presenters share: following the model (its change signals and
// its going away), a model text as a QML string and the steady clock's nanoseconds (each
// presenter times its last recomputation for the bench).
#include <QObject>
#include <QPointer>
#include <QString>

#include "app_model/AppModel.h"
#include "ui/sections/QmlText.h"

#include <chrono>
#include <cstdint>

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

inline std::int64_t steadyClockNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace vandrel
