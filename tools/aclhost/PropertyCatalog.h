// Internal: aclhost's copy of the plug-in's property pages, and the host-side check of a value.
#ifndef TOOLS_ACLHOST_PROPERTY_CATALOG_H
#define TOOLS_ACLHOST_PROPERTY_CATALOG_H

#include "MetadataModelBase/IPluginModel.h"

#include <string>
#include <vector>

// One choice of a combo box or radio group: its display text and its identifier (the value).
struct T_PAGE_CHOICE {
    std::string strText;
    std::string strID;
};

// One control of a property page, copied out of the model's records. Only the fields of its
// kind are meaningful; strText is a line edit's text or the current choice's identifier.
struct T_PAGE_ITEM {
    std::string strUID;
    std::string strCaption;
    bool bEnable = false;
    EPluginPropertyType eType = ePluginProperty_None;
    bool bChecked = false;
    unsigned int uiMinLength = 0;
    unsigned int uiMaxLength = 0;
    EInputMode eInputMode = eAny;
    EEncodeMode eEncodeMode = eNormal;
    std::string strText;
    long long llValue = 0;
    long long llMin = 0;
    long long llMax = 0;
    long long llStep = 0;
    long long llPageStep = 0;
    std::vector<T_PAGE_CHOICE> vChoices;
};

struct T_CHANNEL_PAGE {
    std::string strPluginID;
    std::vector<T_PAGE_ITEM> vItems;
};

// The pages are memory of the model; they are copied and handed straight back, so nothing of
// the model's is held once Read returns.
class CPropertyCatalog {
public:
    static CPropertyCatalog Read(IPluginModel2& model);

    const std::vector<T_PAGE_ITEM>& GetSourcePage() const { return m_vSourcePage; }
    const std::vector<T_CHANNEL_PAGE>& GetChannelPages() const { return m_vChannelPages; }
    const T_PAGE_ITEM* FindSourceItem(const std::string& strUID) const;
    const T_PAGE_ITEM* FindChannelItem(const std::string& strPluginID, const std::string& strUID) const;

    // What aclhost's short options set, learnt from the pages rather than known in advance:
    // --port sets the first number of the source page whose caption names a port; --channel
    // ID=A:B sets the first two numbers of the first channel page, in page order (for the Lenel
    // plug-in the panel and the device). Empty when the pages have none.
    std::string FindPortSetting() const;
    std::vector<std::string> FindChannelNumberSettings() const;

    // The host's form check of a value against its control. Numbers must be plain decimal
    // integers; on success strCanonical holds the text to hand to the plug-in.
    static bool Check(const T_PAGE_ITEM& item, const std::string& strValue, std::string& strCanonical);
    // What Check accepts, for messages: "accepted range 1024..65535" and the like.
    static std::string DescribeAccepted(const T_PAGE_ITEM& item);
    static const char* KindName(EPluginPropertyType eType);

private:
    std::vector<T_PAGE_ITEM> m_vSourcePage;
    std::vector<T_CHANNEL_PAGE> m_vChannelPages;
};

#endif
