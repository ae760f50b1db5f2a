// Public: the binary interface between a video-management host and a metadata plug-in.
// A host compiles against this header alone, as C++98 or later (PluginText.h beside it reads and
// writes the records' texts). The records are plain data with no packing, laid out by the System
// V ABI of the host's architecture: the plug-in is built for i386 and for x86-64, one header for
// both, and the layout table below freezes each. The order of the virtual operations is the table
// the host calls through, so nothing here may be reordered, inserted or removed. The comments
// at the callbacks, the model and the entry points are the contract a host relies on.
#ifndef METADATA_MODEL_BASE_IPLUGIN_MODEL_H
#define METADATA_MODEL_BASE_IPLUGIN_MODEL_H

#include <cstddef>

// The interface this header describes: the number of its newest model class (IPluginModel2).
// It changes only with the binary interface (a new class appended after the last), so a host
// can tell at compile time which operations it may call.
#define PLUGIN_MODEL_INTERFACE_VERSION 2

// The 64-bit fields and IDs are long long, which C++98 lacks but every compiler that targets
// this ABI provides; a strict C++98 build would otherwise warn at each of them.
#if defined(__GNUC__) && __cplusplus < 201103L
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wlong-long"
#endif

// ---------------------------------------------------------------------------------------------
// Enumerations, stored as 32-bit signed integers.

typedef enum E_PLUGIN_CATEGORY {
    eMETADATA_CATEGORY_UNDEFINE = 0,
    eMETADATA_CATEGORY_POS = 1,
    eMETADATA_CATEGORY_AC = 2,
    eMETADATA_CATEGORY_LPR = 4,
    eMETADATA_CATEGORY_IVS = 8,
    eMETADATA_CATEGORY_ALL = -1
} EPluginCategory;

typedef enum E_METADATA_STATUS {
    eMETADATA_STATUS_DISCONNECT = 0,
    eMETADATA_STATUS_CONNECTED = 1,
    eMETADATA_STATUS_CONNECTING = 2
} EMetadataStatus;

typedef enum E_PLUGIN_PROPERTY_TYPE {
    ePluginProperty_None = -1,
    ePluginProperty_CheckBox = 0,
    ePluginProperty_LineEdit = 1,
    ePluginProperty_ComboBox = 2,
    ePluginProperty_Slider = 3,
    ePluginProperty_Radio = 4,
    ePluginProperty_SpinBox = 5
} EPluginPropertyType;

typedef enum E_INPUT_MODE {
    eAny = 0,
    eNumberOnly = 1
} EInputMode;

typedef enum E_ENCODE_MODE {
    eNormal = 0,
    ePassword = 1
} EEncodeMode;

typedef enum E_FILTER_TYPE {
    eFTypeNone = -1,
    eFTypeReplace = 0,
    eFTypeStart = 1,
    eFTypeEnd = 2,
    eFTypeNewLine = 3,
    eFTypeOmit = 4
} EFilterType;

typedef enum E_EXPRESSION_TYPE {
    eETypeNone = -1,
    eETypeLiteral = 0,
    eETypeWildCard = 1,
    eETypeRE = 2
} EExpressionType;

typedef enum E_TAG_FORMAT {
    eTagFormatNone = -1,
    eTagFormatText = 0,
    eTagFormatNum = 1
} ETagFormat;

typedef enum E_LANGUAGE_TYPE {
    eLang_None = -1,
    eLang_UTF8 = 0,
    eLang_BIG5 = 1,
    eLang_CP866 = 2,
    eLang_EUC_JP = 3,
    eLang_EUC_KR = 4,
    eLang_GB2312 = 5,
    eLang_IBM850 = 6,
    eLang_ASMO_708 = 7,
    eLang_ISO_2022_JP = 8,
    eLang_ISO_8859_1 = 9,
    eLang_ISO_8859_2 = 10,
    eLang_ISO_8859_3 = 11,
    eLang_ISO_8859_4 = 12,
    eLang_ISO_8859_5 = 13,
    eLang_ISO_8859_6 = 14,
    eLang_ISO_8859_7 = 15,
    eLang_ISO_8859_8 = 16,
    eLang_ISO_8859_9 = 17,
    eLang_ISO_8859_15 = 18,
    eLang_KOI8_R = 19,
    eLang_KOI8_U = 20,
    eLang_MACINTOSH = 21,
    eLang_SHIFT_JIS = 22,
    eLang_WINDOWS_1250 = 23,
    eLang_WINDOWS_1251 = 24,
    eLang_WINDOWS_1252 = 25,
    eLang_WINDOWS_1253 = 26,
    eLang_WINDOWS_1254 = 27,
    eLang_WINDOWS_1255 = 28,
    eLang_WINDOWS_1256 = 29,
    eLang_WINDOWS_1257 = 30,
    eLang_WINDOWS_1258 = 31,
    eLang_ASCII = 32
} ELanguageType;

// Event identifiers carried by the event callback.
enum {
    eMETADATA_EVENT_CONNECTION_LOST = 3600,    // the connection to the metadata source was lost
    eMETADATA_EVENT_CONNECTION_RESTORE = 3601  // the connection is (again) established
};

