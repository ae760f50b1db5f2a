/*
 * Runs one thread that polls the waiting sockets, peeks at each request until it is whole, and
 * then either passes the socket on or answers it with an error. Add hands sockets over through a
 * locked list and a pipe that wakes the poll; everything else about a waiting connection belongs
 * to the gate thread and needs no lock. A connection starts in Reading and leaves when passed or
 * dropped, while a refused one moves to Closing, where its input is discarded until it hangs up or
 * its time runs out. Start must come before Add, and Stop ends the thread before closing the pipe.
 */
#include "aclhost/console/RequestGate.h"

#include "aclhost/HostText.h"
#include "aclhost/console/SocketAddress.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace {

// A refused client gets this long to read its answer while what it still sends is discarded, so
// the answer is not lost to a reset.
const std::chrono::seconds kClosingTime(2);

const char* StatusText(int iStatus)
{
    switch (iStatus) {
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    // The check may refuse with a status not listed here.
    default: return "Refused";
    }
}

// Empty when the address cannot be read; such connections then count as one address in MakeRoom.
std::string PeerAddress(int fd)
{
    std::string strAddress;
    int iPort = 0;
    return SocketAddress::Read(fd, SocketAddress::E_END::Peer, strAddress, iPort) ? strAddress : std::string();
}

// poll() reports the socket readable only once it holds more than what was already looked at.
void WakeAtBytes(int fd, std::size_t uiBytes)
{
    int iBytes = static_cast<int>(uiBytes);
    // Peeked bytes stay in the socket, so with a mark of 1 poll() would return at once, over and
    // over, while a request is partly in.
    setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &iBytes, sizeof iBytes);
}

}  // namespace

// The peek buffer has room for the largest head and body together, because Examine looks at a
// request from its first byte each time.
CRequestGate::CRequestGate(CheckFn fnCheck, PassFn fnPass)
    : m_fnCheck(std::move(fnCheck)),
      m_fnPass(std::move(fnPass)),
      m_vPeek(CRequestHead::kMaxHeadBytes + kMaxBodyBytes + 1)
{
}

CRequestGate::~CRequestGate()
{
    Stop();
}

void CRequestGate::Start()
{
    // Non-blocking at both ends: Loop reads the pipe until it is empty, and Add writes to it while
    // holding the lock.
    if (pipe2(m_fdWake, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error("the web console cannot make its wake-up pipe");
    }
    m_thGate = std::thread([this] { Loop(); });
}

void CRequestGate::Add(int fd)
{
    // The wake-up is written under the lock, so it never reaches a pipe that Stop has closed.
    std::lock_guard<std::mutex> lock(m_mtxAdded);
    if (m_bStopping) {
        close(fd);
        return;
    }
    m_vAdded.push_back(fd);
    // The byte's value means nothing. If the pipe is full the write fails harmlessly, as the bytes
    // already in it wake the poll.
    char c = 1;
    (void)!write(m_fdWake[1], &c, 1);
}

// A second call, as from the destructor, finds no thread to join and no pipe to close. The check
// and pass functions run on the gate thread, so neither may call this: the thread would be joining
// itself.
void CRequestGate::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mtxAdded);
        m_bStopping = true;
    }
    if (m_thGate.joinable()) {
        char c = 1;
        (void)!write(m_fdWake[1], &c, 1);
        m_thGate.join();
    }
    for (int fd : m_fdWake) {
        if (fd >= 0) {
            close(fd);
        }
    }
    m_fdWake[0] = m_fdWake[1] = -1;
}

void CRequestGate::TakeAdded()
{
    // The list is swapped out so that Add is not held up while addresses are read and room is
    // made.
    std::vector<int> vAdded;
    {
        std::lock_guard<std::mutex> lock(m_mtxAdded);
        vAdded.swap(m_vAdded);
    }
    for (int fd : vAdded) {
        T_WAITING waiting;
        waiting.fd = fd;
        waiting.strAddress = PeerAddress(fd);
        waiting.tDeadline = std::chrono::steady_clock::now() + kRequestTimeout;
        MakeRoom(waiting.strAddress);
        m_dqWaiting.push_back(waiting);
    }
}

void CRequestGate::MakeRoom(const std::string& strAddress)
{
    auto sameAddress = [&strAddress](const T_WAITING& waiting) { return waiting.strAddress == strAddress; };
    // Connections already answered and still closing count too. With 64 waiting, 8 of them from
    // this address, the drop here leaves 63, so the overall limit below costs no second
    // connection.
    if (static_cast<std::size_t>(std::count_if(m_dqWaiting.begin(), m_dqWaiting.end(), sameAddress)) >=
        kMaxWaitingPerAddress) {
        auto itOldest = std::find_if(m_dqWaiting.begin(), m_dqWaiting.end(), sameAddress);
        Drop(*itOldest);
        m_dqWaiting.erase(itOldest);
    }
    if (m_dqWaiting.size() >= kMaxWaiting) {
        Drop(m_dqWaiting.front());
        m_dqWaiting.pop_front();
    }
}

