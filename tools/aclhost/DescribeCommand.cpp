/*
 * Loads a plug-in library, has it create a model and gathers the model's description into one JSON
 * document, which is then printed whole or as indented text. The text is made from that same
 * document, so the model is asked only once whichever form is wanted. The printing code relies on
 * its keys being there and tests with contains for the optional ones, because operator[] on a
 * const JSON object must not be given a missing key.
 */
#include "aclhost/DescribeCommand.h"

#include "aclhost/PluginDescription.h"
#include "aclhost/PluginLibrary.h"

#include <string>

using nlohmann::ordered_json;

namespace {

// The keys an item carries decide its form. "min" and "max_length" are tested before "value"
// because items with a range or a length limit have a value too, and the plain branch would hide
// their limits.
void PrintItem(const ordered_json& jItem, std::ostream& out)
{
    out << "    " << jItem["uid"].get<std::string>() << " \"" << jItem["caption"].get<std::string>() << "\": "
        << jItem["kind"].get<std::string>() << (jItem["enabled"].get<bool>() ? "" : " (disabled)");
    if (jItem.contains("min")) {
        out << ", value " << jItem["value"] << ", range " << jItem["min"] << ".." << jItem["max"] << ", step "
            << jItem["step"];
    } else if (jItem.contains("max_length")) {
        out << ", value " << jItem["value"] << ", at most " << jItem["max_length"] << " bytes"
            << (jItem["digits_only"].get<bool>() ? ", digits only" : "");
    } else if (jItem.contains("value")) {
        out << ", value " << jItem["value"];
    } else if (jItem.contains("checked")) {
        out << ", checked " << jItem["checked"];
    }
    // Stands apart from the chain above, so an item can show both its value and its choices.
    if (jItem.contains("choices")) {
        for (const ordered_json& jChoice : jItem["choices"]) {
            // Streaming a JSON value writes it as JSON, so a string text appears in quotes with
            // its escapes, unlike the captions taken out with get.
            out << "\n      choice " << jChoice["id"] << " " << jChoice["text"];
        }
    }
    out << '\n';
}

void PrintSettings(const ordered_json& jList, std::ostream& out)
{
    for (const ordered_json& jSetting : jList) {
        // The value stays in JSON form, which keeps the string "7" distinct from the number 7.
        out << "    " << jSetting["uid"].get<std::string>() << " = " << jSetting["value"] << '\n';
    }
}

}  // namespace

int CDescribeCommand::Run(const std::string& strLibrary, bool bJson, std::ostream& out)
{
    CPluginLibrary library(strLibrary);
    // Declared after the library, so the model is destroyed first, while the library object still
    // exists.
    CPluginLibrary::ModelPtr pModel = library.CreateModel();
    ordered_json jDoc = CPluginDescription::Describe(*pModel);
    // ordered_json keeps the order of insertion, so a key added here comes at the end of the JSON
    // form, though the text form opens with it.
    jDoc["library"] = strLibrary;
    if (bJson) {
        // The indented dump throws if a string is not valid UTF-8. Nothing here catches it, so
        // failures reach the caller as exceptions and a normal return is 0.
        out << jDoc.dump(2) << '\n';
    } else {
        PrintText(jDoc, out);
    }
    return 0;
}

void CDescribeCommand::PrintText(const ordered_json& jDoc, std::ostream& out)
{
    const ordered_json& jInfo = jDoc["device_info"];
    out << "Plug-in " << jDoc["library"].get<std::string>() << '\n';
    // Each value must be a string; get throws for another type.
    for (const auto& field : jInfo.items()) {
        out << "  " << field.key() << ": " << field.value().get<std::string>() << '\n';
    }
    out << "  category: " << jDoc["category"]["name"].get<std::string>() << " (" << jDoc["category"]["value"]
        << ")\n";
    out << "Channel types and relation\n";
    for (const ordered_json& jItem : jDoc["channel_relation"]) {
        std::string strType = jItem["plugin_id"].get<std::string>();
        out << "  " << strType << " \"" << jItem["name"].get<std::string>() << "\" (" << jItem["info"].get<std::string>()
            << "): " << jItem["min"] << ".." << jItem["max"] << " channels, child types "
            << (jDoc["child_types"].contains(strType) ? jDoc["child_types"][strType].dump() : "[]") << '\n';
    }
    out << "Supported events\n";
    for (const auto& entry : jDoc["supported_events"].items()) {
        out << "  " << entry.key() << ":";
        for (const ordered_json& jEvent : entry.value()) {
            out << ' ' << jEvent["id"] << ' ' << jEvent["name"].get<std::string>();
        }
        // An empty list gets the word "none", so the type is still seen to have been looked at.
        out << (entry.value().empty() ? " none\n" : "\n");
    }
    out << "Source property page\n";
    for (const ordered_json& jItem : jDoc["source_page"]) {
        PrintItem(jItem, out);
    }
    out << "Channel property pages\n";
    for (const ordered_json& jPage : jDoc["channel_pages"]) {
        out << "  " << jPage["plugin_id"].get<std::string>() << '\n';
        for (const ordered_json& jItem : jPage["items"]) {
            PrintItem(jItem, out);
        }
    }
    out << "Default configuration lists\n  source\n";
    PrintSettings(jDoc["default_source_config"], out);
    for (const auto& entry : jDoc["default_channel_config"].items()) {
        out << "  channel type " << entry.key() << '\n';
        PrintSettings(entry.value(), out);
    }
    out << "Filter profiles\n";
    // Rules and tags are only counted here; their contents are in the JSON form.
    for (const ordered_json& jProfile : jDoc["filter_profiles"]) {
        out << "  " << jProfile["plugin_id"].get<std::string>() << ": language " << jProfile["language_name"].get<std::string>()
            << " (" << jProfile["language"] << "), transaction time-out " << jProfile["transaction_timeout"] << ", "
            << jProfile["filter_items"].size() << " filter rules, " << jProfile["tag_items"].size() << " tags\n";
    }
}
