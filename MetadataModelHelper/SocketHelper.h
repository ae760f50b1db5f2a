// Internal: CSocketHelper, one APR socket (TCP client, listener, accepted connection, UDP or
// multicast receiver) with APR status results, and GetOptionAsInt, the integer reader of text
// headers. GetOptionAsInt keeps a reader of its own (strtol, the same rule as ReadLeadingInt32 in
// MetadataModelBase/ValueText.h, but telling "no number" from 0) because this helper builds on
// SysUtils alone, beside the model framework rather than on it.
#ifndef METADATA_MODEL_HELPER_SOCKET_HELPER_H
#define METADATA_MODEL_HELPER_SOCKET_HELPER_H

#include <apr_errno.h>
#include <apr_network_io.h>
#include <apr_pools.h>

#include <cstdint>
#include <string>

typedef uint16_t WORD;

// Holds no socket or one; "connected" means only that a socket is held, not that a peer is there.
// The object's own pool holds its socket and address records. Not locked: one thread at a time.
class CSocketHelper {
public:
    CSocketHelper();
    virtual ~CSocketHelper();

    CSocketHelper(const CSocketHelper&) = delete;
    CSocketHelper& operator=(const CSocketHelper&) = delete;

    // TCP client (bTCP) or unbound UDP socket; uiTimeout in microseconds, 0 makes it non-blocking.
    apr_status_t Connect(const std::string& strAddr, WORD wPort, bool bTCP, unsigned int uiTimeout);
    // Non-blocking TCP listener on all local IPv4 addresses with address reuse.
    apr_status_t Listen(WORD wServerPort, int iMaxUser);
    // Takes the next pending connection, or fails at once when none is pending; the accepted
    // socket is blocking and lives in client's pool.
    apr_status_t Accept(CSocketHelper& client);
    bool Assign(apr_socket_t* pSock);
    apr_socket_t* GetSocket();
    bool IsConnected();
    // The peer's IP address text of the held connection.
    apr_status_t GetRemoteAddress(std::string& strAddr);

    // *pLen: buffer size (bytes to send) on entry, bytes received (sent) on return.
    apr_status_t Recv(char* pBuffer, unsigned int* pLen);
    apr_status_t RecvNonBlock(char* pBuffer, unsigned int* pLen);
    apr_status_t RecvFrom(char* pBuffer, unsigned int* pLen, char* pSourceAddress, unsigned int pAddrLen);
    apr_status_t ReadUntilLFLF(std::string& str);
    apr_status_t Send(const char* pBuffer, unsigned int* pLen);
    apr_status_t SendTo(const char* pBuffer, unsigned int* pLen);

    // Blocking multicast receiver bound to wPort that joins group strAddr; uiTimeout is not used.
    apr_status_t ConnectMulticast(const std::string& strAddr, WORD wPort, unsigned int uiTimeout);
    apr_status_t Close();

private:
    apr_status_t PrepareForNewSocket();
    apr_status_t FailConnect(apr_status_t status);
    bool CheckTransferArgs(const void* pBuffer, const unsigned int* pLen);

    apr_pool_t* m_pPool;
    apr_socket_t* m_pSock;
    apr_sockaddr_t* m_pSockAddr;
    apr_sockaddr_t* m_pSockMCastAddr;
};

// Finds opt in header and reads the decimal integer right behind it (leading white space and a
// sign allowed, clamped to the int range). False when opt is missing (ret untouched) or no number
// follows (ret 0).
bool GetOptionAsInt(const char* header, const char* opt, int& ret);

#endif
