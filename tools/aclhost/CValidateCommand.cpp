/*
 * Checks a stored configuration by applying it to a freshly created model. Each rejection goes to
 * pErr on its own line and a summary goes to pOut; the result is 1 if anything was rejected,
 * otherwise 0.
 */
#include "aclhost/CValidateCommand.h"

#include "aclhost/CHostConfig.h"
#include "aclhost/CPluginLibrary.h"
#include "aclhost/CPropertyCatalog.h"
#include "aclhost/CSettingsApplier.h"

int CValidateCommand::Run(const std::string& strLibrary, const std::string& strConfig, FILE* pOut, FILE* pErr)
{
    CHostConfig config = CHostConfig::Load(strConfig);
    // Declared before the model and the applier, so it is destroyed after them and outlives what
    // it created.
    CPluginLibrary library(strLibrary);
    CPluginLibrary::ModelPtr pModel = library.CreateModel();
    CPropertyCatalog catalog = CPropertyCatalog::Read(*pModel);
    CSettingsApplier applier(*pModel, catalog);
    std::vector<std::string> vRejections = applier.Apply(config);
    for (const std::string& strRejection : vRejections) {
        std::fprintf(pErr, "aclhost: %s: %s\n", strConfig.c_str(), strRejection.c_str());
    }
    if (!vRejections.empty()) {
        std::fprintf(pOut, "%s: %zu setting(s) rejected\n", strConfig.c_str(), vRejections.size());
        return 1;
    }
    std::fprintf(pOut, "%s: all settings accepted (device ID %llu, %zu source setting(s), %zu channel(s))\n",
                 strConfig.c_str(), config.GetDeviceID(), config.GetSource().size(), config.GetChannels().size());
    return 0;
}
