// The sender's spool: what survives a restart of the sender, what a confirmation removes, the
// bound, and what a torn or foreign spool does.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "aclpeer/AckSpool.h"

namespace {

// Runs CAckSpool on a real folder and checks it through its unconfirmed records, the bytes of its
// files and the exceptions it throws. Each test has a temporary root of its own; the spool's
// folder below it is only named here, so the first CAckSpool has to make it. Lines go in with
// Append and leave with Confirm. A restart is played by closing the scope of one CAckSpool and
// building another on the same folder. The scope must close first, since a folder still in use is
// refused.
class AckSpoolTest : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the six X's, so this has to be a writable array and
        // not a pointer to a literal.
        char sTemplate[] = "/tmp/ack-spool-XXXXXX";
        ASSERT_NE(mkdtemp(sTemplate), nullptr);
        m_strRoot = sTemplate;
        m_strDir = m_strRoot + "/spool";
    }
    void TearDown() override { ASSERT_EQ(std::system(("rm -rf " + m_strRoot).c_str()), 0); }

    // Each record comes back in the form it has in the file, number, space, line and line feed, so
    // one comparison checks numbering, order and text together.
    std::vector<std::string> Records(const CAckSpool& spool) const
    {
        std::vector<std::string> vRecords;
        for (const CAckSpool::T_RECORD& record : spool.Unconfirmed()) {
            vRecords.push_back(CAckSpool::Format(record));
        }
        return vRecords;
    }

    // A file that cannot be opened reads as an empty string, so a missing file and an empty one
    // look the same to the caller.
    std::string ReadLinesFile() const
    {
        std::ifstream file(m_strDir + "/lines", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    std::string m_strRoot;
    std::string m_strDir;
};

using Lines = std::vector<std::string>;

}  // namespace

TEST_F(AckSpoolTest, LinesAndTheStreamNameSurviveTheSenderAndConfirmedLinesDoNot)
{
    std::string strName;
    {
        CAckSpool spool(m_strDir);
        strName = spool.StreamName();
        EXPECT_EQ(strName.rfind("aclpeer-", 0), 0u) << strName;
        // These take the numbers 1 to 4. The empty line uses up number 2 like any other, and the
        // carriage return of the third is part of its text, which is why it shows up before the
        // line feed below.
        for (const char* sLine : {"{\"a\":\"1\"}", "", "{\"c\":\"3\"}\r", "{\"d\":\"4\"}"}) {
            ASSERT_TRUE(spool.Append(sLine));
        }
        // A confirmation covers every number up to the one given: 2 removes records 1 and 2 and
        // leaves 3 and 4.
        spool.Confirm(2);
        EXPECT_EQ(Records(spool), (Lines{"3 {\"c\":\"3\"}\r\n", "4 {\"d\":\"4\"}\n"}));
    }
    CAckSpool spool(m_strDir);
    EXPECT_EQ(spool.StreamName(), strName);
    EXPECT_EQ(Records(spool), (Lines{"3 {\"c\":\"3\"}\r\n", "4 {\"d\":\"4\"}\n"}));
    ASSERT_TRUE(spool.Append("e"));
    EXPECT_EQ(spool.Unconfirmed().back().ullSeq, 5u) << "numbering goes on after a restart";
    // One call clears 3 and 4 from the first run together with 5 from this one.
    spool.Confirm(5);
    EXPECT_TRUE(spool.Unconfirmed().empty());
}

TEST_F(AckSpoolTest, NumberingGoesOnAfterEverythingWasConfirmed)
{
    {
        CAckSpool spool(m_strDir);
        ASSERT_TRUE(spool.Append("a"));
        spool.Confirm(1);
        EXPECT_EQ(spool.HighestSpooled(), 1u);
    }
    CAckSpool spool(m_strDir);
    // No unconfirmed record is left to count from, so the number has to come from what the spool
    // keeps besides them. Starting over at 1 would give a new line a number that was already
    // confirmed.
    EXPECT_EQ(spool.HighestSpooled(), 1u) << "the highest ever numbered, though nothing is left";
    ASSERT_TRUE(spool.Append("b"));
    EXPECT_EQ(Records(spool), (Lines{"2 b\n"}));
}

