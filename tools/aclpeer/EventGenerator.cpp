/*
 * Makes an endless run of JSON access events, deriving each field except the time from a running
 * index. The same panels, devices and first number therefore give the same events again, apart
 * from their times.
 */
#include "aclpeer/EventGenerator.h"

#include <nlohmann/json.hpp>

#include <ctime>

namespace {

struct T_EVENT_KIND {
    const char* sDescription;
    const char* sResult;
};

// Picked by index modulo the table's length, so an entry listed twice comes up twice per round.
const T_EVENT_KIND s_aKinds[] = {
    {"Access Granted", "Granted"},
    {"Access Granted", "Granted"},
    {"Access Denied: Invalid Badge", "Denied"},
    {"Access Granted - No Entry Made", "Granted"},
    {"Access Denied: Badge Expired", "Denied"},
    {"Door Held Open", "None"},
    {"Door Forced Open", "None"},
};

const char* const s_aHolders[] = {"Ada Lovelace", "Grace Hopper", "Alan Turing", "Edsger Dijkstra",
                                  "Barbara Liskov", "Ken Thompson"};

std::string LocalTime()
{
    std::time_t tNow = std::time(nullptr);
    std::tm tmLocal{};
    localtime_r(&tNow, &tmLocal);
    char sTime[32];
    std::strftime(sTime, sizeof sTime, "%Y-%m-%d %H:%M:%S", &tmLocal);
    return sTime;
}

}  // namespace

CEventGenerator::CEventGenerator(const std::vector<long long>& vPanels, const std::vector<long long>& vDevices,
                                 unsigned long long ullFirst)
    : m_vPanels(vPanels.empty() ? std::vector<long long>{1} : vPanels),
      m_vDevices(vDevices.empty() ? std::vector<long long>{1} : vDevices),
      m_ullSequence(ullFirst - 1)
{
}

bool CEventGenerator::Next(std::string& strLine)
{
    unsigned long long ullIndex = m_ullSequence++;
    const T_EVENT_KIND& kind = s_aKinds[ullIndex % (sizeof s_aKinds / sizeof s_aKinds[0])];
    long long llPanel = m_vPanels[ullIndex % m_vPanels.size()];
    // The device moves on after a full round of panels: with panels {1,2,3} and devices {5,6},
    // index 9 gives panel 1 and device 6.
    long long llDevice = m_vDevices[(ullIndex / m_vPanels.size()) % m_vDevices.size()];
    // Stays within 100000 to 999999; index 9 gives 171271. As 7919 shares no factor with 900000,
    // numbers repeat only after 900000 events.
    unsigned long long ullCard = 100000 + (ullIndex * 7919) % 900000;
    // ordered_json keeps the keys in the order they are added here, where plain json would sort
    // them.
    nlohmann::ordered_json jEvent;
    jEvent["Sequence"] = std::to_string(ullIndex + 1);
    jEvent["Description"] = kind.sDescription;
    jEvent["Time"] = LocalTime();
    jEvent["PanelID"] = std::to_string(llPanel);
    jEvent["DeviceID"] = std::to_string(llDevice);
    jEvent["AccessResult"] = kind.sResult;
    jEvent["CardNumber"] = std::to_string(ullCard);
    jEvent["Cardholder"] = s_aHolders[(ullIndex / 3) % (sizeof s_aHolders / sizeof s_aHolders[0])];
    strLine = jEvent.dump();
    return true;
}