// ---------------------------------------------------------------------------------------------
// Records. Every text is a fixed array; the model always zero-terminates what it writes and
// reads what the host passes up to the first zero byte (or the end of the array).

typedef struct T_PLUGIN_DEVICE_INFO {
    char sPluginID[65];          // plug-in ID of the model (the source type)
    char sPluginVersion[33];     // version text of the plug-in
    char sPluginName[65];        // display name of the plug-in
    char sPluginInfo[257];       // description of the plug-in
    char sPluginVendor[65];      // vendor of the served system
    char sPluginModel[65];       // model of the served system
    char sPluginManufacture[65]; // manufacturer of the served system
    char sDeviceName[65];        // device name
    char sDeviceInfo[257];       // device description
} TPluginDeviceInfo;

typedef struct T_PLUGIN_ID {
    char sPluginID[65]; // a plug-in ID such as a channel type's ID
} TPluginID;

typedef struct T_PLUGIN_PARENT_CHILD_MAP_ITEM {
    char sPluginID[65];       // plug-in ID of the channel type
    char sChannelName[65];    // display name of the channel type
    char sChannelInfo[257];   // description of the channel type
    unsigned int uiMaxNumber; // most channels of this type
    unsigned int uiMinNumber; // fewest channels of this type
} TPluginParentChildMapItem;

typedef struct T_PLUGIN_UI_CONFIG {
    char sPluginID[65]; // the setting's identifier, despite the field's name
    char sValue[257];   // the setting's value as text
} TPluginUIConfig;

typedef struct T_PLUGIN_FILTER_ITEM {
    EFilterType eFilterType;         // what the rule does
    EExpressionType eExpressionType; // how sSource is read
    char sSource[65];                // the text or pattern sought
    char sTarget[65];                // the replacement or marker text
} TPluginFilterItem;

typedef struct T_PLUGIN_TAG_ITEM {
    char sName[65];        // name of the field
    char sPreTag[65];      // text before the field's value
    char sPostTag[65];     // text after the field's value
    ETagFormat eTagFormat; // kind of value
} TPluginTagItem;

typedef struct T_PLUGIN_FILTER_PROFILE {
    char sPluginID[65];                   // plug-in ID of the channel type
    ELanguageType eLangType;              // character set of the raw text
    unsigned int uiTransactionTimeout;    // transaction time-out handed to the host
    unsigned int uiFilterItemSize;        // entries at pPluginFilterItem
    TPluginFilterItem* pPluginFilterItem; // filter rules, owned by the model
    unsigned int uiTagItemSize;           // entries at pPluginTagItem
    TPluginTagItem* pPluginTagItem;       // fields, owned by the model
} TPluginFilterProfile;

typedef struct T_PLUGIN_ERROR_MESSAGE {
    char sErrorMsg[257]; // the model's last error text
} TPluginErrorMsg;

typedef struct T_SUPPORT_EVENT_ID {
    unsigned int uiEventID; // an event identifier (3600 or 3601)
} TSupportEventID;

typedef struct T_PROPERTY_UI_INFO {
    char sUID[65];                     // identifier of the setting
    char sName[65];                    // label of the control
    bool bEnable;                      // the control can be edited
    EPluginPropertyType ePropertyType; // kind of control; selects the record at pContent
    void* pContent;                    // the kind's content record, owned by the model
} TPropertyUIInfo;

typedef struct T_PROPERTY_CHECKBOX {
    bool bChecked; // the box is ticked
} TPropertyCheckBox;

typedef struct T_PROPERTY_LINEEDIT {
    unsigned int uiMaxLength; // longest accepted text
    unsigned int uiMinLength; // shortest accepted text
    char sValue[257];         // current text
    EInputMode eInputMode;    // any characters, or digits only
    EEncodeMode eEncodeMode;  // shown in clear, or masked
} TPropertyLineEdit;

typedef struct T_SELECTION_LIST {
    char sValue[257]; // display text of the choice (the item's text)
    char sName[65];   // identifier of the choice (the item's ID)
} TSelectionList;

typedef struct T_PROPERTY_COMBOBOX {
    char sValue[257];                  // identifier of the current choice
    TSelectionList* pSelectionList;    // choices, owned by the model
    unsigned int uiSelectionListSize;  // number of choices
} TPropertyComboBox;

typedef struct T_PROPERTY_RADIO {
    char sValue[257];                  // identifier of the current choice
    TSelectionList* pSelectionList;    // choices, owned by the model
    unsigned int uiSelectionListSize;  // number of choices
} TPropertyRadio;

typedef struct T_PROPERTY_SLIDER {
    long long llValue;         // current value
    long long llMaxValue;      // largest value
    long long llMinValue;      // smallest value
    long long llStepValue;     // single step
    long long llPageStepValue; // page step
} TPropertySlider;

typedef struct T_PROPERTY_SPINBOX {
    long long llValue;     // current value
    long long llMaxValue;  // largest value
    long long llMinValue;  // smallest value
    long long llStepValue; // single step
} TPropertySpinBox;