// The incarnation goes with the spool's state: kept across restarts, made anew for a spool that
// has the old name but not the old state, so the host never takes its lines for replays.
TEST_F(AckSpoolTest, TheIncarnationIsKeptWithTheStateAndMadeAnewWithoutIt)
{
    std::string strName;
    std::string strFirst;
    {
        CAckSpool spool(m_strDir);
        strName = spool.StreamName();
        strFirst = spool.Incarnation();
        EXPECT_EQ(strFirst.size(), 32u) << strFirst;
        ASSERT_TRUE(spool.Append("a"));
    }
    {
        CAckSpool spool(m_strDir);
        EXPECT_EQ(spool.Incarnation(), strFirst);
    }
    const std::string strFresh = m_strRoot + "/fresh";
    // Only the stream file is copied, so the new folder has the old name but neither lines nor a
    // confirmed number.
    ASSERT_EQ(std::system(("mkdir " + strFresh + " && cp " + m_strDir + "/stream " + strFresh).c_str()), 0);
    {
        CAckSpool fresh(strFresh);
        EXPECT_EQ(fresh.StreamName(), strName);
        EXPECT_NE(fresh.Incarnation(), strFirst) << "a fresh spool under the old name";
    }
    // The stream file and the line "a" stay in place: losing the confirmed file alone is enough
    // for a new incarnation.
    ASSERT_EQ(unlink((m_strDir + "/confirmed").c_str()), 0);
    CAckSpool spool(m_strDir);
    EXPECT_NE(spool.Incarnation(), strFirst) << "the state was removed";
}

TEST_F(AckSpoolTest, ATornLastRecordIsDroppedAtTheNextStart)
{
    {
        CAckSpool spool(m_strDir);
        ASSERT_TRUE(spool.Append("whole"));
    }
    // The bytes end without a line feed, as when a run dies in the middle of writing record 2.
    std::ofstream(m_strDir + "/lines", std::ios::binary | std::ios::app) << "2 half a li";
    {
        CAckSpool spool(m_strDir);
        EXPECT_EQ(Records(spool), (Lines{"1 whole\n"}));
        // The torn record never counted, so its number 2 is given out again.
        ASSERT_TRUE(spool.Append("next"));
    }
    // The file itself is compared because the torn bytes must be gone from it. Had they only been
    // ignored, the new record would be glued to them as "2 half a li2 next".
    EXPECT_EQ(ReadLinesFile(), "1 whole\n2 next\n");
}

TEST_F(AckSpoolTest, AFullSpoolRefusesLinesUntilConfirmationsMakeRoom)
{
    // The bound is 20 bytes, and it is tested before a line is taken, not with the line added: at
    // 18 bytes "d" still goes in and brings the spool to 22. A spool can therefore exceed its
    // bound by its last record.
    CAckSpool spool(m_strDir, 20);
    ASSERT_TRUE(spool.Append("123456789"));  // "1 123456789\n": 12 bytes
    ASSERT_TRUE(spool.Append("abc"));        // 18 bytes
    ASSERT_TRUE(spool.Append("d"));          // 22 bytes: over the bound now
    EXPECT_TRUE(spool.IsFull());
    EXPECT_FALSE(spool.Append("refused"));
    EXPECT_EQ(spool.Unconfirmed().size(), 3u);
    // This frees the 12 bytes of record 1 and leaves 6 + 4 = 10, which is below the bound again.
    spool.Confirm(1);
    EXPECT_FALSE(spool.IsFull());
    ASSERT_TRUE(spool.Append("e"));
    EXPECT_EQ(spool.Unconfirmed().back().ullSeq, 4u) << "a refused line takes no number";
}

TEST_F(AckSpoolTest, ConfirmedRecordsAreCutOutOfTheFileOnceTheyFillHalfOfIt)
{
    CAckSpool spool(m_strDir);
    const std::string strLine(1000, 'x');
    for (int i = 0; i < 2000; ++i) {
        ASSERT_TRUE(spool.Append(strLine));
    }
    // One of 2000 records of about the same size stays, so the confirmed part is far beyond half
    // and the file is rewritten with record 2000 alone.
    spool.Confirm(1999);
    EXPECT_EQ(ReadLinesFile(), "2000 " + strLine + "\n");
    // A line appended after the cut has to land right behind the record that was kept, under the
    // next number.
    ASSERT_TRUE(spool.Append("after"));
    CAckSpool::T_RECORD last{2001, "after"};
    EXPECT_EQ(ReadLinesFile(), "2000 " + strLine + "\n" + CAckSpool::Format(last));
}

