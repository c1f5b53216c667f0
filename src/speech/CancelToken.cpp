#include "speech/CancelToken.h"

#include <algorithm>
#include <chrono>
#include <utility>

void CancelToken::Cancel() {
    std::lock_guard lock(m_mutex);
    if (m_cancelled.exchange(true))
        return;
    for (const auto& wake : m_listeners)
        wake();
    m_changed.notify_all();
}

void CancelToken::Reset() {
    std::lock_guard lock(m_mutex);
    m_cancelled = false;
    m_noMoreStarts = false;
}

bool CancelToken::WaitFor(int ms) const {
    std::unique_lock lock(m_mutex);
    return !m_changed.wait_for(lock, std::chrono::milliseconds(std::max(0, ms)),
                               [this] { return m_cancelled.load(); });
}

CancelToken::Listener CancelToken::OnCancel(std::function<void()> wake) const {
    std::lock_guard lock(m_mutex);
    if (m_cancelled.load())
        wake();
    m_listeners.push_front(std::move(wake));
    return Listener(this, m_listeners.begin());
}

CancelToken::Listener::Listener(Listener&& other) noexcept
    : m_token(std::exchange(other.m_token, nullptr)), m_entry(other.m_entry) {}

CancelToken::Listener::~Listener() {
    if (!m_token)
        return;
    std::lock_guard lock(m_token->m_mutex);
    m_token->m_listeners.erase(m_entry);
}