// The type's name is spelled CAHNNEL in the interface.
typedef struct T_CAHNNEL_PROPERTY {
    char sPluginID[65];              // plug-in ID of the channel type
    TPropertyUIInfo* pPropertyItem;  // controls, owned by the model
    unsigned int uiSize;             // number of controls
} TChannelProperty;

// The layout checks need static_assert (C++11); an older host compiler skips them. The records
// are the same on both architectures; only where a pointer or a 64-bit field sits do the numbers
// differ, so each architecture has its table (x86-64's for its 64-bit ABI, not x32), and any other
// architecture has none.
#if __cplusplus >= 201103L && (defined(__i386__) || (defined(__x86_64__) && defined(__LP64__)))
#define PLUGIN_MODEL_CHECK_SIZE(T, n) static_assert(sizeof(T) == (n), #T " has the size of the interface")
#define PLUGIN_MODEL_CHECK_OFFSET(T, f, n) static_assert(offsetof(T, f) == (n), #T "." #f " sits where the interface puts it")
#if defined(__i386__)
PLUGIN_MODEL_CHECK_SIZE(TPluginDeviceInfo, 937);
PLUGIN_MODEL_CHECK_OFFSET(TPluginDeviceInfo, sPluginVersion, 65);
PLUGIN_MODEL_CHECK_OFFSET(TPluginDeviceInfo, sPluginName, 98);
PLUGIN_MODEL_CHECK_OFFSET(TPluginDeviceInfo, sPluginInfo, 163);
PLUGIN_MODEL_CHECK_OFFSET(TPluginDeviceInfo, sPluginVendor, 420);
PLUGIN_MODEL_CHECK_OFFSET(TPluginDeviceInfo, sPluginModel, 485);
PLUGIN_MODEL_CHECK_OFFSET(TPluginDeviceInfo, sPluginManufacture, 550);
PLUGIN_MODEL_CHECK_OFFSET(TPluginDeviceInfo, sDeviceName, 615);
PLUGIN_MODEL_CHECK_OFFSET(TPluginDeviceInfo, sDeviceInfo, 680);
PLUGIN_MODEL_CHECK_SIZE(TPluginID, 65);
PLUGIN_MODEL_CHECK_SIZE(TPluginParentChildMapItem, 396);
PLUGIN_MODEL_CHECK_OFFSET(TPluginParentChildMapItem, sChannelName, 65);
PLUGIN_MODEL_CHECK_OFFSET(TPluginParentChildMapItem, sChannelInfo, 130);
PLUGIN_MODEL_CHECK_OFFSET(TPluginParentChildMapItem, uiMaxNumber, 388);
PLUGIN_MODEL_CHECK_OFFSET(TPluginParentChildMapItem, uiMinNumber, 392);
PLUGIN_MODEL_CHECK_SIZE(TPluginUIConfig, 322);
PLUGIN_MODEL_CHECK_OFFSET(TPluginUIConfig, sValue, 65);
PLUGIN_MODEL_CHECK_SIZE(TPluginFilterItem, 140);
PLUGIN_MODEL_CHECK_OFFSET(TPluginFilterItem, eExpressionType, 4);
PLUGIN_MODEL_CHECK_OFFSET(TPluginFilterItem, sSource, 8);
PLUGIN_MODEL_CHECK_OFFSET(TPluginFilterItem, sTarget, 73);
PLUGIN_MODEL_CHECK_SIZE(TPluginTagItem, 200);
PLUGIN_MODEL_CHECK_OFFSET(TPluginTagItem, sPreTag, 65);
PLUGIN_MODEL_CHECK_OFFSET(TPluginTagItem, sPostTag, 130);
PLUGIN_MODEL_CHECK_OFFSET(TPluginTagItem, eTagFormat, 196);
PLUGIN_MODEL_CHECK_SIZE(TPluginFilterProfile, 92);
PLUGIN_MODEL_CHECK_OFFSET(TPluginFilterProfile, eLangType, 68);
PLUGIN_MODEL_CHECK_OFFSET(TPluginFilterProfile, uiTransactionTimeout, 72);
PLUGIN_MODEL_CHECK_OFFSET(TPluginFilterProfile, uiFilterItemSize, 76);
PLUGIN_MODEL_CHECK_OFFSET(TPluginFilterProfile, pPluginFilterItem, 80);
PLUGIN_MODEL_CHECK_OFFSET(TPluginFilterProfile, uiTagItemSize, 84);
PLUGIN_MODEL_CHECK_OFFSET(TPluginFilterProfile, pPluginTagItem, 88);
PLUGIN_MODEL_CHECK_SIZE(TPluginErrorMsg, 257);
PLUGIN_MODEL_CHECK_SIZE(TSupportEventID, 4);
PLUGIN_MODEL_CHECK_SIZE(TPropertyUIInfo, 140);
PLUGIN_MODEL_CHECK_OFFSET(TPropertyUIInfo, sName, 65);
PLUGIN_MODEL_CHECK_OFFSET(TPropertyUIInfo, bEnable, 130);
PLUGIN_MODEL_CHECK_OFFSET(TPropertyUIInfo, ePropertyType, 132);
PLUGIN_MODEL_CHECK_OFFSET(TPropertyUIInfo, pContent, 136);
PLUGIN_MODEL_CHECK_SIZE(TPropertyCheckBox, 1);
PLUGIN_MODEL_CHECK_SIZE(TPropertyLineEdit, 276);
PLUGIN_MODEL_CHECK_OFFSET(TPropertyLineEdit, uiMinLength, 4);
PLUGIN_MODEL_CHECK_OFFSET(TPropertyLineEdit, sValue, 8);
PLUGIN_MODEL_CHECK_OFFSET(TPropertyLineEdit, eInputMode, 268);
PLUGIN_MODEL_CHECK_OFFSET(TPropertyLineEdit, eEncodeMode, 272);
PLUGIN_MODEL_CHECK_SIZE(TSelectionList, 322);
PLUGIN_MODEL_CHECK_OFFSET(TSelectionList, sName, 257);
PLUGIN_MODEL_CHECK_SIZE(TPropertyComboBox, 268);
PLUGIN_MODEL_CHECK_OFFSET(TPropertyComboBox, pSelectionList, 260);
PLUGIN_MODEL_CHECK_OFFSET(TPropertyComboBox, uiSelectionListSize, 264);
PLUGIN_MODEL_CHECK_SIZE(TPropertyRadio, 268);
PLUGIN_MODEL_CHECK_OFFSET(TPropertyRadio, pSelectionList, 260);
PLUGIN_MODEL_CHECK_OFFSET(TPropertyRadio, uiSelectionListSize, 264);
PLUGIN_MODEL_CHECK_SIZE(TPropertySlider, 40);
PLUGIN_MODEL_CHECK_OFFSET(TPropertySlider, llMaxValue, 8);
PLUGIN_MODEL_CHECK_OFFSET(TPropertySlider, llMinValue, 16);
PLUGIN_MODEL_CHECK_OFFSET(TPropertySlider, llStepValue, 24);
PLUGIN_MODEL_CHECK_OFFSET(TPropertySlider, llPageStepValue, 32);
PLUGIN_MODEL_CHECK_SIZE(TPropertySpinBox, 32);
PLUGIN_MODEL_CHECK_OFFSET(TPropertySpinBox, llStepValue, 24);
PLUGIN_MODEL_CHECK_SIZE(TChannelProperty, 76);
PLUGIN_MODEL_CHECK_OFFSET(TChannelProperty, pPropertyItem, 68);
PLUGIN_MODEL_CHECK_OFFSET(TChannelProperty, uiSize, 72);
#else  // x86-64
PLUGIN_MODEL_CHECK_SIZE(TPluginDeviceInfo, 937);
PLUGIN_MODEL_CHECK_OFFSET(TPluginDeviceInfo, sPluginVersion, 65);
PLUGIN_MODEL_CHECK_OFFSET(TPluginDeviceInfo, sPluginName, 98);
PLUGIN_MODEL_CHECK_OFFSET(TPluginDeviceInfo, sPluginInfo, 163);
PLUGIN_MODEL_CHECK_OFFSET(TPluginDeviceInfo, sPluginVendor, 420);
PLUGIN_MODEL_CHECK_OFFSET(TPluginDeviceInfo, sPluginModel, 485);
PLUGIN_MODEL_CHECK_OFFSET(TPluginDeviceInfo, sPluginManufacture, 550);
PLUGIN_MODEL_CHECK_OFFSET(TPluginDeviceInfo, sDeviceName, 615);
PLUGIN_MODEL_CHECK_OFFSET(TPluginDeviceInfo, sDeviceInfo, 680);
PLUGIN_MODEL_CHECK_SIZE(TPluginID, 65);
PLUGIN_MODEL_CHECK_SIZE(TPluginParentChildMapItem, 396);
PLUGIN_MODEL_CHECK_OFFSET(TPluginParentChildMapItem, sChannelName, 65);
PLUGIN_MODEL_CHECK_OFFSET(TPluginParentChildMapItem, sChannelInfo, 130);
PLUGIN_MODEL_CHECK_OFFSET(TPluginParentChildMapItem, uiMaxNumber, 388);
PLUGIN_MODEL_CHECK_OFFSET(TPluginParentChildMapItem, uiMinNumber, 392);
PLUGIN_MODEL_CHECK_SIZE(TPluginUIConfig, 322);
PLUGIN_MODEL_CHECK_OFFSET(TPluginUIConfig, sValue, 65);
PLUGIN_MODEL_CHECK_SIZE(TPluginFilterItem, 140);
PLUGIN_MODEL_CHECK_OFFSET(TPluginFilterItem, eExpressionType, 4);
PLUGIN_MODEL_CHECK_OFFSET(TPluginFilterItem, sSource, 8);
PLUGIN_MODEL_CHECK_OFFSET(TPluginFilterItem, sTarget, 73);
PLUGIN_MODEL_CHECK_SIZE(TPluginTagItem, 200);
PLUGIN_MODEL_CHECK_OFFSET(TPluginTagItem, sPreTag, 65);
PLUGIN_MODEL_CHECK_OFFSET(TPluginTagItem, sPostTag, 130);
PLUGIN_MODEL_CHECK_OFFSET(TPluginTagItem, eTagFormat, 196);
PLUGIN_MODEL_CHECK_SIZE(TPluginFilterProfile, 104);
PLUGIN_MODEL_CHECK_OFFSET(TPluginFilterProfile, eLangType, 68);
PLUGIN_MODEL_CHECK_OFFSET(TPluginFilterProfile, uiTransactionTimeout, 72);
PLUGIN_MODEL_CHECK_OFFSET(TPluginFilterProfile, uiFilterItemSize, 76);
PLUGIN_MODEL_CHECK_OFFSET(TPluginFilterProfile, pPluginFilterItem, 80);
PLUGIN_MODEL_CHECK_OFFSET(TPluginFilterProfile, uiTagItemSize, 88);
PLUGIN_MODEL_CHECK_OFFSET(TPluginFilterProfile, pPluginTagItem, 96);
PLUGIN_MODEL_CHECK_SIZE(TPluginErrorMsg, 257);
PLUGIN_MODEL_CHECK_SIZE(TSupportEventID, 4);
PLUGIN_MODEL_CHECK_SIZE(TPropertyUIInfo, 144);
PLUGIN_MODEL_CHECK_OFFSET(TPropertyUIInfo, sName, 65);
PLUGIN_MODEL_CHECK_OFFSET(TPropertyUIInfo, bEnable, 130);
PLUGIN_MODEL_CHECK_OFFSET(TPropertyUIInfo, ePropertyType, 132);
PLUGIN_MODEL_CHECK_OFFSET(TPropertyUIInfo, pContent, 136);
PLUGIN_MODEL_CHECK_SIZE(TPropertyCheckBox, 1);
PLUGIN_MODEL_CHECK_SIZE(TPropertyLineEdit, 276);
PLUGIN_MODEL_CHECK_OFFSET(TPropertyLineEdit, uiMinLength, 4);
PLUGIN_MODEL_CHECK_OFFSET(TPropertyLineEdit, sValue, 8);
PLUGIN_MODEL_CHECK_OFFSET(TPropertyLineEdit, eInputMode, 268);
PLUGIN_MODEL_CHECK_OFFSET(TPropertyLineEdit, eEncodeMode, 272);
PLUGIN_MODEL_CHECK_SIZE(TSelectionList, 322);
PLUGIN_MODEL_CHECK_OFFSET(TSelectionList, sName, 257);
PLUGIN_MODEL_CHECK_SIZE(TPropertyComboBox, 280);
PLUGIN_MODEL_CHECK_OFFSET(TPropertyComboBox, pSelectionList, 264);
PLUGIN_MODEL_CHECK_OFFSET(TPropertyComboBox, uiSelectionListSize, 272);
PLUGIN_MODEL_CHECK_SIZE(TPropertyRadio, 280);
PLUGIN_MODEL_CHECK_OFFSET(TPropertyRadio, pSelectionList, 264);
PLUGIN_MODEL_CHECK_OFFSET(TPropertyRadio, uiSelectionListSize, 272);
PLUGIN_MODEL_CHECK_SIZE(TPropertySlider, 40);
PLUGIN_MODEL_CHECK_OFFSET(TPropertySlider, llMaxValue, 8);
PLUGIN_MODEL_CHECK_OFFSET(TPropertySlider, llMinValue, 16);
PLUGIN_MODEL_CHECK_OFFSET(TPropertySlider, llStepValue, 24);
PLUGIN_MODEL_CHECK_OFFSET(TPropertySlider, llPageStepValue, 32);
PLUGIN_MODEL_CHECK_SIZE(TPropertySpinBox, 32);
PLUGIN_MODEL_CHECK_OFFSET(TPropertySpinBox, llStepValue, 24);
PLUGIN_MODEL_CHECK_SIZE(TChannelProperty, 88);
PLUGIN_MODEL_CHECK_OFFSET(TChannelProperty, pPropertyItem, 72);
PLUGIN_MODEL_CHECK_OFFSET(TChannelProperty, uiSize, 80);
#endif
#undef PLUGIN_MODEL_CHECK_SIZE
#undef PLUGIN_MODEL_CHECK_OFFSET
#endif

