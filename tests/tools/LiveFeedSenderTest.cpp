// The live feed's sender: the host interface's 3601/3600 tell when, the plug-in's lines on
// standard error who, and a sender the plug-in did not name again is named only when it can be no
// other.
#include "aclhost/console/LiveFeed.h"

#include "MetadataModelBase/IPluginModel.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

// The first kUp of a case stands for the model listening; a kUp after it stands for a sender's
// connection.
const unsigned int kUp = eMETADATA_EVENT_CONNECTION_RESTORE;
const unsigned int kDown = eMETADATA_EVENT_CONNECTION_LOST;
const std::string kPlainA = "[LenelReceiver] sender 10.0.0.1 connected";
const std::string kTlsB = "[LenelReceiver] sender 10.0.0.2 connected over TLS as gate.site.example, door.site.example";

// One step: a line of standard error, or an event when the line is empty.
struct T_STEP {
    std::string strLine;
    unsigned int uiEvent;
};

struct T_SENDER_CASE {
    const char* sName;
    std::vector<T_STEP> vSteps;
    nlohmann::json jExpected;  // the sender's address, tls and tls_name; null: connected, unnamed
};

// The steps of one connection: the sender's line, if there is one, then kUp. An empty strLine
// leaves kUp alone, a connection that no line names.
std::vector<T_STEP> Session(const std::string& strLine)
{
    std::vector<T_STEP> vSteps;
    if (!strLine.empty()) {
        vSteps.push_back({strLine, 0});
    }
    vSteps.push_back({"", kUp});
    return vSteps;
}

// Puts the connections in a row with a kDown between each two and none after the last, so that a
// sender is still connected when the case is checked. Joined({Session(kPlainA), Session("")})
// gives kUp, A's line, kUp, kDown, kUp.
std::vector<T_STEP> Joined(std::vector<std::vector<T_STEP>> vParts)
{
    std::vector<T_STEP> vSteps = {{"", kUp}};  // the model listens
    for (std::size_t i = 0; i < vParts.size(); ++i) {
        if (i > 0) {
            vSteps.push_back({"", kDown});
        }
        vSteps.insert(vSteps.end(), vParts[i].begin(), vParts[i].end());
    }
    return vSteps;
}

TEST(LiveFeedSender, NamesTheSenderOnlyWhenItCanBeNoOther)
{
    const nlohmann::json jPlainA = {{"address", "10.0.0.1"}, {"tls", false}};
    const nlohmann::json jTlsB = {
        {"address", "10.0.0.2"}, {"tls", true}, {"tls_name", "gate.site.example, door.site.example"}};
    // The last case holds near misses of the accepted line: no "connected", a refusal, text ahead
    // of the tag, a word too many, and an empty list of names. Loosening how the feed matches
    // lines would show there first.
    const std::vector<T_SENDER_CASE> vCases = {
        {"plain", Joined({Session(kPlainA)}), jPlainA},
        {"TLS with the certificate's names", Joined({Session(kTlsB)}), jTlsB},
        {"TLS without a certificate",
         Joined({Session("[LenelReceiver] sender 10.0.0.8 connected over TLS without a certificate")}),
         {{"address", "10.0.0.8"}, {"tls", true}}},
        {"its line after its 3601", Joined({{{"", kUp}, {kTlsB, 0}}}), jTlsB},
        {"back within the minute, no other named", Joined({Session(kPlainA), Session("")}), jPlainA},
        {"back within the minute after another", Joined({Session(kPlainA), Session(kTlsB), Session("")}), nullptr},
        {"a count of another's repeats while it is back",
         Joined({Session(kPlainA), {{"", kUp}, {kTlsB + " (3 more in the last minute, left unsaid)", 0}}}), nullptr},
        {"lines that name no accepted sender",
         Joined({{{"[LenelReceiver] sender 10.0.0.3: discarded a line longer than 1048576 bytes", 0},
                  {"[LenelReceiver] refused sender 10.0.0.4: not in Allowed Senders", 0},
                  {"aclhost: [LenelReceiver] sender 10.0.0.5 connected", 0},
                  {"[LenelReceiver] sender 10.0.0.6 connected twice", 0},
                  {"[LenelReceiver] sender 10.0.0.7 connected over TLS as ", 0},
                  {"", kUp}}}),
         nullptr},
    };
    // Each case has a feed of its own, since a feed remembers names from one connection to the
    // next.
    for (const T_SENDER_CASE& c : vCases) {
        CLiveFeed feed;
        for (const T_STEP& step : c.vSteps) {
            if (step.strLine.empty()) {
                feed.OnEvent(step.uiEvent);
            } else {
                feed.OnDiagnosticLine(step.strLine);
            }
        }
        nlohmann::json jSender = nlohmann::json::parse(feed.Sender().dump());
        EXPECT_EQ(jSender["connected"], true) << c.sName;
        // With these two gone the comparison is exact: a field too many fails as well as one
        // missing, and a null jExpected asks for an empty object. The value of since_ms is not
        // checked.
        jSender.erase("connected");
        jSender.erase("since_ms");
        EXPECT_EQ(jSender, c.jExpected.is_null() ? nlohmann::json::object() : c.jExpected) << c.sName;
    }
}

// B is named after the first kUp, connects with the second and goes with the kDown, so an address
// still in the answer would have outlived its connection.
TEST(LiveFeedSender, NamesNoSenderOnceItHasGone)
{
    CLiveFeed feed;
    feed.OnEvent(kUp);
    feed.OnDiagnosticLine(kTlsB);
    feed.OnEvent(kUp);
    feed.OnEvent(kDown);
    const nlohmann::json jSender = nlohmann::json::parse(feed.Sender().dump());
    EXPECT_EQ(jSender["connected"], false);
    EXPECT_FALSE(jSender.contains("address")) << jSender.dump();
}

}  // namespace
