/*
 * Accepts a setting only when both the base line edit and a trial parse into a throwaway
 * CSenderAllowList accept it.
 */
#include "MetadataModel3rdParty/MetadataModelACLenel/PropAllowedSenders.h"

#include <string>

#include "MetadataModel3rdParty/MetadataModelACLenel/SenderAllowList.h"

bool CPropAllowedSenders::IsPropertySettingValid(const T_METADATA_CONFIG& Setting) const
{
    if (!CPropertyLineEdit::IsPropertySettingValid(Setting)) {
        return false;
    }
    CSenderAllowList list;
    std::string strError;
    return list.Parse(Setting.strValue, strError);
}

std::string CPropAllowedSenders::GetRefusalReason(const T_METADATA_CONFIG& Setting) const
{
    // Empty when the base check already fails, so only the list parser's errors are reported here.
    if (!CPropertyLineEdit::IsPropertySettingValid(Setting)) {
        return std::string();
    }
    CSenderAllowList list;
    std::string strError;
    // The result is ignored because strError carries the answer.
    list.Parse(Setting.strValue, strError);
    return strError;
}

CMetadataProperty* CPropAllowedSenders::Duplicate()
{
    return new CPropAllowedSenders(*this);
}
