/*
 * Plays the part of a host for the plug-in under test and provides the tools for waiting and
 * measuring. CFaultLibrary loads the plug-in once, and each CFaultModel creates a model from it,
 * sets its port and registers static callbacks with itself as their data pointer. Those callbacks
 * log what arrives under m_mutex, and the queries and waits read the same log. The watchdog ends a
 * process that hangs, the sampler records peak memory, and the limits adapt to AddressSanitizer
 * and valgrind.
 */
#include "tests/fault/FaultHost.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <valgrind/valgrind.h>

#include "MetadataModelBase/TextCopy.h"
#include "tests/fault/FaultPeer.h"

namespace {

const char kPortSetting[] = "UID_AC_LENEL_LISTENING_PORT";
const char kChannelPluginID[] = "ID_AC_LENEL_CH";
const char kPanelSetting[] = "UID_AC_LENEL_CH_PANEL";
const char kDeviceSetting[] = "UID_AC_LENEL_CH_DEVICE";
// Sets how late WaitFor and WaitUntil may notice a change that does not wake them.
const int kWaitStepMS = 5;

CShared<uint64_t> g_ullCycles(0);
// Raised when a CFaultModel is destroyed, so deliveries of a model still alive are not in it yet.
CShared<uint64_t> g_ullDeliveries(0);

// GCC defines a macro for AddressSanitizer, while clang answers through __has_feature. That test
// is nested because a preprocessor without __has_feature could not parse it in the same condition.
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

// A function-local static, so the library is loaded on first use and only once, even with several
// threads calling.
CFaultLibrary& CFaultLibrary::Instance()
{
    static CFaultLibrary library;
    return library;
}

// A first model is made and released at once, so one-time set-up of the runtime inside the
// plug-in is not counted as growth by the first case that measures memory.
CFaultLibrary::CFaultLibrary() : m_fnCreate(nullptr), m_fnRelease(nullptr)
{
    // RTLD_NOW makes unresolved symbols fail here rather than in the middle of a test. The handle
    // is not kept or closed, so the plug-in stays loaded until the process ends.
    void* pHandle = dlopen(ACL_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    if (pHandle == nullptr) {
        m_strError = dlerror();
        return;
    }
    m_fnCreate = reinterpret_cast<fnCreatePluginModel>(dlsym(pHandle, "CreatePluginModel"));
    m_fnRelease = reinterpret_cast<fnReleasePluginModel>(dlsym(pHandle, "ReleasePluginModel"));
    if (!IsLoaded()) {
        m_strError = "the plug-in lacks its entry points";
        return;
    }
    m_fnRelease(m_fnCreate());
}

// If the library or the model is not available, m_pModel stays null. The methods that call into
// the model do not test for that, so a caller must check for a created model first.
CFaultModel::CFaultModel(unsigned long long ullDeviceID)
    : m_pModel(nullptr), m_ullDeviceID(ullDeviceID), m_usPort(FindFreePort()), m_bInitialized(false),
      m_bKeepLines(false),
      m_ullWrongDeviceIDs(0)
{
    const CFaultLibrary& library = CFaultLibrary::Instance();
    if (!library.IsLoaded()) {
        return;
    }
    m_pModel = library.Create();
    if (m_pModel == nullptr) {
        return;
    }
    m_pModel->SetDeviceID(m_ullDeviceID);
    SetPort(m_usPort);
    RegisterCallbacks();
}

CFaultModel::~CFaultModel()
{
    if (m_pModel == nullptr) {
        return;
    }
    // Must come before the release, and does nothing if the model was never initialized or is
    // already down.
    Uninitialize();
    CFaultLibrary::Instance().Release(m_pModel);
    // Read after the release, so that deliveries made while the model shuts down are counted too.
    g_ullDeliveries.Add(TotalDeliveries());
}

bool CFaultModel::SetPort(uint16_t usPort)
{
    TPluginUIConfig setting;
    CopyText(setting.sPluginID, kPortSetting);
    CopyText(setting.sValue, std::to_string(usPort));
    if (!m_pModel->SetSourceConfigList(&setting, 1)) {
        return false;
    }
    // Changed only once the model has taken the setting; after a refusal the earlier port remains.
    m_usPort = usPort;
    return true;
}

bool CFaultModel::AddChannel(unsigned long long ullChID, int iPanel, int iDevice)
{
    TPluginID pluginID;
    CopyText(pluginID.sPluginID, kChannelPluginID);
    // The channel is configured only if it was added. When configuring fails the result is false,
    // but the channel remains in the model.
    return m_pModel->AddChannel(m_ullDeviceID, ullChID, &pluginID) && ConfigureChannel(ullChID, iPanel, iDevice);
}

bool CFaultModel::ConfigureChannel(unsigned long long ullChID, int iPanel, int iDevice)
{
    TPluginUIConfig settings[2];
    CopyText(settings[0].sPluginID, kPanelSetting);
    CopyText(settings[0].sValue, std::to_string(iPanel));
    CopyText(settings[1].sPluginID, kDeviceSetting);
    CopyText(settings[1].sValue, std::to_string(iDevice));
    return m_pModel->SetChannelConfigList(ullChID, settings, 2);
}

bool CFaultModel::Initialize()
{
    // The second operand keeps the flag set when a repeated call returns false on a model that is
    // already initialized; otherwise Uninitialize would skip it.
    m_bInitialized = m_pModel->Initialize() || m_bInitialized;
    return m_bInitialized;
}

bool CFaultModel::Uninitialize()
{
    if (!m_bInitialized) {
        return true;
    }
    // Cleared only if the model agrees. After a refusal, as from inside a callback, the flag stays
    // set and a later call or the destructor tries again.
    m_bInitialized = !m_pModel->Uninitialize();
    return !m_bInitialized;
}

bool CFaultModel::Start()
{
    return Initialize() && m_pModel->Connect(true) && Status() == eMETADATA_STATUS_CONNECTED;
}

bool CFaultModel::Stop()
{
    // Stored first so that Uninitialize runs even when the disconnect reports false; the result is
    // true only if both succeed.
    const bool bDisconnected = m_pModel->Disconnect(true);
    return Uninitialize() && bDisconnected;
}

// The model keeps this object's address as callback data, so the object must stay in place as long
// as the model lives.
bool CFaultModel::RegisterCallbacks()
{
    return m_pModel->RegisterMetadataCallbackFunc(&CFaultModel::OnMetadata, this) &&
           m_pModel->RegisterEventCallbackFunc(&CFaultModel::OnEvent, this);
}

// Uses find, as the other queries do, so that asking about an unknown channel gives zero and adds
// no entry.
uint64_t CFaultModel::Deliveries(unsigned long long ullChID) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_mapLogs.find(ullChID);
    return it == m_mapLogs.end() ? 0 : it->second.ullCount;
}

uint64_t CFaultModel::TotalDeliveries() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    uint64_t ullTotal = 0;
    for (const auto& entry : m_mapLogs) {
        ullTotal += entry.second.ullCount;
    }
    return ullTotal;
}

