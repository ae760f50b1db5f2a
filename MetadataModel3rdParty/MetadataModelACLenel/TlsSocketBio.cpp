/*
 * Carries TLS records over an already accepted socket through a custom BIO method that calls send
 * and recv without blocking. The constructor registers the callbacks, NewBio stores the descriptor
 * in the BIO, and Write and Read take it out again. A call that would block is flagged for retry,
 * which lets OpenSSL tell waiting from failure.
 */
#include "MetadataModel3rdParty/MetadataModelACLenel/TlsSocketBio.h"

#include <openssl/bio.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>

#include "MetadataModel3rdParty/MetadataModelACLenel/SocketDescriptor.h"

namespace {

int Descriptor(BIO* pBio)
{
    return static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(pBio)));
}

}  // namespace

CTlsSocketBio::CTlsSocketBio() : m_pMethod(BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "Lenel peer socket"))
{
    if (m_pMethod == nullptr) {
        return;
    }
    if (BIO_meth_set_write(m_pMethod, Write) != 1 || BIO_meth_set_read(m_pMethod, Read) != 1 ||
        BIO_meth_set_ctrl(m_pMethod, Control) != 1 || BIO_meth_set_create(m_pMethod, Create) != 1) {
        // A method lacking a callback is dropped whole, so IsValid has only the pointer to test.
        BIO_meth_free(m_pMethod);
        m_pMethod = nullptr;
    }
}

CTlsSocketBio::~CTlsSocketBio()
{
    BIO_meth_free(m_pMethod);
}

BIO* CTlsSocketBio::NewBio(int iFd) const
{
    BIO* pBio = BIO_new(m_pMethod);
    if (pBio != nullptr) {
        // The descriptor's number itself travels as the pointer value, so there is no allocation
        // to free with the BIO.
        BIO_set_data(pBio, reinterpret_cast<void*>(static_cast<intptr_t>(iFd)));
    }
    return pBio;
}

int CTlsSocketBio::Write(BIO* pBio, const char* pData, int iLen)
{
    // A retry flag left from an earlier call would make a real failure look like a wait.
    BIO_clear_retry_flags(pBio);
    const ssize_t iSent = send(Descriptor(pBio), pData, static_cast<std::size_t>(iLen), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (iSent < 0 && SocketDescriptor::IsRetryable(errno)) {
        BIO_set_retry_write(pBio);
    }
    return static_cast<int>(iSent);
}

int CTlsSocketBio::Read(BIO* pBio, char* pBuffer, int iSize)
{
    BIO_clear_retry_flags(pBio);
    const ssize_t iRead = recv(Descriptor(pBio), pBuffer, static_cast<std::size_t>(iSize), MSG_DONTWAIT);
    if (iRead < 0 && SocketDescriptor::IsRetryable(errno)) {
        BIO_set_retry_read(pBio);
    }
    return static_cast<int>(iRead);
}

// OpenSSL flushes after each flight of handshake messages; the bytes have left already.
long CTlsSocketBio::Control(BIO*, int iCommand, long, void*)
{
    // Were the flush answered with 0, OpenSSL would hold the handshake back as unsent.
    return iCommand == BIO_CTRL_FLUSH ? 1 : 0;
}

int CTlsSocketBio::Create(BIO* pBio)
{
    // OpenSSL refuses to read or write through a BIO not marked as initialised.
    BIO_set_init(pBio, 1);
    return 1;
}
