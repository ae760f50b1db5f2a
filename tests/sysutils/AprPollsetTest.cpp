/*
 * Checks AprPollSet against a real listening socket on loopback: adding and removing a descriptor,
 * time-outs, readiness and wake-ups. The fixture sets up APR, a pool and the listener before each
 * test, and ConnectPeer makes the listener readable. Tests pass ListenerDescriptor's record to the
 * set and look at what poll hands back; they expect true for a ready descriptor and false for both
 * a time-out and a wake-up.
 */
#include "utility/sysutils/apr/apr_pollset.h"
#include "utility/sysutils/common/system.h"

#include <gtest/gtest.h>

#include <apr_general.h>
#include <apr_network_io.h>

#include <thread>

using SysUtils::AprPollSet;
using SysUtils::GetTimeCountMS;

namespace {

// A listening socket on 127.0.0.1 with a port of the system's choice, and a peer to connect.
class AprPollSetTest : public testing::Test {
protected:
    void SetUp() override
    {
        // APR must be initialised before its first pool is made, and the sockets and addresses
        // below are allocated from that pool.
        ASSERT_EQ(apr_initialize(), APR_SUCCESS);
        ASSERT_EQ(apr_pool_create(&m_pool, nullptr), APR_SUCCESS);
        apr_sockaddr_t* pAddress = nullptr;
        ASSERT_EQ(apr_sockaddr_info_get(&pAddress, "127.0.0.1", APR_INET, 0, 0, m_pool), APR_SUCCESS);
        ASSERT_EQ(apr_socket_create(&m_pListener, APR_INET, SOCK_STREAM, APR_PROTO_TCP, m_pool), APR_SUCCESS);
        ASSERT_EQ(apr_socket_bind(m_pListener, pAddress), APR_SUCCESS);
        ASSERT_EQ(apr_socket_listen(m_pListener, 1), APR_SUCCESS);
        apr_sockaddr_t* pLocal = nullptr;
        // Bound to port 0, the socket got its port from the system; it is read back here for
        // ConnectPeer.
        ASSERT_EQ(apr_socket_addr_get(&pLocal, APR_LOCAL, m_pListener), APR_SUCCESS);
        m_port = pLocal->port;
    }

    void TearDown() override
    {
        // Destroying the pool also closes the listener and a peer made from it, so it has to come
        // before apr_terminate.
        apr_pool_destroy(m_pool);
        apr_terminate();
    }

    void ConnectPeer()
    {
        apr_sockaddr_t* pAddress = nullptr;
        ASSERT_EQ(apr_sockaddr_info_get(&pAddress, "127.0.0.1", APR_INET, m_port, 0, m_pool), APR_SUCCESS);
        apr_socket_t* pPeer = nullptr;
        ASSERT_EQ(apr_socket_create(&pPeer, APR_INET, SOCK_STREAM, APR_PROTO_TCP, m_pool), APR_SUCCESS);
        // Succeeds without an accept, because the kernel completes the handshake for a listening
        // socket; the peer then stays open until the pool goes.
        ASSERT_EQ(apr_socket_connect(pPeer, pAddress), APR_SUCCESS);
    }

    apr_pollfd_t ListenerDescriptor()
    {
        apr_pollfd_t descriptor{};
        descriptor.p = m_pool;
        descriptor.desc_type = APR_POLL_SOCKET;
        descriptor.reqevents = APR_POLLIN;
        descriptor.desc.s = m_pListener;
        // Lets a test check that poll returns the caller's own pointer.
        descriptor.client_data = this;
        return descriptor;
    }

    apr_pool_t* m_pool = nullptr;
    apr_socket_t* m_pListener = nullptr;
    apr_port_t m_port = 0;
};

}  // namespace

TEST_F(AprPollSetTest, NullDescriptorIsRefused)
{
    AprPollSet pollSet(1);
    EXPECT_FALSE(pollSet.add(nullptr));
    EXPECT_FALSE(pollSet.remove(nullptr));
}

TEST_F(AprPollSetTest, PollTimesOutWhenNobodyConnects)
{
    AprPollSet pollSet(1);
    apr_pollfd_t descriptor = ListenerDescriptor();
    ASSERT_TRUE(pollSet.add(&descriptor));
    int32_t iNum = -1;
    const apr_pollfd_t* pReady = nullptr;
    int64_t iStart = GetTimeCountMS();
    EXPECT_FALSE(pollSet.poll(&iNum, &pReady, 1000));
    int64_t iElapsed = GetTimeCountMS() - iStart;
    EXPECT_GE(iElapsed, 990);
    EXPECT_LT(iElapsed, 3000);
}

TEST_F(AprPollSetTest, PollReportsAConnectingPeerAsReadable)
{
    AprPollSet pollSet(1);
    {
        // The set keeps its own copy; the caller's record may go away.
        apr_pollfd_t descriptor = ListenerDescriptor();
        ASSERT_TRUE(pollSet.add(&descriptor));
    }
    ConnectPeer();
    int32_t iNum = 0;
    const apr_pollfd_t* pReady = nullptr;
    ASSERT_TRUE(pollSet.poll(&iNum, &pReady, 1000));
    ASSERT_EQ(iNum, 1);
    EXPECT_TRUE(pReady[0].rtnevents & APR_POLLIN);
    EXPECT_EQ(pReady[0].desc.s, m_pListener);
    EXPECT_EQ(pReady[0].client_data, this);
}

TEST_F(AprPollSetTest, RemovedDescriptorIsNoLongerReported)
{
    AprPollSet pollSet(1);
    apr_pollfd_t descriptor = ListenerDescriptor();
    ASSERT_TRUE(pollSet.add(&descriptor));
    ASSERT_TRUE(pollSet.remove(&descriptor));
    EXPECT_FALSE(pollSet.remove(&descriptor));
    ConnectPeer();
    int32_t iNum = 0;
    const apr_pollfd_t* pReady = nullptr;
    // The connection is already pending, so a set that still held the listener would report it
    // even with a time-out of 0.
    EXPECT_FALSE(pollSet.poll(&iNum, &pReady, 0));
}

// A stop request must not wait for the poll's time-out: another thread can end the poll early, and
// a wake-up that comes before the poll is not lost.
TEST_F(AprPollSetTest, WakeupEndsAPollFromAnotherThreadAndIsKeptUntilThePoll)
{
    AprPollSet pollSet(1);
    apr_pollfd_t descriptor = ListenerDescriptor();
    ASSERT_TRUE(pollSet.add(&descriptor));
    int32_t iNum = 0;
    const apr_pollfd_t* pReady = nullptr;

    // Until the join only EXPECT may be used: a failed ASSERT would return and destroy a joinable
    // thread, which ends the process.
    std::thread waker([&pollSet] {
        SysUtils::SleepMS(200);
        EXPECT_TRUE(pollSet.wakeup());
    });
    int64_t iStart = GetTimeCountMS();
    EXPECT_FALSE(pollSet.poll(&iNum, &pReady, 20000));
    // Half of the 20 s time-out, so a poll that merely ran out of time fails here.
    EXPECT_LT(GetTimeCountMS() - iStart, 10000);
    waker.join();

    ASSERT_TRUE(pollSet.wakeup());
    iStart = GetTimeCountMS();
    EXPECT_FALSE(pollSet.poll(&iNum, &pReady, 20000));
    EXPECT_LT(GetTimeCountMS() - iStart, 10000);
}
