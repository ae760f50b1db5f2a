// Internal: CPropAllowedSenders, the line-edit descriptor of the "Allowed Senders" setting.
#ifndef METADATA_MODEL_ACLENEL_PROP_ALLOWED_SENDERS_H
#define METADATA_MODEL_ACLENEL_PROP_ALLOWED_SENDERS_H

#include "MetadataModelBase/MetadataProperty.h"

// A line edit whose text must also be a sender list that CSenderAllowList parses, so a bad list
// is refused when the host stores it rather than when the receiver starts.
class CPropAllowedSenders : public CPropertyLineEdit {
public:
    bool IsPropertySettingValid(const T_METADATA_CONFIG& Setting) const override;
    // The list parser's account of every bad entry.
    std::string GetRefusalReason(const T_METADATA_CONFIG& Setting) const override;
    CMetadataProperty* Duplicate() override;
};

#endif
