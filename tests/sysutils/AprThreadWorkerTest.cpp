/*
 * Tests the worker thread's request and reply handshake, its restart and close, and the plain
 * thread class beneath it. A test worker runs a body chosen before each start, and each body puts
 * the handshake into a different state: served, never taken, taken but unanswered, or answered
 * without a request. Callers post through CallWorker and check both its result and the reply
 * value. Results start at values the expected outcome would not leave by chance, so an untouched
 * variable can be told from a written one.
 */
#include "utility/sysutils/apr/apr_thread_worker.h"
#include "utility/sysutils/common/system.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using SysUtils::AprCond;
using SysUtils::AprThread;
using SysUtils::AprThreadWorker;
using SysUtils::SleepMS;

namespace {

const uint32_t kStop = 0;

// A worker whose body is chosen per run; in eServe it answers request n with n * 10 and stops on 0.
class TestWorker : public AprThreadWorker {
public:
    enum E_BODY { eServe, eReturnAtOnce, eTakeAndExit, eExitWhenGateOpens, eStrayReply };

    explicit TestWorker(E_BODY eBody = eServe) : m_eBody(eBody), m_cdGate(true), m_iRuns(0), m_bBodyOnOwnThread(false)
    {
    }
    // Stops and joins the thread while this class's members still exist, because the body uses
    // them. If no thread is serving, the call just returns false and CloseThread does the rest.
    ~TestWorker() override
    {
        CallWorker(kStop, nullptr);
        CloseThread();
    }

    void SetBody(E_BODY eBody) { m_eBody = eBody; }
    void OpenGate() { m_cdGate.set(); }
    int Runs() const { return m_iRuns; }
    bool BodyRanOnOwnThread() const { return m_bBodyOnOwnThread; }
    std::vector<uint32_t> Seen()
    {
        std::lock_guard<std::mutex> lock(m_mxSeen);
        return m_vSeen;
    }

protected:
    void ThreadProc() override
    {
        ++m_iRuns;
        // Noted from inside the body, since the answer of IsOwnThread depends on which thread
        // asks.
        m_bBodyOnOwnThread = IsOwnThread();
        // Read once per run, so a SetBody during a run takes effect only at the next start.
        switch (m_eBody.load()) {
        case eServe:
            Serve();
            return;
        case eReturnAtOnce:
            return;
        case eTakeAndExit:
            // Takes the request and leaves without a Reply, so the caller has to be released by
            // the end of the thread.
            GetRequest();
            return;
        case eExitWhenGateOpens:
            m_cdGate.wait();
            return;
        case eStrayReply:
            // Replies although no request was taken, which leaves a value behind that belongs to
            // nobody.
            Reply(77);
            return;
        }
    }

private:
    void Serve()
    {
        for (;;) {
            uint32_t uRequest = 0;
            // Polls instead of blocking, with a pause of 10 ms after each pass, whether or not a
            // request came.
            if (CheckRequest(&uRequest)) {
                // Recorded before the reply, so a caller that has its answer finds its request in
                // Seen().
                Record(uRequest);
                Reply(uRequest * 10);
                // Checked after the reply, so the stop request is answered too, with 0 * 10 = 0,
                // and its caller gets true.
                if (uRequest == kStop) {
                    return;
                }
            }
            SleepMS(10);
        }
    }

    void Record(uint32_t uRequest)
    {
        std::lock_guard<std::mutex> lock(m_mxSeen);
        m_vSeen.push_back(uRequest);
    }

    std::atomic<E_BODY> m_eBody;
    AprCond m_cdGate;
    std::atomic<int> m_iRuns;
    std::atomic<bool> m_bBodyOnOwnThread;
    std::mutex m_mxSeen;
    std::vector<uint32_t> m_vSeen;
};

// Polls for up to 1000 * 5 ms, about 5 s. A failed ASSERT_TRUE returns only from this helper, and
// the calling test goes on.
void WaitUntilFinished(AprThread& thread)
{
    for (int i = 0; i < 1000 && !thread.isFinished(); ++i) {
        SleepMS(5);
    }
    ASSERT_TRUE(thread.isFinished());
}

}  // namespace

TEST(AprThreadWorker, NeverStartedWorkerRefusesCallsAndClosesAtOnce)
{
    TestWorker worker;
    uint32_t uResult = 12345;
    EXPECT_FALSE(worker.CallWorker(3, &uResult));
    EXPECT_EQ(uResult, 12345u);
    EXPECT_FALSE(worker.ThreadExists());
    EXPECT_TRUE(worker.CloseThread());
}

