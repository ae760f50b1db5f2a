// The receiver's inactivity limit at the edges of its whole-second stopwatch, through a recording
// sink: a line that has arrived is delivered whatever the phase of the second it came in.
#include "MetadataModel3rdParty/MetadataModelACLenel/LenelReceiver.h"

#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "tests/receiver/RecordingSink.h"
#include "tests/support/FreePort.h"
#include "tests/support/TestPeer.h"

namespace {

using Clock = std::chrono::steady_clock;

// The next moment at which the monotonic clock, which the stopwatch counts in whole seconds,
// stands dPhase into a second, at least a tenth of a second from now.
Clock::time_point NextPhase(double dPhase)
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const double dNow = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
    double dTarget = std::floor(dNow) + dPhase;
    while (dTarget < dNow + 0.1) {
        dTarget += 1.0;
    }
    const Clock::time_point nowPoint = Clock::now();
    return nowPoint + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(dTarget - dNow));
}

struct T_LATE_LINE_CASE {
    double dPhase;     // of the first line within a second of the stopwatch's clock
    double dGapS;      // from the first line to the second
    std::vector<std::string> vCalls;  // what the sink was told once the second line is due
};

}  // namespace

// The second line comes more than 15 whole seconds of the stopwatch after the first at every
// phase but the first, and less than 16 real seconds after it: it has arrived before the limit is
// checked, so it is delivered and the connection goes on.
TEST(LenelReceiverInactivity, DeliversALineThatArrivesAtTheLimitAtEveryPhaseOfTheSecond)
{
    const std::vector<std::string> vServed {CRecordingSink::kPeerUp, "first", "second"};
    const std::vector<T_LATE_LINE_CASE> vCases = {
        {0.05, 15.7, vServed}, {0.35, 15.7, vServed}, {0.5, 15.7, vServed},
        {0.7, 15.7, vServed},  {0.9, 15.7, vServed},
    };
    std::vector<std::vector<std::string> > vGot(vCases.size());
    std::vector<std::thread> vThreads;
    for (std::size_t i = 0; i < vCases.size(); ++i) {
        vThreads.emplace_back([&vCases, &vGot, i]() {
            CRecordingSink sink;
            LenelReceiver receiver(sink);
            T_RECEIVER_SETTINGS settings;
            settings.iPort = FindFreePort();
            CTestPeer peer;
            if (!receiver.Start(settings) || !peer.Connect(static_cast<uint16_t>(settings.iPort))) {
                return;
            }
            std::this_thread::sleep_until(NextPhase(vCases[i].dPhase));
            const Clock::time_point first = Clock::now();
            peer.Send("first\n");
            std::this_thread::sleep_until(first + std::chrono::duration_cast<Clock::duration>(
                                                      std::chrono::duration<double>(vCases[i].dGapS)));
            peer.Send("second\n");
            // Delivered, or the connection's end told instead.
            sink.WaitForLines(2, std::chrono::seconds(5));
            sink.WaitForPeerDowns(1, std::chrono::milliseconds(200));
            vGot[i] = sink.Calls();
            receiver.Stop();
        });
    }
    for (std::thread& thread : vThreads) {
        thread.join();
    }
    for (std::size_t i = 0; i < vCases.size(); ++i) {
        EXPECT_EQ(vGot[i], vCases[i].vCalls) << "phase " << vCases[i].dPhase << ", gap " << vCases[i].dGapS;
    }
}
