// Every value-text reader of the setting descriptors, and the sender list, fed one arbitrary
// text (zero bytes included). Each descriptor must judge the text as a plain reference does,
// store it exactly when valid (a copy made by Duplicate is what stores it), report the stored
// value back as the reference says, and stay unchanged when the text is refused.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "MetadataModel3rdParty/MetadataModelACLenel/PropAllowedSenders.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/SenderAllowList.h"
#include "MetadataModelBase/MetadataProperty.h"
#include "MetadataModelBase/PropertyNumeric.h"
#include "MetadataModelBase/PropertySelection.h"
#include "fuzz/FuzzCheck.h"

namespace {

// --- reference readers -------------------------------------------------------------------------

// The platform's leading-integer conversion, clamped to int32 as strtol clamps on a 32-bit long.
long long ReferenceNumber(const std::string& strText)
{
    // Text without leading digits gives 0, "99999999999" gives 2147483647, and a zero byte ends
    // the number because the conversion sees a C string.
    return std::clamp<long long>(std::strtoll(strText.c_str(), nullptr, 10), INT32_MIN, INT32_MAX);
}

bool ReferenceLineEdit(const std::string& strText, unsigned int uiMaxLength, bool bNumberOnly)
{
    if (strText.size() > uiMaxLength) {
        return false;
    }
    // Empty text passes as a number, since no byte in it is a non-digit. A zero byte, a sign or a
    // blank fails.
    return !bNumberOnly || strText.find_first_not_of("0123456789") == std::string::npos;
}

// Formatted input's own reading of a dotted address, as the server IP rule is defined.
bool ReferenceServerIP(const std::string& strText, unsigned int uiMaxLength)
{
    if (!ReferenceLineEdit(strText, uiMaxLength, false)) {
        return false;
    }
    if (strText == "localhost" || strText == "LOCALHOST" || strText == "Localhost") {
        return true;
    }
    unsigned int a = 0, b = 0, c = 0, d = 0;
    return std::sscanf(strText.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) == 4 && a <= 255 && b <= 255 && c <= 255 &&
           d <= 255;
}

// An address block with the first octet in the top byte. The network is stored already masked,
// which ReferenceAllows relies on when it compares.
struct ReferenceBlock {
    uint32_t uiNetwork;
    uint32_t uiMask;
};

// The sender list by regular expression: entries split at commas, blanks trimmed.
bool ReferenceSenders(const std::string& strText, std::vector<ReferenceBlock>& vBlocks)
{
    static const std::regex kEntry(
        "((25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])\\.){3}(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])"
        "(/([0-9]|[12][0-9]|3[0-2]))?");
    vBlocks.clear();
    // Blank text is a valid list with no blocks, which ReferenceAllows takes as every sender
    // allowed.
    if (strText.find_first_not_of(" \t") == std::string::npos) {
        return true;
    }
    std::size_t uiStart = 0;
    for (;;) {
        const std::size_t uiComma = strText.find(',', uiStart);
        std::string strEntry = strText.substr(uiStart, uiComma == std::string::npos ? std::string::npos : uiComma - uiStart);
        const std::size_t uiFirst = strEntry.find_first_not_of(" \t");
        if (uiFirst == std::string::npos) {
            return false;
        }
        strEntry = strEntry.substr(uiFirst, strEntry.find_last_not_of(" \t") - uiFirst + 1);
        // A valid entry is at most 18 bytes; longer ones need not reach the expression.
        if (strEntry.size() > 18 || !std::regex_match(strEntry, kEntry)) {
            return false;
        }
        // The prefix starts at 32 and keeps that value when the entry has no slash, making a
        // single address a block of one.
        unsigned int a = 0, b = 0, c = 0, d = 0, uiPrefix = 32;
        std::sscanf(strEntry.c_str(), "%u.%u.%u.%u/%u", &a, &b, &c, &d, &uiPrefix);
        const uint32_t uiMask = uiPrefix == 0 ? 0u : 0xFFFFFFFFu << (32 - uiPrefix);
        vBlocks.push_back({((a << 24) | (b << 16) | (c << 8) | d) & uiMask, uiMask});
        if (uiComma == std::string::npos) {
            return true;
        }
        uiStart = uiComma + 1;
    }
}

bool ReferenceAllows(const std::vector<ReferenceBlock>& vBlocks, uint32_t uiAddress)
{
    if (vBlocks.empty()) {
        return true;
    }
    for (const ReferenceBlock& block : vBlocks) {
        if ((uiAddress & block.uiMask) == block.uiNetwork) {
            return true;
        }
    }
    return false;
}

// --- the descriptors under test ----------------------------------------------------------------

T_METADATA_CONFIG Setting(const std::string& strValue)
{
    T_METADATA_CONFIG setting;
    // The descriptors carry other IDs, such as NUMBER or EDIT, and the expected verdicts ignore
    // this one: the value alone must decide.
    setting.strPropertyID = "FUZZ";
    setting.strValue = strValue;
    return setting;
}

std::string Reported(const CMetadataProperty& property, bool* pbResult = nullptr)
{
    // The preset value shows up in the comparisons if the getter leaves it alone. The ID must be
    // replaced by the property's own whatever the getter returns.
    T_METADATA_CONFIG setting = Setting("untouched");
    const bool bResult = property.GetPropertySetting(setting);
    if (pbResult != nullptr) {
        *pbResult = bResult;
    }
    FUZZ_CHECK(setting.strPropertyID == property.GetPropertyID());
    return setting.strValue;
}

// Judges the text through the descriptor and through a duplicate that stores it; strStored is
// what the duplicate must report after storing a valid text.
void CheckDescriptor(CMetadataProperty& property, const std::string& strText, bool bValid, const std::string& strStored)
{
    FUZZ_CHECK(property.IsPropertySettingValid(Setting(strText)) == bValid);
    std::unique_ptr<CMetadataProperty> pCopy(property.Duplicate());
    FUZZ_CHECK(pCopy->GetPropertyType() == property.GetPropertyType());
    // Taken from the copy before storing, this text serves twice: a refused text must leave the
    // copy at it, and the original must still report it after the copy has changed.
    const std::string strBefore = Reported(*pCopy);
    FUZZ_CHECK(pCopy->SetPropertySetting(Setting(strText)) == bValid);
    bool bReported = false;
    const std::string strAfter = Reported(*pCopy, &bReported);
    if (!bValid) {
        FUZZ_CHECK(strAfter == strBefore);
        return;
    }
    FUZZ_CHECK(bReported);
    FUZZ_CHECK(strAfter == strStored);
    // What is reported must itself be acceptable: a spin box given "7000abc" reports "7000", and
    // that text has to pass again.
    FUZZ_CHECK(pCopy->IsPropertySettingValid(Setting(strAfter)));
    FUZZ_CHECK(Reported(property) == strBefore);
}

template <typename T>
std::unique_ptr<T> Numeric(long long llMinimum, long long llMaximum, long long llValue)
{
    std::unique_ptr<T> p(new T);
    p->SetPropertyID("NUMBER");
    p->SetMinimum(llMinimum);
    p->SetMaximum(llMaximum);
    p->SetValue(llValue);
    return p;
}

void CheckNumeric(CPropertyNumeric& property, const std::string& strText, bool bPortOnly)
{
    const long long llValue = ReferenceNumber(strText);
    bool bValid = property.GetMinimum() <= llValue && llValue <= property.GetMaximum();
    if (bPortOnly) {
        // The port rule narrows the configured range: with 0 to 100000, both "0" and "70000" are
        // within it and still refused.
        bValid = bValid && llValue >= 1 && llValue <= 65535;
    }
    // The stored form is the number written afresh, not the text given, so " +080" is expected
    // back as "80".
    CheckDescriptor(property, strText, bValid, std::to_string(llValue));
}

template <typename T>
std::unique_ptr<T> LineEdit(unsigned int uiMaxLength, E_INPUT_MODE eMode, const std::string& strText)
{
    std::unique_ptr<T> p(new T);
    p->SetPropertyID("EDIT");
    p->SetMaxLength(uiMaxLength);
    p->SetInputMode(eMode);
    p->SetText(strText);
    return p;
}

void CheckNumbers(const std::string& strText)
{
    CheckNumeric(*Numeric<CPropertySpinBox>(1024, 65535, 7000), strText, false);
    CheckNumeric(*Numeric<CPropertySpinBox>(1, 1073741824, 1), strText, false);
    // This range covers all of int32, so no text is refused; one without digits is stored as "0".
    CheckNumeric(*Numeric<CPropertySpinBox>(-2147483648LL, 2147483647LL, 0), strText, false);
    CheckNumeric(*Numeric<CPropertySlider>(0, 100, 50), strText, false);
    // The maximum lies beyond int32, but the reference number does not, so "5000000000" is judged
    // as 2147483647.
    CheckNumeric(*Numeric<CPropertySlider>(-5, 5000000000LL, -3), strText, false);
    CheckNumeric(*Numeric<CPropServerPort>(0, 100000, 80), strText, true);
}

void CheckTexts(const std::string& strText)
{
    CheckDescriptor(*LineEdit<CPropertyLineEdit>(128, eAny, "x"), strText, ReferenceLineEdit(strText, 128, false),
                    strText);
    CheckDescriptor(*LineEdit<CPropertyLineEdit>(128, eNumberOnly, "1"), strText,
                    ReferenceLineEdit(strText, 128, true), strText);
    CheckDescriptor(*LineEdit<CPropertyLineEdit>(5, eNumberOnly, "1"), strText, ReferenceLineEdit(strText, 5, true),
                    strText);
    CheckDescriptor(*LineEdit<CPropServerHost>(10, eAny, "h"), strText, ReferenceLineEdit(strText, 10, false),
                    strText);
    CheckDescriptor(*LineEdit<CPropServerIP>(128, eAny, "1.2.3.4"), strText, ReferenceServerIP(strText, 128),
                    strText);
    CheckDescriptor(*LineEdit<CPropServerIP>(15, eAny, "1.2.3.4"), strText, ReferenceServerIP(strText, 15), strText);

    CPropertyCheckBox checkBox;
    checkBox.SetPropertyID("CHECK");
    CheckDescriptor(checkBox, strText, strText == "true" || strText == "false", strText);
}

// bFallsBack tells what selecting an unknown ID directly leaves selected: the first item when
// true, the previous choice when false.
template <typename T>
void CheckSelection(const std::string& strText, bool bFallsBack)
{
    // The third item has an empty ID, so empty text is a known choice here.
    const std::vector<T_SELECT_ITEM> vItems = {{"a", "A"}, {"b", "B"}, {"", "empty"}};
    T selection;
    selection.SetPropertyID("SELECT");
    FUZZ_CHECK(selection.SetItems(vItems));
    FUZZ_CHECK(selection.SetCurrentSelectedID("b"));
    const bool bKnown = strText == "a" || strText == "b" || strText.empty();
    CheckDescriptor(selection, strText, bKnown, strText);
    // The selection is still "b" at this point, because CheckDescriptor stores only into its
    // duplicate.
    FUZZ_CHECK(selection.SetCurrentSelectedID(strText) == bKnown);
    FUZZ_CHECK(selection.GetCurrentSelectedID() == (bKnown ? strText : (bFallsBack ? "a" : "b")));

    // Without items even the empty text must be refused.
    T empty;
    empty.SetPropertyID("EMPTY");
    CheckDescriptor(empty, strText, false, strText);
}

void CheckSenders(const std::string& strText)
{
    std::vector<ReferenceBlock> vBlocks;
    const bool bValid = ReferenceSenders(strText, vBlocks);
    CSenderAllowList list;
    std::string strError;
    FUZZ_CHECK(list.Parse(strText, strError) == bValid);
    FUZZ_CHECK(strError.empty() == bValid);
    FUZZ_CHECK(list.AllowsAny() == (bValid && vBlocks.empty()));

    // Addresses at and around each block's edges, and a few fixed ones.
    std::vector<uint32_t> vAddresses = {0u, 0x7F000001u, 0xFFFFFFFFu, 0x0A010203u};
    for (const ReferenceBlock& block : vBlocks) {
        const uint32_t uiLast = block.uiNetwork | ~block.uiMask;
        // The neighbours may wrap around: for prefix 0 they are 0xFFFFFFFF and 0, both still
        // inside the block.
        vAddresses.insert(vAddresses.end(), {block.uiNetwork, block.uiNetwork - 1, uiLast, uiLast + 1});
    }
    for (const uint32_t uiAddress : vAddresses) {
        // A list that failed to parse must allow nobody, even if some of its entries were good.
        FUZZ_CHECK(list.Allows(uiAddress) == (bValid && ReferenceAllows(vBlocks, uiAddress)));
    }

    std::unique_ptr<CPropAllowedSenders> pProperty = LineEdit<CPropAllowedSenders>(256, eAny, "");
    CheckDescriptor(*pProperty, strText, bValid && strText.size() <= 256, strText);

    std::vector<ReferenceBlock> vOne;
    uint32_t uiAddress = 0;
    // Empty text passes the reference with no blocks, so the count of one is what rules it out as
    // an address.
    const bool bAddress = strText.find_first_of(" \t/,") == std::string::npos && ReferenceSenders(strText, vOne) &&
                          vOne.size() == 1;
    FUZZ_CHECK(CSenderAllowList::ParseAddress(strText, uiAddress) == bAddress);
    if (bAddress) {
        FUZZ_CHECK(uiAddress == vOne[0].uiNetwork);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, std::size_t uiSize)
{
    // Built from pointer and length, so zero bytes stay in the text and count towards the length
    // limits.
    const std::string strText(reinterpret_cast<const char*>(pData), uiSize);
    CheckNumbers(strText);
    CheckTexts(strText);
    CheckSelection<CPropertyComboBox>(strText, true);
    CheckSelection<CPropertyRadio>(strText, false);
    CheckSenders(strText);
    return 0;
}
