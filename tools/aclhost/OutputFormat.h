// Internal: aclhost's output lines, text or JSON Lines, appended to a buffer the writer reuses.
#ifndef TOOLS_ACLHOST_OUTPUT_FORMAT_H
#define TOOLS_ACLHOST_OUTPUT_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <string>

// One delivery or event as the writer reads it back from its queue; sLine points into the queue.
struct T_OUTPUT_RECORD {
    bool bEvent = false;
    int64_t llMillis = 0;  // system clock, milliseconds since the epoch
    unsigned long long ullDeviceID = 0;
    unsigned long long ullChID = 0;
    unsigned int uiEventID = 0;
    const char* sLine = nullptr;
    std::size_t uiLen = 0;
};

// Formats straight into the caller's buffer, so that once the buffer has grown a record costs no
// allocation; a text record's head is put together in place and appended at once. The time
// text is rebuilt once a second. Not thread-safe: the writer thread owns it.
class COutputFormat {
public:
    explicit COutputFormat(bool bJson);

    // strName: the channel's name in the text form (empty: none).
    void Append(std::string& strOut, const T_OUTPUT_RECORD& record, const std::string& strName);

private:
    char* PutTime(char* p, int64_t llMillis);
    void AppendTime(std::string& strOut, int64_t llMillis);
    void AppendText(std::string& strOut, const T_OUTPUT_RECORD& record, const std::string& strName);
    void AppendJson(std::string& strOut, const T_OUTPUT_RECORD& record);

    bool m_bJson;
    int64_t m_llCachedSecond = -1;
    char m_sCachedSecond[32] = {};  // "YYYY-MM-DDTHH:MM:SS" of m_llCachedSecond
    std::size_t m_uiCachedLen = 0;
};

#endif