// ---------------------------------------------------------------------------------------------
// Callbacks. Both are called on the plug-in's own threads, never on a host thread: the metadata
// callback on the receiver thread, the event callback on the worker thread (the model's own
// connects and disconnects) and on the receiver thread (the source connecting or leaving),
// possibly on both at once. The receiver reads on only when the callbacks for the current line
// have returned, so keep them short, and never wait in them for a host thread that is calling
// into the model. A callback is entered with at least 2 MiB of free stack, however much static
// thread-local storage the host process has (the C library takes that from a thread's stack).
// Each model's two threads reserve about 4.3 MiB of address space for their stacks, so about
// 960 models fit in a 32-bit process beside a small host.
//
// A callback may call back into the model. Nothing called there waits for the model's own
// threads: Connect, Disconnect, Uninitialize and ReleasePluginModel say what they do instead. A
// registration made from inside a callback takes effect with the next call; one made on another
// thread returns only once no call with the previous function and user data is still running, so
// the host may then free the old user data.

// Called once for every channel that a received event belongs to, with (device ID, channel ID,
// the event's text, its length in bytes, the user data given at registration). The text is the
// received line without its line feed (on an acknowledged stream, the line's text after its
// sequence and blank), otherwise unchanged: iMetadataLen bytes followed by a zero byte. It
// belongs to the model and is valid only for the duration of the call.
typedef void (*fnPluginCallback)(unsigned long long ullDeviceID, unsigned long long ullChID,
                                 const char* sMetadata, int iMetadataLen, void* pData);

