// The console gate's reading of a request head fed arbitrary bytes: it never reads past what it
// was given, a complete head ends in CR LF CR LF within the bytes and holds a method, a target of
// visible characters and no control byte in any value, and reading it again from its own bytes
// gives the same head.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "aclhost/console/RequestHead.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, std::size_t uiSize)
{
    // An exact copy, so that a read past the end is the sanitizer's to find.
    const std::string strBytes(reinterpret_cast<const char*>(pData), uiSize);
    CRequestHead head;
    const CRequestHead::E_PARSE eParse = head.Parse(strBytes.data(), strBytes.size());
    if (eParse == CRequestHead::E_PARSE::TooLarge || eParse == CRequestHead::E_PARSE::Malformed) {
        FUZZ_CHECK(!head.GetFault().empty());
        return 0;
    }
    if (eParse != CRequestHead::E_PARSE::Complete) {
        return 0;
    }
    const std::size_t uiHead = head.GetSize();
    FUZZ_CHECK(uiHead >= 4 && uiHead <= strBytes.size() && uiHead <= CRequestHead::kMaxHeadBytes);
    FUZZ_CHECK(strBytes.compare(uiHead - 4, 4, "\r\n\r\n") == 0);
    FUZZ_CHECK(!head.GetMethod().empty() && !head.GetTarget().empty());
    for (const char c : head.GetTarget()) {
        FUZZ_CHECK(c > ' ' && c < 0x7f);
    }
    for (const char* sField : {"host", "content-length", "transfer-encoding", "cookie", "range"}) {
        for (const char c : head.Field(sField)) {
            FUZZ_CHECK(c == '\t' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f));
        }
    }
    head.Cookie("token");
    head.QueryParameter("token");
    CRequestHead again;
    FUZZ_CHECK(again.Parse(strBytes.data(), uiHead) == CRequestHead::E_PARSE::Complete);
    FUZZ_CHECK(again.GetSize() == uiHead && again.GetMethod() == head.GetMethod() &&
               again.GetTarget() == head.GetTarget() && again.Field("host") == head.Field("host"));
    return 0;
}
