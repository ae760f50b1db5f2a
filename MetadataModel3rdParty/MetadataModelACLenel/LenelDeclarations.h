// Internal: every fact of the Lenel model that other code names, declared once: the plug-in
// identifiers, the keys read from an event line, and the table of settings from which the model
// builds its property descriptors. It includes nothing, so the model, the benchmarks, the fuzz
// targets and the tests all read the same table.
#ifndef METADATA_MODEL_ACLENEL_LENEL_DECLARATIONS_H
#define METADATA_MODEL_ACLENEL_LENEL_DECLARATIONS_H

namespace Lenel {

constexpr char kSourcePluginID[] = "ID_AC_LENEL";
constexpr char kChannelPluginID[] = "ID_AC_LENEL_CH";

// Keys of the pairs in an event line that select its channels. Arrays, not strings: a receiver
// still running while the process exits reads them after every static object's destruction.
constexpr char kPanelKey[] = "PanelID";
constexpr char kDeviceKey[] = "DeviceID";

constexpr unsigned int kMaxChannels = 16;
constexpr unsigned int kMinChannels = 1;

enum E_SETTING_PAGE { eSourcePage, eChannelPage };

enum E_SETTING_KIND {
    eSpinBox,     // a number from llMinimum to llMaximum, llDefault at first
    eSenderList,  // a line edit of llMinimum to llMaximum characters that must read as a sender list
    eLineEdit,    // a line edit of llMinimum to llMaximum characters of any text
    eComboBox,    // one of pChoices; the first is selected at first
};

// One item of a combo box: the setting's value text while it is selected, and what a page shows.
struct T_CHOICE {
    const char* sValue;
    const char* sName;
};

struct T_SETTING {
    const char* sID;
    const char* sCaption;
    E_SETTING_PAGE ePage;
    E_SETTING_KIND eKind;
    long long llMinimum;  // the range of a number, the length limits of a text
    long long llMaximum;
    long long llDefault;  // a number's first value; a text starts empty
    const T_CHOICE* pChoices = nullptr;  // a combo box's items
    unsigned int uiChoiceCount = 0;
};

// The values of "Transport Security". Off, the default, keeps the plain wire, so stored settings
// from before the setting existed keep working.
constexpr char kTlsModeOff[] = "off";
constexpr char kTlsModeTls[] = "tls";
constexpr char kTlsModeMutual[] = "mutual";
constexpr T_CHOICE kTlsModes[] = {
    {kTlsModeOff, "Off"},
    {kTlsModeTls, "TLS"},
    {kTlsModeMutual, "TLS, sender certificate required"},
};
constexpr unsigned int kTlsModeCount = sizeof(kTlsModes) / sizeof(kTlsModes[0]);

// The values of "Delivery". Plain, the default, keeps a wire on which nothing is sent back, so
// senders that only write keep working; acknowledged numbers the lines and confirms them.
constexpr char kDeliveryPlain[] = "plain";
constexpr char kDeliveryAcknowledged[] = "acknowledged";
constexpr T_CHOICE kDeliveryModes[] = {
    {kDeliveryPlain, "Plain (nothing is sent back)"},
    {kDeliveryAcknowledged, "Acknowledged (the sender resends what was not confirmed)"},
};
constexpr unsigned int kDeliveryModeCount = sizeof(kDeliveryModes) / sizeof(kDeliveryModes[0]);

// At most the whole value array of a host record.
constexpr long long kMaxTextLength = 256;

// In page order. The channel page lists the panel first and the device second: a channel's
// configuration list follows this order, and event matching reads the entries by it.
enum E_SETTING {
    eListeningPort,
    eAllowedSenders,
    eTlsMode,
    eTlsCertificate,
    eTlsPrivateKey,
    eTlsCA,
    eTlsSenderNames,
    eDelivery,
    eChannelPanel,
    eChannelDevice,
    eSettingCount
};

constexpr long long kMaxPanelOrDeviceID = 1073741824;  // 2^30

constexpr T_SETTING kSettings[eSettingCount] = {
    {"UID_AC_LENEL_LISTENING_PORT", "Listening Port", eSourcePage, eSpinBox, 1024, 65535, 7000},
    // Empty by default: stored settings from before the list existed keep accepting every sender.
    {"UID_AC_LENEL_ALLOWED_SENDERS", "Allowed Senders", eSourcePage, eSenderList, 0, kMaxTextLength, 0},
    {"UID_AC_LENEL_TLS_MODE", "Transport Security", eSourcePage, eComboBox, 0, 0, 0, kTlsModes, kTlsModeCount},
    // Paths of PEM files, read at each connect.
    {"UID_AC_LENEL_TLS_CERTIFICATE", "Certificate File", eSourcePage, eLineEdit, 0, kMaxTextLength, 0},
    {"UID_AC_LENEL_TLS_PRIVATE_KEY", "Private Key File", eSourcePage, eLineEdit, 0, kMaxTextLength, 0},
    {"UID_AC_LENEL_TLS_CA", "Sender CA File", eSourcePage, eLineEdit, 0, kMaxTextLength, 0},
    // Comma-separated; "*.site.example" matches one label. Empty accepts any name the CA vouches for.
    {"UID_AC_LENEL_TLS_SENDER_NAMES", "Allowed Sender Names", eSourcePage, eLineEdit, 0, kMaxTextLength, 0},
    // Read at each connect, like the port and transport security.
    {"UID_AC_LENEL_DELIVERY", "Delivery", eSourcePage, eComboBox, 0, 0, 0, kDeliveryModes, kDeliveryModeCount},
    {"UID_AC_LENEL_CH_PANEL", "Panel ID", eChannelPage, eSpinBox, 1, kMaxPanelOrDeviceID, 1},
    {"UID_AC_LENEL_CH_DEVICE", "Device ID", eChannelPage, eSpinBox, 1, kMaxPanelOrDeviceID, 1},
};

// The identifier of a setting.
constexpr const char* SettingID(E_SETTING eSetting)
{
    return kSettings[eSetting].sID;
}

// The caption of a setting.
constexpr const char* SettingCaption(E_SETTING eSetting)
{
    return kSettings[eSetting].sCaption;
}

// Where a channel setting stands in a channel's configuration list.
constexpr unsigned int ChannelEntry(E_SETTING eSetting)
{
    return static_cast<unsigned int>(eSetting - eChannelPanel);
}

// Whether every setting before eChannelPanel belongs to the source page and none after it: a
// source setting's E_SETTING is then its position in the model's source descriptors.
constexpr bool IsSourcePageFirst()
{
    for (unsigned int i = 0; i < eSettingCount; ++i) {
        if ((kSettings[i].ePage == eSourcePage) != (i < eChannelPanel)) {
            return false;
        }
    }
    return true;
}

static_assert(IsSourcePageFirst(), "the source page comes first and the channel page starts with the panel");
static_assert(ChannelEntry(eChannelDevice) == ChannelEntry(eChannelPanel) + 1, "the device follows the panel");

}  // namespace Lenel

#endif