void CRequestGate::Loop()
{
    std::vector<pollfd> vPoll;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_mtxAdded);
            if (m_bStopping) {
                break;
            }
        }
        TakeAdded();
        auto tNow = std::chrono::steady_clock::now();
        auto tWake = tNow + kRequestTimeout;
        // The pipe takes entry 0, so connection i is at i + 1. m_dqWaiting must not change between
        // here and the loop that reads the results.
        vPoll.assign(1, pollfd{m_fdWake[0], POLLIN, 0});
        for (const T_WAITING& waiting : m_dqWaiting) {
            vPoll.push_back(pollfd{waiting.fd, POLLIN | POLLRDHUP, 0});
            tWake = std::min(tWake, waiting.tDeadline);
        }
        // The cast cuts off part of a millisecond, and without the added one poll() would wake
        // just before the deadline and spin. With 2.7 ms left it waits 3.
        auto msWait = std::chrono::duration_cast<std::chrono::milliseconds>(tWake - tNow).count() + 1;
        poll(vPoll.data(), vPoll.size(), static_cast<int>(std::max<long long>(msWait, 0)));
        char sDrain[64];
        // Bytes left in the pipe would make each later poll() return at once.
        while (read(m_fdWake[0], sDrain, sizeof sDrain) > 0) {
        }
        tNow = std::chrono::steady_clock::now();
        std::deque<T_WAITING> dqKept;
        for (std::size_t i = 0; i < m_dqWaiting.size(); ++i) {
            T_WAITING& waiting = m_dqWaiting[i];
            bool bKeep = true;
            // Events go before the deadline, so a request whose last bytes are in when its time
            // runs out is still examined.
            if (vPoll[i + 1].revents != 0) {
                bKeep = Examine(waiting, vPoll[i + 1].revents);
            } else if (tNow >= waiting.tDeadline && waiting.eStage == E_STAGE::Reading) {
                // Answer moves the connection to Closing with a new deadline, so it is kept for
                // now.
                Answer(waiting, 408, "the request did not arrive within " +
                                         std::to_string(kRequestTimeout.count()) + " s");
            } else if (tNow >= waiting.tDeadline) {
                Drop(waiting);
                bKeep = false;
            }
            if (bKeep) {
                dqKept.push_back(waiting);
            }
        }
        m_dqWaiting.swap(dqKept);
    }
    for (T_WAITING& waiting : m_dqWaiting) {
        Drop(waiting);
    }
    m_dqWaiting.clear();
    std::lock_guard<std::mutex> lock(m_mtxAdded);
    // These were added but never taken. Add closes its sockets itself once m_bStopping is set, so
    // none can follow.
    for (int fd : m_vAdded) {
        close(fd);
    }
    m_vAdded.clear();
}

bool CRequestGate::Examine(T_WAITING& waiting, short sEvents)
{
    // A client may send its whole request and then shut its sending side, so this alone drops
    // nothing: what has arrived is parsed first.
    bool bGone = sEvents & (POLLRDHUP | POLLHUP | POLLERR);
    if (waiting.eStage == E_STAGE::Closing) {
        return Drain(waiting, bGone);
    }
    // Peeking leaves the bytes in place, for the next look if the request is incomplete and for
    // Finish if it is whole.
    ssize_t iRead = recv(waiting.fd, m_vPeek.data(), m_vPeek.size(), MSG_PEEK | MSG_DONTWAIT);
    if (iRead < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !bGone) {
        return true;
    }
    if (iRead <= 0) {
        Drop(waiting);
        return false;
    }
    std::size_t uiHave = static_cast<std::size_t>(iRead);
    CRequestHead head;
    // While the head is incomplete its length is unknown, so a single further byte is worth
    // another look.
    std::size_t uiNeed = uiHave + 1;
    switch (head.Parse(m_vPeek.data(), uiHave)) {
    case CRequestHead::E_PARSE::TooLarge:
        Answer(waiting, 431, head.GetFault());
        return true;
    case CRequestHead::E_PARSE::Malformed:
        Answer(waiting, 400, head.GetFault());
        return true;
    case CRequestHead::E_PARSE::Incomplete:
        break;
    case CRequestHead::E_PARSE::Complete: {
        std::size_t uiBody = 0;
        if (!ReadBodyLength(waiting, head, uiBody)) {
            return true;
        }
        // With a head of 300 bytes and a body of 1000, the next wake-up is at 1300. Bytes beyond
        // that are not counted in and stay in the socket.
        uiNeed = head.GetSize() + uiBody;
        if (uiHave >= uiNeed) {
            return Finish(waiting, head, uiNeed);
        }
        break;
    }
    }
    // Not all there yet: a client that has stopped sending will send no more.
    if (bGone) {
        Drop(waiting);
        return false;
    }
    WakeAtBytes(waiting.fd, std::max(uiNeed, uiHave + 1));
    return true;
}

