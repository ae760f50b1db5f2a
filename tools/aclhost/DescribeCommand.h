// Internal: `aclhost inspect`: everything a model says about itself, as text or one JSON document.
#ifndef TOOLS_ACLHOST_DESCRIBE_COMMAND_H
#define TOOLS_ACLHOST_DESCRIBE_COMMAND_H

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>

class CDescribeCommand {
public:
    // Returns the process exit code.
    static int Run(const std::string& strLibrary, bool bJson, std::ostream& out);

private:
    static void PrintText(const nlohmann::ordered_json& jDoc, std::ostream& out);
};

#endif
