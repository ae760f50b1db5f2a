// Internal: CHandshakeBudget, how many TLS handshakes each sender address may start, so that the
// handshakes of one address cannot take the receiver thread's time from the others.
#ifndef METADATA_MODEL_ACLENEL_HANDSHAKE_BUDGET_H
#define METADATA_MODEL_ACLENEL_HANDSHAKE_BUDGET_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

// A token bucket per address: kBurst handshakes at once, then kPerSecond. An address is kept
// while its bucket refills; when kMaxAddresses are kept and none is full again, a newcomer's
// address goes unbudgeted rather than refused, so that many addresses cannot lock a sender out.
// Receiver thread only.
class CHandshakeBudget {
public:
    static const unsigned int kBurst = 32;
    static const unsigned int kPerSecond = 16;
    static const std::size_t kMaxAddresses = 4096;

    CHandshakeBudget();

    // Whether strAddress may start one more handshake at llNowMS (a monotonic clock); spends it.
    bool Take(const std::string& strAddress, int64_t llNowMS);

private:
    void ForgetRefilled(int64_t llNowMS);

    // Per address, when its bucket is full again.
    std::map<std::string, int64_t> m_mapFullAtMS;
};

#endif
