/*
 * Exercises CSocketHelper over real loopback sockets, from listening, accepting and transfers to
 * refused arguments, reading up to a blank line, closing, UDP and multicast. Listeners use port 0
 * and the chosen port is read back, so tests do not compete for fixed ports. A poll comes before
 * an accept or a non-blocking read that should succeed, because those calls return at once when
 * nothing is pending. Tests of accepted connections share a fixture with a listener, a peer and
 * the accepted side. Refusals are checked by status and by the assert line captured from stderr.
 */
#include "MetadataModelHelper/SocketHelper.h"
#include "tests/helper/SocketTestSupport.h"

#include <gtest/gtest.h>

#include <apr_portable.h>

#include <fcntl.h>

#include <cerrno>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

using namespace SocketTest;

namespace {

// The initialiser runs before main, so the environment is registered before the first test starts
// and APR is ready for all of them. GoogleTest owns the object from here on, so it must not be
// deleted.
testing::Environment* const g_pAprEnvironment = testing::AddGlobalTestEnvironment(new AprEnvironment);

// The status that the tests expect when a call is refused for a missing socket or a bad argument.
const apr_status_t kArgumentError = 87;

// ---------------------------------------------------------------- listener and accept

TEST(SocketHelperListen, FailsOnBusyPortAndHoldsNoSocket)
{
    CSocketHelper listener;
    ASSERT_EQ(listener.Listen(0, 1), APR_SUCCESS);
    const WORD wPort = LocalPort(listener.GetSocket());

    CSocketHelper second;
    const apr_status_t status = second.Listen(wPort, 1);
    // Converting errno to an APR status pins the exact cause, so a listen that failed for another
    // reason would not pass.
    EXPECT_EQ(status, APR_FROM_OS_ERROR(EADDRINUSE));
    EXPECT_FALSE(second.IsConnected());
    EXPECT_EQ(second.GetSocket(), nullptr);
}

TEST(SocketHelperListen, ObjectListensAfterEarlierFailures)
{
    CSocketHelper listener;
    ASSERT_EQ(listener.Listen(0, 1), APR_SUCCESS);
    const WORD wPort = LocalPort(listener.GetSocket());

    CSocketHelper second;
    // Failing several times on the same object shows that a failed Listen leaves it fit for
    // another try, which the call on port 0 then proves.
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(second.Listen(wPort, 1), APR_SUCCESS);
    }
    EXPECT_EQ(second.Listen(0, 1), APR_SUCCESS);
    EXPECT_TRUE(second.IsConnected());
    EXPECT_NE(LocalPort(second.GetSocket()), 0);
}

TEST(SocketHelperListen, ListensAgainRightAfterClosingAcceptedConnection)
{
    WORD wPort = 0;
    {
        CSocketHelper listener;
        ASSERT_EQ(listener.Listen(0, 1), APR_SUCCESS);
        wPort = LocalPort(listener.GetSocket());
        CSocketHelper peer;
        ASSERT_EQ(peer.Connect(kLoopback, wPort, true, kPeerTimeoutUS), APR_SUCCESS);
        ASSERT_TRUE(WaitReadable(listener.GetSocket()));
        CSocketHelper server;
        ASSERT_EQ(listener.Accept(server), APR_SUCCESS);
        // The listening side closes first, which leaves its end of the connection in TIME_WAIT.
        ASSERT_EQ(server.Close(), APR_SUCCESS);
        // Reading to the end lets the peer take in the server's close before it closes itself,
        // which keeps the server side the first to close.
        EXPECT_EQ(ReadToEnd(peer), "");
        peer.Close();
        listener.Close();
    }
    CSocketHelper again;
    // Linux refuses to bind a port that still has a connection in TIME_WAIT unless the socket
    // allows address reuse, so this fails with EADDRINUSE if Listen stops setting that option.
    EXPECT_EQ(again.Listen(wPort, 1), APR_SUCCESS);
}

