/*
 * Guards fault cases against hangs and memory growth, and adapts their limits to the checker they
 * run under. The watchdog and the sampler each run a thread for as long as the object lives; their
 * destructors set a flag under the mutex, wake the thread and join it. The case fixture compares
 * resident memory at its start and end, while Bound, MemoryMarginKiB and Scaled choose limits for
 * AddressSanitizer, valgrind or a plain run.
 */
#include "tests/fault/FaultTest.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <valgrind/valgrind.h>

#include "tests/support/PluginLibrary.h"
#include "tests/support/ProcessStatus.h"

namespace {

CShared<uint64_t> g_ullCycles(0);

bool IsBuiltWithAsan()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

}  // namespace

CWatchdog::CWatchdog(int iSeconds, const std::string& strWhat) : m_bDone(false)
{
    m_thread = std::thread([this, iSeconds, strWhat] {
        std::unique_lock<std::mutex> lock(m_mutex);
        // True means the flag was set in time. The predicate also covers a flag set before the
        // wait began and spurious wake-ups.
        if (m_cvDone.wait_for(lock, std::chrono::seconds(iSeconds), [this] { return m_bDone; })) {
            return;
        }
        std::fprintf(stderr, "watchdog: %s has not ended within %d s; the host would hang\n", strWhat.c_str(),
                     iSeconds);
        std::fflush(stderr);
        // Skips destructors and exit handlers, which could block on the very step that hangs.
        std::_Exit(2);
    });
}

CWatchdog::~CWatchdog()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bDone = true;
        m_cvDone.notify_all();
    }
    m_thread.join();
}

CRssSampler::CRssSampler() : m_bRunning(true), m_lPeakKiB(RssKiB())
{
    m_thread = std::thread([this] {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The wait releases the mutex between samples, so PeakKiB can read meanwhile. A peak
        // shorter than 10 ms may be missed.
        while (!m_cvStop.wait_for(lock, std::chrono::milliseconds(10), [this] { return !m_bRunning; })) {
            m_lPeakKiB = std::max(m_lPeakKiB, RssKiB());
        }
    });
}

CRssSampler::~CRssSampler()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bRunning = false;
        m_cvStop.notify_all();
    }
    m_thread.join();
}

long CRssSampler::PeakKiB() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lPeakKiB;
}

void CFaultTest::SetUp()
{
    ASSERT_TRUE(CPluginLibrary::Instance().IsLoaded()) << CPluginLibrary::Instance().LoadError();
    m_lRssAtStartKiB = RssKiB();
}

void CFaultTest::TearDown()
{
    // AddressSanitizer keeps freed memory in its quarantine (256 MiB by default), so resident
    // memory says nothing about leaks there; LeakSanitizer checks the same cases at exit instead.
    if (IsUnderAsan()) {
        return;
    }
    const long lGrowthKiB = RssKiB() - m_lRssAtStartKiB;
    EXPECT_LE(lGrowthKiB, MemoryMarginKiB()) << "resident memory grew by " << lGrowthKiB << " KiB over the case";
}

bool IsUnderAsan()
{
    return IsBuiltWithAsan();
}

bool IsUnderValgrind()
{
    return RUNNING_ON_VALGRIND != 0;
}

int Bound(int iMS)
{
    if (IsUnderValgrind()) {
        // Bound(3000) gives 30000 under valgrind, 6000 under the sanitizer and 3000 otherwise.
        return iMS * 10;
    }
    return IsUnderAsan() ? iMS * 2 : iMS;
}

// Under valgrind the tool's own bookkeeping counts in the resident memory as well.
long MemoryMarginKiB()
{
    return IsUnderAsan() || IsUnderValgrind() ? 256 * 1024 : 32 * 1024;
}

uint32_t Scaled(uint32_t uiFull, uint32_t uiAsan, uint32_t uiValgrind)
{
    if (IsUnderValgrind()) {
        return uiValgrind;
    }
    return IsUnderAsan() ? uiAsan : uiFull;
}

void AddCycles(uint64_t ullCycles)
{
    g_ullCycles.Add(ullCycles);
}

uint64_t CycleCount()
{
    return g_ullCycles.Get();
}
