#include "aclhost/ValidateCommand.h"

#include "aclhost/CapturedOutput.h"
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

// Applies the file to a fresh model and connects it once; answers each problem found.
std::vector<std::string> CheckWithModel(const std::string& strLibrary, const CHostConfig& config)
{
    CPluginLibrary library(strLibrary);
    CPluginLibrary::ModelPtr pModel = library.CreateModel();
    CPropertyCatalog catalog = CPropertyCatalog::Read(*pModel);
    CSettingsApplier applier(*pModel, catalog);
    std::vector<std::string> vProblems = applier.Apply(config);
    const std::string strConnect = TryConnect(*pModel, catalog);
    if (!strConnect.empty()) {
        vProblems.push_back("connect: " + strConnect);
    }
    return vProblems;
}

std::vector<std::string> SplitLines(const std::string& strText)
{
    std::vector<std::string> vLines;
    std::size_t uiStart = 0;
    while (uiStart < strText.size()) {
        const std::size_t uiEnd = strText.find('\n', uiStart);
        vLines.push_back(strText.substr(uiStart, uiEnd == std::string::npos ? std::string::npos : uiEnd - uiStart));
        uiStart = uiEnd == std::string::npos ? strText.size() : uiEnd + 1;
    }
    return vLines;
}

bool EndsWith(const std::string& strText, const std::string& strEnd)
{
    return strText.size() >= strEnd.size() && strText.compare(strText.size() - strEnd.size(), strEnd.size(), strEnd) == 0;
}

// A reason the plug-in had to fit into its 256-byte message ends with " (+N more)" (its last kept
// entry maybe cut with "..."); the plug-in's own line on standard error has it whole. The
// problem is completed from the line that continues what the message kept.
std::string Completed(const std::string& strProblem, const std::vector<std::string>& vSaid)
{
    const std::size_t uiMark = strProblem.rfind(" (+");
    if (uiMark == std::string::npos || !EndsWith(strProblem, " more)")) {
        return strProblem;
    }
    std::string strKept = strProblem.substr(0, uiMark);
    if (EndsWith(strKept, "...")) {
        strKept.erase(strKept.size() - 3);
    }
    const std::size_t kAnchorBytes = 40;
    const std::string strAnchor = strKept.substr(strKept.size() > kAnchorBytes ? strKept.size() - kAnchorBytes : 0);
    for (const std::string& strLine : vSaid) {
        const std::size_t uiAt = strLine.find(strAnchor);
        if (uiAt != std::string::npos) {
            return strKept + strLine.substr(uiAt + strAnchor.size());
        }
    }
    return strProblem;
}

// A plug-in line "[Source] what: REASON" that only repeats the reason a problem ends with.
bool IsRepeated(const std::string& strLine, const std::vector<std::string>& vProblems)
{
    const std::size_t uiColon = strLine.find(": ");
    if (strLine.empty() || strLine[0] != '[' || uiColon == std::string::npos) {
        return false;
    }
    const std::string strReason = strLine.substr(uiColon + 2);
    for (const std::string& strProblem : vProblems) {
        if (!strReason.empty() && EndsWith(strProblem, strReason)) {
            return true;
        }
    }
    return false;
}

// A refused Connect gives every reason it met in one problem, joined by "; ".
std::size_t CountReasons(const std::vector<std::string>& vProblems)
{
    std::size_t uiCount = 0;
    for (const std::string& strProblem : vProblems) {
        for (std::size_t uiAt = strProblem.find("; "); uiAt != std::string::npos;
             uiAt = strProblem.find("; ", uiAt + 2)) {
            ++uiCount;
        }
        ++uiCount;
    }
    return uiCount;
}

}  // namespace

// The plug-in runs in this process, so its diagnostic lines are held back while it checks the
// file: each problem is then said once, in full, and the lines that only repeat one are left out.
int CValidateCommand::Run(const std::string& strLibrary, const std::string& strConfig, FILE* pOut, FILE* pErr)
{
    CHostConfig config = CHostConfig::Load(strConfig);
    std::vector<std::string> vProblems;
    std::string strSaid;
    {
        CCapturedOutput captured;
        vProblems = CheckWithModel(strLibrary, config);
        strSaid = captured.Finish();
    }
    const std::vector<std::string> vSaid = SplitLines(strSaid);
    for (std::string& strProblem : vProblems) {
        strProblem = Completed(strProblem, vSaid);
    }
    for (const std::string& strLine : vSaid) {
        if (!IsRepeated(strLine, vProblems)) {
            std::fprintf(pErr, "%s\n", strLine.c_str());
        }
    }
    for (const std::string& strProblem : vProblems) {
        std::fprintf(pErr, "aclhost: %s: %s\n", strConfig.c_str(), strProblem.c_str());
    }
    if (!vProblems.empty()) {
        std::fprintf(pOut, "%s: %zu problem(s)\n", strConfig.c_str(), CountReasons(vProblems));
        return 1;
    }
    std::fprintf(pOut, "%s: all settings accepted (device ID %llu, %zu source setting(s), %zu channel(s))\n",
                 strConfig.c_str(), config.GetDeviceID(), config.GetSource().size(), config.GetChannels().size());
    return 0;
}
