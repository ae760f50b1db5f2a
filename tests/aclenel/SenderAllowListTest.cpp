// The sender list parser and matcher, and the descriptor that validates the setting with it.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "MetadataModel3rdParty/MetadataModelACLenel/LenelDeclarations.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/PropAllowedSenders.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/SenderAllowList.h"

namespace {

// Checks the comma-separated list of IPv4 addresses and blocks at three levels: which texts Parse
// accepts, which addresses Allows then matches, and how CPropAllowedSenders stores a text only if
// it parses and fits the maximum length. Parse sets the state that Allows reads, so it has to run
// first. It also fills an error text, which the tests hold to be empty exactly when the list is
// valid.
struct ListCase {
    const char* szName;
    // A std::string and not a C string, because one case carries a zero byte, where a C string
    // would end and look valid.
    std::string strText;
    bool bValid;
};

// uiLength must be at least 7, the length of the first entry. For 256 the loop adds 27 entries, 7
// + 27 * 9 = 250, and 6 blanks fill the rest; for 257 it is the same list with 7 blanks.
std::string RepeatedList(std::size_t uiLength)
{
    // "1.2.3.4, " repeated, cut to a whole entry, then padded with blanks to the exact length.
    std::string strList = "1.2.3.4";
    while (strList.size() + 9 <= uiLength) {
        strList += ", 1.2.3.4";
    }
    return strList + std::string(uiLength - strList.size(), ' ');
}

const ListCase kListCases[] = {
    {"Empty", "", true},
    {"BlanksOnly", "  \t ", true},
    {"OneAddress", "1.2.3.4", true},
    {"Block", "1.2.3.0/24", true},
    {"Everything", "0.0.0.0/0", true},
    {"HostBlock", "10.1.2.3/32", true},
    {"HostBitsIgnored", "10.1.2.3/8", true},
    {"ExtremeBytes", "0.0.0.0, 255.255.255.255", true},
    {"BlanksAroundEntries", " 127.0.0.1 ,\t10.0.0.0/8 ", true},
    {"NoBlanks", "127.0.0.1,10.0.0.0/8", true},
    {"Letters", "a.b.c.d", false},
    {"PrefixTooLong", "1.2.3.4/33", false},
    {"ThreeNumbers", "1.2.3", false},
    {"FiveNumbers", "1.2.3.4.5", false},
    {"ByteTooLarge", "256.1.1.1", false},
    {"EmptyEntry", "1.2.3.4,,5.6.7.8", false},
    {"TrailingComma", "1.2.3.4,", false},
    {"LeadingComma", ",1.2.3.4", false},
    {"BlankEntry", "1.2.3.4, ,5.6.7.8", false},
    {"BlankInsideEntry", "1.2.3.4 /8", false},
    {"BlankInsideAddress", "1.2. 3.4", false},
    {"EmptyPrefix", "1.2.3.4/", false},
    {"PrefixWithSign", "1.2.3.4/+8", false},
    {"PrefixLeadingZero", "1.2.3.4/08", false},
    {"ByteLeadingZero", "010.0.0.1", false},
    {"ByteFourDigits", "0001.2.3.4", false},
    {"ByteBeyondAnyInteger", "25600000000000000000000.1.1.1", false},
    {"PrefixThreeDigits", "1.2.3.4/100", false},
    {"NegativeByte", "-1.2.3.4", false},
    {"PlusSign", "+1.2.3.4", false},
    {"HostName", "localhost", false},
    {"Ipv6", "::1", false},
    {"PortAttached", "10.0.0.1:80", false},
    {"SemicolonSeparated", "1.2.3.4;5.6.7.8", false},
    {"TrailingJunk", "1.2.3.4x", false},
    {"ZeroByteInside", std::string("1.2.3.4\0", 8), false},
};

class SenderAllowListParse : public testing::TestWithParam<ListCase> {};

}  // namespace

TEST_P(SenderAllowListParse, AcceptsAddressesAndBlocksOnly)
{
    CSenderAllowList list;
    std::string strError;
    EXPECT_EQ(list.Parse(GetParam().strText, strError), GetParam().bValid);
    // Works in both directions: a refused list must give a reason, and an accepted one must leave
    // none.
    EXPECT_EQ(strError.empty(), GetParam().bValid) << strError;
}

