/*
 * Holds one blocking connection with time-outs in both directions, writes raw bytes to it and
 * gathers the reply.
 */
#include "tests/support/RawClient.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>

#include "tests/support/LoopbackConnect.h"

// Before C++17 a static constexpr member needs this definition once it is used by reference.
constexpr std::chrono::seconds CRawClient::kReadTimeout;

CRawClient::CRawClient(int iPort, const std::string& strSource)
{
    m_fd = ConnectFromLoopback(strSource, static_cast<uint16_t>(iPort), 0, &m_bConnected);
    timeval tvSend{2, 0};
    setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &tvSend, sizeof tvSend);
    timeval tvRead{static_cast<time_t>(kReadTimeout.count()), 0};
    setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tvRead, sizeof tvRead);
}

CRawClient::~CRawClient()
{
    if (m_fd >= 0) {
        close(m_fd);
    }
}

bool CRawClient::Send(const std::string& strBytes)
{
    // MSG_NOSIGNAL turns a closed connection into an error instead of a SIGPIPE; a partly sent
    // text also counts as failure.
    return send(m_fd, strBytes.data(), strBytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(strBytes.size());
}

bool CRawClient::HasEnded() const
{
    pollfd entry{m_fd, POLLIN, 0};
    return poll(&entry, 1, 0) > 0;
}

std::string CRawClient::ReadAnswer()
{
    std::string strAnswer;
    char sBuffer[65536];
    // The time-out applies to each recv, so an answer that trickles in may take longer in total.
    for (ssize_t iRead; (iRead = recv(m_fd, sBuffer, sizeof sBuffer, 0)) > 0;) {
        strAnswer.append(sBuffer, static_cast<std::size_t>(iRead));
    }
    return strAnswer;
}