TEST(SocketHelperListen, AcceptsPeerAfterPollReportsReadable)
{
    CSocketHelper listener;
    ASSERT_EQ(listener.Listen(0, 1), APR_SUCCESS);
    CSocketHelper peer;
    ASSERT_EQ(peer.Connect(kLoopback, LocalPort(listener.GetSocket()), true, kPeerTimeoutUS), APR_SUCCESS);

    ASSERT_TRUE(WaitReadable(listener.GetSocket()));
    CSocketHelper server;
    ASSERT_EQ(listener.Accept(server), APR_SUCCESS);
    EXPECT_TRUE(server.IsConnected());
    // The accepted connection has its own socket, and the listener keeps the one it had.
    EXPECT_NE(server.GetSocket(), listener.GetSocket());
    std::string strRemote;
    ASSERT_EQ(server.GetRemoteAddress(strRemote), APR_SUCCESS);
    EXPECT_EQ(strRemote, kLoopback);
}

TEST(SocketHelperListen, AcceptWithoutPendingPeerFailsAtOnce)
{
    CSocketHelper listener;
    ASSERT_EQ(listener.Listen(0, 1), APR_SUCCESS);
    const WORD wPort = LocalPort(listener.GetSocket());
    CSocketHelper server;

    std::promise<apr_status_t> result;
    std::future<apr_status_t> future = result.get_future();
    // Accept runs on its own thread so that a blocking call shows up as a three second time-out
    // instead of hanging the run. The lambda refers to locals of the test, so both paths must join
    // the thread before they return, and destroying an unjoined thread would end the process.
    std::thread acceptor([&] { result.set_value(listener.Accept(server)); });
    const bool bReturned = future.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    if (!bReturned) {
        // Release the blocked call so the test can end.
        CSocketHelper peer;
        peer.Connect(kLoopback, wPort, true, kPeerTimeoutUS);
        acceptor.join();
        FAIL() << "Accept blocked without a pending connection";
    }
    acceptor.join();
    EXPECT_TRUE(APR_STATUS_IS_EAGAIN(future.get()));
    EXPECT_FALSE(server.IsConnected());
}

TEST(SocketHelperListen, AcceptWithoutListeningSocketIsRefused)
{
    CSocketHelper notListening;
    CSocketHelper server;
    testing::internal::CaptureStderr();
    EXPECT_EQ(notListening.Accept(server), kArgumentError);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(kAssertLine), std::string::npos);
    EXPECT_FALSE(server.IsConnected());
}

// ---------------------------------------------------------------- accepted connection

using SocketHelperAccepted = ConnectedPairTest;

TEST_F(SocketHelperAccepted, BlocksWithoutTimeOut)
{
    apr_os_sock_t fd = -1;
    ASSERT_EQ(apr_os_sock_get(&fd, m_server.GetSocket()), APR_SUCCESS);
    // Blocking is checked at both levels, since APR keeps its own time-out beside the descriptor's
    // flag. In APR a time-out of -1 means wait without limit.
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    // Starts at a value other than the expected -1, so a call that wrote nothing could not pass.
    apr_interval_time_t timeout = 0;
    ASSERT_EQ(apr_socket_timeout_get(m_server.GetSocket(), &timeout), APR_SUCCESS);
    EXPECT_EQ(timeout, -1);

    // A read waits for data that comes later instead of reporting that none is there.
    std::thread sender([this] {
        // The delay gives Recv time to start waiting first. A non-blocking socket would report
        // that no data is there instead of returning the text.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        SendText(m_peer, "late");
    });
    char buffer[16];
    unsigned int uiLen = sizeof(buffer);
    const apr_status_t status = m_server.Recv(buffer, &uiLen);
    // Join before the assertion: a failing ASSERT returns from the test, and the destructor of a
    // thread that is still joinable ends the process.
    sender.join();
    ASSERT_EQ(status, APR_SUCCESS);
    EXPECT_EQ(std::string(buffer, uiLen), "late");
}

TEST_F(SocketHelperAccepted, OutlivesItsListener)
{
    // Destroys the listener object with all it owns. If the accepted socket depended on memory
    // owned by the listener, the transfer below would break.
    m_pListener.reset();
    ASSERT_EQ(SendText(m_peer, "x"), APR_SUCCESS);
    char cByte = 0;
    unsigned int uiLen = 1;
    ASSERT_EQ(m_server.Recv(&cByte, &uiLen), APR_SUCCESS);
    EXPECT_EQ(cByte, 'x');
}

