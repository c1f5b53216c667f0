#pragma once

#include <curl/curl.h>

#include <mutex>
#include <vector>

// The libcurl handles of one engine, kept from request to request so that a
// run does not begin afresh with every part. Each multi handle keeps the
// connections its transfers left open and the CA store it built from the CA
// file (libcurl caches it per multi handle); one share handle lets all of
// them take up each other's TLS sessions and name look-ups.
//
// Parts are spoken on several threads at once. A multi handle serves one
// transfer on one thread at a time, so each request takes one of its own
// for as long as it runs (libcurl does not support sharing connections
// between concurrent threads); what the share handle holds is locked.
class CurlHandlePool {
public:
    CurlHandlePool();
    ~CurlHandlePool();
    CurlHandlePool(const CurlHandlePool&) = delete;
    CurlHandlePool& operator=(const CurlHandlePool&) = delete;

    // A multi handle lent to one transfer; back in the pool when the lease
    // ends. The transfer removes its easy handle before that.
    class Lease {
    public:
        Lease() = default;
        Lease(Lease&& other) noexcept;
        Lease& operator=(Lease&& other) noexcept;
        ~Lease();

        CURLM* multi() const { return m_multi; }

    private:
        friend class CurlHandlePool;
        Lease(CurlHandlePool* pool, CURLM* multi) : m_pool(pool), m_multi(multi) {}
        void giveBack();

        CurlHandlePool* m_pool = nullptr;
        CURLM* m_multi = nullptr;
    };

    // An idle multi handle, or a new one when every one is lent; an empty
    // lease when libcurl cannot be set up.
    Lease Take();

    // For CURLOPT_SHARE of every easy handle of the pool; nullptr when
    // libcurl could not make one (the transfers then share nothing).
    CURLSH* share() const { return m_share; }

private:
    void giveBack(CURLM* multi);
    static void lock(CURL* handle, curl_lock_data data, curl_lock_access access, void* user);
    static void unlock(CURL* handle, curl_lock_data data, void* user);

    bool m_ready = false; // libcurl is initialised
    CURLSH* m_share = nullptr;
    std::mutex m_locks[CURL_LOCK_DATA_LAST]; // one for each kind of shared data
    std::mutex m_idleMutex;
    std::vector<CURLM*> m_idle;
};
