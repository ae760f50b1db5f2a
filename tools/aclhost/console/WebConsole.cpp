/*
 * Serves the console's page, its JSON API and a live event stream over HTTP. The constructor hands
 * Check to the server as its gate and registers the handlers; Start then chooses the token, binds,
 * starts the gate and runs the server on a thread of its own. A request has to pass Check and then
 * Admit before its handler runs. Handlers that change something go through Change, which runs them
 * one at a time and reports what differs in the session's state. Stop wakes the open streams
 * through m_bStopping and m_cvStop, then ends the server, its thread and the gate.
 */
#include "aclhost/console/WebConsole.h"

#include "aclhost/DuplicateKeys.h"
#include "aclhost/HostText.h"
#include "aclhost/console/SocketAddress.h"
#include "aclhost/console/WebFiles.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <vector>

using nlohmann::ordered_json;

namespace {

// In lower case because CRequestHead stores field names that way and its lookups compare exactly.
const char* const kTokenField = "x-console-token";
const auto kStreamInterval = std::chrono::milliseconds(250);

// Draws 32 hex digits of 4 bits each, 128 random bits in all. Hex digits need no escaping in a
// URL, so the token can be compared with the query's text as sent.
std::string NewToken()
{
    std::random_device random;
    std::string strToken;
    static const char s_sHex[] = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) {
        strToken += s_sHex[random() & 15];
    }
    return strToken;
}

// Compares without stopping at the first difference, so the time taken tells nothing.
bool SameText(const std::string& strA, const std::string& strB)
{
    if (strA.size() != strB.size()) {
        return false;
    }
    // Each differing bit stays set in ucDiff, so it ends as zero only when all bytes were equal.
    unsigned char ucDiff = 0;
    for (std::size_t i = 0; i < strA.size(); ++i) {
        ucDiff |= static_cast<unsigned char>(strA[i] ^ strB[i]);
    }
    return ucDiff == 0;
}

// The host part of a Host header: "127.0.0.1:8080" -> "127.0.0.1", "[::1]:8080" -> "::1".
std::string HostName(const std::string& strHost)
{
    if (!strHost.empty() && strHost.front() == '[') {
        std::size_t uiClose = strHost.find(']');
        return uiClose == std::string::npos ? strHost : strHost.substr(1, uiClose - 1);
    }
    // Without a colon rfind gives npos and the whole text is kept: "localhost" stays "localhost".
    return strHost.substr(0, strHost.rfind(':'));
}

// An address as the host part of a URL: an IPv6 address goes in brackets.
std::string URLHost(const std::string& strAddress)
{
    return strAddress.find(':') != std::string::npos ? "[" + strAddress + "]" : strAddress;
}

// What another machine may use to reach this one: its name when the name resolves, then the
// addresses of its interfaces that are up, neither loopback nor IPv6 link-local (which would
// need an interface in the URL).
std::vector<std::string> ReachableHosts(int iFamily)
{
    std::vector<std::string> vHosts;
    char sName[256] = {};
    addrinfo hints{};
    hints.ai_family = iFamily;
    addrinfo* pFound = nullptr;
    // The lookup only tells whether the name resolves; its result is freed at once. The size less
    // one keeps a zero byte at the end of sName even if the name fills the buffer.
    if (gethostname(sName, sizeof sName - 1) == 0 && sName[0] != '\0' &&
        getaddrinfo(sName, nullptr, &hints, &pFound) == 0) {
        freeaddrinfo(pFound);
        vHosts.push_back(sName);
    }
    ifaddrs* pInterfaces = nullptr;
    if (getifaddrs(&pInterfaces) != 0) {
        return vHosts;
    }
    for (const ifaddrs* pAt = pInterfaces; pAt != nullptr; pAt = pAt->ifa_next) {
        // An interface may have no address at all, so the null test must come before the family is
        // read.
        if (pAt->ifa_addr == nullptr || pAt->ifa_addr->sa_family != iFamily || !(pAt->ifa_flags & IFF_UP) ||
            (pAt->ifa_flags & IFF_LOOPBACK)) {
            continue;
        }
        // The family test comes first because the cast to sockaddr_in6 is valid for an IPv6
        // address alone.
        if (iFamily == AF_INET6 &&
            IN6_IS_ADDR_LINKLOCAL(&reinterpret_cast<const sockaddr_in6*>(pAt->ifa_addr)->sin6_addr)) {
            continue;
        }
        std::string strHost;
        int iPort = 0;
        if (SocketAddress::ToText(*pAt->ifa_addr, strHost, iPort)) {
            vHosts.push_back(URLHost(strHost));
        }
    }
    freeifaddrs(pInterfaces);
    return vHosts;
}