TEST_F(SocketHelperAccepted, RecvReadsOneByteAtATimeThenEndOfFile)
{
    ASSERT_EQ(SendText(m_peer, "{}\n"), APR_SUCCESS);
    std::string strReceived;
    for (int i = 0; i < 3; ++i) {
        char cByte = 0;
        // The length goes in as the buffer's capacity and comes back as the count received, so it
        // is set again before each call.
        unsigned int uiLen = 1;
        ASSERT_EQ(m_server.Recv(&cByte, &uiLen), APR_SUCCESS);
        ASSERT_EQ(uiLen, 1u);
        strReceived += cByte;
    }
    EXPECT_EQ(strReceived, "{}\n");

    m_peer.Close();
    char cByte = 0;
    unsigned int uiLen = 1;
    // All three bytes have been read, so the peer's close is the next thing Recv can see. It must
    // give end of file with a length of 0, not success with no data.
    const apr_status_t status = m_server.Recv(&cByte, &uiLen);
    EXPECT_TRUE(APR_STATUS_IS_EOF(status)) << status;
    EXPECT_EQ(uiLen, 0u);
}

TEST_F(SocketHelperAccepted, RecvNonBlockReturnsAtOnceWithoutData)
{
    char buffer[8];
    unsigned int uiLen = sizeof(buffer);
    // The accepted socket normally blocks, so this call has to avoid waiting by itself. The peer
    // has sent nothing yet.
    EXPECT_TRUE(APR_STATUS_IS_EAGAIN(m_server.RecvNonBlock(buffer, &uiLen)));

    ASSERT_EQ(SendText(m_peer, "ok"), APR_SUCCESS);
    ASSERT_TRUE(WaitReadable(m_server.GetSocket()));
    // The failed call above may have changed the length, so the capacity is restored.
    uiLen = sizeof(buffer);
    ASSERT_EQ(m_server.RecvNonBlock(buffer, &uiLen), APR_SUCCESS);
    EXPECT_EQ(std::string(buffer, uiLen), "ok");
}

TEST_F(SocketHelperAccepted, SendReportsBytesSent)
{
    unsigned int uiLen = 5;
    ASSERT_EQ(m_server.Send("hello", &uiLen), APR_SUCCESS);
    EXPECT_EQ(uiLen, 5u);
    // Closing the server gives ReadToEnd its end of stream. The bytes sent earlier are still
    // delivered first.
    m_server.Close();
    EXPECT_EQ(ReadToEnd(m_peer), "hello");
}

// ---------------------------------------------------------------- argument errors

struct RefusedCall {
    const char* szName;
    // One common signature for transfer methods with different parameters, so a single loop can
    // run them all.
    std::function<apr_status_t(CSocketHelper&, char*, unsigned int*)> fnCall;
};

// The order matters: the datagram test picks RecvFrom and SendTo by index 2 and 4, so a new entry
// belongs at the end.
const RefusedCall kRefusedCalls[] = {
    {"Recv", [](CSocketHelper& s, char* p, unsigned int* n) { return s.Recv(p, n); }},
    {"RecvNonBlock", [](CSocketHelper& s, char* p, unsigned int* n) { return s.RecvNonBlock(p, n); }},
    {"RecvFrom", [](CSocketHelper& s, char* p, unsigned int* n) {
         // A valid source buffer, so that a refusal can only come from the socket, the data buffer
         // or the length.
         char szFrom[32];
         return s.RecvFrom(p, n, szFrom, sizeof(szFrom));
     }},
    {"Send", [](CSocketHelper& s, char* p, unsigned int* n) { return s.Send(p, n); }},
    {"SendTo", [](CSocketHelper& s, char* p, unsigned int* n) { return s.SendTo(p, n); }},
};

