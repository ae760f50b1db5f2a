#include "aclhost/OutputFormat.h"

#include "aclhost/HostText.h"

#include <charconv>
#include <cstring>
#include <ctime>

namespace {

// Writes the digits at p (at most 20) and answers their end. Numbers that fit in 32 bits are
// converted in 32 bits: a 64-bit division is a library call on i386.
char* PutDecimal(char* p, unsigned long long ullValue)
{
    if (ullValue <= 0xFFFFFFFFu) {
        return std::to_chars(p, p + 20, static_cast<uint32_t>(ullValue)).ptr;
    }
    return std::to_chars(p, p + 20, ullValue).ptr;
}

template <std::size_t uiSize>
char* PutLiteral(char* p, const char (&sText)[uiSize])
{
    std::memcpy(p, sText, uiSize - 1);
    return p + uiSize - 1;
}

void AppendDecimal(std::string& strOut, unsigned long long ullValue)
{
    char sDigits[24];
    char* pEnd = PutDecimal(sDigits, ullValue);
    strOut.append(sDigits, static_cast<std::size_t>(pEnd - sDigits));
}

void AppendLiteral(std::string& strOut, const char* sText)
{
    strOut.append(sText, std::strlen(sText));
}

// A JSON string of valid UTF-8, escaped as the JSON library's dump() escapes it: the quote, the
// backslash and control bytes below 0x20 (short forms where JSON has them), nothing else.
void AppendJsonString(std::string& strOut, const char* sText, std::size_t uiLen)
{
    static const char s_sDigits[] = "0123456789abcdef";
    strOut += '"';
    std::size_t uiRun = 0;
    for (std::size_t i = 0; i < uiLen; ++i) {
        unsigned char uc = static_cast<unsigned char>(sText[i]);
        if (uc >= 0x20 && uc != '"' && uc != '\\') {
            continue;
        }
        strOut.append(sText + uiRun, i - uiRun);
        uiRun = i + 1;
        char cShort = uc == '"' ? '"' : uc == '\\' ? '\\' : uc == '\b' ? 'b' : uc == '\f' ? 'f' : uc == '\n' ? 'n'
                    : uc == '\r' ? 'r' : uc == '\t' ? 't' : 0;
        if (cShort) {
            const char sEscape[2] = {'\\', cShort};
            strOut.append(sEscape, 2);
            continue;
        }
        const char sEscape[6] = {'\\', 'u', '0', '0', s_sDigits[uc >> 4], s_sDigits[uc & 15]};
        strOut.append(sEscape, 6);
    }
    strOut.append(sText + uiRun, uiLen - uiRun);
    strOut += '"';
}

}  // namespace

COutputFormat::COutputFormat(bool bJson) : m_bJson(bJson)
{
}

void COutputFormat::Append(std::string& strOut, const T_OUTPUT_RECORD& record, const std::string& strName)
{
    if (m_bJson) {
        AppendJson(strOut, record);
    } else {
        AppendText(strOut, record, strName);
    }
}

// ISO 8601 in UTC with milliseconds: 2026-12-18T22:43:35.123Z, at p; answers its end. Within
// the second last shown, the milliseconds are a 32-bit difference.
char* COutputFormat::PutTime(char* p, int64_t llMillis)
{
    int64_t llInSecond = llMillis - m_llCachedSecond * 1000;
    if (m_llCachedSecond < 0 || llInSecond < 0 || llInSecond >= 1000) {
        const int64_t llSecond = llMillis / 1000;
        std::time_t tSeconds = static_cast<std::time_t>(llSecond);
        std::tm tmUtc{};
        gmtime_r(&tSeconds, &tmUtc);
        m_uiCachedLen = std::strftime(m_sCachedSecond, sizeof m_sCachedSecond, "%Y-%m-%dT%H:%M:%S", &tmUtc);
        m_llCachedSecond = llSecond;
        llInSecond = llMillis - llSecond * 1000;
    }
    const int iMillis = static_cast<int>(llInSecond);
    std::memcpy(p, m_sCachedSecond, m_uiCachedLen);
    p += m_uiCachedLen;
    const char sMillis[5] = {'.', static_cast<char>('0' + iMillis / 100), static_cast<char>('0' + iMillis / 10 % 10),
                             static_cast<char>('0' + iMillis % 10), 'Z'};
    std::memcpy(p, sMillis, sizeof sMillis);
    return p + sizeof sMillis;
}

void COutputFormat::AppendTime(std::string& strOut, int64_t llMillis)
{
    char sTime[40];
    strOut.append(sTime, static_cast<std::size_t>(PutTime(sTime, llMillis) - sTime));
}

// Everything but the name and the line is put together first and appended at once.
void COutputFormat::AppendText(std::string& strOut, const T_OUTPUT_RECORD& record, const std::string& strName)
{
    char sHead[128];
    char* p = PutTime(sHead, record.llMillis);
    p = PutLiteral(p, " device ");
    p = PutDecimal(p, record.ullDeviceID);
    if (record.bEvent) {
        p = PutLiteral(p, " event ");
        p = PutDecimal(p, record.uiEventID);
        *p++ = ' ';
        strOut.append(sHead, static_cast<std::size_t>(p - sHead));
        AppendLiteral(strOut, HostText::EventName(record.uiEventID));
        strOut += '\n';
        return;
    }
    p = PutLiteral(p, " channel ");
    p = PutDecimal(p, record.ullChID);
    if (!strName.empty()) {
        p = PutLiteral(p, " [");
        strOut.append(sHead, static_cast<std::size_t>(p - sHead));
        strOut += strName;
        p = sHead;
        *p++ = ']';
    }
    p = PutLiteral(p, " (");
    p = PutDecimal(p, record.uiLen);
    p = PutLiteral(p, " bytes) ");
    strOut.append(sHead, static_cast<std::size_t>(p - sHead));
    HostText::AppendPrintable(strOut, record.sLine, record.uiLen);
    strOut += '\n';
}

void COutputFormat::AppendJson(std::string& strOut, const T_OUTPUT_RECORD& record)
{
    AppendLiteral(strOut, record.bEvent ? "{\"type\":\"event\",\"time\":\"" : "{\"type\":\"delivery\",\"time\":\"");
    AppendTime(strOut, record.llMillis);
    AppendLiteral(strOut, "\",\"device_id\":");
    AppendDecimal(strOut, record.ullDeviceID);
    if (record.bEvent) {
        AppendLiteral(strOut, ",\"event_id\":");
        AppendDecimal(strOut, record.uiEventID);
        AppendLiteral(strOut, ",\"name\":\"");
        AppendLiteral(strOut, HostText::EventName(record.uiEventID));
        AppendLiteral(strOut, "\"}\n");
        return;
    }
    AppendLiteral(strOut, ",\"channel_id\":");
    AppendDecimal(strOut, record.ullChID);
    AppendLiteral(strOut, ",\"length\":");
    AppendDecimal(strOut, record.uiLen);
    // JSON texts are Unicode; a line that is not valid UTF-8 travels as its exact bytes in base64.
    if (HostText::IsValidUtf8(record.sLine, record.uiLen)) {
        AppendLiteral(strOut, ",\"line\":");
        AppendJsonString(strOut, record.sLine, record.uiLen);
    } else {
        AppendLiteral(strOut, ",\"line_base64\":\"");
        HostText::AppendBase64(strOut, record.sLine, record.uiLen);
        strOut += '"';
    }
    AppendLiteral(strOut, "}\n");
}