// The page's own files need no token; anything else does, whatever its spelling (the server
// decodes %-escapes in a path before it routes it).
bool IsPageFile(const std::string& strTarget)
{
    // The query is cut off first, so the first visit to "/?token=..." counts as the page "/".
    std::string strPath = strTarget.substr(0, strTarget.find('?'));
    if (strPath == "/") {
        return true;
    }
    for (std::size_t i = 0; i < WebFiles::kFileCount; ++i) {
        if (strPath == WebFiles::FILES[i].sPath) {
            return true;
        }
    }
    return false;
}

void SendJson(httplib::Response& response, const ordered_json& jBody, int iStatus = 200)
{
    response.status = iStatus;
    // The -1 writes the JSON on one line. With the replace handler, bytes that are not valid UTF-8
    // become replacement characters; by default dump would throw on them.
    response.set_content(jBody.dump(-1, ' ', false, ordered_json::error_handler_t::replace), "application/json");
}

void SendError(httplib::Response& response, int iStatus, const std::string& strWhy)
{
    SendJson(response, {{"ok", false}, {"errors", {strWhy}}}, iStatus);
}

// Needs a route whose pattern has a group: for "/api/channels/101" matches[1] is "101".
unsigned long long ChannelID(const httplib::Request& request)
{
    return CConsoleSession::ReadChannelID(request.matches[1].str());
}

ordered_json Body(const httplib::Request& request)
{
    // With false as the last argument a syntax error gives a discarded value instead of the
    // library's own exception. What is thrown here reaches the catch in Change and becomes a 400
    // answer.
    ordered_json jBody = ordered_json::parse(request.body, nullptr, false);
    if (jBody.is_discarded()) {
        throw std::runtime_error("the request body is not JSON");
    }
    // As in the settings file: of a key given twice the parser would keep the last, unsaid.
    const std::vector<std::string> vRepeated = CDuplicateKeys::Find(request.body);
    if (!vRepeated.empty()) {
        throw std::runtime_error("the request body gives a key twice: " + HostText::Join(vRepeated, "; "));
    }
    return jBody;
}

}  // namespace

// The session and the feed are held by reference and must outlive the console. m_report is built
// from m_jPlugin, not from the moved-from jPlugin, which relies on m_jPlugin being declared before
// it in the class.
CWebConsole::CWebConsole(CConsoleSession& session, const CLiveFeed& feed, ordered_json jPlugin)
    : m_session(session),
      m_feed(feed),
      m_jPlugin(std::move(jPlugin)),
      m_report(m_jPlugin),
      // Each open page holds one thread with its stream, so the pool has room for them and more.
      m_server(kMaxStreams + 8, [this](const CRequestHead& head) { return Check(head); })
{
    // A request is all there when served, so reading never waits; a client that does not read
    // its answer or its stream is given up on soon.
    m_server.set_read_timeout(2);
    m_server.set_write_timeout(2);
    Route();
}

CWebConsole::~CWebConsole()
{
    // A std::thread destroyed while joinable ends the program, and the handlers use this object's
    // members, so serving must end before they go.
    Stop();
}

bool CWebConsole::IsAllAddresses(const std::string& strAddress)
{
    return strAddress == "0.0.0.0" || strAddress == "::";
}

bool CWebConsole::IsLoopback(const std::string& strAddress)
{
    in_addr addr{};
    if (inet_pton(AF_INET, strAddress.c_str(), &addr) == 1) {
        return (ntohl(addr.s_addr) >> 24) == 127;
    }
    return strAddress == "localhost" || strAddress == "::1";
}

