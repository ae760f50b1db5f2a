#include "tls/HandshakeHammer.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include "tests/support/LoopbackAddress.h"

CHandshakeHammer::CHandshakeHammer(uint16_t usPort, const std::string& strSource, unsigned int uiLoops)
    : m_usPort(usPort),
      m_strSource(strSource),
      m_pContext(SSL_CTX_new(TLS_client_method())),
      m_bStop(false),
      m_ullAnswered(0),
      m_ullConnected(0),
      m_vLoops()
{
    // OpenSSL writes with write(2): a connection the plug-in has closed would end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    // The plug-in's certificate is not checked: the client's own work is kept small.
    SSL_CTX_set_verify(m_pContext, SSL_VERIFY_NONE, nullptr);
    for (unsigned int i = 0; i < uiLoops; ++i) {
        m_vLoops.emplace_back([this]() { Loop(); });
    }
}

CHandshakeHammer::~CHandshakeHammer()
{
    m_bStop = true;
    for (std::thread& loop : m_vLoops) {
        loop.join();
    }
    SSL_CTX_free(m_pContext);
}

void CHandshakeHammer::Loop()
{
    while (!m_bStop) {
        if (HandshakeOnce()) {
            ++m_ullAnswered;
        }
        ERR_clear_error();
    }
}

bool CHandshakeHammer::HandshakeOnce()
{
    const int iSocket = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in source = LoopbackAddress(0, ntohl(inet_addr(m_strSource.c_str())));
    const sockaddr_in target = LoopbackAddress(m_usPort);
    // A receive time-out, so that a stop is never held up by a connection the plug-in leaves waiting;
    // long enough for sixteen handshakes queued at a receiver slowed by emulation.
    const timeval timeout{5, 0};
    setsockopt(iSocket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    bool bAnswered = false;
    if (bind(iSocket, reinterpret_cast<const sockaddr*>(&source), sizeof(source)) == 0 &&
        connect(iSocket, reinterpret_cast<const sockaddr*>(&target), sizeof(target)) == 0) {
        ++m_ullConnected;
        SSL* pSession = SSL_new(m_pContext);
        SSL_set_fd(pSession, iSocket);
        bAnswered = SSL_connect(pSession) == 1;
        SSL_free(pSession);
    }
    close(iSocket);
    return bAnswered;
}
