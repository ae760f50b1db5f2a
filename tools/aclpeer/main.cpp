// aclpeer: the OnGuard-side sender. It connects to the host's listening port and sends one
// access-control event per line, from a file or generated, with "{}" keep-alives when idle.
#include "aclpeer/AckSender.h"
#include "aclpeer/AckSpool.h"
#include "aclpeer/EventGenerator.h"
#include "aclpeer/FileLineSource.h"
#include "aclpeer/Sender.h"
#include "aclpeer/StdinLineSource.h"
#include "aclpeer/StopSignal.h"

#include "ProjectVersion.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <memory>

int main(int argc, char** argv)
{
    CLI::App app{"aclpeer: OnGuard-side sender of access-control event lines"};
    T_PEER_OPTIONS options;
    app.set_version_flag("--version", std::string("aclpeer ") + ACL_PROJECT_VERSION);
    app.footer("Exit status: 0 the connection ended as planned (aclpeer closed it and the host acknowledged\n"
               "everything written); 1 the TLS handshake failed; 2 a fault such as an unreadable file;\n"
               "3 the connection did not end as planned (stopped while disconnected, or the host did not\n"
               "acknowledge everything written: the last lines written may be lost).");
    std::string strFile;
    bool bGenerate = false;
    std::vector<long long> vPanels;
    std::vector<long long> vDevices;
    bool bStdin = false;
    bool bAck = false;
    std::string strSpool;
    unsigned long long ullSpoolMB = CAckSpool::kDefaultMaxBytes / (1024 * 1024);

    app.add_option("--port", options.iPort, "Port the host listens on")->required()->check(CLI::Range(1, 65535));
    app.add_option("--host", options.strHost, "Host to connect to")->capture_default_str();
    CLI::Option* pFile = app.add_option("--file", strFile, "Send the lines of this file, unchanged")
                             ->check(CLI::ExistingFile);
    CLI::Option* pGenerate = app.add_flag("--generate", bGenerate, "Send generated events");
    pFile->excludes(pGenerate);
    CLI::Option* pAck = app.add_flag("--ack", bAck,
                                     "Acknowledged delivery: lines go into --spool first and are written again "
                                     "until the host confirms them (the host's Delivery must be \"acknowledged\")");
    app.add_option("--spool", strSpool, "Folder of the spool (made if missing; keep it across restarts)")
        ->type_name("DIR")
        ->needs(pAck);
    app.add_option("--spool-size", ullSpoolMB, "Unconfirmed lines the spool holds at most, in MiB")
        ->type_name("MB")
        ->capture_default_str()
        ->check(CLI::PositiveNumber)
        ->needs(pAck);
    app.add_flag("--stdin", bStdin, "Send the lines of standard input, such as a pipe from an export")
        ->needs(pAck)
        ->excludes(pFile)
        ->excludes(pGenerate);
    app.add_option("--rate", options.dRate, "Event lines per second (0: no pause)")
        ->capture_default_str()
        ->check(CLI::NonNegativeNumber);
    app.add_option("--count", options.ullCount,
                   "Stop after N event lines (a file is replayed as needed); default: the file once, "
                   "or generate until stopped");
    app.add_option("--keepalive", options.dKeepAlive, "Send \"{}\" after S seconds of silence (0: never)")
        ->type_name("S")
        ->capture_default_str()
        ->check(CLI::NonNegativeNumber);
    app.add_option("--first-sequence", options.ullFirstSequence,
                   "Number of the first generated event (\"Sequence\"), for a sender that carries on a numbering")
        ->capture_default_str()
        ->check(CLI::PositiveNumber)
        ->needs(pGenerate);
    app.add_option("--panels", vPanels, "Panel IDs of generated events, e.g. 1,2,3")
        ->delimiter(',')
        ->type_name("LIST")
        ->needs(pGenerate);
    app.add_option("--devices", vDevices, "Device IDs of generated events, e.g. 1,2")
        ->delimiter(',')
        ->type_name("LIST")
        ->needs(pGenerate);
    app.add_flag("--flood", options.bFlood, "Large writes as fast as the connection takes them")->excludes(pAck);
    app.add_flag("--hold", options.bHold, "After the last line stay connected, with keep-alives, until Ctrl-C");
    CLI::Option* pTls = app.add_flag("--tls", options.tls.bEnabled, "Connect over TLS, verifying the host's certificate");
    app.add_option("--cert", options.tls.strCert, "Sender certificate (PEM) for TLS, sender certificate required")
        ->check(CLI::ExistingFile)
        ->needs(pTls);
    app.add_option("--key", options.tls.strKey, "Private key (PEM) of --cert")->check(CLI::ExistingFile)->needs(pTls);
    app.add_option("--ca", options.tls.strCA, "CA file (PEM) that issued the host's certificate; default: the system's")
        ->check(CLI::ExistingFile)
        ->needs(pTls);
    app.add_option("--server-name", options.tls.strServerName,
                   "Name the host's certificate must carry; default: --host")
        ->needs(pTls);
    app.add_option("--tls-version", options.tls.strVersion, "Offer only this TLS version; default: 1.2 and 1.3")
        ->check(CLI::IsMember({"1.2", "1.3"}))
        ->needs(pTls);

    try {
        app.parse(argc, argv);
        if (!bGenerate && strFile.empty() && !bStdin) {
            throw CLI::RequiredError("--file, --generate or --stdin");
        }
        if (bAck && strSpool.empty()) {
            throw CLI::RequiredError("--spool (with --ack)");
        }
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }

    CStopSignal::Install();
    try {
        std::unique_ptr<ILineSource> pSource;
        if (bGenerate) {
            pSource.reset(new CEventGenerator(vPanels, vDevices, options.ullFirstSequence));
        } else if (bStdin) {
            pSource.reset(new CStdinLineSource());
        } else {
            pSource.reset(new CFileLineSource(strFile, options.ullCount > 0));
        }
        if (bAck) {
            CAckSpool spool(strSpool, ullSpoolMB * 1024 * 1024);
            return CAckSender(options, *pSource, spool).Run();
        }
        return CSender(options, *pSource).Run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "aclpeer: %s\n", e.what());
        return ePEER_EXIT_FAULT;
    }
}
