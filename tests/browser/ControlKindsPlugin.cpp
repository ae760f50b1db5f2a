// A plug-in for the web console's tests: its source page and its channel page each hold one
// control of every kind the host interface describes (and the server host, IP and port
// variants), the same identifiers on both pages but with limits and values of their own, so a
// test can tell from a rendered field which record it came from. Every other hook is the stub's:
// it connects without a peer and never delivers anything.
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "MetadataModelBase/IPluginModel.h"
#include "MetadataModelBase/PluginText.h"
#include "MetadataModelBase/PropertyNumeric.h"
#include "MetadataModelBase/PropertySelection.h"
#include "tests/support/StubModel.h"

namespace {

const char kSourcePluginID[] = "CONTROL_KINDS";
const char kChannelPluginID[] = "CONTROL_KINDS_CHANNEL";
const unsigned int kMaxChannels = 4;

// The limits and values that differ between the two pages.
struct T_PAGE_VALUES {
    bool bChecked;
    unsigned int uiNameMin;
    unsigned int uiNameMax;
    const char* sName;
    unsigned int uiDigitsMax;
    const char* sDigits;
    const char* sMode;
    const char* sSide;
    bool bSideEnabled;
    long long llLevelMin, llLevelMax, llLevelStep, llLevelPage, llLevel;
    long long llCountMin, llCountMax, llCountStep, llCount;
    const char* sHost;
    const char* sAddress;
    long long llPort;
};

const T_PAGE_VALUES kSourceValues = {true, 2, 12, "north", 6, "0042", "safe", "right", true,
                                     -50, 50, 5, 10, 15, 100, 900, 25, 250, "gateway.local", "10.1.2.3", 8554};
const T_PAGE_VALUES kChannelValues = {false, 0, 8, "door", 4, "7", "fast", "left", false,
                                      0, 1000, 50, 200, 300, -10, 10, 2, -4, "", "127.0.0.1", 554};

template <class T>
std::unique_ptr<T> Named(const char* sUID, const char* sCaption, bool bEnabled = true)
{
    std::unique_ptr<T> pProperty(new T);
    pProperty->SetPropertyID(sUID);
    pProperty->SetCaption(sCaption);
    pProperty->SetEnabled(bEnabled);
    return pProperty;
}

std::unique_ptr<CMetadataProperty> CheckBox(const char* sUID, const char* sCaption, bool bChecked)
{
    std::unique_ptr<CPropertyCheckBox> pBox = Named<CPropertyCheckBox>(sUID, sCaption);
    pBox->SetChecked(bChecked);
    return pBox;
}

template <class T = CPropertyLineEdit>
std::unique_ptr<CMetadataProperty> LineEdit(const char* sUID, const char* sCaption, unsigned int uiMin,
                                            unsigned int uiMax, const char* sText, E_INPUT_MODE eInput = eAny,
                                            E_ENCODE_MODE eEcho = eNormal)
{
    std::unique_ptr<T> pEdit = Named<T>(sUID, sCaption);
    pEdit->SetMinLength(uiMin);
    pEdit->SetMaxLength(uiMax);
    pEdit->SetText(sText);
    pEdit->SetInputMode(eInput);
    pEdit->SetEchoMode(eEcho);
    return pEdit;
}

template <class T>
std::unique_ptr<CMetadataProperty> Selection(const char* sUID, const char* sCaption, std::vector<T_SELECT_ITEM> vItems,
                                             const char* sSelected, bool bEnabled = true)
{
    std::unique_ptr<T> pSelection = Named<T>(sUID, sCaption, bEnabled);
    pSelection->SetItems(vItems);
    pSelection->SetCurrentSelectedID(sSelected);
    return pSelection;
}

template <class T>
std::unique_ptr<T> Numeric(const char* sUID, const char* sCaption, long long llMin, long long llMax,
                           long long llStep, long long llValue)
{
    std::unique_ptr<T> pNumeric = Named<T>(sUID, sCaption);
    pNumeric->SetMinimum(llMin);
    pNumeric->SetMaximum(llMax);
    pNumeric->SetSingleStep(llStep);
    pNumeric->SetValue(llValue);
    return pNumeric;
}

std::vector<std::unique_ptr<CMetadataProperty>> MakePage(const T_PAGE_VALUES& v)
{
    std::vector<std::unique_ptr<CMetadataProperty>> vPage;
    vPage.push_back(CheckBox("UID_CK_ENABLED", "Enabled", v.bChecked));
    vPage.push_back(LineEdit("UID_CK_NAME", "Name", v.uiNameMin, v.uiNameMax, v.sName));
    vPage.push_back(LineEdit("UID_CK_DIGITS", "Code", 0, v.uiDigitsMax, v.sDigits, eNumberOnly));
    vPage.push_back(LineEdit("UID_CK_SECRET", "Secret", 0, 32, "", eAny, ePassword));
    // A choice's text holds markup, which the page must show as text.
    vPage.push_back(Selection<CPropertyComboBox>(
        "UID_CK_MODE", "Mode", {{"fast", "Fast"}, {"safe", "Safe <b>mode</b>"}, {"off", "Off"}}, v.sMode));
    vPage.push_back(Selection<CPropertyRadio>("UID_CK_SIDE", "Side", {{"left", "Left"}, {"right", "Right"}}, v.sSide,
                                              v.bSideEnabled));
    std::unique_ptr<CPropertySlider> pLevel = Numeric<CPropertySlider>(
        "UID_CK_LEVEL", "Level", v.llLevelMin, v.llLevelMax, v.llLevelStep, v.llLevel);
    pLevel->SetPageStep(v.llLevelPage);
    vPage.push_back(std::move(pLevel));
    vPage.push_back(
        Numeric<CPropertySpinBox>("UID_CK_COUNT", "Count", v.llCountMin, v.llCountMax, v.llCountStep, v.llCount));
    vPage.push_back(LineEdit<CPropServerHost>("UID_CK_SERVER_HOST", "Server host", 0, 64, v.sHost));
    vPage.push_back(LineEdit<CPropServerIP>("UID_CK_SERVER_IP", "Server IP", 0, 15, v.sAddress));
    // A range wider than a port's, so that the plug-in's own port rule is what refuses 70000.
    vPage.push_back(Numeric<CPropServerPort>("UID_CK_SERVER_PORT", "Server port", 0, 100000, 1, v.llPort));
    return vPage;
}

// The model owns its descriptors through plain pointers; each is handed over once the list has room.
void Append(std::vector<CMetadataProperty*>& vList, std::vector<std::unique_ptr<CMetadataProperty>> vPage)
{
    for (std::unique_ptr<CMetadataProperty>& pProperty : vPage) {
        vList.push_back(pProperty.get());
        pProperty.release();
    }
}

class CControlKindsModel : public CStubModel {
public:
    // The hooks are called directly, as in any concrete model: they are this class's own.
    CControlKindsModel()
    {
        CControlKindsModel::InitDeviceInfo();
        CControlKindsModel::InitCategoryType();
        CControlKindsModel::InitChannelInfo();
        CControlKindsModel::InitChannelRelation();
        CControlKindsModel::InitPropertyItem();
    }

