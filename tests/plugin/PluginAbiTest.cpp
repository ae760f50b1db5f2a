// The binary interface of the built plug-in against its frozen description in abi/<architecture>.abi:
// the exported symbols, every record's size, alignment and field offsets, the enumerations' size
// and the virtual operations' slots, as this architecture's compiler lays them out for a host.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/CommandOutput.h"
#include "tests/support/PluginLibrary.h"

namespace {

#if defined(__x86_64__)
// Renders the plug-in's binary interface as plain text, one fact per line, and compares it as a
// whole with a stored baseline. The text has two sources: the symbols come from the built library
// through nm, while the record, enumeration and slot lines come from the interface headers as
// compiled into this test. CurrentAbi joins them in a fixed order, symbols first, then records,
// enumerations and slots, and the baseline has to hold its lines in that same order. Pointers take
// 8 bytes on x86-64 and 4 on i386, so each architecture has its own baseline, picked by the name
// set here.
constexpr char kArchitecture[] = "x86_64";
#elif defined(__i386__)
constexpr char kArchitecture[] = "i386";
#else
#error "the interface is frozen for i386 and x86-64 only"
#endif

// The Itanium C++ ABI's pointer to a virtual member: 1 plus the slot's byte offset in the table.
template <typename TMember>
std::size_t SlotOf(TMember pMember)
{
    // Mirrors the two words of a member pointer, 16 bytes on x86-64 and 8 on i386.
    struct T_MEMBER_POINTER {
        std::uintptr_t uiPointer;
        // The correction to the this pointer. It plays no part in the slot number and stands here
        // so that the sizes agree.
        std::ptrdiff_t iAdjustment;
    } pointer;
    // Stops the build under an ABI with another form of member pointer, where the copy below would
    // read something else.
    static_assert(sizeof(pMember) == sizeof(pointer), "a pointer to member is the Itanium pair");
    // Copying the bytes avoids the undefined behaviour of reading a member pointer through a cast
    // to an unrelated type.
    std::memcpy(&pointer, &pMember, sizeof(pointer));
    // The low bit tells a virtual member from a plain function, whose address is even. On x86-64
    // slot 2 is stored as 1 + 2 * 8 = 17, and (17 - 1) / 8 gives 2; on i386 it is 9, and (9 - 1) /
    // 4 gives 2 again. An operation that stopped being virtual would give SIZE_MAX, which no
    // baseline slot matches.
    return (pointer.uiPointer & 1) ? (pointer.uiPointer - 1) / sizeof(void*) : SIZE_MAX;
}

// Collects the lines in the order of the calls, so reordering calls changes the text even when the
// interface is the same. The stream member makes it non-copyable, which is why the Describe
// functions take it by reference.
class CAbiText {
public:
    // The type cannot be deduced from an argument, so callers name it twice, once as the type and
    // once as the text to print.
    template <typename T>
    void Record(const char* szName)
    {
        // Size and alignment are both kept because either can change alone: a field added in tail
        // padding leaves the size as it was, and a stricter alignment may too.
        m_text << "record " << szName << " size " << sizeof(T) << " align " << alignof(T) << '\n';
    }
    // The size is recorded beside the offset because padding can hide growth: a field that grows
    // from 3 to 4 bytes before a 4-byte aligned one moves nothing after it.
    void Field(const char* szRecord, const char* szField, std::size_t uiOffset, std::size_t uiSize)
    {
        m_text << "field " << szRecord << '.' << szField << " offset " << uiOffset << " size " << uiSize << '\n';
    }
    // Records the size alone; the enumerators' values do not enter the text.
    template <typename T>
    void Enumeration(const char* szName)
    {
        m_text << "enum " << szName << " size " << sizeof(T) << '\n';
    }
    // A template because each operation's signature gives its member pointer a different type.
    // Deduction needs a single function behind the name, so an overloaded operation would have to
    // be cast to the wanted signature first.
    template <typename TMember>
    void Slot(const char* szName, TMember pMember)
    {
        m_text << "slot " << SlotOf(pMember) << ' ' << szName << '\n';
    }
    std::string Text() const { return m_text.str(); }

private:
    std::ostringstream m_text;
};

// A macro because offsetof needs the field's name as a token and the text needs it as a string.
// sizeof(T::f) is unevaluated, so no object of the record is needed.
#define ACL_ABI_FIELD(text, T, f) text.Field(#T, #f, offsetof(T, f), sizeof(T::f))

// The list is kept by hand. A field removed or renamed in the headers stops this from compiling; a
// field added there shows only through the record's size, or not at all if it fits into padding,
// until it gets its own line here.
void DescribeRecords(CAbiText& text)
{
    text.Record<TPluginDeviceInfo>("TPluginDeviceInfo");
    ACL_ABI_FIELD(text, TPluginDeviceInfo, sPluginID);
    ACL_ABI_FIELD(text, TPluginDeviceInfo, sPluginVersion);
    ACL_ABI_FIELD(text, TPluginDeviceInfo, sPluginName);
    ACL_ABI_FIELD(text, TPluginDeviceInfo, sPluginInfo);
    ACL_ABI_FIELD(text, TPluginDeviceInfo, sPluginVendor);
    ACL_ABI_FIELD(text, TPluginDeviceInfo, sPluginModel);
    ACL_ABI_FIELD(text, TPluginDeviceInfo, sPluginManufacture);
    ACL_ABI_FIELD(text, TPluginDeviceInfo, sDeviceName);
    ACL_ABI_FIELD(text, TPluginDeviceInfo, sDeviceInfo);
    text.Record<TPluginID>("TPluginID");
    ACL_ABI_FIELD(text, TPluginID, sPluginID);
    text.Record<TPluginParentChildMapItem>("TPluginParentChildMapItem");
    ACL_ABI_FIELD(text, TPluginParentChildMapItem, sPluginID);
    ACL_ABI_FIELD(text, TPluginParentChildMapItem, sChannelName);
    ACL_ABI_FIELD(text, TPluginParentChildMapItem, sChannelInfo);
    ACL_ABI_FIELD(text, TPluginParentChildMapItem, uiMaxNumber);
    ACL_ABI_FIELD(text, TPluginParentChildMapItem, uiMinNumber);
    text.Record<TPluginUIConfig>("TPluginUIConfig");
    ACL_ABI_FIELD(text, TPluginUIConfig, sPluginID);
    ACL_ABI_FIELD(text, TPluginUIConfig, sValue);
    text.Record<TPluginFilterItem>("TPluginFilterItem");
    ACL_ABI_FIELD(text, TPluginFilterItem, eFilterType);
    ACL_ABI_FIELD(text, TPluginFilterItem, eExpressionType);
    ACL_ABI_FIELD(text, TPluginFilterItem, sSource);
    ACL_ABI_FIELD(text, TPluginFilterItem, sTarget);
    text.Record<TPluginTagItem>("TPluginTagItem");
    ACL_ABI_FIELD(text, TPluginTagItem, sName);
    ACL_ABI_FIELD(text, TPluginTagItem, sPreTag);
    ACL_ABI_FIELD(text, TPluginTagItem, sPostTag);
    ACL_ABI_FIELD(text, TPluginTagItem, eTagFormat);
    text.Record<TPluginFilterProfile>("TPluginFilterProfile");
    ACL_ABI_FIELD(text, TPluginFilterProfile, sPluginID);
    ACL_ABI_FIELD(text, TPluginFilterProfile, eLangType);
    ACL_ABI_FIELD(text, TPluginFilterProfile, uiTransactionTimeout);
    ACL_ABI_FIELD(text, TPluginFilterProfile, uiFilterItemSize);
    ACL_ABI_FIELD(text, TPluginFilterProfile, pPluginFilterItem);
    ACL_ABI_FIELD(text, TPluginFilterProfile, uiTagItemSize);
    ACL_ABI_FIELD(text, TPluginFilterProfile, pPluginTagItem);
    // The host allocates this record itself and passes its address to GetLastErrorMessage, so both
    // sides have to agree on its full size.
    text.Record<TPluginErrorMsg>("TPluginErrorMsg");
    ACL_ABI_FIELD(text, TPluginErrorMsg, sErrorMsg);
    text.Record<TSupportEventID>("TSupportEventID");
    ACL_ABI_FIELD(text, TSupportEventID, uiEventID);
    text.Record<TPropertyUIInfo>("TPropertyUIInfo");
    ACL_ABI_FIELD(text, TPropertyUIInfo, sUID);
    ACL_ABI_FIELD(text, TPropertyUIInfo, sName);
    ACL_ABI_FIELD(text, TPropertyUIInfo, bEnable);
    ACL_ABI_FIELD(text, TPropertyUIInfo, ePropertyType);
    ACL_ABI_FIELD(text, TPropertyUIInfo, pContent);
    text.Record<TPropertyCheckBox>("TPropertyCheckBox");
    ACL_ABI_FIELD(text, TPropertyCheckBox, bChecked);
    text.Record<TPropertyLineEdit>("TPropertyLineEdit");
    ACL_ABI_FIELD(text, TPropertyLineEdit, uiMaxLength);
    ACL_ABI_FIELD(text, TPropertyLineEdit, uiMinLength);
    ACL_ABI_FIELD(text, TPropertyLineEdit, sValue);
    ACL_ABI_FIELD(text, TPropertyLineEdit, eInputMode);
    ACL_ABI_FIELD(text, TPropertyLineEdit, eEncodeMode);
    text.Record<TSelectionList>("TSelectionList");
    ACL_ABI_FIELD(text, TSelectionList, sValue);
    ACL_ABI_FIELD(text, TSelectionList, sName);
    text.Record<TPropertyComboBox>("TPropertyComboBox");
    ACL_ABI_FIELD(text, TPropertyComboBox, sValue);
    ACL_ABI_FIELD(text, TPropertyComboBox, pSelectionList);
    ACL_ABI_FIELD(text, TPropertyComboBox, uiSelectionListSize);
    text.Record<TPropertyRadio>("TPropertyRadio");
    ACL_ABI_FIELD(text, TPropertyRadio, sValue);
    ACL_ABI_FIELD(text, TPropertyRadio, pSelectionList);
    ACL_ABI_FIELD(text, TPropertyRadio, uiSelectionListSize);
    text.Record<TPropertySlider>("TPropertySlider");
    ACL_ABI_FIELD(text, TPropertySlider, llValue);
    ACL_ABI_FIELD(text, TPropertySlider, llMaxValue);
    ACL_ABI_FIELD(text, TPropertySlider, llMinValue);
    ACL_ABI_FIELD(text, TPropertySlider, llStepValue);
    ACL_ABI_FIELD(text, TPropertySlider, llPageStepValue);
    text.Record<TPropertySpinBox>("TPropertySpinBox");
    ACL_ABI_FIELD(text, TPropertySpinBox, llValue);
    ACL_ABI_FIELD(text, TPropertySpinBox, llMaxValue);
    ACL_ABI_FIELD(text, TPropertySpinBox, llMinValue);
    ACL_ABI_FIELD(text, TPropertySpinBox, llStepValue);
    text.Record<TChannelProperty>("TChannelProperty");
    ACL_ABI_FIELD(text, TChannelProperty, sPluginID);
    ACL_ABI_FIELD(text, TChannelProperty, pPropertyItem);
    ACL_ABI_FIELD(text, TChannelProperty, uiSize);
}

// Without a fixed underlying type, an enumeration's size is the compiler's choice and can change
// with its flags, such as -fshort-enums. A change would move the fields behind it in a record.
void DescribeEnumerations(CAbiText& text)
{
    text.Enumeration<EPluginCategory>("EPluginCategory");
    text.Enumeration<EMetadataStatus>("EMetadataStatus");
    text.Enumeration<EPluginPropertyType>("EPluginPropertyType");
    text.Enumeration<EInputMode>("EInputMode");
    text.Enumeration<EEncodeMode>("EEncodeMode");
    text.Enumeration<EFilterType>("EFilterType");
    text.Enumeration<EExpressionType>("EExpressionType");
    text.Enumeration<ETagFormat>("ETagFormat");
    text.Enumeration<ELanguageType>("ELanguageType");
}

// Slots 0 and 1 hold the two destructors of the Itanium ABI, which have no member pointer.
void DescribeVirtualTable(CAbiText& text)
{
    // A host calls by slot number, not by name. An operation inserted in the middle would raise
    // each later slot by one, and the comparison would show all those lines as changed.
    text.Slot("IPluginModel1::Initialize", &IPluginModel1::Initialize);
    text.Slot("IPluginModel1::Uninitialize", &IPluginModel1::Uninitialize);
    text.Slot("IPluginModel1::GetPluginDeviceInfo", &IPluginModel1::GetPluginDeviceInfo);
    text.Slot("IPluginModel1::GetCategoryType", &IPluginModel1::GetCategoryType);
    text.Slot("IPluginModel1::GetSupportChannelPluginIDSize", &IPluginModel1::GetSupportChannelPluginIDSize);
    text.Slot("IPluginModel1::GetSupportChannelPluginID", &IPluginModel1::GetSupportChannelPluginID);
    text.Slot("IPluginModel1::GetChannelRelationSize", &IPluginModel1::GetChannelRelationSize);
    text.Slot("IPluginModel1::GetChannelRelation", &IPluginModel1::GetChannelRelation);
    text.Slot("IPluginModel1::GetSupportChildPluginIDSize", &IPluginModel1::GetSupportChildPluginIDSize);
    text.Slot("IPluginModel1::GetSupportChildPluginID", &IPluginModel1::GetSupportChildPluginID);
    text.Slot("IPluginModel1::GetDeviceID", &IPluginModel1::GetDeviceID);
    text.Slot("IPluginModel1::SetDeviceID", &IPluginModel1::SetDeviceID);
    text.Slot("IPluginModel1::IsDeviceEnable", &IPluginModel1::IsDeviceEnable);
    text.Slot("IPluginModel1::Connect", &IPluginModel1::Connect);
    text.Slot("IPluginModel1::Disconnect", &IPluginModel1::Disconnect);
    text.Slot("IPluginModel1::GetStatus", &IPluginModel1::GetStatus);
    text.Slot("IPluginModel1::GetChannelCount", &IPluginModel1::GetChannelCount);
    text.Slot("IPluginModel1::GetChannelIndex", &IPluginModel1::GetChannelIndex);
    text.Slot("IPluginModel1::GetChannelID", &IPluginModel1::GetChannelID);
    text.Slot("IPluginModel1::SetChannelID", &IPluginModel1::SetChannelID);
    text.Slot("IPluginModel1::GetChannelPluginID", &IPluginModel1::GetChannelPluginID);
    text.Slot("IPluginModel1::SetChannelPluginID", &IPluginModel1::SetChannelPluginID);
    text.Slot("IPluginModel1::IsChannelEnable", &IPluginModel1::IsChannelEnable);
    text.Slot("IPluginModel1::SetChannelEnable", &IPluginModel1::SetChannelEnable);
    text.Slot("IPluginModel1::CanAddNewChannel", &IPluginModel1::CanAddNewChannel);
    text.Slot("IPluginModel1::AddChannel", &IPluginModel1::AddChannel);
    text.Slot("IPluginModel1::DeleteChannel", &IPluginModel1::DeleteChannel);
    text.Slot("IPluginModel1::CreateSourcePropertyList", &IPluginModel1::CreateSourcePropertyList);
    text.Slot("IPluginModel1::ReleaseSourcePropertyList", &IPluginModel1::ReleaseSourcePropertyList);
    text.Slot("IPluginModel1::CreateChannelPropertyList", &IPluginModel1::CreateChannelPropertyList);
    text.Slot("IPluginModel1::ReleaseChannelPropertyList", &IPluginModel1::ReleaseChannelPropertyList);
    text.Slot("IPluginModel1::GetSourceConfigListSize", &IPluginModel1::GetSourceConfigListSize);
    text.Slot("IPluginModel1::GetSourceConfigList", &IPluginModel1::GetSourceConfigList);
    text.Slot("IPluginModel1::SetSourceConfigList", &IPluginModel1::SetSourceConfigList);
    text.Slot("IPluginModel1::GetChannelConfigListSize", &IPluginModel1::GetChannelConfigListSize);
    text.Slot("IPluginModel1::GetChannelConfigList", &IPluginModel1::GetChannelConfigList);
    text.Slot("IPluginModel1::SetChannelConfigList", &IPluginModel1::SetChannelConfigList);
    text.Slot("IPluginModel1::CreateFilterProfile", &IPluginModel1::CreateFilterProfile);
    text.Slot("IPluginModel1::ReleaseFilterProfile", &IPluginModel1::ReleaseFilterProfile);
    text.Slot("IPluginModel1::RegisterMetadataCallbackFunc", &IPluginModel1::RegisterMetadataCallbackFunc);
    text.Slot("IPluginModel1::RegisterEventCallbackFunc", &IPluginModel1::RegisterEventCallbackFunc);
    text.Slot("IPluginModel1::GetLastErrorMessage", &IPluginModel1::GetLastErrorMessage);
    // These come last, so an operation appended after them adds a line and leaves the earlier ones
    // as they are.
    text.Slot("IPluginModel2::GetSupportEventSize", &IPluginModel2::GetSupportEventSize);
    text.Slot("IPluginModel2::GetSupportEvent", &IPluginModel2::GetSupportEvent);
    text.Slot("IPluginModel2::SetDeviceEnable", &IPluginModel2::SetDeviceEnable);
}

// "symbol NAME TYPE" for every defined dynamic symbol of the built plug-in, in nm's order.
std::string ExportedSymbols()
{
    // The posix format prints name, type, value and size. awk keeps the first two, since addresses
    // and sizes move with ordinary code changes. --defined-only leaves out the symbols that the
    // plug-in merely imports.
    return CommandOutput(std::string("nm -D --defined-only --format=posix '") + ACL_PLUGIN_PATH +
                         "' | awk '{ print \"symbol \" $1 \" \" $2 }'");
}

// The order of these parts is the order of the baseline file.
std::string CurrentAbi()
{
    CAbiText text;
    DescribeRecords(text);
    DescribeEnumerations(text);
    DescribeVirtualTable(text);
    return ExportedSymbols() + text.Text();
}

// The baseline without its comment lines.
std::string FrozenAbi(const std::string& strPath)
{
    // A file that cannot be opened is not reported here: the loop ends at once and the result is
    // empty, which the test checks for.
    std::ifstream file(strPath);
    std::string strText, strLine;
    while (std::getline(file, strLine)) {
        // Empty lines are dropped as well, so the baseline may be spaced out freely.
        if (!strLine.empty() && strLine[0] != '#') {
            // Each line gets its newline back, so a baseline without a final newline still
            // compares equal.
            strText += strLine + '\n';
        }
    }
    return strText;
}

TEST(PluginAbi, MatchesTheFrozenInterfaceOfThisArchitecture)
{
    const std::string strBaseline = std::string(ACL_TEST_DATA_DIR) + "/../../abi/" + kArchitecture + ".abi";
    const std::string strFrozen = FrozenAbi(strBaseline);
    // A missing baseline, or one holding only comments, ends the test here with its own message
    // instead of appearing as an interface that differs in every line.
    ASSERT_FALSE(strFrozen.empty()) << "no baseline at " << strBaseline;
    const std::string strCurrent = CurrentAbi();
    if (strCurrent == strFrozen) {
        return;
    }
    // A relative name, so the file lands in the working directory, and only when the texts differ.
    const std::string strWritten = std::string(kArchitecture) + ".abi";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before diff reads it below.
    std::ofstream(strWritten) << strCurrent;
    // In the diff, lines with a minus are the frozen interface and lines with a plus the current
    // one.
    ADD_FAILURE() << "the " << kArchitecture << " interface differs from " << strBaseline
                  << ": a host built against the frozen one would call the wrong code or read the wrong bytes."
                  << " Only an addition after the last operation or a new export may be recorded, by copying "
                  << strWritten << " (in the test's folder) over the baseline.\n"
                  << CommandOutput("grep -v '^#' '" + strBaseline + "' | diff -u - '" + strWritten + "'");
}

}  // namespace
