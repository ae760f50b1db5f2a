// Internal: CTlsSocketBio, the OpenSSL I/O method through which a TLS connection reads and writes
// the accepted peer socket.
#ifndef METADATA_MODEL_ACLENEL_TLS_SOCKET_BIO_H
#define METADATA_MODEL_ACLENEL_TLS_SOCKET_BIO_H

#include <openssl/bio.h>

// OpenSSL's own socket method writes with write(2), which raises SIGPIPE on a connection the peer
// has closed, and a plug-in may neither die of it nor change the host's signal handling. This one
// writes with MSG_NOSIGNAL and never blocks (MSG_DONTWAIT), so the accepted socket keeps its mode
// and the receiver's poll decides when to try again. The method lives as long as this object;
// every BIO made from it must be freed first.
class CTlsSocketBio {
public:
    CTlsSocketBio();
    ~CTlsSocketBio();
    CTlsSocketBio(const CTlsSocketBio&) = delete;
    CTlsSocketBio& operator=(const CTlsSocketBio&) = delete;

    bool IsValid() const { return m_pMethod != nullptr; }
    // A BIO over the socket descriptor iFd, which it does not close; null when out of memory.
    BIO* NewBio(int iFd) const;

private:
    static int Write(BIO* pBio, const char* pData, int iLen);
    static int Read(BIO* pBio, char* pBuffer, int iSize);
    static long Control(BIO* pBio, int iCommand, long lArg, void* pArg);
    static int Create(BIO* pBio);

    BIO_METHOD* m_pMethod;
};

#endif
