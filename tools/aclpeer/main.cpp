// aclpeer: the OnGuard-side sender. It connects to the host's listening port and sends one
// access-control event per line, from a file or generated, with "{}" keep-alives when idle.
#include "aclpeer/AckSender.h"
#include "aclpeer/AckSpool.h"
#include "aclpeer/EventGenerator.h"
#include "aclpeer/FileLineSource.h"
#include "aclpeer/SourceRegistry.h"
#include "aclpeer/PeerOptions.h"
#include "aclpeer/Sender.h"
#include "aclpeer/StdinLineSource.h"
#include "aclpeer/StopSignal.h"

#include "ProjectVersion.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <memory>

namespace {

// What the command line asks for beyond the senders' own options: the source and the spool.
struct T_PEER_COMMAND {
    T_PEER_OPTIONS options;
    std::string strFile;
    bool bGenerate = false;
    bool bStdin = false;
    bool bFollow = false;
    std::vector<long long> vPanels;
    std::vector<long long> vDevices;
    bool bAck = false;
    std::string strSpool;
    unsigned long long ullSpoolMB = CAckSpool::kDefaultMaxBytes / (1024 * 1024);
};

void AddSourceOptions(CLI::App& app, T_PEER_COMMAND& command, CLI::Option* pAck)
{
    CLI::Option* pFile = app.add_option("--file", command.strFile, "Send the lines of this file, unchanged")
                             ->check(CLI::ExistingFile);
    CLI::Option* pGenerate = app.add_flag("--generate", command.bGenerate, "Send generated events");
    pFile->excludes(pGenerate);
    app.add_flag("--stdin", command.bStdin, "Send the lines of standard input, such as a pipe from an export")
        ->needs(pAck)
        ->excludes(pFile)
        ->excludes(pGenerate);
    app.add_flag("--follow", command.bFollow,
                 "With --ack: keep reading --file as it grows, through rotation and truncation, until stopped")
        ->needs(pFile)
        ->needs(pAck);
    app.add_option("--first-sequence", command.options.ullFirstSequence,
                   "Number of the first generated event (\"Sequence\"), for a sender that carries on a numbering")
        ->capture_default_str()
        ->check(CLI::PositiveNumber)
        ->needs(pGenerate);
    app.add_option("--panels", command.vPanels, "Panel IDs of generated events, e.g. 1,2,3")
        ->delimiter(',')
        ->type_name("LIST")
        ->needs(pGenerate);
    app.add_option("--devices", command.vDevices, "Device IDs of generated events, e.g. 1,2")
        ->delimiter(',')
        ->type_name("LIST")
        ->needs(pGenerate);
}

void AddPacingOptions(CLI::App& app, T_PEER_OPTIONS& options, CLI::Option* pAck)
{
    app.add_option("--rate", options.dRate,
                   "Event lines per second (0: no pause); default: 10 for --generate, no pause for a file or "
                   "standard input")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--count", options.ullCount,
                   "Stop after N event lines (a file is replayed as needed); default: the file once, "
                   "or generate until stopped");
    app.add_option("--keepalive", options.dKeepAlive, "Send \"{}\" after S seconds of silence (0: never)")
        ->type_name("S")
        ->capture_default_str()
        ->check(CLI::NonNegativeNumber);
    app.add_option("--stats", options.dStats,
                   "With --ack: a status line on standard error every SECONDS (default: none; once a minute "
                   "when standard error is a terminal)")
        ->type_name("SECONDS")
        ->check(CLI::PositiveNumber)
        ->needs(pAck);
    app.add_flag("--flood", options.bFlood, "Large writes as fast as the connection takes them")->excludes(pAck);
    app.add_flag("--hold", options.bHold, "After the last line stay connected, with keep-alives, until Ctrl-C");
}

void AddSpoolOptions(CLI::App& app, T_PEER_COMMAND& command, CLI::Option* pAck)
{
    app.add_option("--spool", command.strSpool, "Folder of the spool (made if missing; keep it across restarts)")
        ->type_name("DIR")
        ->needs(pAck);
    app.add_option("--spool-size", command.ullSpoolMB, "Unconfirmed lines the spool holds at most, in MiB")
        ->type_name("MB")
        ->capture_default_str()
        ->check(CLI::PositiveNumber)
        ->needs(pAck);
}

