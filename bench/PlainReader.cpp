/*
 * Runs one measured flood over a loopback connection and checks what arrived. Run() does the
 * setup, the timing and the comparison, while the subclass's ReadStream() does the receiving and
 * fills in the counts.
 */
#include "bench/PlainReader.h"

bool CPlainReader::Run(CStreamSender& sender, const CLineBlock& block, uint64_t ullLines, TRunResult& result,
                       std::string& strError)
{
    CLoopbackSocket listener;
    if (!listener.Listen()) {
        strError = "cannot listen on 127.0.0.1";
        return false;
    }
    if (!sender.BeginFlood(listener.Port(), ullLines)) {
        strError = "the sender cannot connect";
        return false;
    }
    CLoopbackSocket peer = listener.Accept();
    if (!peer.IsOpen()) {
        strError = "accept failed";
        return false;
    }
    // The probe starts before Go() so that the whole flood falls inside the measurement.
    CRunProbe probe;
    probe.Start();
    TStreamCount count;
    sender.Go();
    ReadStream(peer, ullLines, probe, count);
    TSendReport report = {};
    const bool bSent = sender.WaitDone(report);

    // If the expected last line feed never came, the figures run to the end of the stream; the
    // count check below then reports the shortfall.
    result = count.bTimed ? count.timed : probe.Stop();
    result.ullLines = ullLines;
    result.ullBytes = block.BytesOfFirst(ullLines);
    // These readers count their own calls; they never poll (the APR counts belong to the plug-in).
    result.ullRecvCalls = count.ullRecvCalls;
    result.ullPollCalls = 0;
    if (!bSent || count.ullLines != ullLines || count.ullBytes != result.ullBytes) {
        strError = "received " + std::to_string(count.ullLines) + " lines / " + std::to_string(count.ullBytes) +
                   " bytes, sent " + std::to_string(ullLines) + " / " + std::to_string(result.ullBytes);
        return false;
    }
    return true;
}
