// Internal: property descriptors, one class per kind of setting; this header holds the abstract
// base, the check box, the line edit and its server host and server IP variants.
#ifndef METADATA_MODEL_BASE_METADATA_PROPERTY_H
#define METADATA_MODEL_BASE_METADATA_PROPERTY_H

#include <string>

#include "MetadataModelBase/IPluginModel.h"
#include "MetadataModelBase/MetadataChannel.h"

// A descriptor exchanges its value as text in a T_METADATA_CONFIG pair. GetPropertySetting always
// writes the identifier first; validation and storing look at strValue only, and storing validates
// through the virtual IsPropertySettingValid so that a variant's stricter rule applies.
class CMetadataProperty {
public:
    CMetadataProperty();
    virtual ~CMetadataProperty();

    virtual E_PLUGIN_PROPERTY_TYPE GetPropertyType() const = 0;
    virtual bool GetPropertySetting(T_METADATA_CONFIG& Setting) const = 0;
    virtual bool SetPropertySetting(const T_METADATA_CONFIG& Setting) = 0;
    virtual bool IsPropertySettingValid(const T_METADATA_CONFIG& Setting) const = 0;
    // A new descriptor of the same class, owned by the caller, sharing nothing with this one.
    virtual CMetadataProperty* Duplicate() = 0;
    // Why IsPropertySettingValid refuses the value, in words for the host's operator; empty where
    // the kind's own rule (a range, a length, a list of choices) is all there is to say, since the
    // host's page shows it already.
    virtual std::string GetRefusalReason(const T_METADATA_CONFIG& Setting) const;

    std::string GetPropertyID() const;
    void SetPropertyID(const std::string& strPropertyID);
    std::string GetCaption() const;
    void SetCaption(const std::string& strCaption);
    bool IsEnabled() const;
    void SetEnabled(bool bEnabled);

protected:
    CMetadataProperty(const CMetadataProperty&) = default;
    CMetadataProperty& operator=(const CMetadataProperty&) = default;

private:
    std::string m_strPropertyID;
    std::string m_strCaption;
    bool m_bEnable;
    E_PLUGIN_PROPERTY_TYPE m_ePropertyType;  // fixed at construction; the kind is GetPropertyType()
};

// Value text "true" or "false", exactly.
class CPropertyCheckBox : public CMetadataProperty {
public:
    CPropertyCheckBox();

    E_PLUGIN_PROPERTY_TYPE GetPropertyType() const override;
    bool GetPropertySetting(T_METADATA_CONFIG& Setting) const override;
    bool SetPropertySetting(const T_METADATA_CONFIG& Setting) override;
    bool IsPropertySettingValid(const T_METADATA_CONFIG& Setting) const override;
    CMetadataProperty* Duplicate() override;

    bool IsChecked() const;
    void SetChecked(bool bChecked);

private:
    bool m_bChecked;
};

// Value text: the text itself, at most m_uiMaxLength bytes, digits only under eNumberOnly.
// The minimum length and the echo mode are hints for the host's page and are not enforced.
class CPropertyLineEdit : public CMetadataProperty {
public:
    CPropertyLineEdit();

    E_PLUGIN_PROPERTY_TYPE GetPropertyType() const override;
    bool GetPropertySetting(T_METADATA_CONFIG& Setting) const override;
    bool SetPropertySetting(const T_METADATA_CONFIG& Setting) override;
    bool IsPropertySettingValid(const T_METADATA_CONFIG& Setting) const override;
    CMetadataProperty* Duplicate() override;

    std::string GetText() const;
    void SetText(const std::string& strText);
    unsigned int GetMaxLength() const;
    void SetMaxLength(unsigned int uiMaxLength);
    unsigned int GetMinLength() const;
    void SetMinLength(unsigned int uiMinLength);
    E_INPUT_MODE GetInputMode() const;
    void SetInputMode(E_INPUT_MODE inputMode);
    E_ENCODE_MODE GetEchoMode() const;
    void SetEchoMode(E_ENCODE_MODE echoMode);

private:
    std::string m_strText;
    unsigned int m_uiMaxLength;
    unsigned int m_uiMinLength;
    E_INPUT_MODE m_InputMode;
    E_ENCODE_MODE m_EchoMode;
};

// A host name: the line-edit rule, no syntax check of its own.
class CPropServerHost : public CPropertyLineEdit {
public:
    bool IsPropertySettingValid(const T_METADATA_CONFIG& Setting) const override;
    CMetadataProperty* Duplicate() override;
};

// An IPv4 address in dotted form, or one of the three spellings of "localhost".
class CPropServerIP : public CPropertyLineEdit {
public:
    bool IsPropertySettingValid(const T_METADATA_CONFIG& Setting) const override;
    CMetadataProperty* Duplicate() override;
};

#endif