void AddTlsOptions(CLI::App& app, T_PEER_TLS_OPTIONS& tls)
{
    CLI::Option* pTls = app.add_flag("--tls", tls.bEnabled, "Connect over TLS, verifying the host's certificate");
    app.add_option("--cert", tls.strCert, "Sender certificate (PEM) for TLS, sender certificate required")
        ->check(CLI::ExistingFile)
        ->needs(pTls);
    app.add_option("--key", tls.strKey, "Private key (PEM) of --cert")->check(CLI::ExistingFile)->needs(pTls);
    app.add_option("--ca", tls.strCA, "CA file (PEM) that issued the host's certificate; default: the system's")
        ->check(CLI::ExistingFile)
        ->needs(pTls);
    app.add_option("--server-name", tls.strServerName, "Name the host's certificate must carry; default: --host")
        ->needs(pTls);
    app.add_option("--tls-version", tls.strVersion, "Offer only this TLS version; default: 1.2 and 1.3")
        ->check(CLI::IsMember({"1.2", "1.3"}))
        ->needs(pTls);
}

void AddOptions(CLI::App& app, T_PEER_COMMAND& command)
{
    app.set_version_flag("--version", std::string("aclpeer ") + ACL_PROJECT_VERSION);
    app.footer("Exit status: 0 the connection ended as planned (aclpeer closed it and the host acknowledged\n"
               "everything written); 1 the TLS handshake failed; 2 a fault such as a bad option or an\n"
               "unreadable file; 3 the connection did not end as planned (stopped while disconnected, the\n"
               "host did not acknowledge everything written: the last lines written may be lost, or the\n"
               "host ended its connections at once).");
    app.add_option("--port", command.options.iPort, "Port the host listens on")
        ->required()
        ->check(CLI::Range(1, 65535));
    app.add_option("--host", command.options.strHost, "Host to connect to")->capture_default_str();
    CLI::Option* pAck = app.add_flag("--ack", command.bAck,
                                     "Acknowledged delivery: lines go into --spool first and are written again "
                                     "until the host confirms them (the host's Delivery must be \"acknowledged\")");
    AddSourceOptions(app, command, pAck);
    AddSpoolOptions(app, command, pAck);
    AddPacingOptions(app, command.options, pAck);
    AddTlsOptions(app, command.options.tls);
}

// Throws CLI::ParseError for what the options alone cannot say.
void CheckCommand(const T_PEER_COMMAND& command)
{
    if (!command.bGenerate && command.strFile.empty() && !command.bStdin) {
        throw CLI::RequiredError("--file, --generate or --stdin");
    }
    if (command.bAck && command.strSpool.empty()) {
        throw CLI::RequiredError("--spool (with --ack)");
    }
}

// A file or a pipe is forwarded as fast as the host takes it; generated events keep a pace.
void ApplyDefaultRate(const CLI::App& app, T_PEER_COMMAND& command)
{
    if (app.count("--rate") == 0 && !command.bGenerate) {
        command.options.dRate = 0;
    }
}

std::unique_ptr<ILineSource> MakeSource(const T_PEER_COMMAND& command)
{
    if (command.bGenerate) {
        return std::unique_ptr<ILineSource>(
            new CEventGenerator(command.vPanels, command.vDevices, command.options.ullFirstSequence));
    }
    if (command.bStdin) {
        return std::unique_ptr<ILineSource>(new CStdinLineSource());
    }
    return std::unique_ptr<ILineSource>(
        new CFileLineSource(command.strFile, command.options.ullCount > 0, command.bFollow));
}

int SendAcknowledged(const T_PEER_COMMAND& command)
{
    CAckSpool spool(command.strSpool, command.ullSpoolMB * 1024 * 1024);
    CSourceRegistry registry(spool);
    std::unique_ptr<ILineSource> pSource = MakeSource(command);
    if (IResumableSource* pResumable = dynamic_cast<IResumableSource*>(pSource.get())) {
        pResumable->Resume(registry, spool);
    }
    return CAckSender(command.options, *pSource, spool).Run();
}

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"aclpeer: OnGuard-side sender of access-control event lines"};
    T_PEER_COMMAND command;
    AddOptions(app, command);
    try {
        app.parse(argc, argv);
        CheckCommand(command);
        ApplyDefaultRate(app, command);
    } catch (const CLI::ParseError& e) {
        // The parser numbers each kind of error; to the caller each is the one usage fault.
        // Help and version are no error.
        return app.exit(e) == 0 ? ePEER_EXIT_PLANNED : ePEER_EXIT_FAULT;
    }
    CStopSignal::Install();
    try {
        if (command.bAck) {
            return SendAcknowledged(command);
        }
        return CSender(command.options, *MakeSource(command)).Run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "aclpeer: %s\n", e.what());
        return ePEER_EXIT_FAULT;
    }
}
