// Internal: shared pieces of the socket helper tests: a listener on a port of the system's choice,
// a connected pair of helper objects, and small poll and port utilities.
#ifndef TESTS_HELPER_SOCKET_TEST_SUPPORT_H
#define TESTS_HELPER_SOCKET_TEST_SUPPORT_H

#include "MetadataModelHelper/SocketHelper.h"
#include "utility/sysutils/apr/apr_root.h"

#include <gtest/gtest.h>

#include <apr_poll.h>

#include <memory>
#include <string>

namespace SocketTest {

const char* const kLoopback = "127.0.0.1";
const char* const kAssertLine = "## ASSERT fail: file=MetadataModelHelper/SocketHelper line=";
// Generous bound for events that happen at once on loopback.
const apr_interval_time_t kPollTimeoutUS = 3 * 1000 * 1000;
// Test peers give up reading and writing after this long instead of hanging a broken test.
const unsigned int kPeerTimeoutUS = 5 * 1000 * 1000;

// APR stays initialised for the whole run through the library's runtime root.
class AprEnvironment : public testing::Environment {
public:
    void SetUp() override { SysUtils::AprRoot::instance(); }
};

inline WORD LocalPort(apr_socket_t* pSock)
{
    apr_sockaddr_t* pLocal = nullptr;
    if (pSock == nullptr || apr_socket_addr_get(&pLocal, APR_LOCAL, pSock) != APR_SUCCESS) {
        return 0;
    }
    return pLocal->port;
}

// Waits until pSock is readable; false on time-out.
inline bool WaitReadable(apr_socket_t* pSock, apr_interval_time_t timeoutUS = kPollTimeoutUS)
{
    apr_pool_t* pPool = nullptr;
    if (apr_pool_create(&pPool, nullptr) != APR_SUCCESS) {
        return false;
    }
    apr_pollfd_t fd = {};
    fd.p = pPool;
    fd.desc_type = APR_POLL_SOCKET;
    fd.reqevents = APR_POLLIN;
    fd.desc.s = pSock;
    apr_int32_t nReady = 0;
    const apr_status_t status = apr_poll(&fd, 1, &nReady, timeoutUS);
    apr_pool_destroy(pPool);
    return status == APR_SUCCESS && nReady == 1;
}

inline apr_status_t SendText(CSocketHelper& sock, const std::string& strText)
{
    unsigned int uiLen = static_cast<unsigned int>(strText.size());
    const apr_status_t status = sock.Send(strText.data(), &uiLen);
    return status == APR_SUCCESS && uiLen != strText.size() ? APR_EGENERAL : status;
}

// Reads until the peer closes; the bytes received.
inline std::string ReadToEnd(CSocketHelper& sock)
{
    std::string strAll;
    char buffer[256];
    for (;;) {
        unsigned int uiLen = sizeof(buffer);
        if (sock.Recv(buffer, &uiLen) != APR_SUCCESS) {
            return strAll;
        }
        strAll.append(buffer, uiLen);
    }
}

// A listener on a port of the system's choice, a peer connected to it and the accepted side.
class ConnectedPairTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_pListener = std::make_unique<CSocketHelper>();
        ASSERT_EQ(m_pListener->Listen(0, 1), APR_SUCCESS);
        m_wPort = LocalPort(m_pListener->GetSocket());
        ASSERT_NE(m_wPort, 0);
        ASSERT_EQ(m_peer.Connect(kLoopback, m_wPort, true, kPeerTimeoutUS), APR_SUCCESS);
        ASSERT_TRUE(WaitReadable(m_pListener->GetSocket()));
        ASSERT_EQ(m_pListener->Accept(m_server), APR_SUCCESS);
    }

    std::unique_ptr<CSocketHelper> m_pListener;
    WORD m_wPort = 0;
    CSocketHelper m_peer;
    CSocketHelper m_server;
};

}  // namespace SocketTest

#endif
