#include "MetadataModel3rdParty/MetadataModelACLenel/AckSession.h"

#include <cstring>
#include <utility>

#include "utility/sysutils/common/system.h"

namespace {

bool IsKeepAlive(const char* sLine, std::size_t uiLen)
{
    return uiLen == 2 && std::memcmp(sLine, "{}", 2) == 0;
}

}  // namespace

CAckSession::CAckSession(CAckStreamTable& table, const std::string& strAddress, FnSay fnSay)
    : m_strAddress(strAddress), m_fnSay(std::move(fnSay)), m_Confirmer(SysUtils::GetTimeCountMS),
      m_Reader(table, m_Confirmer)
{
}

// A numbered "{}" is not an event, as on the plain wire, but its number counts as delivered.
bool CAckSession::Take(const char* sLine, std::size_t uiLen, const FnDeliver& fnDeliver)
{
    const T_ACK_LINE line = m_Reader.Read(sLine, uiLen);
    switch (line.eKind) {
    case eAckEvent:
        if (!IsKeepAlive(line.sText, line.uiLen)) {
            fnDeliver(line.sText, line.uiLen);
        }
        m_Reader.Delivered();
        return true;
    case eAckFault:
        m_fnSay(Subject(), std::string(line.sFault) + "; line skipped");
        return true;
    case eAckRefused:
        m_fnSay(Subject(), std::string(line.sFault) + "; connection closed");
        return false;
    case eAckNamed:
    case eAckKeepAlive:
    case eAckReplay:
        break;
    }
    return true;
}

int CAckSession::WaitMS(int iMaxMS) const
{
    const int iDueMS = m_Confirmer.WaitMS();
    return iDueMS >= 0 && iDueMS < iMaxMS ? iDueMS : iMaxMS;
}

std::string CAckSession::Subject() const
{
    return (m_Reader.IsNamed() ? m_Reader.Name() + " from " : std::string("from ")) + m_strAddress;
}
