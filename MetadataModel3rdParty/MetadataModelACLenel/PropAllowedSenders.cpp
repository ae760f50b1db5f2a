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

CMetadataProperty* CPropAllowedSenders::Duplicate()
{
    return new CPropAllowedSenders(*this);
}
