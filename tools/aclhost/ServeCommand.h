// Internal: `aclhost serve`: the model as `run` runs it, with the web console beside it.
#ifndef TOOLS_ACLHOST_SERVE_COMMAND_H
#define TOOLS_ACLHOST_SERVE_COMMAND_H

#include "aclhost/ErrorStreamTee.h"
#include "aclhost/RunCommand.h"
#include "aclhost/console/ConsoleSession.h"
#include "aclhost/console/LiveFeed.h"
#include "aclhost/console/WebConsole.h"

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

// The console starts once the model is connected and stops first at the shutdown; the live feed
// takes every delivery and event from the start. --save writes the file only when the console
// changes the model's settings. Until the command is gone its standard error passes through a
// tee, whose lines tell the feed who the sender is.
class CServeCommand : public CRunCommand {
public:
    // strHttp: ADDRESS:PORT of the console; empty: loopback, 8080 or the next free port.
    CServeCommand(const T_RUN_OPTIONS& options, const std::string& strHttp, FILE* pOut, FILE* pErr);
    ~CServeCommand() override;

private:
    void CheckOptions() override;
    bool SavesAtStart() const override { return false; }
    void StartBeside() override;
    void StopBeside() override;
    void OnDelivery(unsigned long long ullChID, const char* sLine, int iLen) override;
    void OnConnectionEvent(unsigned int uiEventID) override;

    std::string m_strHttp;
    std::pair<std::string, int> m_httpAddress{"127.0.0.1", CWebConsole::kDefaultPort};
    CLiveFeed m_feed;
    CErrorStreamTee m_errorTee;
    std::unique_ptr<CConsoleSession> m_pSession;
    std::unique_ptr<CWebConsole> m_pConsole;
};

#endif