// Requires the error status and exactly one line on stderr. The assert text must start at position
// 0 and the output must hold a single newline, so a second report or other output before it fails
// the check.
void ExpectRefused(const RefusedCall& call, CSocketHelper& sock, char* pBuffer, unsigned int* pLen,
                   const char* szCase)
{
    testing::internal::CaptureStderr();
    const apr_status_t status = call.fnCall(sock, pBuffer, pLen);
    const std::string strErr = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, kArgumentError) << call.szName << " " << szCase;
    EXPECT_EQ(strErr.find(kAssertLine), 0u) << call.szName << " " << szCase << ": " << strErr;
    EXPECT_EQ(std::count(strErr.begin(), strErr.end(), '\n'), 1) << call.szName << " " << szCase;
}

TEST(SocketHelperArguments, TransfersWithoutSocketBufferOrLengthAreRefused)
{
    CSocketHelper noSocket;
    CSocketHelper udp;
    // Connecting over UDP involves no handshake, so this yields a usable socket although nothing
    // needs to listen on the port.
    ASSERT_EQ(udp.Connect(kLoopback, 9, false, 0), APR_SUCCESS);
    for (const RefusedCall& call : kRefusedCalls) {
        char buffer[4] = {};
        unsigned int uiLen = sizeof(buffer);
        ExpectRefused(call, noSocket, buffer, &uiLen, "no socket");
        // The socket is valid here and one argument at a time is null, so each check is reached
        // separately.
        ExpectRefused(call, udp, nullptr, &uiLen, "null buffer");
        ExpectRefused(call, udp, buffer, nullptr, "null length");
    }
}

using SocketHelperAcceptedArguments = ConnectedPairTest;

TEST_F(SocketHelperAcceptedArguments, DatagramCallsWithoutAddressRecordAreRefused)
{
    // An accepted connection has no address record of a connect to send to or receive into.
    for (const RefusedCall& call : {kRefusedCalls[2], kRefusedCalls[4]}) {
        char buffer[4] = {};
        unsigned int uiLen = sizeof(buffer);
        ExpectRefused(call, m_server, buffer, &uiLen, "no address record");
    }
}

TEST(SocketHelperArguments, RecvFromWithoutSourceBufferIsRefused)
{
    CSocketHelper udp;
    ASSERT_EQ(udp.Connect(kLoopback, 9, false, 0), APR_SUCCESS);
    char buffer[4];
    unsigned int uiLen = sizeof(buffer);
    testing::internal::CaptureStderr();
    // Only the source pointer is wrong: the size beside it is not zero, and the buffer and length
    // are valid.
    EXPECT_EQ(udp.RecvFrom(buffer, &uiLen, nullptr, 16), kArgumentError);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(kAssertLine), std::string::npos);
}

TEST(SocketHelperArguments, AssignOfNullSocketIsRefusedAndKeepsHeldSocket)
{
    CSocketHelper listener;
    ASSERT_EQ(listener.Listen(0, 1), APR_SUCCESS);
    // Remembered to show that a refused Assign neither replaces nor drops the socket already held.
    apr_socket_t* pHeld = listener.GetSocket();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(listener.Assign(nullptr));
    EXPECT_NE(testing::internal::GetCapturedStderr().find(kAssertLine), std::string::npos);
    EXPECT_EQ(listener.GetSocket(), pHeld);
}

TEST(SocketHelperArguments, RemoteAddressWithoutSocketIsRefused)
{
    CSocketHelper noSocket;
    // A marker text that shows the output string is not touched on refusal.
    std::string strAddr = "unchanged";
    testing::internal::CaptureStderr();
    EXPECT_EQ(noSocket.GetRemoteAddress(strAddr), kArgumentError);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(kAssertLine), std::string::npos);
    EXPECT_EQ(strAddr, "unchanged");
}

// ---------------------------------------------------------------- ReadUntilLFLF

struct BlankLineCase {
    // Also becomes part of the test's name, so it must be unique in the table and use only
    // characters that GoogleTest accepts in names.
    const char* szName;
    std::string strBefore;  // what str holds before the call
    std::string strInput;   // what the peer sends before it closes
    apr_status_t expectedStatus;
    std::string strExpected;  // str after the call
    std::string strLeft;      // bytes still unread
};

// Names the case in test output (the default printer would dump the record's padding bytes).
void PrintTo(const BlankLineCase& c, std::ostream* pOut)
{
    *pOut << c.szName;
}

