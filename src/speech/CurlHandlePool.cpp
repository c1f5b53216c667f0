#include "speech/CurlHandlePool.h"

#include <utility>

namespace {

bool curlReady() {
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

} // namespace

CurlHandlePool::CurlHandlePool() : m_ready(curlReady()) {
    if (!m_ready)
        return;
    m_share = curl_share_init();
    if (!m_share)
        return;
    // Connections stay with their multi handle: libcurl does not support
    // sharing them between threads.
    const bool set =
        curl_share_setopt(m_share, CURLSHOPT_LOCKFUNC, &CurlHandlePool::lock) == CURLSHE_OK &&
        curl_share_setopt(m_share, CURLSHOPT_UNLOCKFUNC, &CurlHandlePool::unlock) == CURLSHE_OK &&
        curl_share_setopt(m_share, CURLSHOPT_USERDATA, static_cast<void*>(this)) == CURLSHE_OK &&
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK &&
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK;
    if (!set) {
        curl_share_cleanup(m_share);
        m_share = nullptr;
    }
}

CurlHandlePool::~CurlHandlePool() {
    // Every lease has ended: the easy handles that used the share are gone.
    for (CURLM* multi : m_idle)
        curl_multi_cleanup(multi);
    if (m_share)
        curl_share_cleanup(m_share);
}

CurlHandlePool::Lease CurlHandlePool::Take() {
    if (!m_ready)
        return {};
    {
        const std::lock_guard<std::mutex> guard(m_idleMutex);
        if (!m_idle.empty()) {
            CURLM* multi = m_idle.back();
            m_idle.pop_back();
            return Lease(this, multi);
        }
    }
    CURLM* multi = curl_multi_init();
    return multi ? Lease(this, multi) : Lease();
}

void CurlHandlePool::giveBack(CURLM* multi) {
    try {
        const std::lock_guard<std::mutex> guard(m_idleMutex);
        m_idle.push_back(multi);
    } catch (...) {
        curl_multi_cleanup(multi); // out of memory: the handle is not kept
    }
}

void CurlHandlePool::lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    if (const int kind = int(data); kind >= 0 && kind < CURL_LOCK_DATA_LAST)
        static_cast<CurlHandlePool*>(user)->m_locks[kind].lock();
}

void CurlHandlePool::unlock(CURL*, curl_lock_data data, void* user) {
    if (const int kind = int(data); kind >= 0 && kind < CURL_LOCK_DATA_LAST)
        static_cast<CurlHandlePool*>(user)->m_locks[kind].unlock();
}

CurlHandlePool::Lease::Lease(Lease&& other) noexcept
    : m_pool(std::exchange(other.m_pool, nullptr)), m_multi(std::exchange(other.m_multi, nullptr)) {
}

CurlHandlePool::Lease& CurlHandlePool::Lease::operator=(Lease&& other) noexcept {
    if (this != &other) {
        giveBack();
        m_pool = std::exchange(other.m_pool, nullptr);
        m_multi = std::exchange(other.m_multi, nullptr);
    }
    return *this;
}

CurlHandlePool::Lease::~Lease() {
    giveBack();
}

void CurlHandlePool::Lease::giveBack() {
    if (m_pool && m_multi)
        m_pool->giveBack(m_multi);
    m_pool = nullptr;
    m_multi = nullptr;
}
