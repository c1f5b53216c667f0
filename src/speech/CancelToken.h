#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>

// Tells the work of a run that the user pressed "Stopp". Waits on the token
// and the listeners of blocked transfers wake at once when it is cancelled,
// so stopping never waits for a poll.
class CancelToken {
public:
    CancelToken() = default;
    CancelToken(const CancelToken&) = delete;
    CancelToken& operator=(const CancelToken&) = delete;

    // Cancels and wakes every wait and listener; further calls do nothing.
    void Cancel();
    // Makes the token usable for the next run; nobody may wait on it then.
    void Reset();
    bool IsCancelled() const noexcept { return m_cancelled.load(); }

    // The softer stop of a user who ends the program but waits for the work
    // under way: nothing new is begun, what runs goes on to its end (its
    // answers are paid for). Wakes nobody; a later Cancel still does.
    void StopStarting() noexcept { m_noMoreStarts = true; }
    // Nothing new may begin: cancelled, or StopStarting.
    bool StartsNoMore() const noexcept { return m_cancelled.load() || m_noMoreStarts.load(); }

    // Sleeps ms milliseconds unless cancelled first; true when the whole
    // time passed, false when cancelled (also before the call).
    bool WaitFor(int ms) const;

    // While the returned object lives, wake() is called once when the token
    // is cancelled, on the cancelling thread (at once when it already is).
    // wake runs under the token's lock: it must be short and must not use
    // the token.
    class Listener {
    public:
        Listener() = default;
        Listener(Listener&& other) noexcept;
        Listener& operator=(Listener&&) = delete;
        ~Listener();

    private:
        friend class CancelToken;
        using Entry = std::list<std::function<void()>>::iterator;
        Listener(const CancelToken* token, Entry entry) : m_token(token), m_entry(entry) {}
        const CancelToken* m_token = nullptr;
        Entry m_entry;
    };
    [[nodiscard]] Listener OnCancel(std::function<void()> wake) const;

private:
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_noMoreStarts{false};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    mutable std::list<std::function<void()>> m_listeners;
};