TEST(AprThreadWorker, StopRequestIsAnsweredAndThreadCloses)
{
    TestWorker worker;
    ASSERT_TRUE(worker.CreateThread());
    EXPECT_TRUE(worker.ThreadExists());
    // Starts at 1 because the expected reply is 0; a result never written would show.
    uint32_t uResult = 1;
    EXPECT_TRUE(worker.CallWorker(kStop, &uResult));
    EXPECT_EQ(uResult, 0u);
    EXPECT_TRUE(worker.CloseThread());
    EXPECT_FALSE(worker.ThreadExists());
    EXPECT_TRUE(worker.isFinished());
}

TEST(AprThreadWorker, KnowsItsOwnThreadFromItsCallers)
{
    TestWorker worker;
    EXPECT_FALSE(worker.IsOwnThread());
    ASSERT_TRUE(worker.CreateThread());
    // The reply also proves that the body has stored its own finding, since it does so before it
    // serves.
    ASSERT_TRUE(worker.CallWorker(3, nullptr));
    EXPECT_TRUE(worker.BodyRanOnOwnThread());
    EXPECT_FALSE(worker.IsOwnThread());
    bool bOwnOnAnother = true;
    std::thread other([&worker, &bOwnOnAnother]() { bOwnOnAnother = worker.IsOwnThread(); });
    other.join();
    EXPECT_FALSE(bOwnOnAnother);
}

TEST(AprThreadWorker, SecondCreateWhileRunningStartsNothing)
{
    TestWorker worker;
    ASSERT_TRUE(worker.CreateThread());
    EXPECT_FALSE(worker.CreateThread());
    EXPECT_TRUE(worker.CallWorker(kStop, nullptr));
    EXPECT_TRUE(worker.CloseThread());
    EXPECT_EQ(worker.Runs(), 1);
}

TEST(AprThreadWorker, ConcurrentCallersEachGetTheReplyToTheirOwnRequest)
{
    TestWorker worker;
    ASSERT_TRUE(worker.CreateThread());
    const uint32_t kRequests[] = {1, 2, 3, 4};
    uint32_t uResults[4] = {};
    // Each caller writes only its own elements, and the joins below make them visible to this
    // thread.
    bool bOk[4] = {};
    std::vector<std::thread> vCallers;
    for (int i = 0; i < 4; ++i) {
        vCallers.emplace_back([&, i] { bOk[i] = worker.CallWorker(kRequests[i], &uResults[i]); });
    }
    for (std::thread& caller : vCallers) {
        caller.join();
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(bOk[i]);
        EXPECT_EQ(uResults[i], kRequests[i] * 10);
    }
    std::vector<uint32_t> vSeen = worker.Seen();
    // The order in which the callers get through is not fixed. Sorted, the list shows that each
    // request arrived exactly once.
    std::sort(vSeen.begin(), vSeen.end());
    EXPECT_EQ(vSeen, std::vector<uint32_t>(std::begin(kRequests), std::end(kRequests)));
}

TEST(AprThreadWorker, FinishedBodyIsReportedBeforeTheJoin)
{
    TestWorker worker(TestWorker::eReturnAtOnce);
    ASSERT_TRUE(worker.CreateThread());
    WaitUntilFinished(worker);
    EXPECT_FALSE(worker.isRunning());
    // The thread has ended but is not joined yet; the call must fail rather than wait for a reply
    // that cannot come.
    EXPECT_FALSE(worker.CallWorker(5, nullptr));
    EXPECT_TRUE(worker.CloseThread());
}

TEST(AprThreadWorker, StartsAgainAfterFinishingWithoutJoin)
{
    TestWorker worker(TestWorker::eReturnAtOnce);
    ASSERT_TRUE(worker.CreateThread());
    WaitUntilFinished(worker);

    worker.SetBody(TestWorker::eServe);
    // No CloseThread comes before this, so CreateThread itself has to deal with the finished
    // thread.
    ASSERT_TRUE(worker.CreateThread());
    uint32_t uResult = 0;
    EXPECT_TRUE(worker.CallWorker(5, &uResult));
    EXPECT_EQ(uResult, 50u);
    EXPECT_TRUE(worker.CallWorker(kStop, nullptr));
    EXPECT_TRUE(worker.CloseThread());
    EXPECT_EQ(worker.Runs(), 2);
}

TEST(AprThreadWorker, CallToAThreadThatEndsWithoutReplyingFails)
{
    TestWorker worker(TestWorker::eTakeAndExit);
    ASSERT_TRUE(worker.CreateThread());
    uint32_t uResult = 12345;
    EXPECT_FALSE(worker.CallWorker(5, &uResult));
    EXPECT_EQ(uResult, 12345u);
    EXPECT_TRUE(worker.CloseThread());
}

