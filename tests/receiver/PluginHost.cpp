/*
 * Loads the plug-in library on first use and drives one model of it per PluginHost. The
 * constructor creates the model, registers the recorder's two callbacks and finds a port the model
 * accepts; channels and settings are then passed on as text records, and Start initializes and
 * connects. The callbacks get the recorder back through pData, append under its mutex and wake the
 * waiting calls, which return once their count is reached. The last part reads the memory use of
 * the process from /proc.
 */
#include "PluginHost.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>

#include "MetadataModelBase/TextCopy.h"
#include "TestPeer.h"

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer's runtime; GCC ships no header for them.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
extern "C" std::size_t __sanitizer_get_heap_size();
#endif

namespace {

// Loaded once per process and never unloaded, as a host keeps its plug-ins.
struct PluginEntryPoints {
    // Stays null when the library or the symbol is not found; the PluginHost constructor then
    // leaves its model null.
    fnCreatePluginModel fnCreate = nullptr;
    fnReleasePluginModel fnRelease = nullptr;
};

const PluginEntryPoints& EntryPoints()
{
    // A function-local static is initialized once, even when several threads arrive together. A
    // failed load is kept as well and not tried again.
    static const PluginEntryPoints entry = [] {
        PluginEntryPoints result;
        // RTLD_NOW resolves undefined functions during the load, so a missing one fails here and
        // not at its first call. RTLD_LOCAL keeps the plug-in's symbols out of libraries loaded
        // later.
        void* pHandle = dlopen(ACL_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        if (pHandle == nullptr) {
            fprintf(stderr, "cannot load %s: %s\n", ACL_PLUGIN_PATH, dlerror());
            return result;
        }
        result.fnCreate = reinterpret_cast<fnCreatePluginModel>(dlsym(pHandle, "CreatePluginModel"));
        result.fnRelease = reinterpret_cast<fnReleasePluginModel>(dlsym(pHandle, "ReleasePluginModel"));
        return result;
    }();
    return entry;
}

}  // namespace

void CallbackRecorder::OnMetadata(unsigned long long ullDeviceID, unsigned long long ullChID, const char* sMetadata,
                                  int iMetadataLen, void* pData)
{
    CallbackRecorder* pRecorder = static_cast<CallbackRecorder*>(pData);
    std::lock_guard<std::mutex> lock(pRecorder->m_mutex);
    // The text is copied by its length, so the record keeps zero bytes and does not rely on
    // sMetadata after the callback returns.
    pRecorder->m_vDeliveries.push_back(
        Delivery {ullDeviceID, ullChID, std::string(sMetadata, static_cast<std::size_t>(iMetadataLen)), iMetadataLen});
    pRecorder->m_cvChanged.notify_all();
}

void CallbackRecorder::OnEvent(unsigned long long ullDeviceID, unsigned int uiEventID, void* pData)
{
    CallbackRecorder* pRecorder = static_cast<CallbackRecorder*>(pData);
    std::lock_guard<std::mutex> lock(pRecorder->m_mutex);
    // The id is that of the thread making the callback, which lets a test tell the model's threads
    // apart.
    pRecorder->m_vEvents.push_back(HostEvent {ullDeviceID, uiEventID, std::this_thread::get_id()});
    pRecorder->m_cvChanged.notify_all();
}

bool CallbackRecorder::WaitForDeliveries(std::size_t uiCount, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate is checked before the first wait, so a count already reached returns at once.
    // Counts run from the recorder's creation, as nothing empties the lists: after two deliveries,
    // waiting for 3 waits for one more.
    return m_cvChanged.wait_for(lock, timeout, [&] { return m_vDeliveries.size() >= uiCount; });
}

bool CallbackRecorder::WaitForEvents(std::size_t uiCount, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cvChanged.wait_for(lock, timeout, [&] { return m_vEvents.size() >= uiCount; });
}

std::vector<Delivery> CallbackRecorder::Deliveries()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy made under the lock, so the caller can walk through it while callbacks go on
    // appending.
    return m_vDeliveries;
}

std::vector<HostEvent> CallbackRecorder::Events()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_vEvents;
}

std::vector<unsigned int> CallbackRecorder::EventIDs()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<unsigned int> vIDs;
    for (const HostEvent& event : m_vEvents) {
        vIDs.push_back(event.uiEventID);
    }
    return vIDs;
}

