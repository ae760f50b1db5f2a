// A Lenel model destroyed while its receiver still hands on lines: the receiver must stop before
// anything it reads is destroyed (AddressSanitizer sees a read of freed memory otherwise).
#include "MetadataModel3rdParty/MetadataModelACLenel/MetadataModelACLenel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "MetadataModelBase/TextCopy.h"
#include "TestPeer.h"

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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (iCount < iAtLeast && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return iCount >= iAtLeast;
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
        const uint16_t uiPort = PickFreePort();
        TPluginUIConfig port;
        CopyText(port.sPluginID, "UID_AC_LENEL_LISTENING_PORT");
        CopyText(port.sValue, std::to_string(uiPort));
        ASSERT_TRUE(pModel->SetSourceConfigList(&port, 1));
        TPluginID channelType;
        CopyText(channelType.sPluginID, "ID_AC_LENEL_CH");
        ASSERT_TRUE(pModel->AddChannel(0, 7, &channelType));
        ASSERT_TRUE(pModel->RegisterMetadataCallbackFunc(&CountDelivery, &iDelivered));
        ASSERT_TRUE(pModel->ConnectNow());

        TestPeer peer;
        ASSERT_TRUE(peer.Connect(uiPort));
        std::atomic<bool> bSending(true);
        std::thread sender([&] {
            while (bSending && peer.Send(strBurst)) {
            }
        });
        ASSERT_TRUE(WaitForCount(iDelivered, 1));
        pModel.reset();
        bSending = false;
        peer.Close();
        sender.join();
    }
}
