/*
 * Tests the helpers that turn setting text into integers and move text into and out of fixed
 * character arrays. The cases concentrate on the edges: signs, overflow, a text that just fits or
 * is one too long, and an array without a terminator.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "MetadataModelBase/PluginText.h"
#include "MetadataModelBase/ValueText.h"

namespace {

struct LeadingIntCase {
    const char* szText;
    int32_t iExpected;
};

// The lowest value is written as -2147483647 - 1 because the literal 2147483648 does not fit a
// 32-bit int.
TEST(ReadLeadingInt32, ReadsLeadingIntegerAndClampsToInt32)
{
    const LeadingIntCase cases[] = {
        {"0", 0},
        {"8080", 8080},
        {" +8080", 8080},
        {"\t\n 42", 42},
        {"08080", 8080},
        {"8080abc", 8080},
        {"-5", -5},
        {"abc", 0},
        {"", 0},
        {"+", 0},
        {"-", 0},
        {"+-5", 0},
        {"4 2", 4},
        {"4.9", 4},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"-2147483649", -2147483647 - 1},
        {"99999999999", 2147483647},
        {"-99999999999", -2147483647 - 1},
        {"000000000000000000000000000000017", 17},
        {"99999999999999999999999999999999999999999999", 2147483647},
    };
    for (const LeadingIntCase& c : cases) {
        EXPECT_EQ(ReadLeadingInt32(c.szText), c.iExpected) << "text '" << c.szText << "'";
        EXPECT_EQ(ReadLeadingInt32(std::string(c.szText)), c.iExpected) << "text '" << c.szText << "'";
    }
}

TEST(CopyText, CutsToArraySizeMinusOneAndZeroFills)
{
    char sDest[65];
    // The filler makes sure that every zero found later was written by CopyText.
    std::memset(sDest, 'x', sizeof(sDest));
    CopyText(sDest, std::string(64, 'a'));
    EXPECT_EQ(std::string(sDest), std::string(64, 'a'));
    EXPECT_EQ(sDest[64], '\0');

    std::memset(sDest, 'x', sizeof(sDest));
    // One character too many: 65 go into 65 bytes, so the last is dropped for the terminator.
    CopyText(sDest, std::string(65, 'b'));
    EXPECT_EQ(std::string(sDest), std::string(64, 'b'));
    EXPECT_EQ(sDest[64], '\0');

    std::memset(sDest, 'x', sizeof(sDest));
    CopyText(sDest, "abc");
    EXPECT_STREQ(sDest, "abc");
    for (std::size_t i = 3; i < sizeof(sDest); ++i) {
        EXPECT_EQ(sDest[i], '\0') << "byte " << i;
    }
}

TEST(ReadText, StopsAtFirstZeroOrAtEndOfArray)
{
    char sFull[65];
    // No terminator anywhere, so only the array's size can end the read.
    std::memset(sFull, 'z', sizeof(sFull));
    EXPECT_EQ(ReadText(sFull), std::string(65, 'z'));

    char sShort[65] = "ID_AC_LENEL";
    // Lies behind the terminator at index 11 and must not show up.
    sShort[20] = 'q';
    EXPECT_EQ(ReadText(sShort), "ID_AC_LENEL");

    const char sEmpty[33] = {};
    EXPECT_EQ(ReadText(sEmpty), "");
}

}  // namespace
