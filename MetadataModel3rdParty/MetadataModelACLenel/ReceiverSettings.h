// Internal: T_RECEIVER_SETTINGS, what the receiver takes from the model's settings: read and
// checked once per connect, then handed whole to LenelReceiver::Start.
#ifndef METADATA_MODEL_ACLENEL_RECEIVER_SETTINGS_H
#define METADATA_MODEL_ACLENEL_RECEIVER_SETTINGS_H

#include <memory>

#include "MetadataModel3rdParty/MetadataModelACLenel/SenderAllowList.h"

class CTlsContext;

struct T_RECEIVER_SETTINGS {
    int iPort = 0;               // used as a 16-bit unsigned port number
    CSenderAllowList allowList;  // the senders accepted; the empty list allows every sender
    std::shared_ptr<const CTlsContext> pTls;  // a loaded context when transport security is on, else null
    bool bAcknowledged = false;  // the acknowledged stream; false: the plain wire, nothing sent back
};

#endif
