/*
 * Splits the setting into lower-case patterns and tests a certificate's names against them,
 * lowered the same way. An empty pattern list has two meanings, told apart by the validity flag:
 * with the flag set every name passes, with it clear none does. A new object is in the first
 * state, so it restricts nothing until Parse has run.
 */
#include "MetadataModel3rdParty/MetadataModelACLenel/SenderNamePolicy.h"

#include <cctype>
#include <cstddef>

namespace {

const char kWildcardPrefix[] = "*.";

std::string Trimmed(const std::string& strText)
{
    const std::size_t uiBegin = strText.find_first_not_of(" \t");
    if (uiBegin == std::string::npos) {
        return std::string();
    }
    // A non-blank exists here, so the second search cannot fail: " ab " gives begin 1, last 2,
    // length 2.
    return strText.substr(uiBegin, strText.find_last_not_of(" \t") - uiBegin + 1);
}

std::string Lowered(std::string strText)
{
    for (char& c : strText) {
        // The unsigned cast matters: tolower is undefined for negative values other than EOF.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return strText;
}

// Labels of letters, digits and hyphens, none empty.
bool IsDnsName(const std::string& strName)
{
    if (strName.empty() || strName.front() == '.' || strName.back() == '.' ||
        strName.find("..") != std::string::npos) {
        return false;
    }
    for (char c : strName) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

bool StartsWith(const std::string& strText, const char* sPrefix)
{
    // A text shorter than the prefix compares unequal; it does not throw.
    return strText.compare(0, std::char_traits<char>::length(sPrefix), sPrefix) == 0;
}

}  // namespace

CSenderNamePolicy::CSenderNamePolicy() : m_vPatterns(), m_bValid(true)
{
}

bool CSenderNamePolicy::Parse(const std::string& strText, std::string& strError)
{
    m_vPatterns.clear();
    // Stays false until every entry has passed, so the early return below leaves a policy that
    // refuses all.
    m_bValid = false;
    // Must precede the loop, where a blank entry is an error: "a," and "a,,b" fail.
    if (Trimmed(strText).empty()) {
        m_bValid = true;
        return true;
    }
    std::size_t uiStart = 0;
    for (;;) {
        const std::size_t uiComma = strText.find(',', uiStart);
        // Without a further comma the count is huge and substr stops at the end of the text.
        const std::string strEntry = Lowered(Trimmed(strText.substr(uiStart, uiComma - uiStart)));
        if (!IsValidEntry(strEntry)) {
            m_vPatterns.clear();
            strError = strEntry.empty() ? "an empty entry" : "\"" + strEntry + "\" is not a DNS name or *.name";
            return false;
        }
        m_vPatterns.push_back(strEntry);
        if (uiComma == std::string::npos) {
            break;
        }
        uiStart = uiComma + 1;
    }
    m_bValid = true;
    return true;
}

bool CSenderNamePolicy::AllowsAny() const
{
    return m_bValid && m_vPatterns.empty();
}

bool CSenderNamePolicy::Allows(const std::vector<std::string>& vNames) const
{
    if (!m_bValid) {
        return false;
    }
    if (m_vPatterns.empty()) {
        return true;
    }
    for (const std::string& strName : vNames) {
        if (strName.find('*') == std::string::npos && AllowsName(Lowered(strName))) {
            return true;
        }
    }
    return false;
}

bool CSenderNamePolicy::IsValidEntry(const std::string& strEntry)
{
    // A bare "*." fails because nothing follows the prefix.
    return StartsWith(strEntry, kWildcardPrefix) ? IsDnsName(strEntry.substr(2)) : IsDnsName(strEntry);
}

bool CSenderNamePolicy::AllowsName(const std::string& strName) const
{
    for (const std::string& strPattern : m_vPatterns) {
        if (!StartsWith(strPattern, kWildcardPrefix)) {
            if (strName == strPattern) {
                return true;
            }
            continue;
        }
        // The one label in front of the pattern's fixed part: at least one byte and no dot.
        const std::size_t uiSuffix = strPattern.size() - 1;  // ".site.example"
        // For "*.site.example" uiSuffix is 13. "a.site.example" (14) has its first dot at 14 - 13
        // = 1 and matches; "a.b.site.example" (16) has it at 1, not 3. The size test also keeps
        // the subtraction from wrapping.
        if (strName.size() > uiSuffix &&
            strName.compare(strName.size() - uiSuffix, uiSuffix, strPattern, 1, uiSuffix) == 0 &&
            strName.find('.') == strName.size() - uiSuffix) {
            return true;
        }
    }
    return false;
}