CSequenceChecker::T_REPORT CFaultModel::Report(unsigned long long ullChID) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_mapLogs.find(ullChID);
    return it == m_mapLogs.end() ? CSequenceChecker::T_REPORT() : it->second.checker.Report();
}

uint32_t CFaultModel::InOrder(unsigned long long ullChID, uint32_t uiConn) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_mapLogs.find(ullChID);
    return it == m_mapLogs.end() ? 0 : it->second.checker.NextOf(uiConn);
}

std::map<uint32_t, uint32_t> CFaultModel::Connections(unsigned long long ullChID) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_mapLogs.find(ullChID);
    return it == m_mapLogs.end() ? std::map<uint32_t, uint32_t>() : it->second.checker.Connections();
}

// Stays empty unless m_bKeepLines is set, since lines are otherwise only counted and checked.
std::vector<std::string> CFaultModel::Lines(unsigned long long ullChID) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_mapLogs.find(ullChID);
    return it == m_mapLogs.end() ? std::vector<std::string>() : it->second.vLines;
}

// Holds exactly the channels that have received something, so a delivery to a foreign channel
// shows as an extra entry.
std::map<unsigned long long, uint64_t> CFaultModel::ChannelCounts() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::map<unsigned long long, uint64_t> mapCounts;
    for (const auto& entry : m_mapLogs) {
        mapCounts[entry.first] = entry.second.ullCount;
    }
    return mapCounts;
}

