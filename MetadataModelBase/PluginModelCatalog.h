// Internal: the catalog and filter-profile records a model declares about itself. Plain values;
// the concrete model fills them once while it is constructed and they never change afterwards.
#ifndef METADATA_MODEL_BASE_PLUGIN_MODEL_CATALOG_H
#define METADATA_MODEL_BASE_PLUGIN_MODEL_CATALOG_H

#include <string>
#include <vector>

#include "MetadataModelBase/IPluginModel.h"

// One supported channel plug-in ID.
struct T_CHANNEL_INFO {
    std::string strChPluginID;
};

// One channel type offered under the device.
struct T_PARENT_CHILD_MAP_ITEM {
    std::string strPluginID;
    std::string strName;
    std::string strInfo;
    unsigned int uiMaxNumber;  // used by CanAddNewChannel
    unsigned int uiMinNumber;
    std::vector<std::string> vChildPluginID;  // child channel types allowed under this type
};

// The events one plug-in ID (the device's or a channel type's) can raise, in order.
struct T_SUPPORT_EVENT {
    std::string strPluginID;
    std::vector<unsigned int> vEventID;
};

// One filter rule the host applies to raw metadata text.
struct T_FILTER_ITEM {
    E_FILTER_TYPE eFilterType;
    E_EXPRESSION_TYPE eExpressionType;
    std::string strSource;
    std::string strTarget;
};

// One named field the host cuts out of raw metadata text.
struct T_TAG_ITEM {
    std::string strName;
    std::string strPreTag;
    std::string strPostTag;
    E_TAG_FORMAT eTagFormat;
};

// How the host treats the metadata text of one channel type.
struct T_CHANNEL_PROFILE {
    std::string strChPluginID;
    E_LANGUAGE_TYPE eLangType;
    unsigned int uiTransactionTimeout;
    std::vector<T_FILTER_ITEM> vFilterItem;
    std::vector<T_TAG_ITEM> vTagItem;
};

#endif