// Called with (device ID, event identifier 3600 or 3601, the user data given at registration).
// The same identifier may come twice in a row (the receiver's and then the worker's 3600 when the
// model disconnects while a source is connected).
typedef void (*fnPluginEventCallback)(unsigned long long ullDeviceID, unsigned int uiEventID,
                                      void* pData);

// ---------------------------------------------------------------------------------------------
// The model, driven through IPluginModel2 (which includes IPluginModel1). Every operation answers
// true when it did its work and false when it did not. Out-pointers are not checked for null.
// Unless an operation's comment says otherwise, an out-parameter is written only on success.
// Arrays passed in are the host's, of the length given; "copies the first uiSize" never writes
// past the end of the model's own list.
//
// Memory handed out by a Create operation belongs to the model: read it, then hand the same
// pointer and the count received to the matching Release operation of the same model (before
// ReleasePluginModel), which frees it and sets the host's pointer to null. Do not free, change
// or keep any part of it. Each Create call makes a new, independent copy; a Release operation
// accepts a null pointer with a count of 0.
//
// Calling order: CreatePluginModel; catalog queries at any time; SetDeviceID; source settings;
// AddChannel with the device ID as parent; channel settings; the two Register operations;
// Initialize; Connect; at the end Disconnect, Uninitialize, ReleasePluginModel.
// Threads: per model, Initialize, Uninitialize and ReleasePluginModel are called in turn, never at
// the same time; different models are independent, so a host may start, stop and release many at
// once on threads of its own. Every other operation may be called from any host thread. Do not call the model from a
// signal handler.
// The model writes diagnostic lines to standard output and standard error; "the assertion line"
// below is one line "## ASSERT fail: file=... line=..." on standard error.

