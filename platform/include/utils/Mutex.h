#pragma once

#include <pthread.h>

#include <utils/Errors.h>

namespace android {

// A non-recursive mutex with default attributes.
class Mutex {
public:
    Mutex() { pthread_mutex_init(&mMutex, nullptr); }
    explicit Mutex(const char* /*name*/) : Mutex() {}
    ~Mutex() { pthread_mutex_destroy(&mMutex); }
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // Returns NO_ERROR once the lock is held, or a negative errno.
    status_t lock() { return -pthread_mutex_lock(&mMutex); }
    void unlock() { pthread_mutex_unlock(&mMutex); }
    // Returns NO_ERROR when the lock was free and is now held, or a negative errno (-EBUSY when held).
    status_t tryLock() { return -pthread_mutex_trylock(&mMutex); }

    // Holds the mutex for the lifetime of the scope.
    class Autolock {
    public:
        explicit Autolock(Mutex& mutex) : mLock(mutex) { mLock.lock(); }
        explicit Autolock(Mutex* mutex) : mLock(*mutex) { mLock.lock(); }
        ~Autolock() { mLock.unlock(); }
        Autolock(const Autolock&) = delete;
        Autolock& operator=(const Autolock&) = delete;

    private:
        Mutex& mLock;
    };

private:
    pthread_mutex_t mMutex;
};

typedef Mutex::Autolock AutoMutex;

}  // namespace android
