/*
 * Counts line feeds rather than assembling lines, so a line split over two receives still counts
 * once and no bytes need carrying over between calls.
 */
#include "bench/BulkReader.h"

#include <cstring>

CBulkReader::CBulkReader() : m_vBuffer(64 * 1024) {}

void CBulkReader::ReadStream(CLoopbackSocket& peer, uint64_t ullLines, const CRunProbe& probe, TStreamCount& count)
{
    for (;;) {
        const ssize_t iGot = peer.Recv(m_vBuffer.data(), m_vBuffer.size());
        ++count.ullRecvCalls;
        if (iGot <= 0) {
            return;
        }
        count.ullBytes += static_cast<uint64_t>(iGot);
        const char* pEnd = m_vBuffer.data() + iGot;
        for (const char* p = m_vBuffer.data();; ++p) {
            p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(pEnd - p)));
            if (p == nullptr) {
                break;
            }
            // Equality takes the stop time once, at the target line; reading goes on until the
            // stream ends, so surplus lines still show in the count.
            if (++count.ullLines == ullLines) {
                count.timed = probe.Stop();
                count.bTimed = true;
            }
        }
    }
}
