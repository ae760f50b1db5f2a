// The "Allowed Sender Names" list: which texts parse, and which certificate names each allows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MetadataModel3rdParty/MetadataModelACLenel/SenderNamePolicy.h"

TEST(SenderNamePolicy, ParsesNamesAndLeftmostWildcardsOnly)
{
    const struct {
        const char* sText;
        bool bValid;
    } vCases[] = {
        {"", true},
        {" \t", true},
        {"onguard.site.example", true},
        {" *.site.example , gw-1.other.example", true},
        {"ONGUARD.Site.Example", true},
        {"*.example", true},
        {"*", false},
        {"*.", false},
        {"a.*.site.example", false},
        {"*site.example", false},
        {"**.site.example", false},
        {"site..example", false},
        {".site.example", false},
        {"site.example.", false},
        {"a.site.example,", false},
        {"a.site.example,,b.site.example", false},
        {"under_score.example", false},
        {"two words.example", false},
    };
    for (const auto& c : vCases) {
        CSenderNamePolicy policy;
        std::string strError;
        EXPECT_EQ(policy.Parse(c.sText, strError), c.bValid) << c.sText;
        EXPECT_EQ(strError.empty(), c.bValid) << c.sText;
        if (!c.bValid) {
            EXPECT_FALSE(policy.Allows({"a.site.example"})) << c.sText;
        }
    }
}

TEST(SenderNamePolicy, AWildcardMatchesExactlyOneLabel)
{
    CSenderNamePolicy policy;
    std::string strError;
    ASSERT_TRUE(policy.Parse("*.site.example, gw.other.example", strError));
    const struct {
        std::vector<std::string> vNames;
        bool bAllowed;
    } vCases[] = {
        {{"onguard.site.example"}, true},
        {{"OnGuard.SITE.example"}, true},
        {{"gw.other.example"}, true},
        {{"site.example"}, false},
        {{".site.example"}, false},
        {{"a.b.site.example"}, false},
        {{"onguard.site.example.evil"}, false},
        {{"onguardsite.example"}, false},
        {{"x.gw.other.example"}, false},
        {{"*.site.example"}, false},
        {{}, false},
        {{"intruder.evil.example", "onguard.site.example"}, true},
    };
    for (const auto& c : vCases) {
        EXPECT_EQ(policy.Allows(c.vNames), c.bAllowed) << (c.vNames.empty() ? "(none)" : c.vNames.back());
    }
}

TEST(SenderNamePolicy, AnEmptyListAllowsEveryName)
{
    CSenderNamePolicy policy;
    std::string strError;
    ASSERT_TRUE(policy.Parse("", strError));
    EXPECT_TRUE(policy.AllowsAny());
    EXPECT_TRUE(policy.Allows({"anything.example"}));
}
