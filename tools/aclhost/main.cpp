// aclhost: the reference host of the metadata plug-in. It loads the module by path and drives
// it through the public interface alone, as a video-management host does.
#include "aclhost/HostOutput.h"
#include "aclhost/DefaultPlugin.h"
#include "aclhost/DescribeCommand.h"
#include "aclhost/RunCommand.h"
#include "aclhost/ServeCommand.h"
#include "aclhost/ValidateCommand.h"
#include "aclhost/HostText.h"

#include "ProjectVersion.h"

#include <CLI/CLI.hpp>

#include <climits>
#include <cstdio>
#include <exception>
#include <sstream>
#include <stdexcept>

namespace {

// Every fault but a rejected setting, a usage error as well: bad or missing options and arguments.
const int kExitFault = 2;

std::string ResolveLibrary(const std::string& strLibrary)
{
    if (!strLibrary.empty()) {
        return strLibrary;
    }
    const std::string strFound = CDefaultPlugin::Find();
    if (strFound.empty()) {
        throw std::runtime_error(std::string("no LIB given, no plug-in built beside aclhost and none installed at ") +
                                 ACLHOST_INSTALLED_PLUGIN);
    }
    return strFound;
}

int RunInspect(const std::string& strLibrary, bool bJson, FILE* pOut)
{
    // The command writes to a C++ stream while the output is a FILE*, so the text is collected
    // first and handed over in one call. The size is passed along, so a zero byte inside the text
    // would not cut it short.
    std::ostringstream text;
    int iResult = CDescribeCommand::Run(strLibrary, bJson, text);
    std::string strText = text.str();
    std::fwrite(strText.data(), 1, strText.size(), pOut);
    std::fflush(pOut);
    return iResult;
}

std::string RequireDeviceID(const std::string& strValue)
{
    // Tested before the digits are read, so "-5" gets an answer about its sign instead of the
    // general one. For CLI11 an empty result accepts the value, and any other text becomes the
    // message of a usage error.
    if (!strValue.empty() && strValue.front() == '-') {
        return "the device ID must not be negative";
    }
    unsigned long long ullID = 0;
    switch (HostText::ReadDecimal(strValue, ULLONG_MAX, ullID)) {
    case HostText::eDecimalValid:
        return std::string();
    case HostText::eDecimalTooLarge:
        return "the device ID must be at most 18446744073709551615";
    default:
        return "the device ID must be a whole number";
    }
}

// The range is the plug-in's to say; a text that is no number at all is a bad option value.
std::string RequirePortNumber(const std::string& strValue)
{
    unsigned long long ullPort = 0;
    if (HostText::ReadDecimal(strValue, ULLONG_MAX, ullPort) == HostText::eDecimalNotNumber) {
        return "the port must be a whole number";
    }
    return std::string();
}

// What `run` and `serve` share: the model's settings, its output and its counters.
void AddModelOptions(CLI::App& command, T_RUN_OPTIONS& options, const std::string& strLibHelp)
{
    command.add_option("LIB", options.strLibrary, strLibHelp);
    command.add_option("--config", options.strConfig, "Settings file (JSON)");
    command.add_option("--port", options.strPort, "Listening port (overrides the file)")
        ->type_name("N")
        ->check(RequirePortNumber);
    command.add_option("--device-id", options.ullDeviceID, "Device ID (overrides the file)")
        ->type_name("N")
        ->check(RequireDeviceID);
    command.add_option("--channel", options.vChannels, "Channel with panel and device, e.g. 101=3:5 (repeatable)")
        ->type_name("ID=PANEL:DEVICE");
    command.add_flag("--json", options.bJson, "JSON Lines instead of text on standard output");
    command.add_option("--stats", options.uiStatsSeconds, "Status line on standard error every SECONDS")
        ->type_name("SECONDS")
        ->check(CLI::Range(1u, 86400u));
    command.add_flag("--quiet", options.bQuiet,
                     "Count deliveries without printing them; events and the summary still show");
    command.add_flag("--drop-when-full", options.bDropWhenFull,
                     "When the output queue is full, drop and count deliveries instead of waiting for room");
}

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"aclhost: reference host for the Lenel OnGuard access-control metadata plug-in"};
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("aclhost ") + ACL_PROJECT_VERSION);
    const std::string strLibHelp = CDefaultPlugin::Help();

    std::string strLibrary;
    bool bInspectJson = false;
    CLI::App* pInspect = app.add_subcommand("inspect", "Print everything the plug-in says about itself");
    pInspect->add_option("LIB", strLibrary, strLibHelp);
    pInspect->add_flag("--json", bInspectJson, "One JSON document (schema_version 1)");

    std::string strValidateConfig;
    CLI::App* pValidate = app.add_subcommand("validate", "Check a settings file against a fresh model");
    pValidate->add_option("LIB", strLibrary, strLibHelp);
    pValidate->add_option("--config", strValidateConfig, "Settings file (JSON)")->required();

    T_RUN_OPTIONS run;
    CLI::App* pRun = app.add_subcommand("run", "Connect the plug-in and print its deliveries and events");
    AddModelOptions(*pRun, run, strLibHelp);
    pRun->add_flag("--save", run.bSave, "Write the effective settings back to the --config file");

    T_RUN_OPTIONS serve;
    std::string strHttp;
    CLI::App* pServe = app.add_subcommand("serve", "Run the plug-in as `run` does, with a web console beside it");
    AddModelOptions(*pServe, serve, strLibHelp);
    pServe
        ->add_option("--http", strHttp,
                     "Address and port of the console (default 127.0.0.1:8080 or the next free port)")
        ->type_name("ADDRESS:PORT");
    pServe->add_flag("--save", serve.bSave, "Write settings applied in the console back to the --config file");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // The library has a code of its own for each kind of error; to the caller they are all
        // the one usage error. Help and version are no error.
        const auto fnNamed = [&argv](const CLI::App* pCommand) { return pCommand->get_name() == argv[1]; };
        // An unknown command is said in the tool's own words alone: the library would go on to
        // say that a command is missing.
        if (argc > 1 && argv[1][0] != '-' && app.get_subcommands(fnNamed).empty()) {
            std::fprintf(stderr, "aclhost: unknown command \"%s\" (inspect, validate, run or serve)\n", argv[1]);
            return kExitFault;
        }
        return app.exit(e) == 0 ? 0 : kExitFault;
    }
    run.bDeviceID = pRun->count("--device-id") > 0;
    serve.bDeviceID = pServe->count("--device-id") > 0;

    FILE* pOut = CHostOutput::Claim();
    try {
        if (*pInspect) {
            return RunInspect(ResolveLibrary(strLibrary), bInspectJson, pOut);
        }
        if (*pValidate) {
            return CValidateCommand::Run(ResolveLibrary(strLibrary), strValidateConfig, pOut, stderr);
        }
        if (*pServe) {
            serve.strLibrary = ResolveLibrary(serve.strLibrary);
            return CServeCommand(serve, strHttp, pOut, stderr).Run();
        }
        run.strLibrary = ResolveLibrary(run.strLibrary);
        return CRunCommand(run, pOut, stderr).Run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "aclhost: %s\n", e.what());
        return kExitFault;
    }
}