class IPluginModel1 {
public:
    virtual ~IPluginModel1() {}

    // Starts the model's worker thread, which carries out connects and disconnects. Already
    // initialized: writes the assertion line and answers true. False when the model's start-up or
    // the thread cannot be made; the model then stays uninitialized.
    virtual bool Initialize() = 0;
    // Disconnects if connected (3600 from the worker), ends the worker and answers true; a later
    // Initialize starts a new one. Not initialized: writes the assertion line and answers true.
    // Must not be called from a callback: on one of the model's own threads it writes the
    // assertion line and answers false, and the model goes on running.
    virtual bool Uninitialize() = 0;

    // Catalog: fixed when the model is made, so these may be called at any time, and they answer
    // true unless said otherwise.
    // Copies the model's self-description.
    virtual bool GetPluginDeviceInfo(TPluginDeviceInfo* pInfo) const = 0;
    virtual bool GetCategoryType(EPluginCategory* peType) const = 0;
    // The number of channel types (channel plug-in IDs) the model supports.
    virtual bool GetSupportChannelPluginIDSize(unsigned int* puiSize) const = 0;
    // Copies the first uiSize of them.
    virtual bool GetSupportChannelPluginID(TPluginID* pChannelPlguinID, unsigned int uiSize) const = 0;
    // The number of channel types offered under the device, with their limits.
    virtual bool GetChannelRelationSize(unsigned int* puiSize) const = 0;
    // Copies the first uiSize of them.
    virtual bool GetChannelRelation(TPluginParentChildMapItem* pParentChildMapList, unsigned int uiSize) const = 0;
    // The number of child channel types allowed under a channel of the given type; 0 for a type
    // the relation does not name.
    virtual bool GetSupportChildPluginIDSize(const TPluginID* pChannelPlguinID, unsigned int* puiSize) const = 0;
    // Copies the first uiSize child types; false, writing nothing, for a type the relation does
    // not name.
    virtual bool GetSupportChildPluginID(const TPluginID* pChannelPlguinID, TPluginID* pChildPlguinID,
                                         unsigned int uiSize) const = 0;

    // The host's identifier of this model, 0 until set.
    virtual bool GetDeviceID(unsigned long long* pullID) const = 0;
    // Sets it. It is the first argument of both callbacks from then on, and the parent ID that
    // names the top level of the channels, so set it before adding channels.
    virtual bool SetDeviceID(unsigned long long ullID) = 0;
    // The stored enable flag (false at first). Only stored and reported; nothing depends on it.
    virtual bool IsDeviceEnable(bool* pbEnable) = 0;