uint64_t CFaultModel::WrongDeviceIDs() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ullWrongDeviceIDs;
}

uint32_t CFaultModel::EventCount(unsigned int uiEventID) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    uint32_t uiCount = 0;
    for (unsigned int uiID : m_vEvents) {
        uiCount += uiID == uiEventID ? 1 : 0;
    }
    return uiCount;
}

std::vector<unsigned int> CFaultModel::Events() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_vEvents;
}

// The condition reads the log directly because WaitFor already holds m_mutex. Calling Deliveries
// here would lock the same mutex twice and hang.
bool CFaultModel::WaitForDeliveries(unsigned long long ullChID, uint64_t ullCount, int iTimeoutMS) const
{
    return WaitFor([&] {
        const auto it = m_mapLogs.find(ullChID);
        return it != m_mapLogs.end() && it->second.ullCount >= ullCount;
    }, iTimeoutMS);
}

// Counts events since the object was made, not since this call, so earlier ones count towards
// uiCount.
bool CFaultModel::WaitForEvents(unsigned int uiEventID, uint32_t uiCount, int iTimeoutMS) const
{
    return WaitFor([&] {
        uint32_t uiSeen = 0;
        for (unsigned int uiID : m_vEvents) {
            uiSeen += uiID == uiEventID ? 1 : 0;
        }
        return uiSeen >= uiCount;
    }, iTimeoutMS);
}

// Polls through WaitUntil, so the model is asked without m_mutex held, which its callbacks need.
bool CFaultModel::WaitForStatus(EMetadataStatus eStatus, int iTimeoutMS) const
{
    return WaitUntil([&] { return Status() == eStatus; }, iTimeoutMS);
}

EMetadataStatus CFaultModel::Status() const
{
    EMetadataStatus eStatus = eMETADATA_STATUS_DISCONNECT;
    m_pModel->GetStatus(&eStatus);
    return eStatus;
}

// fnDone runs under m_mutex. Events wake the waiter; deliveries do not, since waking it for
// each of millions of lines would slow the receiver down: it looks again every few milliseconds.
bool CFaultModel::WaitFor(const std::function<bool()>& fnDone, int iTimeoutMS) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(iTimeoutMS);
    std::unique_lock<std::mutex> lock(m_mutex);
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // timeout of zero.
    while (!fnDone()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return false;
        }
        // Releases the mutex while waiting so the callbacks can log, and never waits past the
        // deadline: with 12 ms allowed it looks again at about 5, 10 and 12 ms.
        m_cvChanged.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(kWaitStepMS)));
    }
    return true;
}

void CFaultModel::OnMetadata(unsigned long long ullDeviceID, unsigned long long ullChID, const char* sText, int iLen,
                             void* pData)
{
    CFaultModel* pHost = static_cast<CFaultModel*>(pData);
    {
        std::lock_guard<std::mutex> lock(pHost->m_mutex);
        T_CHANNEL_LOG& log = pHost->m_mapLogs[ullChID];
        ++log.ullCount;
        log.checker.Add(sText, iLen);
        if (pHost->m_bKeepLines) {
            // Built from pointer and length, so the text needs no terminator, and copied so that
            // it outlasts the callback.
            log.vLines.emplace_back(sText, static_cast<std::size_t>(iLen));
        }
        if (ullDeviceID != pHost->m_ullDeviceID) {
            ++pHost->m_ullWrongDeviceIDs;
        }
    }
    // Called after the lock is released, so the hook may use the queries above, which take the
    // same mutex.
    if (pHost->m_fnMetadataHook) {
        pHost->m_fnMetadataHook(*pHost, ullChID, sText, iLen);
    }
}

void CFaultModel::OnEvent(unsigned long long ullDeviceID, unsigned int uiEventID, void* pData)
{
    CFaultModel* pHost = static_cast<CFaultModel*>(pData);
    {
        // Notified under the lock, which helgrind expects of a condition variable.
        std::lock_guard<std::mutex> lock(pHost->m_mutex);
        pHost->m_vEvents.push_back(uiEventID);
        if (ullDeviceID != pHost->m_ullDeviceID) {
            ++pHost->m_ullWrongDeviceIDs;
        }
        pHost->m_cvChanged.notify_all();
    }
    if (pHost->m_fnEventHook) {
        pHost->m_fnEventHook(*pHost, uiEventID);
    }
}