PluginHost::PluginHost() : m_pModel(nullptr), m_uiPort(0)
{
    if (EntryPoints().fnCreate == nullptr) {
        return;
    }
    m_pModel = EntryPoints().fnCreate();
    if (m_pModel == nullptr) {
        return;
    }
    m_pModel->SetDeviceID(kDeviceID);
    // Both callbacks are registered before anything can connect, so the events of the start are
    // recorded too.
    m_pModel->RegisterMetadataCallbackFunc(&CallbackRecorder::OnMetadata, &m_recorder);
    m_pModel->RegisterEventCallbackFunc(&CallbackRecorder::OnEvent, &m_recorder);
    // Another test may take a port between the pick and the store; a refused store picks again.
    for (int iAttempt = 0; iAttempt < 10 && m_uiPort == 0; ++iAttempt) {
        // A refused store leaves m_uiPort at 0, which keeps the loop going; after ten refusals
        // Port() stays 0.
        SetPort(PickFreePort());
    }
}

PluginHost::~PluginHost()
{
    if (m_pModel == nullptr) {
        return;
    }
    // Runs before the release while m_recorder is still alive, since members are destroyed after
    // this body; a callback made during the call still finds its recorder.
    m_pModel->Uninitialize();
    EntryPoints().fnRelease(m_pModel);
}

bool PluginHost::SetPort(uint16_t uiPort)
{
    TPluginUIConfig config;
    CopyText(config.sPluginID, "UID_AC_LENEL_LISTENING_PORT");
    CopyText(config.sValue, std::to_string(uiPort));
    if (!m_pModel->SetSourceConfigList(&config, 1)) {
        return false;
    }
    // Changed only after the model took the setting, so a refused port leaves the previous one in
    // Port().
    m_uiPort = uiPort;
    return true;
}

bool PluginHost::AddChannel(unsigned long long ullChID, const std::string& strPanel, const std::string& strDevice)
{
    TPluginID pluginID;
    CopyText(pluginID.sPluginID, "ID_AC_LENEL_CH");
    if (!m_pModel->AddChannel(kDeviceID, ullChID, &pluginID)) {
        return false;
    }
    // The channel must exist before its settings can be stored. If they are refused the result is
    // false, but the channel stays added.
    return SetChannelConfig(ullChID, {{"UID_AC_LENEL_CH_PANEL", strPanel}, {"UID_AC_LENEL_CH_DEVICE", strDevice}});
}

bool PluginHost::SetChannelConfig(unsigned long long ullChID,
                                  const std::vector<std::pair<std::string, std::string> >& vConfig)
{
    std::vector<TPluginUIConfig> vRecords(vConfig.size());
    for (std::size_t i = 0; i < vConfig.size(); ++i) {
        CopyText(vRecords[i].sPluginID, vConfig[i].first);
        CopyText(vRecords[i].sValue, vConfig[i].second);
    }
    return m_pModel->SetChannelConfigList(ullChID, vRecords.data(), static_cast<unsigned int>(vRecords.size()));
}

bool PluginHost::Start()
{
    return m_pModel->Initialize() && m_pModel->Connect(true);
}

bool PluginHost::StartAndWaitForConnected()
{
    // The count includes events from before Start and does not look at their ids, so on a host
    // that has already recorded an event the wait ends at once.
    return Start() && m_recorder.WaitForEvents(1);
}

namespace {

// szField includes the colon, so a longer field name with the same beginning does not match. The
// result is 0 when the file cannot be opened or has no such field.
std::size_t StatusFieldBytes(const char* szField)
{
    FILE* pStatus = fopen("/proc/self/status", "r");
    if (pStatus == nullptr) {
        return 0;
    }
    char sLine[256];
    std::size_t uiBytes = 0;
    const std::size_t uiFieldLen = std::strlen(szField);
    while (fgets(sLine, sizeof(sLine), pStatus) != nullptr) {
        if (std::strncmp(sLine, szField, uiFieldLen) == 0) {
            // The file gives the figure in kB after some blanks, which strtoull skips: "VmData:
            // 2048 kB" becomes 2097152 bytes.
            uiBytes = static_cast<std::size_t>(std::strtoull(sLine + uiFieldLen, nullptr, 10)) * 1024;
            break;
        }
    }
    fclose(pStatus);
    return uiBytes;
}

}  // namespace

// The runtime's pools take their memory with mmap, which the heap's own figures do not show, so
// the data segment of the process is the measure. The sanitizer's allocator keeps freed blocks
// in quarantine; only its live blocks count.
std::size_t MemoryInUseBytes()
{
    const std::size_t uiData = StatusFieldBytes("VmData:");
#if defined(__SANITIZE_ADDRESS__)
    // Swaps the allocator's whole heap for its live blocks: with 500 MB of data, a 300 MB heap and
    // 120 MB live, the result is 320 MB.
    return uiData - __sanitizer_get_heap_size() + __sanitizer_get_current_allocated_bytes();
#else
    return uiData;
#endif
}
