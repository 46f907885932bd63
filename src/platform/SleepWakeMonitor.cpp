/*
 * Delays system sleep until the program has prepared for it. A thread of its own runs a GLib loop
 * that receives logind's PrepareForSleep signal, calls willSleep and didWake, and holds a delay
 * lock between sleeps. The lock goes when willSleep's `done` is called or the time limit passes,
 * and is taken again on waking. The mutex guards the lock, its generation and the watching flag,
 * because `done` may be called from another thread.
 */
#include "platform/SleepWakeMonitor.h"

#include <unistd.h>

#include <future>
#include <mutex>
#include <utility>

#include "platform/GDBusSupport.h"

namespace vandrel::platform {

// Shared by the monitor, its thread, the signal subscription and pending timeouts. The callbacks,
// limit, context and loop are set before the thread starts and stay unchanged while it runs, so
// they are read without the mutex.
struct SleepWakeMonitor::State {
    WillSleep willSleep;
    DidWake didWake;
    std::chrono::milliseconds delayLimit{};
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    gdbus::SystemBusConnection bus;  // used on the monitor's thread only
    guint subscription = 0;

    mutable std::mutex mutex;
    int lock = -1;                 // the delay lock's descriptor, while held
    std::uint64_t generation = 0;  // raised with every lock taken
    bool watching = false;

    // Releases the lock of the given generation, once; a newer lock stays.
    void releaseFor(std::uint64_t lockGeneration) {
        std::lock_guard hold(mutex);
        // Suppose lock 1 was released by `done` and waking took lock 2: the timeout still pending
        // for 1 sees generation 2 and does nothing.
        if (lockGeneration == generation && lock >= 0) ::close(std::exchange(lock, -1));
    }
    void takeLock() {
        if (!bus) return;
        {
            std::lock_guard hold(mutex);
            if (lock >= 0) return;
        }
        // The bus call is made without the mutex so that it does not hold up releaseFor() or the
        // getters. That is why the lock is checked again afterwards and a surplus descriptor
        // closed.
        const int fd = gdbus::takeLogindInhibitLock(bus.get(), kWhat, kWho, kWhy, kMode, 5000);
        std::lock_guard hold(mutex);
        if (lock >= 0) {
            if (fd >= 0) ::close(fd);
        } else if (fd >= 0) {
            lock = fd;
            ++generation;
        }
    }
};

namespace {

using State = SleepWakeMonitor::State;

struct SleepTimeout {
    std::shared_ptr<State> state;
    std::uint64_t sleep;
};

void onPrepareForSleep(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                       gpointer data) {
    const std::shared_ptr<State>& state = *static_cast<std::shared_ptr<State>*>(data);
    // g_variant_get needs a matching type, so a signal of another shape is dropped first.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
    gboolean start = FALSE;
    g_variant_get(parameters, "(b)", &start);
    if (!start) {
        // Taken before didWake runs, so that a sleep following at once can already be delayed.
        state->takeLock();
        if (state->didWake) state->didWake();
        return;
    }
    std::uint64_t sleep = 0;  // the generation of the lock this sleep lets go
    {
        std::lock_guard hold(state->mutex);
        sleep = state->generation;
    }
    // The time limit, on this thread's context.
    GSource* timeout = g_timeout_source_new(static_cast<guint>(state->delayLimit.count()));
    // Armed before willSleep is called, but run by this same thread: willSleep has to return
    // promptly and finish its work elsewhere for the limit to take effect.
    g_source_set_callback(
        timeout,
        [](gpointer data) -> gboolean {
            auto* pending = static_cast<SleepTimeout*>(data);
            pending->state->releaseFor(pending->sleep);
            return G_SOURCE_REMOVE;
        },
        new SleepTimeout{state, sleep}, [](gpointer data) { delete static_cast<SleepTimeout*>(data); });
    g_source_attach(timeout, state->context);
    // The context keeps its own reference to the attached source, so ours can go.
    g_source_unref(timeout);
    // Weak, so a `done` kept by the program does not keep the state alive, and calling it after
    // the monitor is gone does nothing.
    std::weak_ptr<State> weak = state;
    auto done = [weak, sleep] {
        if (auto alive = weak.lock()) alive->releaseFor(sleep);
    };
    if (state->willSleep) state->willSleep(std::move(done));
    else done();
}

}  // namespace

SleepWakeMonitor::SleepWakeMonitor(WillSleep willSleep, DidWake didWake, std::chrono::milliseconds delayLimit)
    : state_(std::make_shared<State>()) {
    state_->willSleep = std::move(willSleep);
    state_->didWake = std::move(didWake);
    state_->delayLimit = delayLimit;
    state_->context = g_main_context_new();
    state_->loop = g_main_loop_new(state_->context, FALSE);
    std::promise<void> ready;
    auto started = ready.get_future();
    thread_ = std::thread([state = state_, &ready] {
        // Must precede the subscription, since GLib delivers signals to the context that is the
        // thread's default when subscribing.
        g_main_context_push_thread_default(state->context);
        state->bus = gdbus::SystemBusConnection::open();
        if (state->bus) {
            // Signals reach the context that is the thread's default now: this one.
            state->subscription = g_dbus_connection_signal_subscribe(
                state->bus.get(), "org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
                "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onPrepareForSleep,
                new std::shared_ptr<State>(state), [](gpointer data) { delete static_cast<std::shared_ptr<State>*>(data); });
            {
                std::lock_guard hold(state->mutex);
                state->watching = true;
            }
            // Taken after subscribing, and before the constructor returns, so holdsDelayLock()
            // gives a settled answer from the start.
            state->takeLock();
        }
        // Reached without a bus too, or the constructor would wait forever; the loop then runs
        // idle until destruction.
        ready.set_value();
        g_main_loop_run(state->loop);
        // Needs the connection it was made on, so it comes before the bus is dropped.
        if (state->subscription != 0) g_dbus_connection_signal_unsubscribe(state->bus.get(), state->subscription);
        state->bus = gdbus::SystemBusConnection();
        // Callbacks still queued on the context are dispatched (and their data freed) here.
        while (g_main_context_iteration(state->context, FALSE)) {
        }
        g_main_context_pop_thread_default(state->context);
    });
    // Also keeps `ready`, which the thread uses by reference, alive until it has been set.
    started.wait();
}

SleepWakeMonitor::~SleepWakeMonitor() {
    g_main_context_invoke(
        state_->context, [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        state_->loop);
    // The thread uses the loop and context up to its end, so they are freed only after the join.
    // The callbacks run on that thread and so must not destroy the monitor.
    thread_.join();
    g_main_loop_unref(state_->loop);
    g_main_context_unref(state_->context);
    std::lock_guard hold(state_->mutex);
    if (state_->lock >= 0) ::close(std::exchange(state_->lock, -1));
    ++state_->generation;  // a late `done` finds nothing to release
}

bool SleepWakeMonitor::watching() const {
    std::lock_guard hold(state_->mutex);
    // True once the signal was subscribed, even if logind gave no lock.
    return state_->watching;
}

bool SleepWakeMonitor::holdsDelayLock() const {
    std::lock_guard hold(state_->mutex);
    return state_->lock >= 0;
}

}  // namespace vandrel::platform