std::vector<std::string> CWebConsole::Start(const std::string& strAddress, int iPort, bool bNextFree)
{
    // Check reads m_bLoopback and m_strToken without a lock, so both are set before the gate and
    // the server's thread start.
    m_bLoopback = IsLoopback(strAddress);
    m_strToken = m_bLoopback ? std::string() : NewToken();
    int iBound = -1;
    if (iPort == 0) {
        iBound = m_server.bind_to_any_port(strAddress);
    }
    // With 8080 taken and bNextFree set, 8081 is tried next, and so on up to 65535; without
    // bNextFree the first failure ends the loop. Port 0 skips it, as the system has already
    // chosen.
    for (int iTry = iPort; iPort != 0 && iTry <= 65535 && iBound < 0; ++iTry) {
        if (m_server.bind_to_port(strAddress, iTry)) {
            iBound = iTry;
        } else if (!bNextFree) {
            break;
        }
    }
    if (iBound <= 0) {
        throw std::runtime_error("the web console cannot listen on " + strAddress + ":" + std::to_string(iPort));
    }
    // The port is bound before the thread exists, so a failure to bind throws to the caller and
    // iBound is known for the URLs.
    m_server.StartGate();
    m_thServer = std::thread([this] { m_server.listen_after_bind(); });
    // Nobody can open an address that means "every address": a URL names this machine instead.
    std::vector<std::string> vHosts = {URLHost(strAddress)};
    if (IsAllAddresses(strAddress)) {
        vHosts = ReachableHosts(strAddress == "::" ? AF_INET6 : AF_INET);
        if (vHosts.empty()) {
            vHosts.push_back("<this host>");
        }
    }
    std::vector<std::string> vURLs;
    for (const std::string& strHost : vHosts) {
        // On loopback the token is empty and the URL ends in "/"; otherwise it is added as the
        // query that Check looks for.
        vURLs.push_back("http://" + strHost + ":" + std::to_string(iBound) + "/" +
                        (m_strToken.empty() ? std::string() : "?token=" + m_strToken));
    }
    return vURLs;
}

void CWebConsole::Stop()
{
    {
        // Setting the flag under the mutex keeps a stream from testing it, missing the
        // notification and then sleeping out its interval.
        std::lock_guard<std::mutex> lock(m_mtxStop);
        m_bStopping = true;
    }
    m_cvStop.notify_all();
    // This makes listen_after_bind return; joining first would wait for a thread that nothing had
    // told to end.
    m_server.stop();
    if (m_thServer.joinable()) {
        m_thServer.join();
    }
    m_server.StopGate();
}

CRequestGate::T_VERDICT CWebConsole::Check(const CRequestHead& head) const
{
    // A request without a Host header gives an empty name, which is not loopback, and is refused
    // too.
    if (m_bLoopback && !IsLoopback(HostName(head.Field("host")))) {
        return {403, "this console answers only to a loopback address in the Host header"};
    }
    // On loopback the token is empty, so the Host test above is the whole check there.
    if (m_strToken.empty() || IsPageFile(head.GetTarget())) {
        return {};
    }
    // The header takes precedence: when it is present, even with a wrong value, the query is not
    // looked at. With neither, the text is empty and differs from the token in length.
    std::string strToken = head.HasField(kTokenField) ? head.Field(kTokenField) : head.QueryParameter("token");
    if (!SameText(strToken, m_strToken)) {
        return {403, "open the URL with ?token= that aclhost printed when it started"};
    }
    return {};
}

httplib::Server::HandlerResponse CWebConsole::Admit(const httplib::Request& request, httplib::Response& response) const
{
    using HandlerResponse = httplib::Server::HandlerResponse;
    // Set before the checks so that refusals carry these headers as well. The policy limits the
    // page to its own origin's resources and keeps other pages from framing it.
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'");
    response.set_header("Cache-Control", "no-store");
    std::string strHost = request.get_header_value("Host");
    if (request.method == "GET") {
        // Unhandled lets the server go on to the routes; Handled ends the request with the answer
        // set here. GET passes without the checks below because the GET routes change nothing, so
        // a new route that changes something must not be a GET.
        return HandlerResponse::Unhandled;
    }
    if (request.get_header_value("Origin") != "http://" + strHost) {
        SendError(response, 403, "a change must come from the console's own page (Origin http://" + strHost + ")");
        return HandlerResponse::Handled;
    }
    // rfind from position 0 tests for a prefix, so "application/json; charset=utf-8" passes. The
    // rule holds for DELETE and for requests whose body is ignored, such as connect.
    if (request.get_header_value("Content-Type").rfind("application/json", 0) != 0) {
        SendError(response, 415, "a change must be sent as application/json");
        return HandlerResponse::Handled;
    }
    return HandlerResponse::Unhandled;
}

// Wraps fnChange in the steps shared by the changing routes and registers the result for DELETE or
// POST. The handler holds its own copy of fnChange, since it is called long after this method has
// returned.
void CWebConsole::Change(const std::string& strPattern, bool bDelete,
                         std::function<ordered_json(const httplib::Request&)> fnChange)
{
    auto handler = [this, fnChange](const httplib::Request& request, httplib::Response& response) {
        try {
            // One change at a time, so that what it changed is told apart from another's.
            std::lock_guard<std::mutex> lock(m_mtxChange);
            const ordered_json jBefore = m_session.State();
            ordered_json jAnswer = fnChange(request);
            // The comparison is made whatever "ok" says, so a refused change that still altered
            // something is reported too. If fnChange throws, this step is skipped.
            SayChanges(request.remote_addr, jBefore, m_session.State());
            // fnChange must return an object with a boolean "ok": true answers 200, false 422. An
            // exception, as from a body that is not JSON, answers 400.
            SendJson(response, jAnswer, jAnswer["ok"].get<bool>() ? 200 : 422);
        } catch (const std::exception& e) {
            SendError(response, 400, e.what());
        }
    };
    if (bDelete) {
        m_server.Delete(strPattern, handler);
    } else {
        m_server.Post(strPattern, handler);
    }
}

