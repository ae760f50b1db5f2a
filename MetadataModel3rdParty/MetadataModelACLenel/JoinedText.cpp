/*
 * Joins quoted texts; an empty one still adds its quotes, so the separator follows.
 */
#include "MetadataModel3rdParty/MetadataModelACLenel/JoinedText.h"

std::string JoinedText(const std::vector<std::string>& vTexts)
{
    std::string strJoined;
    for (const std::string& strText : vTexts) {
        strJoined += (strJoined.empty() ? "\"" : ", \"") + strText + "\"";
    }
    return strJoined;
}
