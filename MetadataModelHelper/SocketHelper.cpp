#include "MetadataModelHelper/SocketHelper.h"

#include "utility/sysutils/apr/apr_root.h"
#include "utility/sysutils/common/assertion.h"

#include <apr_portable.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

const char* const kSource = "MetadataModelHelper/SocketHelper";
// The status of a receive or send refused for a missing socket, buffer or length.
const apr_status_t kArgumentError = 87;
const apr_int32_t kMulticastHops = 64;

bool EndsWith(const std::string& str, const char* szTail)
{
    const size_t nTail = std::strlen(szTail);
    return str.size() >= nTail && str.compare(str.size() - nTail, nTail, szTail) == 0;
}

}  // namespace

CSocketHelper::CSocketHelper() : m_pPool(nullptr), m_pSock(nullptr), m_pSockAddr(nullptr), m_pSockMCastAddr(nullptr)
{
    // The runtime root keeps APR initialised for the library's lifetime; per-object
    // apr_initialize/apr_terminate would race on the runtime's plain counter.
    SysUtils::AprRoot::instance();
    if (apr_pool_create_ex(&m_pPool, nullptr, nullptr, nullptr) != APR_SUCCESS || m_pPool == nullptr) {
        MDS_ASSERT_FAIL(kSource);
        m_pPool = nullptr;
    }
}

CSocketHelper::~CSocketHelper()
{
    Close();
    if (m_pPool != nullptr) {
        apr_pool_destroy(m_pPool);
        m_pPool = nullptr;
    }
}

// A new socket starts from a cleared pool when no socket is held, so the records of earlier
// (also failed) connects and listens do not pile up for the object's lifetime. A held socket
// keeps the pool as it is: callers Close first.
apr_status_t CSocketHelper::PrepareForNewSocket()
{
    if (m_pPool == nullptr) {
        return APR_ENOPOOL;
    }
    if (m_pSock == nullptr) {
        apr_pool_clear(m_pPool);
        m_pSockAddr = nullptr;
        m_pSockMCastAddr = nullptr;
    }
    return APR_SUCCESS;
}

apr_status_t CSocketHelper::FailConnect(apr_status_t status)
{
    if (m_pSock != nullptr) {
        apr_socket_close(m_pSock);
    }
    m_pSock = nullptr;
    m_pSockAddr = nullptr;
    return status;
}

apr_status_t CSocketHelper::Connect(const std::string& strAddr, WORD wPort, bool bTCP, unsigned int uiTimeout)
{
    apr_status_t status = PrepareForNewSocket();
    if (status != APR_SUCCESS) {
        return status;
    }
    if (bTCP) {
        status = apr_socket_create(&m_pSock, APR_INET, SOCK_STREAM, APR_PROTO_TCP, m_pPool);
        if (status == APR_SUCCESS) {
            status = apr_sockaddr_info_get(&m_pSockAddr, strAddr.c_str(), APR_INET, wPort, 0, m_pPool);
        }
        if (status == APR_SUCCESS) {
            // Blocks as long as the system's connect does: the time-out applies to reads and writes.
            status = apr_socket_connect(m_pSock, m_pSockAddr);
        }
    } else {
        const char* szHost = strAddr.empty() ? nullptr : strAddr.c_str();
        status = apr_sockaddr_info_get(&m_pSockAddr, szHost, APR_INET, wPort, 0, m_pPool);
        if (status == APR_SUCCESS) {
            status = apr_socket_create(&m_pSock, m_pSockAddr->family, SOCK_DGRAM, APR_PROTO_UDP, m_pPool);
        }
        if (status == APR_SUCCESS) {
            status = apr_socket_opt_set(m_pSock, APR_SO_REUSEADDR, 1);
        }
    }
    if (status == APR_SUCCESS) {
        status = apr_socket_timeout_set(m_pSock, uiTimeout);
    }
    return status == APR_SUCCESS ? APR_SUCCESS : FailConnect(status);
}

apr_status_t CSocketHelper::Listen(WORD wServerPort, int iMaxUser)
{
    apr_status_t status = PrepareForNewSocket();
    if (status != APR_SUCCESS) {
        return status;
    }
    status = apr_socket_create(&m_pSock, APR_INET, SOCK_STREAM, APR_PROTO_TCP, m_pPool);
    // Reuse lets a port whose last connection sits in TIME_WAIT be bound again at once; Linux still
    // refuses a port that another socket listens on.
    if (status == APR_SUCCESS) {
        status = apr_socket_opt_set(m_pSock, APR_SO_REUSEADDR, 1);
    }
    // Non-blocking, so a connection that vanished between a poll and Accept cannot block the caller.
    if (status == APR_SUCCESS) {
        status = apr_socket_opt_set(m_pSock, APR_SO_NONBLOCK, 1);
    }
    if (status == APR_SUCCESS) {
        status = apr_socket_timeout_set(m_pSock, 0);
    }
    if (status == APR_SUCCESS) {
        status = apr_sockaddr_info_get(&m_pSockAddr, nullptr, APR_INET, wServerPort, 0, m_pPool);
    }
    if (status == APR_SUCCESS) {
        status = apr_socket_bind(m_pSock, m_pSockAddr);
    }
    if (status == APR_SUCCESS) {
        status = apr_socket_listen(m_pSock, iMaxUser);
    }
    return status == APR_SUCCESS ? APR_SUCCESS : FailConnect(status);
}