TEST(AprThreadWorker, RequestLeftByAnEndedThreadDoesNotReachTheNextOne)
{
    TestWorker worker(TestWorker::eExitWhenGateOpens);
    ASSERT_TRUE(worker.CreateThread());
    bool bAnswered = true;
    // The request is kStop on purpose: if it survived into the next run, the serving body would
    // take it and end.
    std::thread caller([&] { bAnswered = worker.CallWorker(kStop, nullptr); });
    SleepMS(100);  // lets the caller post its request before the body ends
    worker.OpenGate();
    caller.join();
    EXPECT_FALSE(bAnswered);
    ASSERT_TRUE(worker.CloseThread());

    worker.SetBody(TestWorker::eServe);
    ASSERT_TRUE(worker.CreateThread());
    SleepMS(50);  // a stale stop request would end the thread in its first pass
    uint32_t uResult = 0;
    EXPECT_TRUE(worker.CallWorker(5, &uResult));
    EXPECT_EQ(uResult, 50u);
    // The first body records nothing, so a 0 in this list could only be the old request reaching
    // the second thread.
    EXPECT_EQ(worker.Seen(), std::vector<uint32_t>({5}));
}

TEST(AprThreadWorker, StrayReplyOfAnEndedThreadIsNotTakenForTheNextReply)
{
    TestWorker worker(TestWorker::eStrayReply);
    ASSERT_TRUE(worker.CreateThread());
    WaitUntilFinished(worker);

    worker.SetBody(TestWorker::eServe);
    ASSERT_TRUE(worker.CreateThread());
    uint32_t uResult = 0;
    EXPECT_TRUE(worker.CallWorker(5, &uResult));
    // A leftover reply would show here as 77 instead of 5 * 10.
    EXPECT_EQ(uResult, 50u);
}

namespace {

// A plain thread whose body only notes that it ran.
class FlagThread : public AprThread {
public:
    FlagThread() : AprThread(POLI_INHERIT, PRIO_INHERIT), m_bRan(false) {}
    // Joins before m_bRan and the run() override are gone, even when a test returns early on a
    // failed assertion.
    ~FlagThread() override { wait(); }
    bool Ran() const { return m_bRan; }

protected:
    void run() override { m_bRan = true; }

private:
    std::atomic<bool> m_bRan;
};

}  // namespace

TEST(AprThread, RealTimeRequestRunsTheBodyWhetherOrNotTheSystemGrantsIt)
{
    FlagThread thread;
    // The outcome of the priority request shows only in what start prints, so standard output is
    // captured until the thread is joined.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(thread.start(AprThread::POLI_FIFO, 50));
    ASSERT_TRUE(thread.wait());
    std::string strOut = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(thread.Ran());
    // Real-time scheduling needs a privilege that the test may lack, so both messages pass; policy
    // 1 is SCHED_FIFO on Linux.
    EXPECT_TRUE(strOut == "Thread setPolicyPriority Failure\n" ||
                strOut == "Thread has been set to policy: 1 priority: 50\n")
        << strOut;
}

TEST(AprThread, WaitOnANeverStartedThreadSucceeds)
{
    FlagThread thread;
    EXPECT_TRUE(thread.wait());
    EXPECT_FALSE(thread.isRunning());
    // A thread that never started is neither running nor finished, although waiting for it
    // succeeds.
    EXPECT_FALSE(thread.isFinished());
}

namespace {

// A thread that names itself and notes the name it runs under.
class NamedThread : public AprThread {
public:
    explicit NamedThread(const std::string& strName) : AprThread(POLI_INHERIT, PRIO_INHERIT), m_strName(strName) {}
    ~NamedThread() override { wait(); }
    std::string NameSeen() const { return m_strSeen; }

protected:
    std::string ThreadName() const override { return m_strName; }
    void run() override
    {
        // Linux thread names take at most 16 bytes with the terminating null, hence the cut to 15.
        char sName[16] = {};
        pthread_getname_np(pthread_self(), sName, sizeof sName);
        m_strSeen = sName;
    }

private:
    const std::string m_strName;
    std::string m_strSeen;  // written by the thread before it ends, read after the join
};

std::string CurrentThreadName()
{
    char sName[16] = {};
    pthread_getname_np(pthread_self(), sName, sizeof sName);
    return sName;
}

}  // namespace

TEST(AprThread, RunsUnderTheNameItGivesItselfCutTo15BytesOrElseTheStartersName)
{
    // The second name is exactly 15 bytes long and stays whole; the third has 26 and loses its
    // last 11. An empty name sets none, and a new Linux thread then keeps the name of the thread
    // that created it, here the test's own.
    const struct {
        const char* szName;
        std::string strExpected;
    } kCases[] = {
        {"acl-worker", "acl-worker"},
        {"acl-recv-65535x", "acl-recv-65535x"},
        {"a-name-longer-than-fifteen", "a-name-longer-t"},
        {"", CurrentThreadName()},
    };
    for (const auto& c : kCases) {
        NamedThread thread(c.szName);
        ASSERT_TRUE(thread.start(AprThread::POLI_INHERIT, AprThread::PRIO_INHERIT));
        ASSERT_TRUE(thread.wait());
        EXPECT_EQ(thread.NameSeen(), c.strExpected) << c.szName;
    }
}
