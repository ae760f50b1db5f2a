/*
 * Table-driven checks of GetOptionAsInt, which looks for an option text in a header and parses the
 * number behind it. One parameterised body compares both the return value and the output integer
 * for each row, and a separate test passes null texts. The output starts at a marker value, so a
 * result that was left alone can be told from one that was written as 0.
 */
#include "MetadataModelHelper/SocketHelper.h"
#include "tests/helper/SocketTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

const int kUntouched = -12345;

struct OptionCase {
    const char* szHeader;
    const char* szOption;
    bool bExpected;
    // Failure has two outcomes: "x=7" searched for "y=" leaves kUntouched, while "y=abc" finds the
    // option but no digits and stores 0.
    int iExpected;
};

// Names the case in test output (the default printer would dump the record's padding bytes).
void PrintTo(const OptionCase& c, std::ostream* pOut)
{
    *pOut << '"' << c.szHeader << "\" / \"" << c.szOption << '"';
}

class GetOptionAsIntTable : public testing::TestWithParam<OptionCase> {};

TEST_P(GetOptionAsIntTable, ReadsNumberBehindFirstOccurrence)
{
    const OptionCase& c = GetParam();
    int iValue = kUntouched;
    EXPECT_EQ(GetOptionAsInt(c.szHeader, c.szOption, iValue), c.bExpected) << c.szHeader;
    EXPECT_EQ(iValue, c.iExpected) << c.szHeader;
}

// Matching is case-sensitive ("Y=7" has no "y="). Parsing is decimal, so "y=0x1F" stops at the x
// and yields 0 with success. Values beyond the int range clamp to INT_MAX or INT_MIN and still
// count as success.
INSTANTIATE_TEST_SUITE_P(
    Cases, GetOptionAsIntTable,
    testing::Values(OptionCase{"Length: 42", "Length:", true, 42},
                    OptionCase{"x=7", "y=", false, kUntouched},
                    OptionCase{"Y=7", "y=", false, kUntouched},
                    OptionCase{"y=abc", "y=", false, 0},
                    OptionCase{"y=", "y=", false, 0},
                    OptionCase{"y=-", "y=", false, 0},
                    OptionCase{"a=1;y=  -13;", "y=", true, -13},
                    OptionCase{"y=\r\n\t+8", "y=", true, 8},
                    OptionCase{"y=12abc", "y=", true, 12},
                    OptionCase{"y=1 y=2", "y=", true, 1},
                    OptionCase{"y=0x1F", "y=", true, 0},
                    OptionCase{"y=2147483647", "y=", true, INT_MAX},
                    OptionCase{"y=-2147483648", "y=", true, INT_MIN},
                    OptionCase{"y=99999999999999999999", "y=", true, INT_MAX},
                    OptionCase{"y=-99999999999999999999", "y=", true, INT_MIN}));

TEST(GetOptionAsInt, MissingTextIsRefusedAndLeavesResult)
{
    // Just one text is null in each pair, so each argument's check is proven by itself.
    for (const auto& args : {std::pair<const char*, const char*>{nullptr, "y="}, {"y=1", nullptr}}) {
        int iValue = kUntouched;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(GetOptionAsInt(args.first, args.second, iValue));
        EXPECT_NE(testing::internal::GetCapturedStderr().find(SocketTest::kAssertLine), std::string::npos);
        EXPECT_EQ(iValue, kUntouched);
    }
}

}  // namespace
