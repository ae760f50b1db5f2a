/*
 * Times each line by subtracting the send time written in its text from the clock reading after
 * the receive that completed it. Measure listens, lets the sender connect, accepts, and starts the
 * reader before it gives the sender the go. The reader fills vLatencyNs without a lock, so Measure
 * leaves the vector alone until the thread is joined.
 */
#include "bench/LatencyFloor.h"

#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "bench/LineGenerator.h"
#include "bench/RunStats.h"

namespace {

const int kPollTimeoutMS = 1000;
const std::size_t kReceiveBytes = 64 * 1024;

}  // namespace

bool CLatencyFloor::Measure(CStreamSender& sender, uint64_t ullLines, uint32_t uiRate,
                            std::vector<double>& vLatencyNs, std::string& strError)
{
    CLoopbackSocket listener;
    const bool bListening = listener.Listen();
    if (!bListening || !sender.BeginPaced(listener.Port(), ullLines, uiRate)) {
        strError = bListening ? "the sender cannot connect" : "cannot listen on 127.0.0.1";
        return false;
    }
    CLoopbackSocket peer = listener.Accept();
    if (!peer.IsOpen()) {
        strError = "accept failed";
        return false;
    }
    vLatencyNs.clear();
    // Reserved up front so that appending figures does not reallocate in the middle of the
    // measurement.
    vLatencyNs.reserve(ullLines);
    // The reader blocks before the first line is sent, as the plug-in's receiver does.
    std::thread reader(&CLatencyFloor::ReadLines, std::ref(peer), std::ref(vLatencyNs));
    const bool bStarted = sender.Go();
    TSendReport report = {};
    const bool bSent = bStarted && sender.WaitDone(report);
    // The join is needed on the failure path too, since destroying a joinable std::thread ends the
    // program. It returns only when the reader sees the connection end or a call fail.
    reader.join();
    if (!bSent || vLatencyNs.size() != ullLines) {
        strError = "latency floor: read " + std::to_string(vLatencyNs.size()) + " of " + std::to_string(ullLines) +
                   " lines" + (bSent ? "" : "; the sender failed");
        return false;
    }
    return true;
}

void CLatencyFloor::ReadLines(CLoopbackSocket& peer, std::vector<double>& vLatencyNs)
{
    std::vector<char> vBuffer(kReceiveBytes);
    std::string strPending;
    for (;;) {
        pollfd descriptor = {peer.Fd(), POLLIN, 0};
        const int iReady = poll(&descriptor, 1, kPollTimeoutMS);
        if (iReady < 0) {
            return;
        }
        if (iReady == 0) {
            // A timeout only means a quiet second, not the end of the stream.
            continue;
        }
        const ssize_t iGot = peer.Recv(vBuffer.data(), vBuffer.size());
        // Taken before the text is split, so all lines completed by this receive share one time
        // and parsing adds nothing to it.
        const uint64_t ullNowNs = CRunProbe::NowNs();
        if (iGot <= 0) {
            return;
        }
        strPending.append(vBuffer.data(), static_cast<std::size_t>(iGot));
        std::size_t uiStart = 0;
        // For "ab\ncd\nef" this records "ab" and "cd" and leaves uiStart at 6; the erase below
        // then keeps "ef" until its line feed arrives.
        for (std::size_t uiFeed = strPending.find('\n'); uiFeed != std::string::npos;
             uiFeed = strPending.find('\n', uiStart)) {
            RecordLine(strPending.substr(uiStart, uiFeed - uiStart), ullNowNs, vLatencyNs);
            uiStart = uiFeed + 1;
        }
        strPending.erase(0, uiStart);
    }
}

void CLatencyFloor::RecordLine(const std::string& strLine, uint64_t ullNowNs, std::vector<double>& vLatencyNs)
{
    const std::string strPattern = std::string("\"") + CLineGenerator::SentNsKey() + "\":\"";
    const std::size_t uiFound = strLine.find(strPattern);
    // A line without a send time adds no figure, so the count check in Measure then fails the run.
    if (uiFound == std::string::npos) {
        return;
    }
    const uint64_t ullSentNs = std::strtoull(strLine.c_str() + uiFound + strPattern.size(), nullptr, 10);
    vLatencyNs.push_back(ullNowNs > ullSentNs ? static_cast<double>(ullNowNs - ullSentNs) : 0.0);
}