// The case name becomes part of the test name, so it has to be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Lists, SenderAllowListParse, testing::ValuesIn(kListCases),
                         [](const testing::TestParamInfo<ListCase>& info) { return std::string(info.param.szName); });

namespace {

struct MatchCase {
    const char* szList;
    const char* szAddress;
    bool bAllowed;
};

uint32_t Address(const char* szAddress)
{
    uint32_t uiAddress = 0;
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void.
    EXPECT_TRUE(CSenderAllowList::ParseAddress(szAddress, uiAddress)) << szAddress;
    return uiAddress;
}

}  // namespace

TEST(SenderAllowList, AllowsExactlyTheListedAddressesAndBlocks)
{
    const MatchCase vCases[] = {
        {"", "10.1.2.3", true},
        {"127.0.0.1", "127.0.0.1", true},
        {"127.0.0.1", "127.0.0.2", false},
        {"10.0.0.0/8", "10.255.255.255", true},
        {"10.0.0.0/8", "11.0.0.0", false},
        {"10.1.2.3/8", "10.9.9.9", true},
        {"192.168.1.0/24", "192.168.1.77", true},
        {"192.168.1.0/24", "192.168.2.1", false},
        {"192.168.1.128/25", "192.168.1.127", false},
        {"192.168.1.128/25", "192.168.1.128", true},
        {"0.0.0.0/0", "255.255.255.255", true},
        {"1.2.3.4, 5.6.7.0/24", "5.6.7.8", true},
        {"1.2.3.4, 5.6.7.0/24", "1.2.3.5", false},
        {"255.255.255.255/32", "255.255.255.255", true},
        {"128.0.0.0/1", "127.255.255.255", false},
    };
    for (const MatchCase& c : vCases) {
        CSenderAllowList list;
        std::string strError;
        ASSERT_TRUE(list.Parse(c.szList, strError)) << c.szList;
        EXPECT_EQ(list.Allows(Address(c.szAddress)), c.bAllowed) << c.szList << " / " << c.szAddress;
    }
}

TEST(SenderAllowList, AllowsNoSenderAfterABadList)
{
    CSenderAllowList list;
    std::string strError;
    // Starts from the empty list, which lets any sender in, so that the refused list below has to
    // take that permission away.
    ASSERT_TRUE(list.Parse("", strError));
    EXPECT_TRUE(list.AllowsAny());
    EXPECT_FALSE(list.Parse("127.0.0.1,", strError));
    EXPECT_EQ(strError, "entry 2 is empty");
    EXPECT_FALSE(list.AllowsAny());
    // The first entry was valid by itself, but a list counts as a whole: one bad entry and none of
    // it applies.
    EXPECT_FALSE(list.Allows(Address("127.0.0.1")));
    EXPECT_FALSE(list.Parse("127.0.0.1, a.b.c.d", strError));
    EXPECT_EQ(strError, "entry 2 \"a.b.c.d\": not an IPv4 address or CIDR block");
}

// A refusal says what is wrong with each bad entry, not only that the list is bad.
TEST(SenderAllowList, NamesEveryBadEntryWithItsFault)
{
    const struct {
        const char* szList;
        const char* szError;
    } vCases[] = {
        {"10.0.0.0/33, 010.1.1.1",
         "entry 1 \"10.0.0.0/33\": prefix length over 32 (33); entry 2 \"010.1.1.1\": a number with a leading zero (010)"},
        {"1.2.3.256", "entry 1 \"1.2.3.256\": a number over 255 (256)"},
        {"10.0.0.0/08", "entry 1 \"10.0.0.0/08\": prefix length with a leading zero (08)"},
        {"1.2.3.4, , 1.2.3", "entry 2 is empty; entry 3 \"1.2.3\": not an IPv4 address or CIDR block"},
        {"1.2.3.4/", "entry 1 \"1.2.3.4/\": not an IPv4 address or CIDR block"},
    };
    for (const auto& c : vCases) {
        CSenderAllowList list;
        std::string strError;
        EXPECT_FALSE(list.Parse(c.szList, strError)) << c.szList;
        EXPECT_EQ(strError, c.szError) << c.szList;
    }
}

