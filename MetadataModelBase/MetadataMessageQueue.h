// Internal: the connect and disconnect requests that host threads hand to the model's worker,
// and the first-in, first-out queue that carries them.
#ifndef METADATA_MODEL_BASE_METADATA_MESSAGE_QUEUE_H
#define METADATA_MODEL_BASE_METADATA_MESSAGE_QUEUE_H

#include <cstdint>
#include <vector>

namespace SysUtils {
class AprCond;
}

typedef enum E_METADATA_MSG : int32_t {
    eMETADATA_MSG_NOOPERATION = 0,
    eMETADATA_MSG_CONNECT = 1,
    eMETADATA_MSG_DISCONNECT = 2
} EMetadataMessage;

// A request by value. It owns neither its parameter nor its event: the requesting thread makes
// the event, waits on it and destroys it; copies of a request share the same event.
class CMetadataMessage {
public:
    CMetadataMessage();
    virtual ~CMetadataMessage();
    CMetadataMessage(const CMetadataMessage&) = default;
    CMetadataMessage& operator=(const CMetadataMessage&) = default;

    void SetMessage(EMetadataMessage eMsg, void* pParam, SysUtils::AprCond* pEvent);
    EMetadataMessage GetMessageType();
    void* GetMessageParam();
    // A connect the model's own reconnection queued rather than the host: marked beside the
    // parameter, which connect requests leave null.
    void MarkReconnection();
    bool IsReconnection() const;
    // Marks the request handled and wakes its waiter; call it once everything the handling
    // changed is in place, since the waiter reads the outcome as soon as it wakes.
    void MessageProcessed();

private:
    EMetadataMessage m_eMsg;
    void* m_pParam;
    SysUtils::AprCond* m_pEvent;
    bool m_bReconnection;
};

// The front is the oldest request. No lock of its own: the owner guards it.
class CMetadataMessageQueue : public std::vector<CMetadataMessage> {
public:
    CMetadataMessageQueue();
    virtual ~CMetadataMessageQueue();
    CMetadataMessageQueue(const CMetadataMessageQueue&) = default;
    CMetadataMessageQueue& operator=(const CMetadataMessageQueue&) = default;

    void PushMessage(EMetadataMessage eMsg, void* pParam, SysUtils::AprCond* pEvent);
};

#endif