// Uses WithParamInterface rather than TestWithParam, because ConnectedPairTest already derives
// from testing::Test and a second such base would make the class ambiguous.
class SocketHelperReadUntilLFLF : public ConnectedPairTest, public testing::WithParamInterface<BlankLineCase> {};

TEST_P(SocketHelperReadUntilLFLF, StopsRightAfterBlankLine)
{
    const BlankLineCase& c = GetParam();
    ASSERT_EQ(SendText(m_peer, c.strInput), APR_SUCCESS);
    // Input and close are both complete before the read starts, so ReadUntilLFLF ends at a blank
    // line or at end of file and never waits for more.
    m_peer.Close();

    std::string str = c.strBefore;
    const apr_status_t status = m_server.ReadUntilLFLF(str);
    if (c.expectedStatus == APR_SUCCESS) {
        EXPECT_EQ(status, APR_SUCCESS);
    } else {
        EXPECT_TRUE(APR_STATUS_IS_EOF(status)) << status;
    }
    EXPECT_EQ(str, c.strExpected);
    // What is still unread proves that the call took nothing beyond the blank line. Reading ahead
    // in blocks would swallow the "B" of the first case.
    EXPECT_EQ(ReadToEnd(m_server), c.strLeft);
}

// The read stops at the second of two line feeds, whether they are adjacent or have one carriage
// return between them. With "head\n" already in the string, the peer's first "\n" completes the
// pair and "Z" stays unread. "a\r\r\nb" has just one line feed, so it runs to end of file, and the
// text read so far is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, SocketHelperReadUntilLFLF,
    testing::Values(BlankLineCase{"CrLfCrLf", "", "A\r\n\r\nB", APR_SUCCESS, "A\r\n\r\n", "B"},
                    BlankLineCase{"TwoLineFeeds", "", "\n\nrest", APR_SUCCESS, "\n\n", "rest"},
                    BlankLineCase{"CrLfLf", "", "x\r\n\ny", APR_SUCCESS, "x\r\n\n", "y"},
                    BlankLineCase{"LfCrLf", "", "x\n\r\ny", APR_SUCCESS, "x\n\r\n", "y"},
                    BlankLineCase{"HeaderLines", "", "GET /\r\nHost: h\r\n\r\nbody", APR_SUCCESS,
                                  "GET /\r\nHost: h\r\n\r\n", "body"},
                    BlankLineCase{"EarlierTextCounts", "head\n", "\nZ", APR_SUCCESS, "head\n\n", "Z"},
                    BlankLineCase{"LoneCarriageReturnsDoNotStop", "", "a\r\r\nb", APR_EOF, "a\r\r\nb", ""},
                    BlankLineCase{"EndOfFileKeepsText", "", "ab\r\n", APR_EOF, "ab\r\n", ""}),
    [](const testing::TestParamInfo<BlankLineCase>& info) { return std::string(info.param.szName); });

// ---------------------------------------------------------------- connect and close

TEST(SocketHelperClose, SecondCloseReturnsZeroAndDoesNothing)
{
    CSocketHelper listener;
    ASSERT_EQ(listener.Listen(0, 1), APR_SUCCESS);
    EXPECT_EQ(listener.Close(), APR_SUCCESS);
    EXPECT_FALSE(listener.IsConnected());
    EXPECT_EQ(listener.Close(), APR_SUCCESS);
    EXPECT_FALSE(listener.IsConnected());

    // An object that never held a socket closes with success too, so callers need not check before
    // closing.
    CSocketHelper never;
    EXPECT_EQ(never.Close(), APR_SUCCESS);
}

TEST(SocketHelperConnect, RefusedTcpConnectHoldsNoSocket)
{
    WORD wPort = 0;
    {
        // The listener lives only in this block. Its end releases the port, so the connect below
        // meets a port where nobody listens.
        CSocketHelper listener;
        ASSERT_EQ(listener.Listen(0, 1), APR_SUCCESS);
        wPort = LocalPort(listener.GetSocket());
    }
    CSocketHelper client;
    const apr_status_t status = client.Connect(kLoopback, wPort, true, kPeerTimeoutUS);
    EXPECT_TRUE(APR_STATUS_IS_ECONNREFUSED(status)) << status;
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(client.GetSocket(), nullptr);
}

