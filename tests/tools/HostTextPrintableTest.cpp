// aclhost's printable form of a received line: whatever the byte to escape, and wherever it falls
// against the machine words the scan reads, only it is escaped and the text around it is kept.
#include <string>

#include <gtest/gtest.h>

#include "aclhost/HostText.h"

namespace {

struct T_SPECIAL {
    const char* sName;
    std::string strBytes;
    std::string strShown;
};

const T_SPECIAL kSpecials[] = {
    {"zero byte", std::string(1, '\0'), "\\x00"},
    {"unit separator", "\x1f", "\\x1F"},
    {"escape", "\x1b", "\\x1B"},
    {"delete", "\x7f", "\\x7F"},
    {"lone continuation byte", "\x80", "\\x80"},
    {"raw C1 byte", "\x9b", "\\x9B"},
    {"C1 as UTF-8", "\xc2\x9b", "\\u009B"},
    {"right-to-left override", "\xe2\x80\xae", "\\u202E"},
    {"e acute", "\xc3\xa9", "\xc3\xa9"},
    {"tilde, the last printable", "~", "~"},
    {"blank, the first printable", " ", " "},
};

}  // namespace

TEST(HostTextPrintable, EscapesOnlyTheSpecialByteWhereverItFalls)
{
    for (const T_SPECIAL& special : kSpecials) {
        for (std::size_t uiBefore = 0; uiBefore < 20; ++uiBefore) {
            const std::string strBefore(uiBefore, 'a');
            const std::string strAfter(19 - uiBefore, 'b');
            const std::string strLine = strBefore + special.strBytes + strAfter;
            std::string strOut = "> ";
            HostText::AppendPrintable(strOut, strLine.data(), strLine.size());
            EXPECT_EQ(strOut, "> " + strBefore + special.strShown + strAfter)
                << special.sName << " after " << uiBefore << " bytes";
        }
    }
}