TEST(SenderAllowList, ReadsAWholeDottedAddressInHostOrder)
{
    uint32_t uiAddress = 0;
    ASSERT_TRUE(CSenderAllowList::ParseAddress("10.0.0.1", uiAddress));
    // The first number is the highest byte, 10 * 2^24 + 1. In this order a prefix covers the top
    // bits of the value on any machine.
    EXPECT_EQ(uiAddress, 0x0A000001u);
    // Stricter than a list entry: no blanks around the address, no prefix and no IPv6 form.
    EXPECT_FALSE(CSenderAllowList::ParseAddress(" 10.0.0.1", uiAddress));
    EXPECT_FALSE(CSenderAllowList::ParseAddress("10.0.0.1/32", uiAddress));
    EXPECT_FALSE(CSenderAllowList::ParseAddress("::ffff:10.0.0.1", uiAddress));
}

namespace {

T_METADATA_CONFIG Setting(const std::string& strValue)
{
    T_METADATA_CONFIG setting;
    setting.strPropertyID = Lenel::SettingID(Lenel::eAllowedSenders);
    setting.strValue = strValue;
    return setting;
}

std::unique_ptr<CPropAllowedSenders> MakeDescriptor()
{
    std::unique_ptr<CPropAllowedSenders> pProperty(new CPropAllowedSenders);
    pProperty->SetPropertyID(Lenel::SettingID(Lenel::eAllowedSenders));
    // The length tests below sit on both sides of this limit.
    pProperty->SetMaxLength(256);
    return pProperty;
}

}  // namespace

TEST(PropAllowedSenders, StoresValidListsWithinTheMaximumLengthOnly)
{
    std::unique_ptr<CPropAllowedSenders> pProperty = MakeDescriptor();
    ASSERT_TRUE(pProperty->SetPropertySetting(Setting("10.0.0.0/8")));
    // Exactly at the limit. The list of 257 differs by one blank at its end and would parse, so
    // only its length can refuse it.
    EXPECT_TRUE(pProperty->SetPropertySetting(Setting(RepeatedList(256))));
    // The text is stored as given, with the blanks at its end.
    EXPECT_EQ(pProperty->GetText(), RepeatedList(256));
    EXPECT_FALSE(pProperty->SetPropertySetting(Setting(RepeatedList(257))));
    EXPECT_FALSE(pProperty->SetPropertySetting(Setting("1.2.3.4, 1.2.3")));
    // Neither refused setting, the too long one or the malformed one, has touched the stored text.
    EXPECT_EQ(pProperty->GetText(), RepeatedList(256));
    EXPECT_TRUE(pProperty->SetPropertySetting(Setting("")));
    EXPECT_EQ(pProperty->GetText(), "");
}

TEST(PropAllowedSenders, DuplicateKeepsTheListRuleAndSharesNothing)
{
    std::unique_ptr<CPropAllowedSenders> pProperty = MakeDescriptor();
    ASSERT_TRUE(pProperty->SetPropertySetting(Setting("127.0.0.1")));
    // Duplicate hands over a raw pointer of the base type, and the caller owns the copy.
    std::unique_ptr<CMetadataProperty> pCopy(pProperty->Duplicate());
    // The copy must be of the derived type, since the list rule lives there; this also makes the
    // static_cast below valid.
    ASSERT_NE(dynamic_cast<CPropAllowedSenders*>(pCopy.get()), nullptr);
    EXPECT_FALSE(pCopy->IsPropertySettingValid(Setting("a.b.c.d")));
    ASSERT_TRUE(pCopy->SetPropertySetting(Setting("10.0.0.1")));
    // The copy now holds another address, and the original must not have followed it.
    EXPECT_EQ(pProperty->GetText(), "127.0.0.1");
    EXPECT_EQ(static_cast<CPropAllowedSenders*>(pCopy.get())->GetMaxLength(), 256u);
}