TEST(SocketHelperConnect, TcpTimeOutBoundsReads)
{
    CSocketHelper listener;
    ASSERT_EQ(listener.Listen(0, 1), APR_SUCCESS);
    CSocketHelper client;
    // The time-out is in microseconds, so this is 100 ms. The connect succeeds from the backlog
    // without an Accept, and as nobody sends, the read can only end by the time-out that was given
    // to Connect.
    ASSERT_EQ(client.Connect(kLoopback, LocalPort(listener.GetSocket()), true, 100 * 1000), APR_SUCCESS);
    char cByte = 0;
    unsigned int uiLen = 1;
    EXPECT_TRUE(APR_STATUS_IS_TIMEUP(client.Recv(&cByte, &uiLen)));
}

// A UDP socket bound to 127.0.0.1 on a port of the system's choice, as the far end.
class SocketHelperUdp : public testing::Test {
protected:
    void SetUp() override
    {
        // A root pool for each test, which holds the fixture's sockets and address records.
        ASSERT_EQ(apr_pool_create(&m_pPool, nullptr), APR_SUCCESS);
        m_pFar = CreateBound();
        ASSERT_NE(m_pFar, nullptr);
        m_wFarPort = LocalPort(m_pFar);
    }

    // Destroying the pool also closes the sockets created in it, so none of them is closed one by
    // one.
    void TearDown() override { apr_pool_destroy(m_pPool); }

    // Returns null if any step fails. Whatever was created by then stays in the pool until
    // TearDown.
    apr_socket_t* CreateBound()
    {
        apr_sockaddr_t* pAddr = nullptr;
        apr_socket_t* pSock = nullptr;
        // The steps run in this order and stop at the first failure: bind needs both the address
        // and the socket. The time-out keeps Receive from hanging when a datagram never arrives.
        if (apr_sockaddr_info_get(&pAddr, kLoopback, APR_INET, 0, 0, m_pPool) != APR_SUCCESS ||
            apr_socket_create(&pSock, APR_INET, SOCK_DGRAM, APR_PROTO_UDP, m_pPool) != APR_SUCCESS ||
            apr_socket_bind(pSock, pAddr) != APR_SUCCESS ||
            apr_socket_timeout_set(pSock, kPollTimeoutUS) != APR_SUCCESS) {
            return nullptr;
        }
        return pSock;
    }

    // Receives one datagram on pSock; the text, and the sender in *ppFrom.
    std::string Receive(apr_socket_t* pSock, apr_sockaddr_t** ppFrom)
    {
        // apr_socket_recvfrom fills in an existing address record, so one is made first. Its
        // loopback address is only a placeholder that the sender's address overwrites.
        apr_sockaddr_info_get(ppFrom, kLoopback, APR_INET, 0, 0, m_pPool);
        char buffer[64];
        apr_size_t nLen = sizeof(buffer);
        if (apr_socket_recvfrom(*ppFrom, pSock, 0, buffer, &nLen) != APR_SUCCESS) {
            return "<nothing>";
        }
        return std::string(buffer, nLen);
    }

    apr_pool_t* m_pPool = nullptr;
    apr_socket_t* m_pFar = nullptr;
    WORD m_wFarPort = 0;
};

TEST_F(SocketHelperUdp, EmptyAddressSendsToWildcardAndAnswersSender)
{
    CSocketHelper udp;
    ASSERT_EQ(udp.Connect("", m_wFarPort, false, 0), APR_SUCCESS);
    ASSERT_TRUE(udp.IsConnected());
    unsigned int uiLen = 4;
    // No address was named in Connect, yet the datagram must arrive at the far socket on loopback.
    ASSERT_EQ(udp.SendTo("ping", &uiLen), APR_SUCCESS);
    apr_sockaddr_t* pFrom = nullptr;
    ASSERT_EQ(Receive(m_pFar, &pFrom), "ping");

    // A reply from a second socket; RecvFrom names it and SendTo then answers it.
    apr_socket_t* pOther = CreateBound();
    ASSERT_NE(pOther, nullptr);
    apr_size_t nLen = 4;
    // Here pFrom is the helper's own address as the far socket saw it, so the reply goes straight
    // to the helper.
    ASSERT_EQ(apr_socket_sendto(pOther, pFrom, 0, "pong", &nLen), APR_SUCCESS);
    ASSERT_TRUE(WaitReadable(udp.GetSocket()));
    char buffer[16];
    char szSource[32] = {};
    uiLen = sizeof(buffer);
    ASSERT_EQ(udp.RecvFrom(buffer, &uiLen, szSource, sizeof(szSource)), APR_SUCCESS);
    EXPECT_EQ(std::string(buffer, uiLen), "pong");
    EXPECT_STREQ(szSource, kLoopback);

    uiLen = 5;
    ASSERT_EQ(udp.SendTo("again", &uiLen), APR_SUCCESS);
    EXPECT_EQ(Receive(pOther, &pFrom), "again");
}

