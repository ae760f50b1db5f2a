/*
 * Writes numbered test lines and checks the order in which they arrive. FormatLine and ParseLine
 * share one fixed-width header, so both numbers are found by offset, without reading JSON. Add
 * compares each number with the one due on its connection and books the line as in order, early,
 * late, repeated or foreign. The skipped ranges in m_mapGaps tell a late line from a repeated one,
 * and ullLost equals the numbers still open in them.
 */
#include "tests/support/SequenceChecker.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

const char kConnKey[] = "{\"Conn\":\"";
const char kSeqKey[] = "\",\"Seq\":\"";
// Ten digits hold any uint32_t, eight do not: connection 123456789 would be written as 23456789.
const std::size_t kConnDigits = 8;
const std::size_t kSeqDigits = 10;
// Conn's digits start at 9, Seq's key at 17 and its digits at 26, which makes the header 37 bytes
// long; each -1 drops a literal's terminating zero.
const std::size_t kConnAt = sizeof(kConnKey) - 1;
const std::size_t kSeqKeyAt = kConnAt + kConnDigits;
const std::size_t kSeqAt = kSeqKeyAt + sizeof(kSeqKey) - 1;
const std::size_t kHeaderLength = kSeqAt + kSeqDigits + 1;  // up to the closing quote of Seq

char* PutDigits(char* p, uint32_t uiValue, std::size_t uiDigits)
{
    // Filled from the right, so short values get leading zeros: 42 in eight digits becomes
    // 00000042.
    for (std::size_t i = uiDigits; i > 0; --i) {
        p[i - 1] = static_cast<char>('0' + uiValue % 10);
        uiValue /= 10;
    }
    return p + uiDigits;
}

bool ReadDigits(const char* p, std::size_t uiDigits, uint32_t* puiValue)
{
    // Ten digits can exceed 32 bits, so the sum is kept in 64 and anything above 4294967295 is
    // refused.
    uint64_t ullValue = 0;
    for (std::size_t i = 0; i < uiDigits; ++i) {
        if (p[i] < '0' || p[i] > '9') {
            return false;
        }
        ullValue = ullValue * 10 + static_cast<uint64_t>(p[i] - '0');
    }
    if (ullValue > 0xFFFFFFFFull) {
        return false;
    }
    *puiValue = static_cast<uint32_t>(ullValue);
    return true;
}

}  // namespace

std::size_t CSequenceChecker::FormatLine(char* sBuffer, uint32_t uiConn, uint32_t uiSeq, int iPanel, int iDevice)
{
    char* p = sBuffer;
    std::memcpy(p, kConnKey, kConnAt);
    p = PutDigits(p + kConnAt, uiConn, kConnDigits);
    std::memcpy(p, kSeqKey, sizeof(kSeqKey) - 1);
    p = PutDigits(p + sizeof(kSeqKey) - 1, uiSeq, kSeqDigits);
    const std::size_t uiUsed = static_cast<std::size_t>(p - sBuffer);
    // sBuffer must have room for kMaxLineLength bytes, whatever the length of the line.
    const int iTail = std::snprintf(p, kMaxLineLength - uiUsed, "\",\"PanelID\":\"%d\",\"DeviceID\":\"%d\"}\n",
                                    iPanel, iDevice);
    return uiUsed + static_cast<std::size_t>(iTail);
}

std::string CSequenceChecker::MakeLine(uint32_t uiConn, uint32_t uiSeq, int iPanel, int iDevice)
{
    char sBuffer[kMaxLineLength];
    return std::string(sBuffer, FormatLine(sBuffer, uiConn, uiSeq, iPanel, iDevice));
}

bool CSequenceChecker::ParseLine(const char* sText, int iLen, uint32_t* puiConn, uint32_t* puiSeq)
{
    // The length is tested first because the comparisons read up to offset 36. Text after the
    // header is not checked.
    if (iLen < static_cast<int>(kHeaderLength) || std::memcmp(sText, kConnKey, kConnAt) != 0 ||
        std::memcmp(sText + kSeqKeyAt, kSeqKey, sizeof(kSeqKey) - 1) != 0 || sText[kHeaderLength - 1] != '"') {
        return false;
    }
    return ReadDigits(sText + kConnAt, kConnDigits, puiConn) && ReadDigits(sText + kSeqAt, kSeqDigits, puiSeq);
}