apr_status_t CSocketHelper::Accept(CSocketHelper& client)
{
    if (m_pSock == nullptr) {
        MDS_ASSERT_FAIL(kSource);
        return kArgumentError;
    }
    // The connection lives in the client's pool, so it goes with the client and the listener's
    // pool does not grow with every peer.
    apr_status_t status = client.PrepareForNewSocket();
    if (status != APR_SUCCESS) {
        return status;
    }
    apr_socket_t* pNew = nullptr;
    status = apr_socket_accept(&pNew, m_pSock, client.m_pPool);
    if (status != APR_SUCCESS) {
        return status;
    }
    // The listener is non-blocking; the connection must block without a time-out whatever the
    // runtime carried over from it.
    status = apr_socket_opt_set(pNew, APR_SO_NONBLOCK, 0);
    if (status == APR_SUCCESS) {
        status = apr_socket_timeout_set(pNew, -1);
    }
    if (status != APR_SUCCESS) {
        apr_socket_close(pNew);
        return status;
    }
    client.Assign(pNew);
    return APR_SUCCESS;
}

bool CSocketHelper::Assign(apr_socket_t* pSock)
{
    if (pSock == nullptr) {
        MDS_ASSERT_FAIL(kSource);
        return false;
    }
    m_pSock = pSock;
    return true;
}

apr_socket_t* CSocketHelper::GetSocket()
{
    return m_pSock;
}

bool CSocketHelper::IsConnected()
{
    return m_pSock != nullptr;
}

apr_status_t CSocketHelper::GetRemoteAddress(std::string& strAddr)
{
    if (m_pSock == nullptr) {
        MDS_ASSERT_FAIL(kSource);
        return kArgumentError;
    }
    apr_sockaddr_t* pRemote = nullptr;
    apr_status_t status = apr_socket_addr_get(&pRemote, APR_REMOTE, m_pSock);
    if (status != APR_SUCCESS) {
        return status;
    }
    char szAddr[64] = {};
    status = apr_sockaddr_ip_getbuf(szAddr, sizeof(szAddr), pRemote);
    if (status == APR_SUCCESS) {
        strAddr = szAddr;
    }
    return status;
}

bool CSocketHelper::CheckTransferArgs(const void* pBuffer, const unsigned int* pLen)
{
    if (m_pSock == nullptr || pBuffer == nullptr || pLen == nullptr) {
        MDS_ASSERT_FAIL(kSource);
        return false;
    }
    return true;
}

apr_status_t CSocketHelper::Recv(char* pBuffer, unsigned int* pLen)
{
    if (!CheckTransferArgs(pBuffer, pLen)) {
        return kArgumentError;
    }
    apr_size_t nLen = *pLen;
    const apr_status_t status = apr_socket_recv(m_pSock, pBuffer, &nLen);
    *pLen = static_cast<unsigned int>(nLen);
    return status;
}

apr_status_t CSocketHelper::RecvNonBlock(char* pBuffer, unsigned int* pLen)
{
    if (!CheckTransferArgs(pBuffer, pLen)) {
        return kArgumentError;
    }
    // The socket stays non-blocking afterwards, also for Recv.
    apr_socket_opt_set(m_pSock, APR_SO_NONBLOCK, 1);
    apr_size_t nLen = *pLen;
    const apr_status_t status = apr_socket_recv(m_pSock, pBuffer, &nLen);
    *pLen = static_cast<unsigned int>(nLen);
    return status;
}

apr_status_t CSocketHelper::RecvFrom(char* pBuffer, unsigned int* pLen, char* pSourceAddress, unsigned int pAddrLen)
{
    // The sender is written into the address record of the last Connect or ConnectMulticast.
    if (!CheckTransferArgs(pBuffer, pLen)) {
        return kArgumentError;
    }
    if (m_pSockAddr == nullptr || pSourceAddress == nullptr) {
        MDS_ASSERT_FAIL(kSource);
        return kArgumentError;
    }
    apr_size_t nLen = *pLen;
    apr_status_t status = apr_socket_recvfrom(m_pSockAddr, m_pSock, 0, pBuffer, &nLen);
    *pLen = static_cast<unsigned int>(nLen);
    if (status != APR_SUCCESS) {
        return status;
    }
    return apr_sockaddr_ip_getbuf(pSourceAddress, pAddrLen, m_pSockAddr);
}