TEST_F(SocketHelperUdp, ZeroTimeOutMakesRecvFromReturnAtOnce)
{
    CSocketHelper udp;
    ASSERT_EQ(udp.Connect(kLoopback, m_wFarPort, false, 0), APR_SUCCESS);
    char buffer[8];
    char szSource[32];
    unsigned int uiLen = sizeof(buffer);
    // Nothing was sent, so the zero time-out from Connect has to show as "try again" rather than
    // as a wait.
    EXPECT_TRUE(APR_STATUS_IS_EAGAIN(udp.RecvFrom(buffer, &uiLen, szSource, sizeof(szSource))));
}

TEST_F(SocketHelperUdp, UnresolvableAddressHoldsNoSocket)
{
    CSocketHelper udp;
    // 256 is above the largest value of an IPv4 octet, 255, so the text is no valid address.
    EXPECT_NE(udp.Connect("256.1.1.1", m_wFarPort, false, 0), APR_SUCCESS);
    EXPECT_FALSE(udp.IsConnected());
}

// ---------------------------------------------------------------- multicast

TEST(SocketHelperMulticast, UnicastGroupFailsAndHoldsNoSocket)
{
    CSocketHelper mcast;
    EXPECT_NE(mcast.ConnectMulticast(kLoopback, 0, 0), APR_SUCCESS);
    EXPECT_FALSE(mcast.IsConnected());
}

TEST(SocketHelperMulticast, UnresolvableGroupFailsAndHoldsNoSocket)
{
    CSocketHelper mcast;
    EXPECT_NE(mcast.ConnectMulticast("256.1.1.1", 0, 0), APR_SUCCESS);
    EXPECT_FALSE(mcast.IsConnected());
}

TEST(SocketHelperMulticast, JoinedReceiverGetsDatagramsOnItsPort)
{
    CSocketHelper mcast;
    const apr_status_t status = mcast.ConnectMulticast("239.255.42.1", 0, 0);
    // Some machines, such as those without a multicast route, cannot join a group. The test is
    // then skipped, but the failed object must still hold no socket.
    if (status != APR_SUCCESS) {
        EXPECT_FALSE(mcast.IsConnected());
        GTEST_SKIP() << "joining a multicast group is not possible here (status " << status << ")";
    }
    const WORD wPort = LocalPort(mcast.GetSocket());
    ASSERT_NE(wPort, 0);
    CSocketHelper sender;
    // The datagram goes to the receiver's port on loopback and not to the group, so delivery does
    // not depend on multicast routing. It also requires the receiver to be bound so that it
    // accepts unicast datagrams.
    ASSERT_EQ(sender.Connect(kLoopback, wPort, false, 0), APR_SUCCESS);
    unsigned int uiLen = 3;
    ASSERT_EQ(sender.SendTo("evt", &uiLen), APR_SUCCESS);

    ASSERT_TRUE(WaitReadable(mcast.GetSocket()));
    char buffer[8];
    char szSource[32] = {};
    uiLen = sizeof(buffer);
    ASSERT_EQ(mcast.RecvFrom(buffer, &uiLen, szSource, sizeof(szSource)), APR_SUCCESS);
    EXPECT_EQ(std::string(buffer, uiLen), "evt");
    EXPECT_STREQ(szSource, kLoopback);
}

}  // namespace
