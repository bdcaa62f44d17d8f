// KQTask_Result: a result that work on a task of its own (KQTask_NeuerTask) delivers to whoever asks for
// it later, the program's replacement for std::async.
#pragma once

#include "foundation/tasks.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

// The result of work run once on a task of its own (KQTask_NeuerTask), fetched later by any thread.
// Used instead of std::async: libstdc++ runs an async task's work inside std::call_once, where the thread
// sanitizer's run checks nothing. Like std::async's future, destroying a started result waits for its work;
// an exception of the work is raised again by get().
template <typename T> class KQTask_Result
{
public:
    KQTask_Result() = default;
    KQTask_Result(KQTask_Result &&) noexcept = default;
    KQTask_Result &operator=(KQTask_Result &&other) noexcept
    {
        if (this != &other) {
            wait();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    KQTask_Result(const KQTask_Result &) = delete;
    KQTask_Result &operator=(const KQTask_Result &) = delete;
    ~KQTask_Result() { wait(); }

    // Starts work on a task named name; on the caller's thread when no task could be started.
    static KQTask_Result start(const QString &name, std::function<T()> work)
    {
        KQTask_Result result;
        result.m_state = std::make_shared<State>();
        std::shared_ptr<State> state = result.m_state;
        IKQTaskPtr task = KQTask_NeuerTask(
            name, [state, work] { run(*state, work); }, {}, true);
        // A task that ended without its work never had a thread.
        if (task->IsFinished() && !state->isDone())
            run(*state, work);
        else
            state->task = std::move(task);
        return result;
    }
    // A result that is there already (work that ran on the caller's thread).
    static KQTask_Result ready(T value)
    {
        KQTask_Result result;
        result.m_state = std::make_shared<State>();
        result.m_state->value.emplace(std::move(value));
        result.m_state->done = true;
        return result;
    }

    bool valid() const { return m_state != nullptr; }

    // Waits until the work and the task that ran it have ended.
    void wait() const
    {
        if (!m_state)
            return;
        {
            std::unique_lock<std::mutex> lock(m_state->mutex);
            m_state->doneCv.wait(lock, [this] { return m_state->done; });
        }
        // The task's own end follows the work's at once: its thread is gone before the caller goes on.
        while (m_state->task && !m_state->task->IsFinished())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // Waits and answers the work's result (a copy: several threads may ask), or raises its exception.
    T get() const
    {
        wait();
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (m_state->error)
            std::rethrow_exception(m_state->error);
        return *m_state->value;
    }

private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable doneCv;
        bool done = false;
        std::optional<T> value;
        std::exception_ptr error;
        IKQTaskPtr task; // set by start() before the result is handed on; read by waiters

        bool isDone()
        {
            std::lock_guard<std::mutex> lock(mutex);
            return done;
        }
    };

    static void run(State &state, const std::function<T()> &work)
    {
        std::optional<T> value;
        std::exception_ptr error;
        try {
            value.emplace(work());
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            state.value = std::move(value);
            state.error = error;
            state.done = true;
        }
        state.doneCv.notify_all();
    }
    std::shared_ptr<State> m_state;
};
