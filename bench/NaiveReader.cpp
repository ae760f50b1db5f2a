/*
 * Reads the stream a byte at a time until it ends or fails, counting calls, bytes and line feeds
 * along the way.
 */
#include "bench/NaiveReader.h"

void CNaiveReader::ReadStream(CLoopbackSocket& peer, uint64_t ullLines, const CRunProbe& probe, TStreamCount& count)
{
    char cByte = 0;
    for (;;) {
        const ssize_t iGot = peer.Recv(&cByte, 1);
        ++count.ullRecvCalls;
        if (iGot <= 0) {
            return;
        }
        ++count.ullBytes;
        // Equality holds once, so surplus lines are still counted but cannot move the timing.
        if (cByte == '\n' && ++count.ullLines == ullLines) {
            count.timed = probe.Stop();
            count.bTimed = true;
        }
    }
}