    // Queues a connect request for the worker and arms reconnection: from then on, whenever the
    // model is disconnected without the host asking (a failed attempt, for instance), it tries
    // again about every 10 s, until Disconnect or Uninitialize. bSync false answers true at once.
    // bSync true waits until the worker has handled the request (one worker pass, about 100 ms,
    // for it and for each request queued before it) and answers whether the model is now
    // connected. Where it cannot wait, on one of the model's own threads (inside a callback) or
    // while no worker runs (before Initialize, after Uninitialize; the request waits for the next
    // worker), it only queues and answers whether the model is connected already (true when it
    // is). A Connect made while Uninitialize runs on another thread is withdrawn with the queued
    // ones: it queues and arms nothing, and bSync true answers false.
    virtual bool Connect(bool bSync) = 0;
    // Disarms reconnection and queues a disconnect request. bSync false answers true at once.
    // bSync true waits until the worker has handled it and answers whether the model is now
    // disconnected; where it cannot wait (as for Connect) it only queues and answers whether the
    // model is disconnected already.
    virtual bool Disconnect(bool bSync) = 0;
    // The connection status; eMETADATA_STATUS_CONNECTING while the worker connects.
    virtual bool GetStatus(EMetadataStatus* pStatus) const = 0;

    // Channels, a tree that the host builds. A parent ID equal to the device ID names the top
    // level, any other the channel with that ID. IDs are the host's; they are unique only among
    // the siblings that AddChannel makes.
    // The number of channels directly under the parent; false with 0 when no such parent exists.
    virtual bool GetChannelCount(unsigned long long ullParentID, unsigned int* puiCount) = 0;
    // The 0-based position of the channel among the parent's children; false when the parent or
    // the channel under it does not exist.
    virtual bool GetChannelIndex(unsigned long long ullParentID, unsigned long long ullChID, unsigned int* puiIdx) = 0;
    // The ID of the parent's child at uiChIdx; false when there is none.
    virtual bool GetChannelID(unsigned long long ullParentID, unsigned int uiChIdx, unsigned long long* pullChID) = 0;
    // Renumbers the parent's child at uiChIdx, without checking for a sibling with the same ID;
    // false when there is none.
    virtual bool SetChannelID(unsigned long long ullParentID, unsigned int uiChIdx, unsigned long long ullChID) = 0;
    // The channel's type, the channel found anywhere in the tree; false when there is none.
    virtual bool GetChannelPluginID(unsigned long long ullChID, TPluginID* pPluginID) = 0;
    // Changes it. An empty ID is refused with the assertion line, the type stays, and the answer
    // is still true; false only when there is no such channel.
    virtual bool SetChannelPluginID(unsigned long long ullChID, const TPluginID* pPluginID) = 0;
    // The channel's enable flag (true when added); false when there is no such channel.
    virtual bool IsChannelEnable(unsigned long long ullChID, bool* pbEnable) = 0;
    virtual bool SetChannelEnable(unsigned long long ullChID, bool bEnable) = 0;
    // Whether uiNodeNum channels of the type are allowed, by the type's maximum in the relation
    // (none for a type the relation does not name). Channels already added are not counted.
    virtual bool CanAddNewChannel(unsigned int uiNodeNum, const TPluginID* pChildPluginID) = 0;
    // Adds an enabled channel of the given type with its default settings at the end of the
    // parent's children. True, changing nothing, when the parent already has a child with that
    // ID; false when the parent does not exist. Limits are not checked here (CanAddNewChannel).
    virtual bool AddChannel(unsigned long long ullParentID, unsigned long long ullChID, const TPluginID* pChPluginID) = 0;
    // Removes the channel and all its children; false when the parent or the channel under it
    // does not exist.
    virtual bool DeleteChannel(unsigned long long ullParentID, unsigned long long ullChID) = 0;

    // Property pages: snapshots of the settings' controls and current values, given back with the
    // matching Release operation. On failure (out of memory) *pp is null and *puiSize 0.
    // The source settings' page: *puiSize records at *ppPropertyItem.
    virtual bool CreateSourcePropertyList(TPropertyUIInfo** ppPropertyItem, unsigned int* puiSize) = 0;
    virtual bool ReleaseSourcePropertyList(TPropertyUIInfo** ppPropertyList, unsigned int uiSize) = 0;
    // One page per channel type, in the byte order of the types' IDs; a type without settings
    // that a channel was added with gets a page with no controls.
    virtual bool CreateChannelPropertyList(TChannelProperty** ppChannelPropertyItem, unsigned int* puiSize) = 0;
    virtual bool ReleaseChannelPropertyList(TChannelProperty** ppChannelPropertyList, unsigned int uiSize) = 0;

