// aclhost: the reference host of the metadata plug-in. It loads the module by path and drives
// it through the public interface alone, as a video-management host does.
#include "aclhost/CHostOutput.h"
#include "aclhost/CDescribeCommand.h"
#include "aclhost/CRunCommand.h"
#include "aclhost/CValidateCommand.h"

#include "ProjectVersion.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <sstream>

namespace {

const int EXIT_FAULT = 2;

int RunInspect(const std::string& strLibrary, bool bJson, FILE* pOut)
{
    std::ostringstream text;
    int iResult = CDescribeCommand::Run(strLibrary, bJson, text);
    std::string strText = text.str();
    std::fwrite(strText.data(), 1, strText.size(), pOut);
    std::fflush(pOut);
    return iResult;
}

// The conversion to an unsigned number would wrap a minus sign around, or clamp a number too
// large, instead of refusing it.
std::string RequireDeviceID(const std::string& strValue)
{
    if (strValue.find('-') != std::string::npos) {
        return "the device ID must not be negative";
    }
    try {
        (void)std::stoull(strValue);
    } catch (const std::out_of_range&) {
        return "the device ID must be at most 18446744073709551615";
    } catch (const std::invalid_argument&) {
        return "the device ID must be a whole number";
    }
    return std::string();
}

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"aclhost: reference host for the Lenel OnGuard access-control metadata plug-in"};
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("aclhost ") + ACL_PROJECT_VERSION);

    std::string strLibrary;
    bool bInspectJson = false;
    CLI::App* pInspect = app.add_subcommand("inspect", "Print everything the plug-in says about itself");
    pInspect->add_option("LIB", strLibrary, "Path of the plug-in module")->required();
    pInspect->add_flag("--json", bInspectJson, "One JSON document (schema_version 1)");

    std::string strValidateConfig;
    CLI::App* pValidate = app.add_subcommand("validate", "Check a settings file against a fresh model");
    pValidate->add_option("LIB", strLibrary, "Path of the plug-in module")->required();
    pValidate->add_option("--config", strValidateConfig, "Settings file (JSON)")->required();

    T_RUN_OPTIONS run;
    CLI::App* pRun = app.add_subcommand("run", "Connect the plug-in and print its deliveries and events");
    pRun->add_option("LIB", run.strLibrary, "Path of the plug-in module")->required();
    pRun->add_option("--config", run.strConfig, "Settings file (JSON)");
    pRun->add_option("--port", run.strPort, "Listening port (overrides the file)")->type_name("N");
    pRun->add_option("--device-id", run.ullDeviceID, "Device ID (overrides the file)")
        ->type_name("N")
        ->check(RequireDeviceID);
    pRun->add_option("--channel", run.vChannels, "Channel with panel and device, e.g. 101=3:5 (repeatable)")
        ->type_name("ID=PANEL:DEVICE");
    pRun->add_flag("--json", run.bJson, "JSON Lines instead of text");
    pRun->add_option("--stats", run.uiStatsSeconds, "Status line on standard error every SECONDS")
        ->type_name("SECONDS")
        ->check(CLI::Range(1u, 86400u));
    pRun->add_flag("--save", run.bSave, "Write the effective settings back to the --config file");
    const char* sDropHelp = "When the output queue is full, drop and count deliveries instead of waiting for room";
    pRun->add_flag("--drop-when-full", run.bDropWhenFull, sDropHelp);

    T_RUN_OPTIONS serve;
    CLI::App* pServe = app.add_subcommand("serve", "Run the plug-in as `run` does, with a web console beside it");
    pServe->add_option("LIB", serve.strLibrary, "Path of the plug-in module")->required();
    pServe->add_option("--config", serve.strConfig, "Settings file (JSON)");
    pServe->add_option("--http", serve.strHttp, "Address and port of the console (default 127.0.0.1:8080 or the next free port)")
        ->type_name("ADDRESS:PORT");
    pServe->add_option("--port", serve.strPort, "Listening port (overrides the file)")->type_name("N");
    pServe->add_flag("--save", serve.bSave, "Write settings applied in the console back to the --config file");
    pServe->add_flag("--json", serve.bJson, "JSON Lines instead of text on standard output");
    pServe->add_flag("--drop-when-full", serve.bDropWhenFull, sDropHelp);
    serve.bServe = true;

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }
    run.bDeviceID = pRun->count("--device-id") > 0;

    FILE* pOut = CHostOutput::Claim();
    try {
        if (*pInspect) {
            return RunInspect(strLibrary, bInspectJson, pOut);
        }
        if (*pValidate) {
            return CValidateCommand::Run(strLibrary, strValidateConfig, pOut, stderr);
        }
        return CRunCommand(*pServe ? serve : run, pOut, stderr).Run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "aclhost: %s\n", e.what());
        return EXIT_FAULT;
    }
}
