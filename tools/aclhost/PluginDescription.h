// Internal: the plug-in's description: everything a fresh model says about itself, as one JSON
// document (what `aclhost inspect --json` prints and what the web console builds its forms from).
#ifndef TOOLS_ACLHOST_PLUGIN_DESCRIPTION_H
#define TOOLS_ACLHOST_PLUGIN_DESCRIPTION_H

#include "MetadataModelBase/IPluginModel.h"

#include <nlohmann/json.hpp>

class CPluginDescription {
public:
    static constexpr int kSchemaVersion = 1;

    // The document for one fresh model. Channels are added to learn their default lists, so the
    // model is not fit for anything else afterwards.
    static nlohmann::ordered_json Describe(IPluginModel2& model);
};

#endif
