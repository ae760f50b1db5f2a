// The last error message's rule: each kind's reason stays until a call of its own kind succeeds,
// and the text is the reason the host met last; and how a long text is fitted into the field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MetadataModelBase/LastErrorMessage.h"

namespace {

// One call that can be refused, as the model notes it.
struct T_STEP {
    // Settings calls and connects are the two kinds that keep separate reasons. A failed connect
    // is split by who asked, the host or a reconnection, because that decides whether its reason
    // takes over the text; a success needs no such split.
    enum E_KIND { eSettingsRefused, eSettingsStored, eHostConnectFails, eReconnectFails, eConnects } eKind;
    // Read only for the steps that fail; Apply passes "" for the others. An empty reason on a
    // refused setting is a case of its own, and is still a refusal.
    const char* sReason;
};

// The steps run in order on one message, and only the text after the last step is compared.
struct T_CASE {
    const char* sName;
    std::vector<T_STEP> vSteps;
    const char* sExpected;
};

void Apply(CLastErrorMessage& message, const T_STEP& step)
{
    // Mind the first argument: true means refused for NoteSettings but connected for NoteConnect.
    // The last argument of NoteConnect is true when the host itself asked.
    switch (step.eKind) {
    case T_STEP::eSettingsRefused:
        return message.NoteSettings(true, step.sReason);
    case T_STEP::eSettingsStored:
        return message.NoteSettings(false, "");
    case T_STEP::eHostConnectFails:
        return message.NoteConnect(false, step.sReason, true);
    case T_STEP::eReconnectFails:
        return message.NoteConnect(false, step.sReason, false);
    case T_STEP::eConnects:
        return message.NoteConnect(true, "", false);
    }
}

}  // namespace

TEST(LastErrorMessage, EachReasonStaysUntilACallOfItsKindSucceedsAndTheHostsLastOneShows)
{
    // Take the case of the newer reason: "no file" is shown, then "bad list" replaces it. The
    // failing reconnection stores "other file" over "no file" but leaves "bad list" showing, and
    // once the settings are stored "other file" appears. In the last case the refusal with an
    // empty reason still holds the text, so a refusal cannot be told from the text being
    // non-empty.
    const T_CASE vCases[] = {
        {"nothing refused", {}, ""},
        {"a refused connect", {{T_STEP::eHostConnectFails, "no file"}}, "no file"},
        {"a stored setting keeps a connect reason",
         {{T_STEP::eHostConnectFails, "no file"}, {T_STEP::eSettingsStored, ""}}, "no file"},
        {"a settings refusal after a connect refusal",
         {{T_STEP::eHostConnectFails, "no file"}, {T_STEP::eSettingsRefused, "bad list"}}, "bad list"},
        {"a failing reconnection keeps a settings reason",
         {{T_STEP::eHostConnectFails, "no file"}, {T_STEP::eSettingsRefused, "bad list"},
          {T_STEP::eReconnectFails, "other file"}},
         "bad list"},
        {"a connecting reconnection keeps a settings reason",
         {{T_STEP::eSettingsRefused, "bad list"}, {T_STEP::eConnects, ""}}, "bad list"},
        {"the reconnection's newer reason shows once the settings are mended",
         {{T_STEP::eHostConnectFails, "no file"}, {T_STEP::eSettingsRefused, "bad list"},
          {T_STEP::eReconnectFails, "other file"}, {T_STEP::eSettingsStored, ""}},
         "other file"},
        {"the host's own connect takes the place of a settings reason",
         {{T_STEP::eSettingsRefused, "bad list"}, {T_STEP::eHostConnectFails, "no file"}}, "no file"},
        {"and the settings reason shows again once it connects",
         {{T_STEP::eSettingsRefused, "bad list"}, {T_STEP::eHostConnectFails, "no file"}, {T_STEP::eConnects, ""}},
         "bad list"},
        {"a reconnection that connects clears a connect reason",
         {{T_STEP::eHostConnectFails, "no file"}, {T_STEP::eConnects, ""}}, ""},
        {"a range refusal holds the text empty",
         {{T_STEP::eHostConnectFails, "no file"}, {T_STEP::eSettingsRefused, ""}, {T_STEP::eReconnectFails, "no file"}},
         ""},
    };
    for (const T_CASE& c : vCases) {
        // A new message for each case, so no reason is carried over from the one before.
        CLastErrorMessage message;
        for (const T_STEP& step : c.vSteps) {
            Apply(message, step);
        }
        EXPECT_EQ(message.Text(), c.sExpected) << c.sName;
    }
}

TEST(LastErrorMessage, ALongTextKeepsTheWholeEntriesThatFitAndCountsTheRest)
{
    const std::string strEntry = "entry 1 \"10.0.0.x\": not an address";  // 35 bytes
    std::string strEight;
    // Entries are joined by "; ", the separator at which Fit drops whole entries and counts them.
    for (int i = 0; i < 8; ++i) {
        strEight += (i ? "; " : "") + strEntry;
    }
    // The count must fit as well. Six entries take 214 bytes and " (+2 more)" 10 more, while seven
    // take 250 and would reach 260, over 256. In 100 bytes two entries and the count make 80, but
    // three already take 106. For a single long entry "the quick brown..." would be 18 bytes
    // against 17, so the cut falls a word earlier. The last case comes to exactly 22 bytes, so the
    // limit itself may be reached.
    const struct {
        const char* sName;
        std::string strText;
        std::size_t uiBytes;
        std::string strExpected;
    } vCases[] = {
        {"fits whole", strEntry, 256, strEntry},
        {"eight entries in 256 bytes", strEight, 256,
         strEntry + "; " + strEntry + "; " + strEntry + "; " + strEntry + "; " + strEntry + "; " + strEntry +
             " (+2 more)"},
        {"eight entries in 100 bytes", strEight, 100, strEntry + "; " + strEntry + " (+6 more)"},
        {"one entry too long is cut after a word", "the quick brown fox jumps", 17, "the quick..."},
        {"and counts the others", "the quick brown fox jumps; over", 22, "the quick... (+1 more)"},
    };
    for (const auto& c : vCases) {
        const std::string strFitted = CLastErrorMessage::Fit(c.strText, c.uiBytes);
        EXPECT_EQ(strFitted, c.strExpected) << c.sName;
        // The bound covers the finished text, with the dots and the count included.
        EXPECT_LE(strFitted.size(), c.uiBytes) << c.sName;
    }
}
