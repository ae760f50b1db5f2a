/*
 * Carries typed requests from the thread that makes them to the one that handles them, with an
 * optional event to wake a waiter. PushMessage fills a request and appends a copy; the handler
 * calls MessageProcessed on it when done.
 */
#include "MetadataModelBase/MetadataMessageQueue.h"

#include "utility/sysutils/apr/apr_cond.h"
#include "utility/sysutils/common/assertion.h"

CMetadataMessage::CMetadataMessage()
    : m_eMsg(eMETADATA_MSG_NOOPERATION), m_pParam(nullptr), m_pEvent(nullptr), m_bReconnection(false)
{
}

CMetadataMessage::~CMetadataMessage() = default;

void CMetadataMessage::SetMessage(EMetadataMessage eMsg, void* pParam, SysUtils::AprCond* pEvent)
{
    m_eMsg = eMsg;
    m_pParam = pParam;
    m_pEvent = pEvent;
}

EMetadataMessage CMetadataMessage::GetMessageType()
{
    return m_eMsg;
}

void* CMetadataMessage::GetMessageParam()
{
    return m_pParam;
}

void CMetadataMessage::MarkReconnection()
{
    m_bReconnection = true;
}

bool CMetadataMessage::IsReconnection() const
{
    return m_bReconnection;
}

void CMetadataMessage::MessageProcessed()
{
    // Connect and disconnect requests carry no parameter; one that does is still handled.
    if (m_eMsg == eMETADATA_MSG_CONNECT && m_pParam != nullptr) {
        MDS_ASSERT_FAIL("MetadataModelBase/MetadataMessageQueue");
    }
    if (m_eMsg == eMETADATA_MSG_DISCONNECT && m_pParam != nullptr) {
        MDS_ASSERT_FAIL("MetadataModelBase/MetadataMessageQueue");
    }
    m_eMsg = eMETADATA_MSG_NOOPERATION;
    // A request without an event has nobody waiting. The pointer is dropped after the signal
    // because the woken thread may destroy its event, and a second call on this object then
    // signals nothing.
    if (m_pEvent != nullptr) {
        m_pEvent->set();
        m_pEvent = nullptr;
    }
}

CMetadataMessageQueue::CMetadataMessageQueue() = default;

CMetadataMessageQueue::~CMetadataMessageQueue() = default;

void CMetadataMessageQueue::PushMessage(EMetadataMessage eMsg, void* pParam, SysUtils::AprCond* pEvent)
{
    // A new request starts unmarked, so a reconnection's mark has to be set on the queued element
    // after this call.
    CMetadataMessage message;
    message.SetMessage(eMsg, pParam, pEvent);
    push_back(message);
}
