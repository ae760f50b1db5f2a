// Internal: CHandshakeHammer, real TLS handshakes started from one loopback address in loops side
// by side, each closing once the plug-in's first flight has come (or the plug-in closed), as fast
// as the plug-in answers.
#ifndef TESTS_TLS_HANDSHAKE_HAMMER_H
#define TESTS_TLS_HANDSHAKE_HAMMER_H

#include <openssl/types.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

class CHandshakeHammer {
public:
    CHandshakeHammer(uint16_t usPort, const std::string& strSource, unsigned int uiLoops);
    ~CHandshakeHammer();
    CHandshakeHammer(const CHandshakeHammer&) = delete;
    CHandshakeHammer& operator=(const CHandshakeHammer&) = delete;

    // Handshakes whose first flight the plug-in answered.
    uint64_t Answered() const { return m_ullAnswered; }
    // Connections the plug-in accepted, answered or not.
    uint64_t Connected() const { return m_ullConnected; }

private:
    void Loop();
    bool HandshakeOnce();

    const uint16_t m_usPort;
    const std::string m_strSource;
    SSL_CTX* m_pContext;
    std::atomic<bool> m_bStop;
    std::atomic<uint64_t> m_ullAnswered;
    std::atomic<uint64_t> m_ullConnected;
    std::vector<std::thread> m_vLoops;
};

#endif
