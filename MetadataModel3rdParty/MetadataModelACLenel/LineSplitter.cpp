#include "MetadataModel3rdParty/MetadataModelACLenel/LineSplitter.h"

#include <cstring>

const std::size_t CLineSplitter::kBufferSize;
const std::size_t CLineSplitter::kMaxLineLength;

CLineSplitter::CLineSplitter(std::size_t uiMaxLineLength)
    : m_uiMaxLineLength(uiMaxLineLength), m_vBuffer(kBufferSize), m_uiBegin(0), m_uiEnd(0), m_bPartialServed(false),
      m_bDiscarding(false), m_bDiscardedLineEnded(false), m_ulDiscardedLines(0)
{
}

char* CLineSplitter::WriteArea(std::size_t* puiSize)
{
    if (m_uiBegin == m_uiEnd) {
        m_uiBegin = m_uiEnd = 0;
    } else if (m_uiBegin > 0) {
        std::memmove(m_vBuffer.data(), m_vBuffer.data() + m_uiBegin, m_uiEnd - m_uiBegin);
        m_uiEnd -= m_uiBegin;
        m_uiBegin = 0;
    }
    *puiSize = m_vBuffer.size() - m_uiEnd;
    return m_vBuffer.data() + m_uiEnd;
}

void CLineSplitter::Commit(std::size_t uiCount)
{
    const std::size_t uiRoom = m_vBuffer.size() - m_uiEnd;
    m_uiEnd += uiCount < uiRoom ? uiCount : uiRoom;
}

bool CLineSplitter::NextLine(const char** ppLine, std::size_t* puiLen)
{
    if (m_bPartialServed) {
        m_strPartial.clear();  // keeps its capacity for the next long line
        m_bPartialServed = false;
    }
    while (m_uiBegin < m_uiEnd) {
        const char* pStart = m_vBuffer.data() + m_uiBegin;
        const void* pFeed = std::memchr(pStart, '\n', m_uiEnd - m_uiBegin);
        if (pFeed == nullptr) {
            KeepIncompleteLine();
            return false;
        }
        const std::size_t uiLineEnd = static_cast<std::size_t>(static_cast<const char*>(pFeed) - m_vBuffer.data());
        if (ServeLine(uiLineEnd, ppLine, puiLen)) {
            return true;
        }
    }
    m_uiBegin = m_uiEnd = 0;
    return false;
}

unsigned long CLineSplitter::TakeDiscardedLines()
{
    const unsigned long ulDiscarded = m_ulDiscardedLines;
    m_ulDiscardedLines = 0;
    return ulDiscarded;
}

bool CLineSplitter::TakeDiscardedLineEnd()
{
    const bool bEnded = m_bDiscardedLineEnded;
    m_bDiscardedLineEnded = false;
    return bEnded;
}

// Serves the line that ends at uiLineEnd, unless it is being discarded. A line that lies wholly
// in the buffer is served in place, its line feed replaced by the terminating zero.
bool CLineSplitter::ServeLine(std::size_t uiLineEnd, const char** ppLine, std::size_t* puiLen)
{
    const std::size_t uiStart = m_uiBegin;
    const std::size_t uiPiece = uiLineEnd - uiStart;
    m_uiBegin = uiLineEnd + 1;
    if (m_bDiscarding) {
        m_bDiscarding = false;
        m_bDiscardedLineEnded = true;
        return false;
    }
    if (m_strPartial.size() + uiPiece > m_uiMaxLineLength) {
        ++m_ulDiscardedLines;
        m_strPartial.clear();
        m_bDiscardedLineEnded = true;
        return false;
    }
    if (m_strPartial.empty()) {
        m_vBuffer[uiLineEnd] = '\0';
        *ppLine = m_vBuffer.data() + uiStart;
        *puiLen = uiPiece;
        return true;
    }
    m_strPartial.append(m_vBuffer.data() + uiStart, uiPiece);
    m_bPartialServed = true;
    *ppLine = m_strPartial.c_str();
    *puiLen = m_strPartial.size();
    return true;
}

// Moves the start of a line without its line feed out of the buffer, so the whole buffer is free
// for the next receive; a line that grows beyond the bound is dropped here, once.
void CLineSplitter::KeepIncompleteLine()
{
    const std::size_t uiPiece = m_uiEnd - m_uiBegin;
    if (!m_bDiscarding) {
        if (m_strPartial.size() + uiPiece > m_uiMaxLineLength) {
            ++m_ulDiscardedLines;
            m_strPartial.clear();
            m_bDiscarding = true;
        } else {
            m_strPartial.append(m_vBuffer.data() + m_uiBegin, uiPiece);
        }
    }
    m_uiBegin = m_uiEnd = 0;
}
