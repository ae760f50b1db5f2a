/*
 * Takes the port in the constructor and gives it up in Free; m_iSocket at -1 means that no port is
 * held.
 */
#include "tests/support/PortBlocker.h"

#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/LoopbackAddress.h"

CPortBlocker::CPortBlocker(uint16_t usPort) : m_iSocket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    if (m_iSocket < 0) {
        return;
    }
    const sockaddr_in address = LoopbackAddress(usPort, INADDR_ANY);
    if (::bind(m_iSocket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(m_iSocket, 1) != 0) {
        Free();
    }
}

CPortBlocker::~CPortBlocker()
{
    Free();
}

void CPortBlocker::Free()
{
    if (m_iSocket >= 0) {
        ::close(m_iSocket);
        // Makes a second Free, such as the destructor's after a test's own, do nothing.
        m_iSocket = -1;
    }
}