void CSequenceChecker::Add(const char* sText, int iLen)
{
    uint32_t uiConn = 0;
    uint32_t uiSeq = 0;
    if (!ParseLine(sText, iLen, &uiConn, &uiSeq)) {
        ++m_Report.ullForeign;
        NoteFault("a text that is no sequence line: " + std::string(sText, std::min(iLen, 80)));
        return;
    }
    ++m_Report.ullLines;
    // A new connection starts at 0, so one whose first line is 3 has lost 0 to 2.
    uint32_t& uiNext = m_mapNext[uiConn];
    if (uiSeq == uiNext) {
        ++uiNext;
        return;
    }
    char sFault[128];
    if (uiSeq > uiNext) {
        std::snprintf(sFault, sizeof(sFault), "connection %u: line %u came when %u was due", uiConn, uiSeq, uiNext);
        NoteFault(sFault);
        m_Report.ullLost += uiSeq - uiNext;
        AddGap(uiConn, uiNext, uiSeq);
        uiNext = uiSeq + 1;
        return;
    }
    if (FillGap(uiConn, uiSeq)) {
        --m_Report.ullLost;
        ++m_Report.ullReordered;
        std::snprintf(sFault, sizeof(sFault), "connection %u: line %u came after later ones", uiConn, uiSeq);
    } else {
        ++m_Report.ullDuplicated;
        std::snprintf(sFault, sizeof(sFault), "connection %u: line %u came again", uiConn, uiSeq);
    }
    NoteFault(sFault);
}

uint32_t CSequenceChecker::NextOf(uint32_t uiConn) const
{
    const auto it = m_mapNext.find(uiConn);
    return it == m_mapNext.end() ? 0 : it->second;
}

void CSequenceChecker::NoteFault(const std::string& strFault)
{
    // Later faults are often only consequences, so the first is kept.
    if (m_Report.strFirstFault.empty()) {
        m_Report.strFirstFault = strFault;
    }
}

void CSequenceChecker::AddGap(uint32_t uiConn, uint32_t uiFrom, uint32_t uiTo)
{
    m_mapGaps[uiConn].emplace_back(uiFrom, uiTo);
}

// Splits the range that holds uiSeq; false when uiSeq lies in none.
bool CSequenceChecker::FillGap(uint32_t uiConn, uint32_t uiSeq)
{
    std::vector<std::pair<uint32_t, uint32_t>>& vGaps = m_mapGaps[uiConn];
    for (std::size_t i = 0; i < vGaps.size(); ++i) {
        // A copy, because the erase and the appends below change the vector. Ranges never overlap,
        // so their order does not matter.
        const std::pair<uint32_t, uint32_t> gap = vGaps[i];
        if (uiSeq < gap.first || uiSeq >= gap.second) {
            continue;
        }
        vGaps.erase(vGaps.begin() + static_cast<std::ptrdiff_t>(i));
        // Taking 3 out of 2..5 (end excluded) leaves 2..3 and 4..5; taking 2 leaves only 3..5.
        if (gap.first < uiSeq) {
            vGaps.emplace_back(gap.first, uiSeq);
        }
        if (uiSeq + 1 < gap.second) {
            vGaps.emplace_back(uiSeq + 1, gap.second);
        }
        return true;
    }
    return false;
}

bool IsClean(const CSequenceChecker::T_REPORT& report)
{
    // A report without any lines passes too, so a test that expects lines must also check
    // ullLines.
    return report.ullLost == 0 && IsOrderedSubset(report);
}

bool IsOrderedSubset(const CSequenceChecker::T_REPORT& report)
{
    return report.ullDuplicated == 0 && report.ullReordered == 0 && report.ullForeign == 0;
}

std::string Describe(const CSequenceChecker::T_REPORT& report)
{
    // Five counts of up to 20 digits, 48 characters of text and the zero need 149 bytes.
    char sText[160];
    std::snprintf(sText, sizeof(sText), "%llu lines, %llu lost, %llu duplicated, %llu reordered, %llu foreign",
                  static_cast<unsigned long long>(report.ullLines), static_cast<unsigned long long>(report.ullLost),
                  static_cast<unsigned long long>(report.ullDuplicated),
                  static_cast<unsigned long long>(report.ullReordered),
                  static_cast<unsigned long long>(report.ullForeign));
    return report.strFirstFault.empty() ? sText : std::string(sText) + "; first: " + report.strFirstFault;
}
