// Internal: a helper process for the runtime-root tests; its standard output is what they check.
// Modes:
//   concurrent    eight threads build their first runtime objects at the same moment
//   late-release  a worker still runs when the library's statics are torn down, and a global
//                 destroyed after them stops and deletes it
//   live-at-exit  the process exits while a worker thread still builds and uses objects
#include "utility/sysutils/apr/apr_root.h"
#include "utility/sysutils/apr/apr_thread_worker.h"
#include "utility/sysutils/common/system.h"

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Answers every request until the stop request 0, building and using an event on every pass.
class BusyWorker : public SysUtils::AprThreadWorker {
protected:
    void ThreadProc() override
    {
        for (;;) {
            SysUtils::AprCond tick(false);
            tick.set();
            tick.timedwait(1);
            uint32_t uRequest = 0;
            if (CheckRequest(&uRequest)) {
                Reply(uRequest);
                if (uRequest == 0) {
                    return;
                }
            }
        }
    }
};

// Built before main, so destroyed after the runtime root, like a host's own global.
struct LateOwner {
    BusyWorker* pWorker = nullptr;
    ~LateOwner()
    {
        if (pWorker == nullptr) {
            return;
        }
        pWorker->CallWorker(0, nullptr);
        pWorker->CloseThread();
        delete pWorker;
    }
} g_lateOwner;

BusyWorker* g_pLiveWorker = nullptr;

void BuildConcurrently()
{
    std::atomic<bool> bGo(false);
    std::vector<std::thread> vThreads;
    for (int i = 0; i < 8; ++i) {
        vThreads.emplace_back([&bGo, i] {
            while (!bGo) {
            }
            if (i % 2 == 0) {
                SysUtils::AprRoot::instance();
            }
            SysUtils::AprCond cond(false);
            cond.set();
            cond.wait();
        });
    }
    bGo = true;
    for (std::thread& thread : vThreads) {
        thread.join();
    }
}

BusyWorker* StartWorker()
{
    BusyWorker* pWorker = new BusyWorker();
    pWorker->CreateThread();
    pWorker->CallWorker(1, nullptr);
    return pWorker;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        return 2;
    }
    if (std::strcmp(argv[1], "concurrent") == 0) {
        BuildConcurrently();
        return 0;
    }
    if (std::strcmp(argv[1], "late-release") == 0) {
        g_lateOwner.pWorker = StartWorker();
        return 0;
    }
    if (std::strcmp(argv[1], "live-at-exit") == 0) {
        g_pLiveWorker = StartWorker();
        return 0;
    }
    return 2;
}
