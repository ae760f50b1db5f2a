// Internal: a receiver sink that records every line the receiver hands on and every start and
// end of a sender's connection, so tests see the receiver's framing itself, lines without keys
// and keep-alive lines included.
#ifndef TESTS_RECEIVER_RECORDING_SINK_H
#define TESTS_RECEIVER_RECORDING_SINK_H

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "MetadataModel3rdParty/MetadataModelACLenel/IReceiverSink.h"

class CRecordingSink : public IReceiverSink {
public:
    // What reached the sink, in order: a line's text, or one of the two markers below.
    static constexpr const char* kPeerUp = "<up>";
    static constexpr const char* kPeerDown = "<down>";

    CRecordingSink() = default;
    virtual ~CRecordingSink() = default;

    void OnPeerLine(const char* sLine, std::size_t uiLen) override;
    void OnPeerUp() override;
    void OnPeerDown() override;

    bool WaitForLines(std::size_t uiCount, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits until the sink has been told of uiCount connection ends.
    bool WaitForPeerDowns(std::size_t uiCount, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    std::vector<std::string> Lines();
    // Lines and peer markers, in the order they came.
    std::vector<std::string> Calls();
    // Whether every line was handed on with a zero byte right behind its last byte.
    bool AllZeroTerminated();

private:
    void Record(const std::string& strCall, bool bLine);

    std::mutex m_mutex;
    std::condition_variable m_cvCall;
    std::vector<std::string> m_vLines;
    std::vector<std::string> m_vCalls;
    std::size_t m_uiPeerDowns = 0;
    bool m_bAllZeroTerminated = true;
};

#endif