TEST_F(AckSpoolTest, UnusableSpoolsAreRefusedWithTheFileAndTheReason)
{
    {
        // This spool stays open while the second one is tried on the same folder, and it must
        // still take a line after that refusal.
        CAckSpool spool(m_strDir);
        try {
            CAckSpool second(m_strDir);
            ADD_FAILURE() << "a second sender opened the spool";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "spool " + m_strDir + ": in use by another aclpeer");
        }
        ASSERT_TRUE(spool.Append("a"));
    }
    std::ofstream(m_strDir + "/confirmed", std::ios::binary | std::ios::trunc) << "twelve\n";
    try {
        CAckSpool spool(m_strDir);
        ADD_FAILURE() << "a foreign confirmed file was read";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "spool " + m_strDir + "/confirmed: is not a sequence number");
    }
    try {
        // The spool makes its own folder but not the parents of it, so a mistyped path fails
        // instead of growing a new tree.
        CAckSpool spool(m_strRoot + "/missing/spool");
        ADD_FAILURE() << "a spool was made below a missing folder";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos) << e.what();
    }
}

// Another user who can write the spool's folder plants links to a file of ours: aclpeer refuses
// the folder, and never writes through a link it finds in a folder of its own either.
TEST_F(AckSpoolTest, ASpoolFolderAnotherUserCouldWriteIsRefusedAndNoLinkInItIsFollowed)
{
    const std::string strVictim = m_strRoot + "/victim";
    std::ofstream(strVictim) << "precious\n";
    const auto fnVictimKept = [&] {
        std::ifstream file(strVictim);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()) == "precious\n";
    };
    // Returns the exception's text, or an empty string if nothing was thrown. It also appends and
    // confirms a line, so that a spool that does open gets to write its files while the link is
    // there.
    const auto fnRefusal = [&]() -> std::string {
        try {
            CAckSpool spool(m_strDir);
            spool.Append("a");
            spool.Confirm(1);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "";
    };
    // The first three cases must fail because of the folder, the last two because of the link.
    // "Too many levels of symbolic links" is the system's text for ELOOP, which open reports for a
    // link when told not to follow one.
    const struct {
        const char* sName;
        mode_t mode;
        uid_t uiOwner;  // 0: the test's own user
        const char* sLink;
        std::string strRefusal;  // empty: the spool opens, the link replaced by a file of its own
    } kCases[] = {
        {"writable by every user", 0777, 0, "incarnation.new", "can be written by every user (mode 0777)"},
        {"writable by its group", 0770, 0, "incarnation.new", "can be written by its group (mode 0770)"},
        {"another user's", 0700, 65534, "incarnation.new", "belongs to user 65534"},
        {"a link where the spool makes a file anew", 0700, 0, "incarnation.new", ""},
        {"a link where the spool keeps its lines", 0700, 0, "lines", "lines: Too many levels of symbolic links"},
        {"a link where the spool keeps its confirmation", 0700, 0, "confirmed",
         "confirmed: Too many levels of symbolic links"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.sName);
        ASSERT_EQ(std::system(("rm -rf " + m_strDir).c_str()), 0);
        ASSERT_EQ(mkdir(m_strDir.c_str(), 0700), 0);
        ASSERT_EQ(symlink(strVictim.c_str(), (m_strDir + "/" + c.sLink).c_str()), 0);
        // The mode is set by chmod because the one given to mkdir is narrowed by the umask: 0777
        // could come out as 0755 and the case would test nothing.
        ASSERT_EQ(chmod(m_strDir.c_str(), c.mode), 0);
        if (c.uiOwner != 0 && chown(m_strDir.c_str(), c.uiOwner, static_cast<gid_t>(-1)) != 0) {
            continue;  // not the superuser: no folder of another user to be had
        }
        const std::string strRefusal = fnRefusal();
        if (c.strRefusal.empty()) {
            EXPECT_EQ(strRefusal, "");
        } else {
            EXPECT_NE(strRefusal.find(c.strRefusal), std::string::npos) << strRefusal;
            // rfind with position 0 matches only at the start, so the message has to begin with
            // the spool's folder.
            EXPECT_EQ(strRefusal.rfind("spool " + m_strDir, 0), 0u) << strRefusal;
        }
        // Checked for refused and opened spools alike: a refusal that came after a write through
        // the link would still fail here.
        EXPECT_TRUE(fnVictimKept());
    }
}
