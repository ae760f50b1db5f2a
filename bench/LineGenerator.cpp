/*
 * Makes event lines that depend only on their arguments and the generator's two settings, so a
 * line can be produced again from its number. MakeEventLine starts with the identifiers, adds the
 * optional pairs that fit, rotates the order and pads the rest. Join does not escape anything, so
 * keys and values must be free of quotes and backslashes.
 */
#include "bench/LineGenerator.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <utility>
#include <vector>

#include "MetadataModel3rdParty/MetadataModelACLenel/LenelDeclarations.h"

namespace {

typedef std::pair<std::string, std::string> TPair;

// OptionalPairs picks an entry with ullSeq % 5, so that number has to change along with the number
// of entries.
const char* const kDescriptions[] = {"Access Granted", "Access Denied: Invalid Badge", "Door Forced Open",
                                     "Door Held Open", "Granted Access - Passback Violation"};

// Bytes of {"k":"v","k":"v"} for these pairs.
size_t TextLength(const std::vector<TPair>& vPairs)
{
    // Has to agree with Join: 2 braces, 4 quotes and a colon per pair, and commas between pairs. A
    // single pair a, b gives 2 + 2 + 5 = 9, the length of {"a":"b"}.
    size_t uiLen = 2;
    for (const TPair& pair : vPairs) {
        uiLen += pair.first.size() + pair.second.size() + 5;
    }
    return uiLen + (vPairs.empty() ? 0 : vPairs.size() - 1);
}

std::string Join(const std::vector<TPair>& vPairs)
{
    std::string strText = "{";
    for (size_t i = 0; i < vPairs.size(); ++i) {
        if (i > 0) {
            strText += ',';
        }
        strText += '"' + vPairs[i].first + "\":\"" + vPairs[i].second + '"';
    }
    return strText + '}';
}

std::string TimeText(uint64_t ullSeq)
{
    char sTime[32];
    std::snprintf(sTime, sizeof(sTime), "2024-05-17 %02u:%02u:%02u", static_cast<unsigned>(ullSeq / 3600 % 24),
                  static_cast<unsigned>(ullSeq / 60 % 60), static_cast<unsigned>(ullSeq % 60));
    return sTime;
}

// The optional pairs, most wanted first; a short line keeps only those that fit.
std::vector<TPair> OptionalPairs(uint64_t ullSeq)
{
    return {{"Description", kDescriptions[ullSeq % 5]},
            {"SeqNo", std::to_string(ullSeq)},
            {"Time", TimeText(ullSeq)},
            {"CardNumber", std::to_string(100000 + ullSeq * 7919 % 9000000)},
            {"AccessResult", ullSeq % 7 == 0 ? "0" : "1"},
            {"Reader", "Reader " + std::to_string(ullSeq % 32)},
            {"Operator", "OnGuard Service"}};
}

}  // namespace

CLineGenerator::CLineGenerator(unsigned uiLineBytes, unsigned uiChannels)
    : m_uiLineBytes(uiLineBytes), m_uiChannels(uiChannels == 0 ? 1 : uiChannels)
{
}

std::string CLineGenerator::MakeEventLine(uint64_t ullSeq, unsigned uiChannel, uint64_t ullSentNs) const
{
    std::vector<TPair> vPairs = {{Lenel::kPanelKey, std::to_string(PanelOf(uiChannel))},
                                 {Lenel::kDeviceKey, std::to_string(DeviceOf(uiChannel))}};
    if (ullSentNs != 0) {
        char sSent[24];
        // Twenty digits hold the largest 64-bit value, and the leading zeros keep the line length
        // independent of the time.
        std::snprintf(sSent, sizeof(sSent), "%020" PRIu64, ullSentNs);
        vPairs.emplace_back(SentNsKey(), sSent);
    }
    // Room is kept for the padding pair, whose frame alone takes 10 bytes.
    const size_t uiBudget = m_uiLineBytes > 11 ? m_uiLineBytes - 11 : 0;
    // A pair that does not fit is taken out again but the loop goes on, so a shorter one further
    // down may still get in. The identifiers and the send time are never dropped, so a very small
    // size yields a longer line than asked for.
    for (TPair& pair : OptionalPairs(ullSeq)) {
        vPairs.push_back(pair);
        if (TextLength(vPairs) > uiBudget) {
            vPairs.pop_back();
        }
    }
    // There are at least two pairs here, so the remainder is defined. With 9 pairs, event 11
    // rotates by 2 and puts the identifiers at the end.
    std::rotate(vPairs.begin(), vPairs.begin() + static_cast<long>(ullSeq % vPairs.size()), vPairs.end());
    const size_t uiLen = TextLength(vPairs);
    if (uiLen + 11 <= m_uiLineBytes) {
        // For a size of 200 and 170 bytes of text, 20 fill characters plus the 10-byte frame make
        // exactly 200. Being added after the rotation, this pair stays last.
        vPairs.emplace_back("Info", std::string(m_uiLineBytes - uiLen - 10, 'x'));
    }
    return Join(vPairs);
}

unsigned CLineGenerator::ChannelFor(uint64_t ullSeq) const
{
    // Only the low 32 bits of ullSeq count, and the products wrap by design of unsigned
    // arithmetic. The mixing spreads neighbouring numbers over the channels instead of visiting
    // them in turn.
    uint32_t uiMix = static_cast<uint32_t>(ullSeq) * 2654435761u;
    uiMix ^= uiMix >> 15;
    uiMix *= 2246822519u;
    uiMix ^= uiMix >> 13;
    return uiMix % m_uiChannels;
}
