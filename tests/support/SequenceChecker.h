// Internal: the sequence-numbered lines of the test peers and the checker that proves, per
// receiving channel, that none was lost, duplicated or reordered.
#ifndef TESTS_SUPPORT_SEQUENCE_CHECKER_H
#define TESTS_SUPPORT_SEQUENCE_CHECKER_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// A line names its peer connection and its number within that connection at fixed places, so
// the checker reads it without searching; the panel and device pairs that select channels follow:
// {"Conn":"00000007","Seq":"0000000042","PanelID":"3","DeviceID":"5"}
class CSequenceChecker {
public:
    struct T_REPORT {
        uint64_t ullLines = 0;       // sequence lines seen
        uint64_t ullLost = 0;        // numbers skipped and never seen later
        uint64_t ullDuplicated = 0;  // numbers seen more than once
        uint64_t ullReordered = 0;   // numbers seen after a later one
        uint64_t ullForeign = 0;     // texts that are no sequence line
        std::string strFirstFault;   // what went wrong first, for the failure message
    };

    static const std::size_t kMaxLineLength = 128;

    // Writes the line with its line feed into sBuffer (kMaxLineLength bytes); returns its length.
    static std::size_t FormatLine(char* sBuffer, uint32_t uiConn, uint32_t uiSeq, int iPanel, int iDevice);
    static std::string MakeLine(uint32_t uiConn, uint32_t uiSeq, int iPanel = 3, int iDevice = 5);
    static bool ParseLine(const char* sText, int iLen, uint32_t* puiConn, uint32_t* puiSeq);

    void Add(const char* sText, int iLen);
    T_REPORT Report() const { return m_Report; }
    // Lines of one connection seen in order so far (its next expected number).
    uint32_t NextOf(uint32_t uiConn) const;
    // Connections seen, each with its next expected number.
    const std::map<uint32_t, uint32_t>& Connections() const { return m_mapNext; }

private:
    void NoteFault(const std::string& strFault);
    void AddGap(uint32_t uiConn, uint32_t uiFrom, uint32_t uiTo);
    bool FillGap(uint32_t uiConn, uint32_t uiSeq);

    T_REPORT m_Report;
    std::map<uint32_t, uint32_t> m_mapNext;
    // Numbers skipped per connection as half-open ranges; a late arrival inside one is a
    // reordering, anything else below the next expected number a duplicate.
    std::map<uint32_t, std::vector<std::pair<uint32_t, uint32_t>>> m_mapGaps;
};

// A report without any fault: every line of every connection once, in order, nothing else.
bool IsClean(const CSequenceChecker::T_REPORT& report);
// A report whose only fault is lines missing (a channel that existed only part of the time).
bool IsOrderedSubset(const CSequenceChecker::T_REPORT& report);
std::string Describe(const CSequenceChecker::T_REPORT& report);

#endif
