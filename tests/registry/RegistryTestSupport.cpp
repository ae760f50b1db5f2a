/*
 * Creates models through the loaded plug-in library's create function and gives them back through
 * its release function, so the test program does not delete them itself.
 */
#include "tests/registry/RegistryTestSupport.h"

#include <gtest/gtest.h>

#include "tests/support/PluginLibrary.h"

void PluginModelReleaser::operator()(IPluginModel2* pModel) const
{
    CPluginLibrary::Instance().Release()(pModel);
}

PluginModelPtr CreateLenelModel()
{
    const CPluginLibrary& library = CPluginLibrary::Instance();
    EXPECT_TRUE(library.IsLoaded()) << library.LoadError();
    if (!library.IsLoaded()) {
        return PluginModelPtr();
    }
    PluginModelPtr pModel(library.Create()());
    EXPECT_NE(pModel, nullptr);
    return pModel;
}
