#include "aclhost/console/RequestHead.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

std::string LowerCase(std::string strText)
{
    std::transform(strText.begin(), strText.end(), strText.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return strText;
}

std::string Trimmed(const std::string& strText)
{
    std::size_t uiFirst = strText.find_first_not_of(" \t");
    if (uiFirst == std::string::npos) {
        return std::string();
    }
    return strText.substr(uiFirst, strText.find_last_not_of(" \t") - uiFirst + 1);
}

// The value of name=value in a list like "a=1; b=2" (cookies) or "a=1&b=2" (a query).
std::string PairValue(const std::string& strList, char cSeparator, const std::string& strName)
{
    std::size_t uiAt = 0;
    while (uiAt <= strList.size()) {
        // The last pair has no separator after it, so find gives npos and min turns that into the
        // list's size; uiAt then becomes size + 1 and the loop ends.
        std::size_t uiEnd = std::min(strList.find(cSeparator, uiAt), strList.size());
        std::string strPair = Trimmed(strList.substr(uiAt, uiEnd - uiAt));
        // Comparing with the "=" included keeps a search for "a" from matching "ab=1". For "a=1;
        // b=2" and the name "b", the second piece " b=2" is trimmed to "b=2" and gives "2".
        if (strPair.compare(0, strName.size() + 1, strName + "=") == 0) {
            return strPair.substr(strName.size() + 1);
        }
        uiAt = uiEnd + 1;
    }
    return std::string();
}

// RFC 9110's token: what a method or a field name is made of.
bool IsToken(const std::string& strText)
{
    return !strText.empty() && std::all_of(strText.begin(), strText.end(), [](char c) {
        // strchr also finds the string's closing zero byte, so a NUL has to be ruled out first.
        return std::isalnum(static_cast<unsigned char>(c)) || (c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c));
    });
}

// A field value may hold blanks and any byte but the other control bytes.
bool IsControl(char c)
{
    unsigned char uc = static_cast<unsigned char>(c);
    return (uc < 0x20 && uc != '\t') || uc == 0x7f;
}

}  // namespace

CRequestHead::E_PARSE CRequestHead::Fail(E_PARSE eParse, const std::string& strFault)
{
    m_strFault = strFault;
    return eParse;
}

CRequestHead::E_PARSE CRequestHead::Parse(const char* pData, std::size_t uiLen)
{
    m_mapFields.clear();
    std::size_t uiAt = 0;
    for (std::size_t uiLine = 0;; ++uiLine) {
        const char* pEnd = static_cast<const char*>(std::memchr(pData + uiAt, '\n', uiLen - uiAt));
        std::size_t uiLineEnd = pEnd ? static_cast<std::size_t>(pEnd - pData) : uiLen;
        // The CR counts towards the line, the LF does not. Testing this before the Incomplete
        // return refuses an endless line without waiting for its LF.
        if (uiLineEnd - uiAt > kMaxLineBytes) {
            return Fail(E_PARSE::TooLarge, "a line of the request head is longer than " +
                                               std::to_string(kMaxLineBytes) + " bytes");
        }
        // With an LF at index 16383 the head is exactly 16384 bytes and passes. Without an LF,
        // uiLineEnd is uiLen, so 16384 unfinished bytes are already refused: the LF still to come
        // would exceed the limit.
        if (uiLineEnd + 1 > kMaxHeadBytes) {
            return Fail(E_PARSE::TooLarge, "the request head is larger than " + std::to_string(kMaxHeadBytes) +
                                               " bytes");
        }
        if (!pEnd) {
            return E_PARSE::Incomplete;
        }
        // The server behind reads only CR LF as a line's end; a head it would split otherwise
        // is refused rather than passed on.
        if (uiLineEnd == uiAt || pData[uiLineEnd - 1] != '\r') {
            return Fail(E_PARSE::Malformed, "a line of the request head ends in a bare LF instead of CR LF");
        }
        std::string strLine(pData + uiAt, uiLineEnd - 1 - uiAt);
        uiAt = uiLineEnd + 1;
        if (strLine.empty() && uiLine > 0) {
            m_uiSize = uiAt;
            return E_PARSE::Complete;
        }
        if (uiLine > kMaxFields) {
            return Fail(E_PARSE::TooLarge, "the request head has more than " + std::to_string(kMaxFields) +
                                               " header fields");
        }
        std::string strFault = uiLine == 0 ? ReadRequestLine(strLine) : ReadField(strLine);
        if (!strFault.empty()) {
            return Fail(E_PARSE::Malformed, strFault);
        }
    }
}

std::string CRequestHead::ReadRequestLine(const std::string& strLine)
{
    const char* sFault = "the request line is not METHOD TARGET HTTP/1.1";
    std::size_t uiFirst = strLine.find(' ');
    if (uiFirst == std::string::npos || !IsToken(strLine.substr(0, uiFirst))) {
        return sFault;
    }
    std::size_t uiSecond = strLine.find(' ', uiFirst + 1);
    if (uiSecond == std::string::npos || uiSecond == uiFirst + 1) {
        return sFault;
    }
    std::string strTarget = strLine.substr(uiFirst + 1, uiSecond - uiFirst - 1);
    std::string strVersion = strLine.substr(uiSecond + 1);
    // This holds whether char is signed or not: a byte from 0x80 up fails one comparison or the
    // other.
    bool bVisible = std::all_of(strTarget.begin(), strTarget.end(), [](char c) { return c > ' ' && c < 0x7f; });
    if (!bVisible || (strVersion != "HTTP/1.1" && strVersion != "HTTP/1.0")) {
        return sFault;
    }
    m_strMethod = strLine.substr(0, uiFirst);
    m_strTarget = strTarget;
    return std::string();
}

std::string CRequestHead::ReadField(const std::string& strLine)
{
    // front() needs a non-empty line, which Parse ensures by ending at the empty one.
    if (strLine.front() == ' ' || strLine.front() == '\t') {
        return "a header field is folded over more than one line";
    }
    std::size_t uiColon = strLine.find(':');
    if (uiColon == std::string::npos || !IsToken(strLine.substr(0, uiColon))) {
        return "a header field name is empty, holds a blank or a character a name may not have, or has no colon";
    }
    std::string strValue = Trimmed(strLine.substr(uiColon + 1));
    if (std::any_of(strValue.begin(), strValue.end(), [](char c) { return IsControl(c); })) {
        return "a header field value holds a control character";
    }
    // emplace does nothing for a key already there: "X-A: 1" followed by "x-a: 2" leaves "1".
    m_mapFields.emplace(LowerCase(strLine.substr(0, uiColon)), strValue);
    return std::string();
}

std::string CRequestHead::Field(const std::string& strName) const
{
    auto it = m_mapFields.find(strName);
    return it == m_mapFields.end() ? std::string() : it->second;
}

std::string CRequestHead::QueryParameter(const std::string& strName) const
{
    std::size_t uiQuery = m_strTarget.find('?');
    if (uiQuery == std::string::npos) {
        return std::string();
    }
    // In "/s?a=1#x" the "?" is at 2 and the "#" at 6, so 6 - 2 - 1 = 3 characters, "a=1", are
    // searched. Without either a "#" or a later end, substr stops at the end of the target.
    return PairValue(m_strTarget.substr(uiQuery + 1, m_strTarget.find('#') - uiQuery - 1), '&', strName);
}

std::string CRequestHead::Cookie(const std::string& strName) const
{
    return PairValue(Field("cookie"), ';', strName);
}
