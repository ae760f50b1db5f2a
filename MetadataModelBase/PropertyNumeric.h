// Internal: the numeric descriptors, a slider, a spin box and the spin box for a server port,
// whose value is an integer within a range.
#ifndef METADATA_MODEL_BASE_PROPERTY_NUMERIC_H
#define METADATA_MODEL_BASE_PROPERTY_NUMERIC_H

#include "MetadataModelBase/MetadataProperty.h"

// The code the slider and the spin box share. A value text is read by its leading integer
// (ReadLeadingInt32), so storing through a setting only ever yields 32-bit values, while the
// setters take any 64-bit value unchecked. Nothing ties value, minimum and maximum together.
class CPropertyNumeric : public CMetadataProperty {
public:
    bool GetPropertySetting(T_METADATA_CONFIG& Setting) const override;
    bool SetPropertySetting(const T_METADATA_CONFIG& Setting) override;
    bool IsPropertySettingValid(const T_METADATA_CONFIG& Setting) const override;

    long long GetValue() const;
    void SetValue(long long llValue);
    long long GetMaximum() const;
    void SetMaximum(long long llMaximum);
    long long GetMinimum() const;
    void SetMinimum(long long llMinimum);
    long long GetSingleStep() const;
    void SetSingleStep(long long llSingleStep);

protected:
    CPropertyNumeric(long long llMaximum, long long llMinimum);
    static long long ReadValue(const T_METADATA_CONFIG& Setting);

private:
    bool IsInRange(long long llValue) const;

    long long m_llValue;
    long long m_llMaximum;
    long long m_llMinimum;
    long long m_llSingleStep;
};

class CPropertySlider : public CPropertyNumeric {
public:
    CPropertySlider();

    E_PLUGIN_PROPERTY_TYPE GetPropertyType() const override;
    CMetadataProperty* Duplicate() override;

    long long GetPageStep() const;
    void SetPageStep(long long llPageStep);

private:
    long long m_llPageStep;
};

// A fresh spin box holds 0, below its minimum of 100, and reports no valid value until set.
class CPropertySpinBox : public CPropertyNumeric {
public:
    CPropertySpinBox();

    E_PLUGIN_PROPERTY_TYPE GetPropertyType() const override;
    CMetadataProperty* Duplicate() override;
};

// A spin box whose value must also be a port number, 1 to 65535.
class CPropServerPort : public CPropertySpinBox {
public:
    bool IsPropertySettingValid(const T_METADATA_CONFIG& Setting) const override;
    CMetadataProperty* Duplicate() override;
};

#endif
