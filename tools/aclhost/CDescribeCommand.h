// Internal: `aclhost inspect`: everything a model says about itself, as text or one JSON document.
#ifndef TOOLS_ACLHOST_CDESCRIBE_COMMAND_H
#define TOOLS_ACLHOST_CDESCRIBE_COMMAND_H

#include "MetadataModelBase/IPluginModel.h"

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>

class CDescribeCommand {
public:
    static constexpr int SCHEMA_VERSION = 1;

    // Returns the process exit code.
    static int Run(const std::string& strLibrary, bool bJson, std::ostream& out);

    // The document for one fresh model. Channels are added to learn their default lists, so the
    // model is not fit for anything else afterwards.
    static nlohmann::ordered_json Describe(IPluginModel2& model);

private:
    static void PrintText(const nlohmann::ordered_json& jDoc, std::ostream& out);
};

#endif
