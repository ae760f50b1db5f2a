// Internal: a client that speaks raw bytes to the web console, for requests no HTTP library would
// send (floods, torn heads, thousands of ranges) and answers read as they come.
#ifndef TESTS_SUPPORT_RAW_CLIENT_H
#define TESTS_SUPPORT_RAW_CLIENT_H

#include <chrono>
#include <string>

// One connection to iPort on 127.0.0.1 from strSource; a send waits at most 2 s, a read
// kReadTimeout. Closed at destruction.
class CRawClient {
public:
    static constexpr std::chrono::seconds kReadTimeout{30};

    explicit CRawClient(int iPort, const std::string& strSource = "127.0.0.1");
    ~CRawClient();
    CRawClient(const CRawClient&) = delete;
    CRawClient& operator=(const CRawClient&) = delete;

    bool IsConnected() const { return m_bConnected; }
    // False once the console stops taking bytes (it answered and closed, or reset).
    bool Send(const std::string& strBytes);
    // True when the console has answered or closed: there is something to read.
    bool HasEnded() const;
    // What the console answered, up to its close or the read time-out.
    std::string ReadAnswer();

private:
    int m_fd = -1;
    bool m_bConnected = false;
};

#endif