    // Settings as identifier/value texts (the identifier in sPluginID). A refused value leaves
    // its setting as it was; check values against the property pages first to tell the user
    // which one is wrong.
    // The number of source settings.
    virtual bool GetSourceConfigListSize(unsigned int* puiSize) const = 0;
    // Copies the first uiSize source settings, in the order of the source page.
    virtual bool GetSourceConfigList(TPluginUIConfig* pPropertySetting, unsigned int uiSize) const = 0;
    // Stores each element in the setting of its identifier; unknown identifiers are skipped.
    // Every accepted value takes effect; false when any value was refused. The last error message
    // then gives the reasons the plug-in knows ("Caption: reason", several joined by "; "); it is
    // empty when the refusals are plain range or length faults, which the property page describes.
    virtual bool SetSourceConfigList(const TPluginUIConfig* pPropertySetting, unsigned int uiSize) = 0;
    // The number of settings of a top-level channel. Children are not searched: for any other ID
    // the answer is true and *puiSize is left as it was.
    virtual bool GetChannelConfigListSize(unsigned long long ullChID, unsigned int* puiSize) const = 0;
    // Copies the first uiSize settings of a top-level channel; false, writing nothing, when no
    // top-level channel has the ID.
    virtual bool GetChannelConfigList(unsigned long long ullChID, TPluginUIConfig* pPropertySetting,
                                      unsigned int uiSize) const = 0;
    // Replaces a top-level channel's whole list with the elements given, in the order given,
    // minus the refused ones, and answers false when one was refused. Nothing is reordered, so
    // start from the channel's list (GetChannelConfigList) and replace values in place. The array
    // is only read. True, storing nothing, when no top-level channel has the ID.
    virtual bool SetChannelConfigList(unsigned long long ullChID, TPluginUIConfig* pPropertySetting,
                                      unsigned int uiSize) = 0;

    // The filter profiles, one per channel type that has one, given back with
    // ReleaseFilterProfile. A model without profiles answers false with *ppFilterProfile null and
    // *puiSize 0: there is nothing to release. Out of memory: the same.
    virtual bool CreateFilterProfile(TPluginFilterProfile** ppFilterProfile, unsigned int* puiSize) = 0;
    virtual bool ReleaseFilterProfile(TPluginFilterProfile** ppFilterProfile, unsigned int uiSize) = 0;

    // Registers the metadata callback and its user data, replacing the previous pair. A null
    // function, or null user data, means no metadata is delivered.
    virtual bool RegisterMetadataCallbackFunc(fnPluginCallback fn, void* pData) = 0;
    // Registers the event callback and its user data, replacing the previous pair. A null
    // function means no events; null user data is allowed and passed on.
    virtual bool RegisterEventCallbackFunc(fnPluginEventCallback fn, void* pData) = 0;
    // The model's last error text. Two kinds of call can be refused: SetSourceConfigList, and a
    // connect attempt (the host's Connect, or the reconnection every 10 s). A refusal's reason
    // stays in force until a call of the same kind succeeds: a SetSourceConfigList of one element
    // or more that refuses none, a connect attempt that connects. A success of one kind
    // never wipes the other's reason, and a call of zero elements changes nothing. While both
    // are in force the text is the one the host met last, by the SetSourceConfigList or the
    // Connect it called last; a reconnection updates a connect reason (a new one, or none once
    // connected) but never takes the place of a settings reason. So right after a refused call,
    // the text is that call's reasons. A connect reason names each unusable setting ("Caption
    // (identifier): reason", joined by "; "), or says why else the model could not connect (its
    // thread could not be started, say). Empty when no reason is in force. A text longer than
    // 256 bytes keeps the whole entries that fit and ends with " (+N more)" for the others; the
    // whole text is on standard error too, in the model's line about that refusal.
    virtual bool GetLastErrorMessage(TPluginErrorMsg* pErrorMsg) const = 0;
};

class IPluginModel2 : public IPluginModel1 {
public:
    virtual ~IPluginModel2() {}

    // The number of event identifiers that the device or a channel type can raise; false with 0
    // for a plug-in ID the model does not list.
    virtual bool GetSupportEventSize(const TPluginID* pPluginID, unsigned int* puiSize) const = 0;
    // Copies the first uiSize of them; false, writing nothing, for a plug-in ID not listed.
    virtual bool GetSupportEvent(const TPluginID* pPluginID, TSupportEventID* puiEventList,
                                 unsigned int uiSize) const = 0;
    // Stores the flag that IsDeviceEnable reports.
    virtual bool SetDeviceEnable(bool bEnable) = 0;
};

// ---------------------------------------------------------------------------------------------
// Entry points, resolved by name with C linkage.

#define PLUGIN_MODEL_EXPORT __attribute__((visibility("default")))

extern "C" {
// Builds one new model, independent of every other; null when it cannot be built. The host owns
// it and gives it back to ReleasePluginModel of the same module, never with delete.
PLUGIN_MODEL_EXPORT IPluginModel2* CreatePluginModel();
// Destroys a model made by CreatePluginModel, uninitializing it first if the host has not, and
// answers true; a null pointer is accepted. Must not be called from a callback: on one of the
// model's own threads it writes the assertion line, answers false and leaves the model working.
PLUGIN_MODEL_EXPORT bool ReleasePluginModel(IPluginModel2* pModel);
}

// The types the host resolves with dlsym.
typedef IPluginModel2* (*fnCreatePluginModel)();
typedef bool (*fnReleasePluginModel)(IPluginModel2*);

#if defined(__GNUC__) && __cplusplus < 201103L
#pragma GCC diagnostic pop
#endif

#endif