bool CRequestGate::ReadBodyLength(T_WAITING& waiting, const CRequestHead& head, std::size_t& uiBody)
{
    // A body sent with a transfer encoding does not state its length up front, and the gate needs
    // that to know when the request is whole.
    if (head.HasField("transfer-encoding")) {
        Answer(waiting, 411, "send the request body with a Content-Length");
        return false;
    }
    std::string strLength = head.Field("content-length");
    unsigned long long ullBody = 0;
    // An empty value is taken as a request without a body.
    switch (strLength.empty() ? HostText::eDecimalValid : HostText::ReadDecimal(strLength, kMaxBodyBytes, ullBody)) {
    case HostText::eDecimalValid:
        uiBody = static_cast<std::size_t>(ullBody);
        return true;
    case HostText::eDecimalTooLarge:
        Answer(waiting, 413, "the request body must be at most " + std::to_string(kMaxBodyBytes) + " bytes");
        return false;
    default:
        Answer(waiting, 400, "the Content-Length is not a decimal number");
        return false;
    }
}

bool CRequestGate::Finish(T_WAITING& waiting, const CRequestHead& head, std::size_t uiBytes)
{
    // Runs before any byte is taken out, on the gate thread, so a slow check holds up every
    // waiting connection.
    T_VERDICT verdict = m_fnCheck(head);
    if (verdict.iStatus != 0) {
        Answer(waiting, verdict.iStatus, verdict.strWhy);
        return true;
    }
    // The bytes were peeked, so they are all in the socket: one read takes them.
    ssize_t iRead = recv(waiting.fd, m_vPeek.data(), uiBytes, MSG_DONTWAIT);
    if (iRead != static_cast<ssize_t>(uiBytes)) {
        Drop(waiting);
        return false;
    }
    // The socket now belongs to the receiver of the call. Setting fd to -1 and returning false
    // makes the gate forget it without closing it.
    m_fnPass(waiting.fd, std::string(m_vPeek.data(), uiBytes));
    waiting.fd = -1;
    return false;
}

void CRequestGate::Answer(T_WAITING& waiting, int iStatus, const std::string& strWhy)
{
    // By default dump() throws on text that is not valid UTF-8, and nothing on the gate thread
    // would catch that, so bad bytes are replaced.
    std::string strBody = nlohmann::json{{"ok", false}, {"errors", {strWhy}}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string strAnswer = "HTTP/1.1 " + std::to_string(iStatus) + " " + StatusText(iStatus) +
                            "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(strBody.size()) +
                            "\r\nX-Content-Type-Options: nosniff\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" +
                            strBody;
    (void)send(waiting.fd, strAnswer.data(), strAnswer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    // Only the sending side is shut: the client sees the end of the answer while Drain can still
    // read.
    shutdown(waiting.fd, SHUT_WR);
    // The mark may still stand at the size of the awaited request, and Drain has to wake for any
    // byte.
    WakeAtBytes(waiting.fd, 1);
    waiting.eStage = E_STAGE::Closing;
    waiting.tDeadline = std::chrono::steady_clock::now() + kClosingTime;
}

bool CRequestGate::Drain(T_WAITING& waiting, bool bGone)
{
    // A few reads a turn, so a client that keeps sending cannot hold the gate.
    for (int iRound = 0; iRound < 4; ++iRound) {
        ssize_t iRead = recv(waiting.fd, m_vPeek.data(), m_vPeek.size(), MSG_DONTWAIT);
        if (iRead > 0) {
            continue;
        }
        if (iRead < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !bGone) {
            return true;
        }
        // Reached at the end of the stream, on an error, or when a client that has hung up has
        // nothing left to read.
        Drop(waiting);
        return false;
    }
    // More may be waiting; poll() then reports the socket again on the next turn.
    return true;
}

// Only closes the socket. The caller takes the entry out of m_dqWaiting, by erasing it or by
// having Loop not keep it.
void CRequestGate::Drop(T_WAITING& waiting)
{
    close(waiting.fd);
    waiting.fd = -1;
}