apr_status_t CSocketHelper::ReadUntilLFLF(std::string& str)
{
    // Looks at the end of the whole string, text held before the call included.
    for (;;) {
        char cByte = 0;
        unsigned int uiLen = 1;
        const apr_status_t status = Recv(&cByte, &uiLen);
        if (status != APR_SUCCESS) {
            return status;
        }
        if (uiLen == 0) {
            continue;
        }
        str += cByte;
        if (EndsWith(str, "\n\n") || EndsWith(str, "\r\n\n") || EndsWith(str, "\n\r\n")) {
            return APR_SUCCESS;
        }
    }
}

apr_status_t CSocketHelper::Send(const char* pBuffer, unsigned int* pLen)
{
    if (!CheckTransferArgs(pBuffer, pLen)) {
        return kArgumentError;
    }
    apr_size_t nLen = *pLen;
    const apr_status_t status = apr_socket_send(m_pSock, pBuffer, &nLen);
    *pLen = static_cast<unsigned int>(nLen);
    return status;
}

apr_status_t CSocketHelper::SendTo(const char* pBuffer, unsigned int* pLen)
{
    if (!CheckTransferArgs(pBuffer, pLen)) {
        return kArgumentError;
    }
    if (m_pSockAddr == nullptr) {
        MDS_ASSERT_FAIL(kSource);
        return kArgumentError;
    }
    apr_size_t nLen = *pLen;
    const apr_status_t status = apr_socket_sendto(m_pSock, m_pSockAddr, 0, pBuffer, &nLen);
    *pLen = static_cast<unsigned int>(nLen);
    return status;
}

apr_status_t CSocketHelper::ConnectMulticast(const std::string& strAddr, WORD wPort, unsigned int)
{
    apr_status_t status = PrepareForNewSocket();
    if (status != APR_SUCCESS) {
        return status;
    }
    // Failed address look-ups, socket creation and bind end the call, since what follows would use
    // their results; the tuning options only matter when they work.
    status = apr_sockaddr_info_get(&m_pSockAddr, nullptr, APR_INET, wPort, 0, m_pPool);
    if (status == APR_SUCCESS) {
        status = apr_socket_create(&m_pSock, m_pSockAddr->family, SOCK_DGRAM, APR_PROTO_UDP, m_pPool);
    }
    if (status != APR_SUCCESS) {
        return FailConnect(status);
    }
    apr_socket_opt_set(m_pSock, APR_SO_NONBLOCK, 0);
    apr_socket_timeout_set(m_pSock, -1);
    apr_socket_opt_set(m_pSock, APR_SO_REUSEADDR, 1);
    status = apr_socket_bind(m_pSock, m_pSockAddr);
    if (status != APR_SUCCESS) {
        return FailConnect(status);
    }
    apr_mcast_hops(m_pSock, kMulticastHops);
    apr_mcast_loopback(m_pSock, 1);
    status = apr_sockaddr_info_get(&m_pSockMCastAddr, strAddr.c_str(), APR_INET, wPort, 0, m_pPool);
    if (status == APR_SUCCESS) {
        status = apr_mcast_join(m_pSock, m_pSockMCastAddr, nullptr, nullptr);
    }
    if (status != APR_SUCCESS) {
        m_pSockMCastAddr = nullptr;
        return FailConnect(status);
    }
    return APR_SUCCESS;
}

apr_status_t CSocketHelper::Close()
{
    if (m_pSock == nullptr) {
        return APR_SUCCESS;
    }
    apr_socket_shutdown(m_pSock, APR_SHUTDOWN_READWRITE);
    const apr_status_t status = apr_socket_close(m_pSock);
    m_pSock = nullptr;
    return status;
}

bool GetOptionAsInt(const char* header, const char* opt, int& ret)
{
    if (header == nullptr || opt == nullptr) {
        MDS_ASSERT_FAIL(kSource);
        return false;
    }
    const char* pFound = std::strstr(header, opt);
    if (pFound == nullptr) {
        return false;
    }
    ret = 0;
    // strtol reads what "%d" reads (white space, sign, decimal digits) but reports overflow
    // instead of leaving it undefined; the value is clamped to the int range.
    const char* pStart = pFound + std::strlen(opt);
    char* pEnd = nullptr;
    const long lValue = std::strtol(pStart, &pEnd, 10);
    if (pEnd == pStart) {
        return false;
    }
    if (lValue > INT_MAX) {
        ret = INT_MAX;
    } else if (lValue < INT_MIN) {
        ret = INT_MIN;
    } else {
        ret = static_cast<int>(lValue);
    }
    return true;
}
