// aclhost's settings file fed arbitrary text: the JSON parser, the search for repeated keys and
// the reading of the document never fail otherwise than with their error, and a document that
// was read writes out (as --save does) a text without repeated keys that reads back the same.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "aclhost/DuplicateKeys.h"
#include "aclhost/HostConfig.h"
#include "fuzz/FuzzCheck.h"

using nlohmann::ordered_json;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, std::size_t uiSize)
{
    const std::string strText(reinterpret_cast<const char*>(pData), uiSize);
    ordered_json jDoc;
    try {
        jDoc = ordered_json::parse(strText);
    } catch (const ordered_json::exception&) {
        return 0;
    }
    CDuplicateKeys::Find(strText);
    CHostConfig config;
    try {
        config = CHostConfig::FromJson(jDoc);
    } catch (const std::runtime_error&) {
        return 0;
    }
    const std::string strSaved = config.ToJson().dump(2, ' ', false, ordered_json::error_handler_t::replace);
    FUZZ_CHECK(CDuplicateKeys::Find(strSaved).empty());
    const CHostConfig again = CHostConfig::FromJson(ordered_json::parse(strSaved));
    FUZZ_CHECK(again.ToJson() == config.ToJson());
    return 0;
}
