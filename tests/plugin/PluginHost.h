// Internal: what a test host needs to load the plug-in and talk to it through the public header.
#ifndef TESTS_PLUGIN_PLUGIN_HOST_H
#define TESTS_PLUGIN_PLUGIN_HOST_H

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "MetadataModelBase/IPluginModel.h"

// The plug-in, loaded once per process with RTLD_NOW, as a host loads it.
class CPluginLibrary {
public:
    static CPluginLibrary& Instance();

    void* Handle() const { return m_pHandle; }
    const std::string& LoadError() const { return m_strError; }
    fnCreatePluginModel Create() const { return m_fnCreate; }
    fnReleasePluginModel Release() const { return m_fnRelease; }

private:
    CPluginLibrary();

    void* m_pHandle;
    std::string m_strError;
    fnCreatePluginModel m_fnCreate;
    fnReleasePluginModel m_fnRelease;
};

// Records the events a model raises; the registered user data is the log itself.
class CHostEventLog {
public:
    struct T_EVENT {
        unsigned long long ullDeviceID;
        unsigned int uiEventID;
        void* pData;
    };

    static void Record(unsigned long long ullDeviceID, unsigned int uiEventID, void* pData);
    std::vector<T_EVENT> Events();
    std::vector<unsigned int> IDs();
    bool WaitForCount(std::size_t uiCount, int iTimeoutMS);

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<T_EVENT> m_vEvents;
};

// A TCP port on 127.0.0.1 that was free a moment ago.
int FindFreePort();
// Connects a client socket to 127.0.0.1:iPort; -1 on failure.
int ConnectToLocalPort(int iPort);

// Runs a shell command and returns what it wrote to standard output.
std::string RunCommand(const std::string& strCommand);

#endif