void CWebConsole::SayChanges(const std::string& strFrom, const ordered_json& jBefore, const ordered_json& jAfter) const
{
    for (const std::string& strLine : m_report.Describe(jBefore, jAfter)) {
        std::fprintf(stderr, "aclhost: console change from %s: %s\n", strFrom.c_str(), strLine.c_str());
    }
    std::fflush(stderr);
}

void CWebConsole::Route()
{
    m_server.set_pre_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response) { return Admit(request, response); });
    for (std::size_t i = 0; i < WebFiles::kFileCount; ++i) {
        const WebFiles::T_WEB_FILE& file = WebFiles::FILES[i];
        // The start page is registered at "/" in place of "/index.html", which is why IsPageFile
        // tests for "/" on its own.
        std::string strPath = std::string(file.sPath) == "/index.html" ? "/" : file.sPath;
        // The reference captured is to the entry in the FILES table, not to a local copy, so it
        // stays valid after the loop.
        m_server.Get(strPath, [&file](const httplib::Request&, httplib::Response& response) {
            response.set_content(file.sContent, file.sType);
        });
    }
    m_server.Get("/api/plugin", [this](const httplib::Request&, httplib::Response& response) {
        SendJson(response, m_jPlugin);
    });
    m_server.Get("/api/state", [this](const httplib::Request&, httplib::Response& response) {
        ordered_json jState = m_session.State();
        jState["timeline"] = m_feed.Timeline();
        jState["sender"] = m_feed.Sender();
        SendJson(response, jState);
    });
    m_server.Get("/api/stream",
                 [this](const httplib::Request& request, httplib::Response& response) { Stream(request, response); });
    Change("/api/source", false, [this](const httplib::Request& request) {
        // A body without "values" counts as an empty set of values; a body that is not an object
        // makes value() throw, which Change answers with 400.
        return m_session.ApplySource(Body(request).value("values", ordered_json::object()));
    });
    Change("/api/channels", false,
           [this](const httplib::Request& request) { return m_session.AddChannel(Body(request)); });
    Change(R"(/api/channels/(\d+))", false, [this](const httplib::Request& request) {
        return m_session.ApplyChannel(ChannelID(request), Body(request).value("values", ordered_json::object()));
    });
    Change(R"(/api/channels/(\d+))", true,
           [this](const httplib::Request& request) { return m_session.DeleteChannel(ChannelID(request)); });
    Change("/api/connect", false, [this](const httplib::Request&) { return m_session.Connect(); });
    Change("/api/disconnect", false, [this](const httplib::Request&) { return m_session.Disconnect(); });
}

void CWebConsole::Stream(const httplib::Request&, httplib::Response& response)
{
    // Counting first and testing the result keeps two requests from both taking the last place.
    // The ninth stream gets 9, gives its place back and is answered with 503.
    if (++m_iStreams > kMaxStreams) {
        --m_iStreams;
        SendError(response, 503, "too many open console pages");
        return;
    }
    // Each stream has its own cursor, shared with the provider because that runs after this method
    // has returned.
    auto pCursor = std::make_shared<CLiveFeed::T_CURSOR>();
    response.set_chunked_content_provider(
        "text/event-stream",
        [this, pCursor](std::size_t, httplib::DataSink& sink) {
            ordered_json jUpdate = m_feed.TakeUpdate(*pCursor);
            jUpdate["counters"] = m_session.Counters();
            // The blank line ends an event. dump escapes line breaks inside texts, so the JSON
            // stays within one "data:" line.
            std::string strEvent =
                "data: " + jUpdate.dump(-1, ' ', false, ordered_json::error_handler_t::replace) + "\n\n";
            if (!sink.write(strEvent.data(), strEvent.size())) {
                return false;
            }
            std::unique_lock<std::mutex> lock(m_mtxStop);
            // wait_for returns the flag: false after a quiet 250 ms, so the provider returns true
            // and is called for the next event; true on Stop, so it returns false and the stream
            // ends.
            return !m_cvStop.wait_for(lock, kStreamInterval, [this] { return m_bStopping; });
        },
        [this](bool) { --m_iStreams; });
}
