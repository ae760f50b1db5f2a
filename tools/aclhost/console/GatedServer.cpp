#include "aclhost/console/GatedServer.h"

#include "aclhost/console/SocketAddress.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const int kIOTimeoutMS = 2000;

bool WaitFor(int fd, short sEvent)
{
    pollfd entry{fd, sEvent, 0};
    return poll(&entry, 1, kIOTimeoutMS) > 0 && (entry.revents & sEvent);
}

// One served connection as the server reads and writes it: it reads the request the gate took
// out of the socket and nothing else, and each wait to write is bounded, so a client that stops
// reading gives up its thread.
class CServedStream : public httplib::Stream {
public:
    CServedStream(int fd, std::string strRequest) : m_fd(fd), m_strRequest(std::move(strRequest)) {}
    bool is_readable() const override { return m_uiRead < m_strRequest.size(); }
    bool is_writable() const override { return WaitFor(m_fd, POLLOUT); }
    ssize_t read(char* pData, size_t uiSize) override
    {
        std::size_t uiTaken = m_strRequest.copy(pData, uiSize, m_uiRead);
        m_uiRead += uiTaken;
        return static_cast<ssize_t>(uiTaken);
    }
    ssize_t write(const char* pData, size_t uiSize) override
    {
        return is_writable() ? send(m_fd, pData, uiSize, MSG_DONTWAIT | MSG_NOSIGNAL) : -1;
    }
    void get_remote_ip_and_port(std::string& strIP, int& iPort) const override
    {
        SocketAddress::Read(m_fd, SocketAddress::E_END::Peer, strIP, iPort);
    }
    void get_local_ip_and_port(std::string& strIP, int& iPort) const override
    {
        SocketAddress::Read(m_fd, SocketAddress::E_END::Local, strIP, iPort);
    }
    socket_t socket() const override { return m_fd; }

private:
    int m_fd;
    std::string m_strRequest;
    std::size_t m_uiRead = 0;
};

// The server would build a multipart answer in memory from every range asked for, thousands of
// them over one small file; as nginx does beyond its max_ranges, such a request gets the whole
// file instead. One range is never larger than what it is cut from.
void AnswerAtMostOneRange(httplib::Request& request)
{
    if (request.ranges.size() > 1) {
        request.ranges.clear();
    }
}

}  // namespace

CGatedServer::CGatedServer(std::size_t uiServingThreads, CRequestGate::CheckFn fnCheck)
    : m_gate(std::move(fnCheck), [this](int fd, std::string strRequest) { Pass(fd, std::move(strRequest)); }),
      m_uiServingThreads(uiServingThreads)
{
    // The accepting thread's queue only hands connections to the gate.
    new_task_queue = [] { return new httplib::ThreadPool(1); };
    set_payload_max_length(CRequestGate::kMaxBodyBytes);
}

CGatedServer::~CGatedServer()
{
    StopGate();
}

void CGatedServer::StartGate()
{
    m_gate.Start();
    for (std::size_t i = 0; i < m_uiServingThreads; ++i) {
        m_vThreads.emplace_back([this] { Work(); });
    }
}

void CGatedServer::StopGate()
{
    m_gate.Stop();
    {
        std::lock_guard<std::mutex> lock(m_mtxServing);
        m_bStopping = true;
        for (int fd : m_setServing) {
            shutdown(fd, SHUT_RDWR);
        }
        for (const T_PASSED& passed : m_dqPassed) {
            close(passed.fd);
        }
        m_dqPassed.clear();
    }
    m_cvServing.notify_all();
    for (std::thread& thread : m_vThreads) {
        thread.join();
    }
    m_vThreads.clear();
}

bool CGatedServer::process_and_close_socket(socket_t sock)
{
    m_gate.Add(sock);
    return true;
}

void CGatedServer::Pass(int fd, std::string strRequest)
{
    {
        std::lock_guard<std::mutex> lock(m_mtxServing);
        if (!m_bStopping) {
            m_dqPassed.push_back({fd, std::move(strRequest)});
            fd = -1;
        }
    }
    if (fd >= 0) {
        close(fd);
        return;
    }
    m_cvServing.notify_one();
}

void CGatedServer::Work()
{
    for (;;) {
        T_PASSED passed;
        {
            std::unique_lock<std::mutex> lock(m_mtxServing);
            m_cvServing.wait(lock, [this] { return m_bStopping || !m_dqPassed.empty(); });
            if (m_bStopping) {
                return;
            }
            passed = std::move(m_dqPassed.front());
            m_dqPassed.pop_front();
        }
        Serve(passed);
    }
}

void CGatedServer::Serve(T_PASSED& passed)
{
    int fd = passed.fd;
    // The duplicate keeps the socket's number ours until it is out of the set, so a stop never
    // cuts a number reused by someone else.
    int fdCut = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    {
        std::lock_guard<std::mutex> lock(m_mtxServing);
        if (fdCut >= 0) {
            m_setServing.insert(fdCut);
        }
        if (m_bStopping && fdCut >= 0) {
            shutdown(fdCut, SHUT_RDWR);
        }
    }
    CServedStream stream(fd, std::move(passed.strRequest));
    bool bClosed = false;
    process_request(stream, true, bClosed, AnswerAtMostOneRange);
    shutdown(fd, SHUT_RDWR);
    close(fd);
    if (fdCut < 0) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_mtxServing);
    m_setServing.erase(fdCut);
    close(fdCut);
}