// The thread sleeps until the destructor sets m_bDone or the time runs out. The description is
// captured by value because the caller's string may be a temporary.
CWatchdog::CWatchdog(int iSeconds, const std::string& strWhat) : m_bDone(false)
{
    m_thread = std::thread([this, iSeconds, strWhat] {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_cvDone.wait_for(lock, std::chrono::seconds(iSeconds), [this] { return m_bDone; })) {
            return;
        }
        std::fprintf(stderr, "watchdog: %s has not ended within %d s; the host would hang\n", strWhat.c_str(),
                     iSeconds);
        std::fflush(stderr);
        // Leaves without running destructors or exit handlers, which might wait for the very
        // threads that hang.
        std::_Exit(2);
    });
}

CWatchdog::~CWatchdog()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the mutex so that the thread cannot miss it between testing the flag and going
        // to sleep. The lock must be released before the join, as the thread needs it to wake.
        m_bDone = true;
        m_cvDone.notify_all();
    }
    m_thread.join();
}

CRssSampler::CRssSampler() : m_bRunning(true), m_lPeakKiB(RssKiB())
{
    m_thread = std::thread([this] {
        std::unique_lock<std::mutex> lock(m_mutex);
        // A timeout returns false and leads to another sample, about every 10 ms; a peak shorter
        // than that can go unnoticed.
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
    ASSERT_TRUE(CFaultLibrary::Instance().IsLoaded()) << CFaultLibrary::Instance().LoadError();
    // Taken after the library has been loaded by the line above, so loading it does not count as
    // growth of the first case.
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

bool WaitUntil(const std::function<bool()>& fnDone, int iTimeoutMS)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(iTimeoutMS);
    while (!fnDone()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kWaitStepMS));
    }
    return true;
}

// The key includes the colon. For a line such as "VmRSS:   5120 kB", strtol skips the blanks,
// stops at the unit and gives 5120. Zero means that the file or the key was not found.
long ReadStatusKiB(const char* sKey)
{
    FILE* pFile = std::fopen("/proc/self/status", "r");
    if (pFile == nullptr) {
        return 0;
    }
    char sLine[256];
    long lValue = 0;
    const std::size_t uiKeyLen = std::strlen(sKey);
    while (std::fgets(sLine, sizeof(sLine), pFile) != nullptr) {
        if (std::strncmp(sLine, sKey, uiKeyLen) == 0) {
            lValue = std::strtol(sLine + uiKeyLen, nullptr, 10);
            break;
        }
    }
    std::fclose(pFile);
    return lValue;
}

long RssKiB()
{
    return ReadStatusKiB("VmRSS:");
}

int CountThreads()
{
    DIR* pDir = opendir("/proc/self/task");
    if (pDir == nullptr) {
        return 0;
    }
    int iCount = 0;
    while (const dirent* pEntry = readdir(pDir)) {
        // Each thread has a numbered entry in this directory; the test leaves out "." and "..".
        iCount += pEntry->d_name[0] != '.' ? 1 : 0;
    }
    closedir(pDir);
    return iCount;
}

bool IsUnderAsan()
{
    return IsBuiltWithAsan();
}

bool IsUnderValgrind()
{
    return RUNNING_ON_VALGRIND != 0;
}

// Stretches time limits for slower runs: 3000 ms stays 3000 normally and becomes 6000 under
// AddressSanitizer and 30000 under valgrind, which is tested first.
int Bound(int iMS)
{
    if (IsUnderValgrind()) {
        return iMS * 10;
    }
    return IsUnderAsan() ? iMS * 2 : iMS;
}

// Under valgrind the tool's own bookkeeping counts in the resident memory as well.
long MemoryMarginKiB()
{
    // In KiB: 256 MiB under either tool and 32 MiB otherwise.
    return IsUnderAsan() || IsUnderValgrind() ? 256 * 1024 : 32 * 1024;
}

// Picks the amount of work for the current run, with valgrind again taking precedence over
// AddressSanitizer.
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

uint64_t DeliveryCount()
{
    return g_ullDeliveries.Get();
}
