#include "aclhost/ValidateCommand.h"

#include "aclhost/HostConfig.h"
#include "aclhost/PluginLibrary.h"
#include "aclhost/PropertyCatalog.h"
#include "aclhost/SettingsApplier.h"
#include "aclhost/HostText.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// A port no program listens on at the moment, 0 when none could be found.
unsigned int FindUnusedPort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return 0;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t uiLength = sizeof addr;
    unsigned int uiPort = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &uiLength) == 0) {
        uiPort = ntohs(addr.sin_port);
    }
    close(fd);
    return uiPort;
}

// Some settings are only read when the model connects (files it opens, for one), so the model
// connects once and disconnects. It listens on an unused port of its own rather than the
// configured one, which a running host may hold and whose senders must not be disturbed.
// Returns why the plug-in refused Connect, empty when it did not.
std::string TryConnect(IPluginModel2& model, const CPropertyCatalog& catalog)
{
    const std::string strPortID = catalog.FindPortSetting();
    const unsigned int uiPort = FindUnusedPort();
    if (!strPortID.empty() && uiPort != 0) {
        TPluginUIConfig port;
        HostText::CopyText(port.sPluginID, strPortID);
        HostText::CopyText(port.sValue, std::to_string(uiPort));
        model.SetSourceConfigList(&port, 1);
    }
    if (!model.Initialize()) {
        return "the plug-in refused Initialize" + HostText::LastError(model);
    }
    const bool bConnected = model.Connect(true);
    const std::string strReason = bConnected ? std::string() : "the plug-in refused Connect" + HostText::LastError(model);
    model.Disconnect(true);
    model.Uninitialize();
    return strReason;
}

}  // namespace

int CValidateCommand::Run(const std::string& strLibrary, const std::string& strConfig, FILE* pOut, FILE* pErr)
{
    CHostConfig config = CHostConfig::Load(strConfig);
    CPluginLibrary library(strLibrary);
    CPluginLibrary::ModelPtr pModel = library.CreateModel();
    CPropertyCatalog catalog = CPropertyCatalog::Read(*pModel);
    CSettingsApplier applier(*pModel, catalog);
    std::vector<std::string> vRejections = applier.Apply(config);
    const std::string strConnect = TryConnect(*pModel, catalog);
    if (!strConnect.empty()) {
        vRejections.push_back("connect: " + strConnect);
    }
    for (const std::string& strRejection : vRejections) {
        std::fprintf(pErr, "aclhost: %s: %s\n", strConfig.c_str(), strRejection.c_str());
    }
    if (!vRejections.empty()) {
        std::fprintf(pOut, "%s: %zu problem(s)\n", strConfig.c_str(), vRejections.size());
        return 1;
    }
    std::fprintf(pOut, "%s: all settings accepted (device ID %llu, %zu source setting(s), %zu channel(s))\n",
                 strConfig.c_str(), config.GetDeviceID(), config.GetSource().size(), config.GetChannels().size());
    return 0;
}
