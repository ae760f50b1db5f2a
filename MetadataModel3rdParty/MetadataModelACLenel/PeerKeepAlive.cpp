/*
 * Sets five options on one socket descriptor from a table, in table order. The first that the
 * system refuses ends the loop with its name and reason in strError; those set before it stay set.
 */
#include "MetadataModel3rdParty/MetadataModelACLenel/PeerKeepAlive.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

// Defined here because the table in Apply takes the addresses of the first three.
const int CPeerKeepAlive::kIdleS;
const int CPeerKeepAlive::kIntervalS;
const int CPeerKeepAlive::kProbes;
const unsigned int CPeerKeepAlive::kUserTimeoutMS;

bool CPeerKeepAlive::Apply(int iFd, std::string& strError)
{
    const int iOn = 1;
    // (5 + 2 * 4) * 1000 = 13000 ms, under the 15 s inactivity limit.
    const unsigned int uiUserTimeoutMS = kUserTimeoutMS;
    const struct {
        int iLevel;
        int iName;
        const void* pValue;
        const char* sName;
    } vOptions[] = {
        {SOL_SOCKET, SO_KEEPALIVE, &iOn, "SO_KEEPALIVE"},
        {IPPROTO_TCP, TCP_KEEPIDLE, &kIdleS, "TCP_KEEPIDLE"},
        {IPPROTO_TCP, TCP_KEEPINTVL, &kIntervalS, "TCP_KEEPINTVL"},
        {IPPROTO_TCP, TCP_KEEPCNT, &kProbes, "TCP_KEEPCNT"},
        {IPPROTO_TCP, TCP_USER_TIMEOUT, &uiUserTimeoutMS, "TCP_USER_TIMEOUT"},
    };
    for (const auto& option : vOptions) {
        // One size fits every row, as int and unsigned int are equally large.
        if (setsockopt(iFd, option.iLevel, option.iName, option.pValue, sizeof(int)) != 0) {
            strError = std::string(option.sName) + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}
