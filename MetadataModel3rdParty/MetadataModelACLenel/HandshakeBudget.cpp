#include "MetadataModel3rdParty/MetadataModelACLenel/HandshakeBudget.h"

#include <algorithm>
#include <iterator>

namespace {

const int64_t kTokenMS = 1000 / CHandshakeBudget::kPerSecond;
const int64_t kBurstMS = kTokenMS * CHandshakeBudget::kBurst;

}  // namespace

const unsigned int CHandshakeBudget::kBurst;
const unsigned int CHandshakeBudget::kPerSecond;
const std::size_t CHandshakeBudget::kMaxAddresses;

CHandshakeBudget::CHandshakeBudget() : m_mapFullAtMS()
{
}

// A bucket is kept as the moment it is full again: each handshake moves that kTokenMS later, and
// an address may start one while the moment stays within kBurstMS of now.
bool CHandshakeBudget::Take(const std::string& strAddress, int64_t llNowMS)
{
    auto it = m_mapFullAtMS.find(strAddress);
    if (it == m_mapFullAtMS.end()) {
        if (m_mapFullAtMS.size() >= kMaxAddresses) {
            ForgetRefilled(llNowMS);
        }
        if (m_mapFullAtMS.size() >= kMaxAddresses) {
            return true;
        }
        it = m_mapFullAtMS.emplace(strAddress, llNowMS).first;
    }
    const int64_t llFullAtMS = std::max(it->second, llNowMS) + kTokenMS;
    if (llFullAtMS - llNowMS > kBurstMS) {
        return false;
    }
    it->second = llFullAtMS;
    return true;
}

void CHandshakeBudget::ForgetRefilled(int64_t llNowMS)
{
    for (auto it = m_mapFullAtMS.begin(); it != m_mapFullAtMS.end();) {
        it = it->second <= llNowMS ? m_mapFullAtMS.erase(it) : std::next(it);
    }
}