    ~CControlKindsModel() override
    {
        if (m_bInitialized) {
            Uninitialize();
        }
    }

protected:
    bool InitDeviceInfo() override
    {
        CopyText(m_DeviceInfo.sPluginID, kSourcePluginID);
        CopyText(m_DeviceInfo.sPluginVersion, "1.0");
        CopyText(m_DeviceInfo.sPluginName, "Control kinds");
        CopyText(m_DeviceInfo.sPluginInfo, "one control of every kind on each page");
        return true;
    }

    bool InitCategoryType() override
    {
        m_eCategory = eMETADATA_CATEGORY_IVS;
        return true;
    }

    bool InitChannelInfo() override
    {
        m_vChannelInfo.push_back({kChannelPluginID});
        return true;
    }

    bool InitChannelRelation() override
    {
        m_vParentChildMapList.push_back({kChannelPluginID, "Kinds", "a channel page of every kind", kMaxChannels, 0, {}});
        return true;
    }

    bool InitPropertyItem() override
    {
        SysUtils::CriticalSectionLock lock(&m_csSetting);
        Append(m_vSourceProperty, MakePage(kSourceValues));
        Append(m_mapChProperty[kChannelPluginID], MakePage(kChannelValues));
        return true;
    }

};

}  // namespace

extern "C" PLUGIN_MODEL_EXPORT IPluginModel2* CreatePluginModel()
{
    try {
        return new (std::nothrow) CControlKindsModel();
    } catch (...) {
        return nullptr;
    }
}

extern "C" PLUGIN_MODEL_EXPORT bool ReleasePluginModel(IPluginModel2* pModel)
{
    delete pModel;
    return true;
}
