#include "aclhost/console/GatedServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const int IO_TIMEOUT_MS = 2000;

bool WaitFor(int fd, short sEvent)
{
    pollfd entry{fd, sEvent, 0};
    return poll(&entry, 1, IO_TIMEOUT_MS) > 0 && (entry.revents & sEvent);
}

void AddressOf(const sockaddr_storage& address, std::string& strIP, int& iPort)
{
    char sText[INET6_ADDRSTRLEN] = {};
    bool bSix = address.ss_family == AF_INET6;
    const auto* pSix = reinterpret_cast<const sockaddr_in6*>(&address);
    const auto* pFour = reinterpret_cast<const sockaddr_in*>(&address);
    inet_ntop(address.ss_family, bSix ? static_cast<const void*>(&pSix->sin6_addr) : &pFour->sin_addr, sText,
              sizeof sText);
    strIP = sText;
    iPort = ntohs(bSix ? pSix->sin6_port : pFour->sin_port);
}

// One served connection as the server reads and writes it: each wait is bounded, so a client
// that stops reading gives up its thread.
class CServedStream : public httplib::Stream {
public:
    explicit CServedStream(int fd) : m_fd(fd) {}
    bool is_readable() const override { return WaitFor(m_fd, POLLIN); }
    bool is_writable() const override { return WaitFor(m_fd, POLLOUT); }
    ssize_t read(char* pData, size_t uiSize) override
    {
        return is_readable() ? recv(m_fd, pData, uiSize, MSG_DONTWAIT) : -1;
    }
    ssize_t write(const char* pData, size_t uiSize) override
    {
        return is_writable() ? send(m_fd, pData, uiSize, MSG_DONTWAIT | MSG_NOSIGNAL) : -1;
    }
    void get_remote_ip_and_port(std::string& strIP, int& iPort) const override
    {
        sockaddr_storage address{};
        socklen_t uiLen = sizeof address;
        getpeername(m_fd, reinterpret_cast<sockaddr*>(&address), &uiLen);
        AddressOf(address, strIP, iPort);
    }
    void get_local_ip_and_port(std::string& strIP, int& iPort) const override
    {
        sockaddr_storage address{};
        socklen_t uiLen = sizeof address;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &uiLen);
        AddressOf(address, strIP, iPort);
    }
    socket_t socket() const override { return m_fd; }

private:
    int m_fd;
};

}  // namespace

CGatedServer::CGatedServer(std::size_t uiServingThreads, CRequestGate::CheckFn fnCheck)
    : m_gate(std::move(fnCheck), [this](int fd) { Pass(fd); }), m_uiServingThreads(uiServingThreads)
{
    // The accepting thread's queue only hands connections to the gate.
    new_task_queue = [] { return new httplib::ThreadPool(1); };
    set_payload_max_length(CRequestGate::MAX_BODY_BYTES);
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
        for (int fd : m_dqPassed) {
            close(fd);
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

void CGatedServer::Pass(int fd)
{
    {
        std::lock_guard<std::mutex> lock(m_mtxServing);
        if (!m_bStopping) {
            m_dqPassed.push_back(fd);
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
        int fd = -1;
        {
            std::unique_lock<std::mutex> lock(m_mtxServing);
            m_cvServing.wait(lock, [this] { return m_bStopping || !m_dqPassed.empty(); });
            if (m_bStopping) {
                return;
            }
            fd = m_dqPassed.front();
            m_dqPassed.pop_front();
        }
        Serve(fd);
    }
}

void CGatedServer::Serve(int fd)
{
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
    CServedStream stream(fd);
    bool bClosed = false;
    process_request(stream, true, bClosed, nullptr);
    shutdown(fd, SHUT_RDWR);
    close(fd);
    if (fdCut < 0) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_mtxServing);
    m_setServing.erase(fdCut);
    close(fdCut);
}
