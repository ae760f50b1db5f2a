/*
 * Runs the model through the base command and puts a web console beside it. The console's address
 * is settled in CheckOptions, before anything is loaded; StartBeside then builds the session and
 * the console on the connected model. Deliveries and events go to the live feed, whose member
 * exists before the console does.
 */
#include "aclhost/ServeCommand.h"

#include "aclhost/HostText.h"
#include "aclhost/PluginDescription.h"

#include <stdexcept>
#include <vector>

namespace {

// --http ADDRESS:PORT; an IPv6 address in brackets.
std::pair<std::string, int> ParseHttpOption(const std::string& strOption)
{
    // The last colon splits, so "[::1]:8080" gives "[::1]" and "8080", and the brackets then come
    // off. Without a colon the address stays empty and is rejected below.
    std::size_t uiColon = strOption.rfind(':');
    std::string strAddress = strOption.substr(0, uiColon == std::string::npos ? 0 : uiColon);
    std::string strPort = uiColon == std::string::npos ? std::string() : strOption.substr(uiColon + 1);
    if (strAddress.size() >= 2 && strAddress.front() == '[' && strAddress.back() == ']') {
        strAddress = strAddress.substr(1, strAddress.size() - 2);
    }
    unsigned long long ullPort = 0;
    if (strAddress.empty() || HostText::ReadDecimal(strPort, 65535, ullPort) != HostText::eDecimalValid) {
        throw std::runtime_error("--http " + strOption + ": expected ADDRESS:PORT, for example 127.0.0.1:8080");
    }
    return {strAddress, static_cast<int>(ullPort)};
}

}  // namespace

// The tee's callback uses m_feed, so m_feed must stay declared before m_errorTee: it is built
// first and destroyed last.
CServeCommand::CServeCommand(const T_RUN_OPTIONS& options, const std::string& strHttp, FILE* pOut, FILE* pErr)
    : CRunCommand(options, pOut, pErr), m_strHttp(strHttp),
      m_errorTee([this](const std::string& strLine) { m_feed.OnDiagnosticLine(strLine); })
{
}

// The model calls OnDelivery and OnConnectionEvent until it is released, and they use this
// command's members.
CServeCommand::~CServeCommand()
{
    // The base destructor would be too late: virtual calls there no longer reach this class's
    // StopBeside.
    Shutdown();
}

void CServeCommand::CheckOptions()
{
    if (!m_strHttp.empty()) {
        m_httpAddress = ParseHttpOption(m_strHttp);
    }
}

void CServeCommand::StartBeside()
{
    // Describing a model adds channels to it, so the console describes a fresh one of its own.
    CPluginLibrary::ModelPtr pProbe = Library().CreateModel();
    nlohmann::ordered_json jPlugin = CPluginDescription::Describe(*pProbe);
    pProbe.reset();
    // The session comes first because the console is built on it; without --save it gets an empty
    // path.
    m_pSession.reset(new CConsoleSession(Model(), Sink(), Stats(), Effective(),
                                         Options().bSave ? Options().strConfig : std::string()));
    m_pConsole.reset(new CWebConsole(*m_pSession, m_feed, jPlugin));
    std::vector<std::string> vURLs = m_pConsole->Start(m_httpAddress.first, m_httpAddress.second, m_strHttp.empty());
    bool bAll = CWebConsole::IsAllAddresses(m_httpAddress.first);
    FILE* pErr = ErrorStream();
    std::fprintf(pErr, "aclhost: web console at %s%s\n", vURLs.front().c_str(),
                 bAll ? " (listening on all addresses)" : "");
    for (std::size_t i = 1; i < vURLs.size(); ++i) {
        std::fprintf(pErr, "aclhost:   or at %s\n", vURLs[i].c_str());
    }
    std::fflush(pErr);
}

void CServeCommand::StopBeside()
{
    // Null until StartBeside has run.
    if (m_pConsole) {
        m_pConsole->Stop();
    }
}

void CServeCommand::OnDelivery(unsigned long long ullChID, const char* sLine, int iLen)
{
    m_feed.OnDelivery(ullChID, sLine, iLen);
}

void CServeCommand::OnConnectionEvent(unsigned int uiEventID)
{
    m_feed.OnEvent(uiEventID);
}
