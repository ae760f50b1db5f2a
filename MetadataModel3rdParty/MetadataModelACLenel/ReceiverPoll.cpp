/*
 * Waits for socket input on the receiver's thread through one APR poll set, which Wake can
 * interrupt from another thread. CreatePollSet has to succeed before a socket is watched or
 * polled. The mutex covers replacing, destroying and waking the set but not polling it, so a wake
 * is never held up by a running poll. Calls that fail are tried again, with a pause between, until
 * they succeed or Continue answers false.
 */
#include "MetadataModel3rdParty/MetadataModelACLenel/ReceiverPoll.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "MetadataModelHelper/SocketHelper.h"
#include "utility/sysutils/apr/apr_pollset.h"
#include "utility/sysutils/common/system.h"

namespace {

apr_pollfd_t InputDescriptor(CSocketHelper& socket, void* pClientData)
{
    apr_pollfd_t descriptor;
    std::memset(&descriptor, 0, sizeof(descriptor));
    descriptor.desc_type = APR_POLL_SOCKET;
    descriptor.reqevents = APR_POLLIN;
    descriptor.desc.s = socket.GetSocket();
    descriptor.client_data = pClientData;
    return descriptor;
}

}  // namespace

const uint32_t CReceiverPoll::kRetryPauseMS;
const int CReceiverPoll::kPollTimeoutMS;

CReceiverPoll::CReceiverPoll(FnContinue fnContinue, uint32_t uiCapacity)
    : m_fnContinue(std::move(fnContinue)), m_uiCapacity(uiCapacity), m_mxPollSet(), m_pPollSet()
{
}

CReceiverPoll::~CReceiverPoll()
{
    DestroyPollSet();
}

bool CReceiverPoll::CreatePollSet()
{
    std::unique_ptr<SysUtils::AprPollSet> pPollSet;
    const bool bMade = RetryUntilDone(
        [this, &pPollSet]() {
            pPollSet.reset(new (std::nothrow) SysUtils::AprPollSet(m_uiCapacity));
            if (pPollSet && !pPollSet->isValid()) {
                pPollSet.reset();
            }
            return pPollSet != nullptr;
        },
        "cannot create a poll set (out of descriptors?)");
    // The retries run outside the lock, since they can last long. Wake therefore finds either no
    // set or a finished one; after a stop the pointer moved in is null.
    std::lock_guard<std::mutex> lock(m_mxPollSet);
    m_pPollSet = std::move(pPollSet);
    return bMade;
}

void CReceiverPoll::DestroyPollSet()
{
    std::lock_guard<std::mutex> lock(m_mxPollSet);
    m_pPollSet.reset();
}

void CReceiverPoll::Wake()
{
    std::lock_guard<std::mutex> lock(m_mxPollSet);
    if (m_pPollSet) {
        m_pPollSet->wakeup();
    }
}

// Reports only the first failure of a call, however many attempts follow. The pause keeps a
// lasting failure from spinning, and a stop is noticed once it is over.
bool CReceiverPoll::RetryUntilDone(const std::function<bool()>& fnAttempt, const std::function<void()>& fnFailed)
{
    bool bReported = false;
    while (Continue()) {
        if (fnAttempt()) {
            return true;
        }
        if (!bReported) {
            fnFailed();
            bReported = true;
        }
        SysUtils::SleepMS(kRetryPauseMS);
    }
    return false;
}

bool CReceiverPoll::RetryUntilDone(const std::function<bool()>& fnAttempt, const char* sFailure)
{
    return RetryUntilDone(fnAttempt, [sFailure]() { fprintf(stderr, "[LenelReceiver] %s; retrying\n", sFailure); });
}

bool CReceiverPoll::Poll(int iTimeoutMS)
{
    int32_t iNum = 0;
    const apr_pollfd_t* pReady = nullptr;
    return m_pPollSet->poll(&iNum, &pReady, iTimeoutMS);
}

bool CReceiverPoll::PollReady(int iTimeoutMS, std::vector<void*>& vReady)
{
    vReady.clear();
    int32_t iNum = 0;
    const apr_pollfd_t* pReady = nullptr;
    if (!m_pPollSet->poll(&iNum, &pReady, iTimeoutMS)) {
        return false;
    }
    for (int32_t i = 0; i < iNum; ++i) {
        // The caller gets back the pointer it gave when the socket was watched, which tells it
        // which one is ready.
        vReady.push_back(pReady[i].client_data);
    }
    return true;
}

// Blocks until the socket is in the set or a stop arrives, so IsWatched has to be checked
// afterwards.
CReceiverPoll::CWatchedSocket::CWatchedSocket(CReceiverPoll& poll, CSocketHelper& socket, void* pClientData)
    : m_Poll(poll), m_Descriptor(InputDescriptor(socket, pClientData)), m_bWatched(false)
{
    m_bWatched = m_Poll.RetryUntilDone([this]() { return m_Poll.m_pPollSet->add(&m_Descriptor); },
                                       "cannot watch a socket for input");
}

// Taken out before the socket closes, so the set never holds a descriptor number that another
// socket may reuse.
CReceiverPoll::CWatchedSocket::~CWatchedSocket()
{
    if (m_bWatched) {
        m_Poll.m_pPollSet->remove(&m_Descriptor);
    }
}

bool CReceiverPoll::CWatchedSocket::AwaitReady(apr_int16_t iEvents, int iTimeoutMS)
{
    // A failed change of events looks like a timeout to the caller, after a pause; its next call
    // tries again.
    if (!Watch(iEvents)) {
        SysUtils::SleepMS(kRetryPauseMS);
        return false;
    }
    return m_Poll.Poll(iTimeoutMS);
}

bool CReceiverPoll::CWatchedSocket::Watch(apr_int16_t iEvents)
{
    if (m_bWatched && m_Descriptor.reqevents == iEvents) {
        return true;
    }
    // The events are changed by taking the descriptor out and adding it anew. If the add fails,
    // m_bWatched turns false, so neither the next call nor the destructor removes a descriptor
    // that is not in the set.
    if (m_bWatched) {
        m_Poll.m_pPollSet->remove(&m_Descriptor);
    }
    m_Descriptor.reqevents = iEvents;
    m_bWatched = m_Poll.m_pPollSet->add(&m_Descriptor);
    return m_bWatched;
}
