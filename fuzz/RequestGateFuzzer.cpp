// The console gate fed one client's bytes through a socket pair, the client then hanging up. The
// client gets an answer, or the gate passes on a request, or it drops the connection, never two
// of these; a request passed on is the first bytes sent, exactly its head and its Content-Length
// of body; an answer is a whole refusal; bytes that hold no whole head are never answered nor
// passed on.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "aclhost/console/RequestGate.h"
#include "aclhost/console/RequestHead.h"
#include "fuzz/FuzzCheck.h"

namespace {

// More than the gate ever looks at, and within a socket pair's buffer, so the write never waits.
const std::size_t kMaxInputBytes = 32768;

std::mutex g_mtxPassed;
bool g_bPassed = false;
std::string g_strPassed;

CRequestGate& Gate()
{
    static CRequestGate* s_pGate = [] {
        auto* pGate = new CRequestGate(
            [](const CRequestHead& head) {
                // A refusal the input can choose, so the check's answers are explored too.
                return head.GetTarget().compare(0, 7, "/refuse") == 0 ? CRequestGate::T_VERDICT{403, "refused"}
                                                                      : CRequestGate::T_VERDICT{};
            },
            [](int fd, std::string strRequest) {
                std::lock_guard<std::mutex> lock(g_mtxPassed);
                g_bPassed = true;
                g_strPassed = std::move(strRequest);
                close(fd);
            });
        pGate->Start();
        return pGate;
    }();
    return *s_pGate;
}

std::string ReadToEnd(int fd)
{
    std::string strRead;
    char sBuffer[4096];
    for (ssize_t iRead; (iRead = read(fd, sBuffer, sizeof sBuffer)) > 0;) {
        strRead.append(sBuffer, static_cast<std::size_t>(iRead));
    }
    return strRead;
}

void CheckAnswer(const std::string& strAnswer)
{
    FUZZ_CHECK(strAnswer.compare(0, 10, "HTTP/1.1 4") == 0);
    const std::size_t uiEnd = strAnswer.find("\r\n\r\n");
    FUZZ_CHECK(uiEnd != std::string::npos);
    const std::size_t uiLength = strAnswer.find("Content-Length: ");
    FUZZ_CHECK(uiLength < uiEnd);
    FUZZ_CHECK(std::strtoul(strAnswer.c_str() + uiLength + 16, nullptr, 10) == strAnswer.size() - uiEnd - 4);
}

void CheckPassed(const std::string& strInput, const std::string& strPassed)
{
    FUZZ_CHECK(strInput.compare(0, strPassed.size(), strPassed) == 0);
    CRequestHead head;
    FUZZ_CHECK(head.Parse(strPassed.data(), strPassed.size()) == CRequestHead::E_PARSE::Complete);
    const std::string strLength = head.Field("content-length");
    const std::size_t uiBody = strLength.empty() ? 0 : std::strtoul(strLength.c_str(), nullptr, 10);
    FUZZ_CHECK(head.GetSize() + uiBody == strPassed.size());
    FUZZ_CHECK(head.GetTarget().compare(0, 7, "/refuse") != 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, std::size_t uiSize)
{
    if (uiSize > kMaxInputBytes) {
        return 0;
    }
    const std::string strInput(reinterpret_cast<const char*>(pData), uiSize);
    int fds[2];
    FUZZ_CHECK(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0);
    FUZZ_CHECK(uiSize == 0 || write(fds[0], strInput.data(), uiSize) == static_cast<ssize_t>(uiSize));
    shutdown(fds[0], SHUT_WR);
    Gate().Add(fds[1]);
    // The gate ends the client's connection however it judges: the read ends with it.
    const std::string strAnswer = ReadToEnd(fds[0]);
    close(fds[0]);
    std::lock_guard<std::mutex> lock(g_mtxPassed);
    FUZZ_CHECK(!(g_bPassed && !strAnswer.empty()));
    if (g_bPassed) {
        CheckPassed(strInput, g_strPassed);
    } else if (!strAnswer.empty()) {
        CheckAnswer(strAnswer);
    }
    CRequestHead head;
    if (head.Parse(strInput.data(), strInput.size()) == CRequestHead::E_PARSE::Incomplete) {
        FUZZ_CHECK(!g_bPassed && strAnswer.empty());
    }
    g_bPassed = false;
    g_strPassed.clear();
    return 0;
}
