// Public: the binary interface between a video-management host and a metadata plug-in.
// A host compiles against this header alone. The records are plain data laid out for the
// i386 System V ABI (no packing); the order of the virtual operations is the table the host
// calls through, so nothing here may be reordered, inserted or removed.
#ifndef METADATA_MODEL_BASE_IPLUGIN_MODEL_H
#define METADATA_MODEL_BASE_IPLUGIN_MODEL_H

#include <cstddef>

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

#if defined(__i386__)
#define PLUGIN_MODEL_CHECK_SIZE(T, n) static_assert(sizeof(T) == (n), #T " has the size of the interface")
#define PLUGIN_MODEL_CHECK_OFFSET(T, f, n) static_assert(offsetof(T, f) == (n), #T "." #f " sits where the interface puts it")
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
#undef PLUGIN_MODEL_CHECK_SIZE
#undef PLUGIN_MODEL_CHECK_OFFSET
#endif

// ---------------------------------------------------------------------------------------------
// Callbacks. Both are called on the plug-in's own threads, never on a host thread.

// (device ID, channel ID, one received event without its line end, its length, user data).
// The text is valid only for the duration of the call.
typedef void (*fnPluginCallback)(unsigned long long ullDeviceID, unsigned long long ullChID,
                                 const char* sMetadata, int iMetadataLen, void* pData);

// (device ID, event identifier 3600 or 3601, user data).
typedef void (*fnPluginEventCallback)(unsigned long long ullDeviceID, unsigned int uiEventID,
                                      void* pData);

// ---------------------------------------------------------------------------------------------
// The model. Every operation answers true when it did its work. Out-pointers are not checked
// for null. Memory handed out by a Create operation belongs to the model and goes back, with
// the count received, to the matching Release operation of the same model.

class IPluginModel1 {
public:
    virtual ~IPluginModel1() {}

    virtual bool Initialize() = 0;
    virtual bool Uninitialize() = 0;
    virtual bool GetPluginDeviceInfo(TPluginDeviceInfo* pInfo) const = 0;
    virtual bool GetCategoryType(EPluginCategory* peType) const = 0;
    virtual bool GetSupportChannelPluginIDSize(unsigned int* puiSize) const = 0;
    virtual bool GetSupportChannelPluginID(TPluginID* pChannelPlguinID, unsigned int uiSize) const = 0;
    virtual bool GetChannelRelationSize(unsigned int* puiSize) const = 0;
    virtual bool GetChannelRelation(TPluginParentChildMapItem* pParentChildMapList, unsigned int uiSize) const = 0;
    virtual bool GetSupportChildPluginIDSize(const TPluginID* pChannelPlguinID, unsigned int* puiSize) const = 0;
    virtual bool GetSupportChildPluginID(const TPluginID* pChannelPlguinID, TPluginID* pChildPlguinID,
                                         unsigned int uiSize) const = 0;
    virtual bool GetDeviceID(unsigned long long* pullID) const = 0;
    virtual bool SetDeviceID(unsigned long long ullID) = 0;
    virtual bool IsDeviceEnable(bool* pbEnable) = 0;
    virtual bool Connect(bool bSync) = 0;
    virtual bool Disconnect(bool bSync) = 0;
    virtual bool GetStatus(EMetadataStatus* pStatus) const = 0;
    virtual bool GetChannelCount(unsigned long long ullParentID, unsigned int* puiCount) = 0;
    virtual bool GetChannelIndex(unsigned long long ullParentID, unsigned long long ullChID, unsigned int* puiIdx) = 0;
    virtual bool GetChannelID(unsigned long long ullParentID, unsigned int uiChIdx, unsigned long long* pullChID) = 0;
    virtual bool SetChannelID(unsigned long long ullParentID, unsigned int uiChIdx, unsigned long long ullChID) = 0;
    virtual bool GetChannelPluginID(unsigned long long ullChID, TPluginID* pPluginID) = 0;
    virtual bool SetChannelPluginID(unsigned long long ullChID, const TPluginID* pPluginID) = 0;
    virtual bool IsChannelEnable(unsigned long long ullChID, bool* pbEnable) = 0;
    virtual bool SetChannelEnable(unsigned long long ullChID, bool bEnable) = 0;
    virtual bool CanAddNewChannel(unsigned int uiNodeNum, const TPluginID* pChildPluginID) = 0;
    virtual bool AddChannel(unsigned long long ullParentID, unsigned long long ullChID, const TPluginID* pChPluginID) = 0;
    virtual bool DeleteChannel(unsigned long long ullParentID, unsigned long long ullChID) = 0;
    virtual bool CreateSourcePropertyList(TPropertyUIInfo** ppPropertyItem, unsigned int* puiSize) = 0;
    virtual bool ReleaseSourcePropertyList(TPropertyUIInfo** ppPropertyList, unsigned int uiSize) = 0;
    virtual bool CreateChannelPropertyList(TChannelProperty** ppChannelPropertyItem, unsigned int* puiSize) = 0;
    virtual bool ReleaseChannelPropertyList(TChannelProperty** ppChannelPropertyList, unsigned int uiSize) = 0;
    virtual bool GetSourceConfigListSize(unsigned int* puiSize) const = 0;
    virtual bool GetSourceConfigList(TPluginUIConfig* pPropertySetting, unsigned int uiSize) const = 0;
    virtual bool SetSourceConfigList(const TPluginUIConfig* pPropertySetting, unsigned int uiSize) = 0;
    virtual bool GetChannelConfigListSize(unsigned long long ullChID, unsigned int* puiSize) const = 0;
    virtual bool GetChannelConfigList(unsigned long long ullChID, TPluginUIConfig* pPropertySetting,
                                      unsigned int uiSize) const = 0;
    virtual bool SetChannelConfigList(unsigned long long ullChID, TPluginUIConfig* pPropertySetting,
                                      unsigned int uiSize) = 0;
    virtual bool CreateFilterProfile(TPluginFilterProfile** ppFilterProfile, unsigned int* puiSize) = 0;
    virtual bool ReleaseFilterProfile(TPluginFilterProfile** ppFilterProfile, unsigned int uiSize) = 0;
    virtual bool RegisterMetadataCallbackFunc(fnPluginCallback fn, void* pData) = 0;
    virtual bool RegisterEventCallbackFunc(fnPluginEventCallback fn, void* pData) = 0;
    virtual bool GetLastErrorMessage(TPluginErrorMsg* pErrorMsg) const = 0;
};

class IPluginModel2 : public IPluginModel1 {
public:
    virtual ~IPluginModel2() {}

    virtual bool GetSupportEventSize(const TPluginID* pPluginID, unsigned int* puiSize) const = 0;
    virtual bool GetSupportEvent(const TPluginID* pPluginID, TSupportEventID* puiEventList,
                                 unsigned int uiSize) const = 0;
    virtual bool SetDeviceEnable(bool bEnable) = 0;
};

// ---------------------------------------------------------------------------------------------
// Entry points, resolved by name with C linkage.

#define PLUGIN_MODEL_EXPORT __attribute__((visibility("default")))

extern "C" {
// Builds one new, independent model; null when it cannot be built.
PLUGIN_MODEL_EXPORT IPluginModel2* CreatePluginModel();
// Destroys a model made by CreatePluginModel; a null pointer is accepted. Always true.
PLUGIN_MODEL_EXPORT bool ReleasePluginModel(IPluginModel2* pModel);
}

// The types the host resolves with dlsym.
typedef IPluginModel2* (*fnCreatePluginModel)();
typedef bool (*fnReleasePluginModel)(IPluginModel2*);

#endif
