#include "aclhost/OutputFormat.h"

#include "aclhost/HostText.h"

#include <charconv>
#include <cstring>
#include <ctime>

namespace {

void AppendDecimal(std::string& strOut, unsigned long long ullValue)
{
    char sDigits[24];
    char* pEnd = std::to_chars(sDigits, sDigits + sizeof sDigits, ullValue).ptr;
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

// ISO 8601 in UTC with milliseconds: 2026-12-18T22:43:35.123Z
void COutputFormat::AppendTime(std::string& strOut, int64_t llMillis)
{
    int64_t llSecond = llMillis / 1000;
    if (llSecond != m_llCachedSecond) {
        std::time_t tSeconds = static_cast<std::time_t>(llSecond);
        std::tm tmUtc{};
        gmtime_r(&tSeconds, &tmUtc);
        m_uiCachedLen = std::strftime(m_sCachedSecond, sizeof m_sCachedSecond, "%Y-%m-%dT%H:%M:%S", &tmUtc);
        m_llCachedSecond = llSecond;
    }
    int iMillis = static_cast<int>(llMillis % 1000);
    const char sMillis[5] = {'.', static_cast<char>('0' + iMillis / 100), static_cast<char>('0' + iMillis / 10 % 10),
                             static_cast<char>('0' + iMillis % 10), 'Z'};
    strOut.append(m_sCachedSecond, m_uiCachedLen);
    strOut.append(sMillis, sizeof sMillis);
}

void COutputFormat::AppendText(std::string& strOut, const T_OUTPUT_RECORD& record, const std::string& strName)
{
    AppendTime(strOut, record.llMillis);
    AppendLiteral(strOut, " device ");
    AppendDecimal(strOut, record.ullDeviceID);
    if (record.bEvent) {
        AppendLiteral(strOut, " event ");
        AppendDecimal(strOut, record.uiEventID);
        strOut += ' ';
        AppendLiteral(strOut, HostText::EventName(record.uiEventID));
        strOut += '\n';
        return;
    }
    AppendLiteral(strOut, " channel ");
    AppendDecimal(strOut, record.ullChID);
    if (!strName.empty()) {
        AppendLiteral(strOut, " [");
        strOut += strName;
        strOut += ']';
    }
    AppendLiteral(strOut, " (");
    AppendDecimal(strOut, record.uiLen);
    AppendLiteral(strOut, " bytes) ");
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
