// A Lenel model destroyed while its receiver still hands on lines: the receiver must stop before
// anything it reads is destroyed (AddressSanitizer sees a read of freed memory otherwise).
#include "MetadataModel3rdParty/MetadataModelACLenel/MetadataModelACLenel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "MetadataModel3rdParty/MetadataModelACLenel/LenelDeclarations.h"
#include "MetadataModelBase/PluginText.h"
#include "tests/support/FreePort.h"
#include "tests/support/TestPeer.h"
#include "tests/support/Wait.h"

namespace {

// Connected straight through its hook, without a worker, so no Uninitialize stops the receiver
// before the members go.
class CDirectlyConnectedModel : public CMetadataModelACLenel {
public:
    bool ConnectNow() { return ConnectModel(); }
};

void CountDelivery(unsigned long long, unsigned long long, const char*, int, void* pData)
{
    ++*static_cast<std::atomic<int>*>(pData);
}

bool WaitForCount(const std::atomic<int>& iCount, int iAtLeast)
{
    return WaitUntil([&] { return iCount >= iAtLeast; });
}

}  // namespace

TEST(LenelModelDestruction, StopsTheReceiverBeforeTheMatchTableGoes)
{
    const std::string strLine = "{\"PanelID\":\"1\",\"DeviceID\":\"1\"}\n";
    std::string strBurst;
    for (int i = 0; i < 2000; ++i) {
        strBurst += strLine;
    }
    for (int iRound = 0; iRound < 5; ++iRound) {
        std::atomic<int> iDelivered(0);
        auto pModel = std::make_unique<CDirectlyConnectedModel>();
        const uint16_t uiPort = FindFreePort();
        TPluginUIConfig port;
        CopyText(port.sPluginID, Lenel::SettingID(Lenel::eListeningPort));
        CopyText(port.sValue, std::to_string(uiPort));
        ASSERT_TRUE(pModel->SetSourceConfigList(&port, 1));
        TPluginID channelType;
        CopyText(channelType.sPluginID, Lenel::kChannelPluginID);
        ASSERT_TRUE(pModel->AddChannel(0, 7, &channelType));
        ASSERT_TRUE(pModel->RegisterMetadataCallbackFunc(&CountDelivery, &iDelivered));
        ASSERT_TRUE(pModel->ConnectNow());

        CTestPeer peer;
        ASSERT_TRUE(peer.Connect(uiPort));
        std::thread sender([&] {
            while (peer.Send(strBurst)) {
            }
        });
        ASSERT_TRUE(WaitForCount(iDelivered, 1));
        pModel.reset();
        // The destroyed model's receiver closed the connection, which ends the sender's sends.
        sender.join();
    }
}
