// The acknowledged wire's readers fed arbitrary lines: CAckLineReader (the stream's first line and
// each numbered line) and LenelWire::ReadAck (the sender's reading of a confirmation). An event
// handed to the host lies within its line, after its sequence and at most the event limit long;
// the confirmation never goes down; and a confirmation read back from its own text reads the same.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "MetadataModel3rdParty/MetadataModelACLenel/AckConfirmer.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/AckLineReader.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/AckStreamTable.h"
#include "fuzz/FuzzCheck.h"
#include "tests/support/ManualAckAlarm.h"
#include "wire/LenelWire.h"

namespace {

void CheckAck(const char* sLine, std::size_t uiLen)
{
    uint64_t ullSeq = 0;
    if (!LenelWire::ReadAck(sLine, uiLen, &ullSeq)) {
        return;
    }
    const std::string strAgain = LenelWire::kAckWord + std::to_string(ullSeq);
    uint64_t ullAgain = 0;
    FUZZ_CHECK(LenelWire::ReadAck(strAgain.data(), strAgain.size(), &ullAgain) && ullAgain == ullSeq);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, std::size_t uiSize)
{
    // A small table, so that many names make it forget streams too.
    CAckStreamTable table(4, 2);
    CManualAckAlarm alarm;
    CAckConfirmer confirmer(alarm);
    CAckLineReader reader(table, confirmer, "127.0.0.1");
    const char* const pText = reinterpret_cast<const char*>(pData);
    std::size_t uiAt = 0;
    while (uiAt < uiSize) {
        const void* pFeed = std::memchr(pText + uiAt, '\n', uiSize - uiAt);
        const std::size_t uiEnd =
            pFeed != nullptr ? static_cast<std::size_t>(static_cast<const char*>(pFeed) - pText) : uiSize;
        const std::string strLine(pText + uiAt, uiEnd - uiAt);
        uiAt = uiEnd + 1;
        CheckAck(strLine.data(), strLine.size());
        const T_ACK_LINE line = reader.Read(strLine.data(), strLine.size());
        if (line.eKind == eAckRefused) {
            FUZZ_CHECK(line.sFault != nullptr);
            break;
        }
        if (line.eKind == eAckEvent) {
            FUZZ_CHECK(line.sText > strLine.data() && line.sText + line.uiLen == strLine.data() + strLine.size());
            FUZZ_CHECK(line.sText[-1] == ' ' && line.uiLen <= LenelWire::kMaxLineLength);
            reader.Delivered();
        }
        FUZZ_CHECK(line.eKind != eAckFault || line.sFault != nullptr);
    }
    return 0;
}
