// Internal: the head of one HTTP request (request line and header fields) as the console's gate
// reads it, with the limits that keep a hostile client's head small.
#ifndef TOOLS_ACLHOST_CONSOLE_REQUEST_HEAD_H
#define TOOLS_ACLHOST_CONSOLE_REQUEST_HEAD_H

#include <cstddef>
#include <map>
#include <string>

// Field names are kept in lower case; a repeated field keeps its first value. A head is complete
// at its empty line; the limits are those of common servers (nginx's 8 KiB line, Apache's 100
// fields), so any browser's request fits. The grammar is HTTP/1.1's strict one, without the
// leniencies (a bare LF as a line's end, folded lines, a blank before a colon) that another
// parser of the same bytes could read differently.
class CRequestHead {
public:
    static constexpr std::size_t kMaxLineBytes = 8192;
    static constexpr std::size_t kMaxHeadBytes = 16384;
    static constexpr std::size_t kMaxFields = 100;

    enum class E_PARSE { Incomplete, Complete, TooLarge, Malformed };

    // Reads the head from the first uiLen bytes of what the client sent. On TooLarge and
    // Malformed, GetFault() says why.
    E_PARSE Parse(const char* pData, std::size_t uiLen);

    const std::string& GetMethod() const { return m_strMethod; }
    const std::string& GetTarget() const { return m_strTarget; }
    // The value of a field; empty when absent. strName in lower case.
    std::string Field(const std::string& strName) const;
    bool HasField(const std::string& strName) const { return m_mapFields.count(strName) > 0; }
    // The value of a parameter of the target's query, as sent (not decoded); empty when absent.
    std::string QueryParameter(const std::string& strName) const;
    // The value of a cookie of the Cookie field; empty when absent.
    std::string Cookie(const std::string& strName) const;
    // The bytes of the head, its empty line included.
    std::size_t GetSize() const { return m_uiSize; }
    const std::string& GetFault() const { return m_strFault; }

private:
    E_PARSE Fail(E_PARSE eParse, const std::string& strFault);
    // Each returns what is wrong with the line, empty when it was read.
    std::string ReadRequestLine(const std::string& strLine);
    std::string ReadField(const std::string& strLine);

    std::string m_strMethod;
    std::string m_strTarget;
    std::map<std::string, std::string> m_mapFields;
    std::size_t m_uiSize = 0;
    std::string m_strFault;
};

#endif
