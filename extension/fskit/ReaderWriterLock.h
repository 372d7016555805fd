#pragma once
// A lock that many readers hold at once and one writer alone, for requests
// that only read beside requests that change something. A writer that
// waits goes before readers that come after it: reads arrive back to back
// (the kernel's read-ahead keeps several in flight), and with the
// standard library's shared_mutex, which lets every new reader in, a write
// or a sync could wait for as long as anyone reads. Meets the standard's
// SharedMutex requirements, so std::unique_lock and std::shared_lock take it.
#include <pthread.h>

namespace brelvaro::fskit {

class ReaderWriterLock {
public:
    ReaderWriterLock()
    {
        pthread_rwlockattr_t attributes;
        pthread_rwlockattr_init(&attributes);
        pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
        pthread_rwlock_init(&m_lock, &attributes);
        pthread_rwlockattr_destroy(&attributes);
    }
    ~ReaderWriterLock() { pthread_rwlock_destroy(&m_lock); }
    ReaderWriterLock(const ReaderWriterLock&) = delete;
    ReaderWriterLock& operator=(const ReaderWriterLock&) = delete;

    void lock() { pthread_rwlock_wrlock(&m_lock); }
    bool try_lock() { return pthread_rwlock_trywrlock(&m_lock) == 0; }
    void unlock() { pthread_rwlock_unlock(&m_lock); }
    void lock_shared() { pthread_rwlock_rdlock(&m_lock); }
    bool try_lock_shared() { return pthread_rwlock_tryrdlock(&m_lock) == 0; }
    void unlock_shared() { pthread_rwlock_unlock(&m_lock); }

private:
    pthread_rwlock_t m_lock;
};

} // namespace brelvaro::fskit
