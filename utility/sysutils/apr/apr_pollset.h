// Internal: a fixed-capacity, thread-safe APR poll set with a millisecond time-out.
#ifndef UTILITY_SYSUTILS_APR_APR_POLLSET_H
#define UTILITY_SYSUTILS_APR_APR_POLLSET_H

#include "utility/sysutils/apr/apr_object.h"

#include <apr_poll.h>

#include <cstdint>

namespace SysUtils {

// Descriptors may be added or removed from another thread while one thread polls, and another
// thread may wake the poller. A set that could not be created (for example when the process is out
// of descriptors) is not valid: it watches nothing and every operation answers false, so the
// caller can give up the one connection instead of the process.
class AprPollSet : public AprObject {
public:
    explicit AprPollSet(uint32_t size);
    ~AprPollSet() override;

    bool isValid() const { return m_pollset != nullptr; }

    // False for a null descriptor or when APR refuses; the record need not outlive the call.
    bool add(const apr_pollfd_t* descriptor);
    bool remove(const apr_pollfd_t* descriptor);
    // Waits up to timeout milliseconds (negative: no limit). True when a descriptor is ready; the
    // ready array belongs to the set and is valid until the next poll. False on time-out or error.
    bool poll(int32_t* num, const apr_pollfd_t** descriptors, int32_t timeout);
    // Makes a poll in progress, or the next one, return false at once.
    bool wakeup();

private:
    AprPollSet() = delete;
    AprPollSet(const AprPollSet&) = delete;
    AprPollSet& operator=(const AprPollSet&) = delete;

    apr_pollset_t* m_pollset;
};

}  // namespace SysUtils

#endif
