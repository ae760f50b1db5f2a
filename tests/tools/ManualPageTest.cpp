// The manual pages are written by hand; these tests keep them from falling behind the options
// that the programs' --help lists.
#include "tests/tools/ToolProcess.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

const std::chrono::seconds kToolTimeout(30);

// A run that fails or takes longer than kToolTimeout fails the test but does not end it; the
// caller gets whatever was printed, so it has to cope with an empty help.
std::string HelpOf(const std::string& strProgram, const std::vector<std::string>& vArgs)
{
    CToolProcess process(strProgram, vArgs);
    EXPECT_EQ(process.Wait(kToolTimeout), 0) << process.ReadStderr();
    return process.ReadStdout();
}

// The long options of the help's option lines (those that start with blanks and a dash, as in
// "  -h,--help   Print ...").
std::set<std::string> OptionsOf(const std::string& strHelp)
{
    std::set<std::string> setOptions;
    for (const std::string& strLine : SplitLines(strHelp)) {
        const std::size_t uiStart = strLine.find_first_not_of(' ');
        // Usage text at the left edge, blank lines and wrapped descriptions are passed over here;
        // only an indented dash opens an option line.
        if (uiStart == std::string::npos || uiStart == 0 || strLine[uiStart] != '-') {
            continue;
        }
        // The names end at the first blank: "  -h,--help   Print" gives "-h,--help". With no blank
        // after them the length runs past the end, and substr takes the rest of the line.
        const std::string strNames = strLine.substr(uiStart, strLine.find(' ', uiStart) - uiStart);
        // Each "--" starts a name that ends at the next comma, so "-h,--help" yields "--help" and
        // the short form is left out.
        for (std::size_t uiAt = strNames.find("--"); uiAt != std::string::npos; uiAt = strNames.find("--", uiAt + 2)) {
            setOptions.insert(strNames.substr(uiAt, strNames.find(',', uiAt) - uiAt));
        }
    }
    return setOptions;
}

// The subcommands listed under "Subcommands:", one a line.
std::vector<std::string> SubcommandsOf(const std::string& strHelp)
{
    std::vector<std::string> vNames;
    bool bInList = false;
    for (const std::string& strLine : SplitLines(strHelp)) {
        // From the heading to the end of the help, every indented line longer than two characters
        // counts as a subcommand. Its name starts at the third character: "  serve   Run" gives
        // "serve".
        if (strLine == "Subcommands:") {
            bInList = true;
        } else if (bInList && strLine.size() > 2 && strLine[0] == ' ') {
            vNames.push_back(strLine.substr(2, strLine.find(' ', 2) - 2));
        }
    }
    return vNames;
}

// How roff source writes an option: every hyphen escaped.
std::string InRoff(const std::string& strOption)
{
    std::string strOut;
    for (char c : strOption) {
        strOut += c == '-' ? std::string("\\-") : std::string(1, c);
    }
    return strOut;
}

// Checks that the page holds each long option of the help in its escaped form. A help whose option
// lines are not recognised fails on the empty set; without that check the loop would pass with
// nothing compared.
void ExpectEveryOptionInPage(const std::string& strHelp, const std::string& strPage, const std::string& strWhat)
{
    const std::set<std::string> setOptions = OptionsOf(strHelp);
    EXPECT_FALSE(setOptions.empty()) << strWhat << ":\n" << strHelp;
    for (const std::string& strOption : setOptions) {
        EXPECT_NE(strPage.find(InRoff(strOption)), std::string::npos) << strWhat << " " << strOption << " is not in the page";
    }
}

}  // namespace

TEST(ToolManualPage, NamesEveryCommandAndOptionOfAclhostsHelp)
{
    const std::string strPage = ReadFile(ACL_TOOLS_DIR "/aclhost/aclhost.1.in");
    // ReadFile answers an empty string for a file it cannot open, so a wrong path stops the test
    // here instead of failing once for each option.
    ASSERT_FALSE(strPage.empty());
    const std::string strHelp = HelpOf(ACLHOST_PATH, {"--help"});
    ExpectEveryOptionInPage(strHelp, strPage, "aclhost");
    const std::vector<std::string> vCommands = SubcommandsOf(strHelp);
    // Keeps the loop below from passing on an empty or cut list when the layout of the help
    // changes.
    EXPECT_GE(vCommands.size(), 4u) << strHelp;
    for (const std::string& strCommand : vCommands) {
        // A subcommand needs two lines of its own, one in the synopsis and one at its description.
        // The line end in the searched text keeps a longer name from standing in for a shorter
        // one.
        EXPECT_NE(strPage.find(".B aclhost " + strCommand + "\n"), std::string::npos) << strCommand << " has no synopsis";
        EXPECT_NE(strPage.find(".B " + strCommand + "\n"), std::string::npos) << strCommand << " is not described";
        ExpectEveryOptionInPage(HelpOf(ACLHOST_PATH, {strCommand, "--help"}), strPage, "aclhost " + strCommand);
    }
}

TEST(ToolManualPage, NamesEveryOptionOfAclpeersHelp)
{
    const std::string strPage = ReadFile(ACL_TOOLS_DIR "/aclpeer/aclpeer.1.in");
    ASSERT_FALSE(strPage.empty());
    ExpectEveryOptionInPage(HelpOf(ACLPEER_PATH, {"--help"}), strPage, "aclpeer");
}

// The keys are listed here by hand and not read from the sample, so a new settings key has to be
// added to this list to be checked.
TEST(ToolManualPage, SettingsFilePageNamesEveryKeyOfTheSample)
{
    const std::string strPage = ReadFile(ACL_TOOLS_DIR "/aclhost/aclhost-config.5.in");
    ASSERT_FALSE(strPage.empty());
    for (const char* sKey : {"device_id", "source", "channels", "id", "name", "plugin_id", "settings"}) {
        EXPECT_NE(strPage.find(".B " + std::string(sKey) + "\n"), std::string::npos) << sKey;
    }
}
