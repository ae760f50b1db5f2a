// Internal: aclpeer's generated access-control events, one JSON object per line.
#ifndef TOOLS_ACLPEER_EVENT_GENERATOR_H
#define TOOLS_ACLPEER_EVENT_GENERATOR_H

#include "aclpeer/ILineSource.h"

#include <string>
#include <vector>

// Every value is quoted and there are no blanks, so "PanelID":"3" reads as the receiver
// expects. Events walk through every panel, then every device, so all combinations come round;
// the rest (description, result, card) varies with the sequence number.
class CEventGenerator : public ILineSource {
public:
    // ullFirst: the number of the first event.
    CEventGenerator(const std::vector<long long>& vPanels, const std::vector<long long>& vDevices,
                    unsigned long long ullFirst = 1);
    bool Next(std::string& strLine) override;

private:
    std::vector<long long> m_vPanels;
    std::vector<long long> m_vDevices;
    unsigned long long m_ullSequence;
};

#endif
