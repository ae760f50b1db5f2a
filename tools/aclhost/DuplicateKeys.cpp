/*
 * Walks a JSON text once, byte by byte, keeping a stack with one frame for each open object or
 * array. Brackets push and pop frames, commas move to the next member, and a string read where a
 * key is due is checked against the keys its object already has. Since syntax is not checked, the
 * text must have been accepted by the parser beforehand.
 */
#include "aclhost/DuplicateKeys.h"

#include <nlohmann/json.hpp>

#include <map>

namespace {

struct T_PLACE {
    std::size_t uiLine = 1;
    // Counted in bytes, so a character of two bytes in UTF-8 moves it by two.
    std::size_t uiColumn = 1;
};

std::string PlaceText(const T_PLACE& place)
{
    return "line " + std::to_string(place.uiLine) + ", column " + std::to_string(place.uiColumn);
}

// One open object or array: where it is, as the settings file's messages name it
// ("channels[0].settings"), and what it has held so far.
struct T_FRAME {
    bool bObject = false;
    std::string strPath;
    std::map<std::string, T_PLACE> mapKeys;
    // True from an object's opening brace or a comma until the key is read; this is what tells a
    // key from a string value.
    bool bExpectKey = false;
    std::string strLastKey;
    // The commas passed so far, which in an array is the index of the current element.
    std::size_t uiIndex = 0;
};

// Names the value about to open inside parent. The key "channels" at the top gives "channels", its
// first element "channels[0]", and the key "settings" in that "channels[0].settings".
std::string ChildPath(const T_FRAME& parent)
{
    if (!parent.bObject) {
        return parent.strPath + "[" + std::to_string(parent.uiIndex) + "]";
    }
    return parent.strPath.empty() ? parent.strLastKey : parent.strPath + "." + parent.strLastKey;
}

std::string WhereText(const std::string& strPath)
{
    return strPath.empty() ? "at the top level" : "in " + strPath;
}

class CScanner {
public:
    explicit CScanner(const std::string& strText) : m_strText(strText) {}

    // The JSON parser ends the text at its first zero byte, and so does this reading of it.
    std::vector<std::string> Run()
    {
        while (m_uiAt < m_strText.size() && m_strText[m_uiAt] != '\0') {
            Step(m_strText[m_uiAt]);
        }
        return m_vFaults;
    }

private:
    void Advance()
    {
        if (m_strText[m_uiAt] == '\n') {
            ++m_place.uiLine;
            m_place.uiColumn = 1;
        } else {
            ++m_place.uiColumn;
        }
        ++m_uiAt;
    }

    void Step(char c)
    {
        // The whole string is consumed here, so brackets and commas inside it never count as
        // structure.
        if (c == '"') {
            ReadString();
            return;
        }
        if (c == '{' || c == '[') {
            Open(c == '{');
        } else if ((c == '}' || c == ']') && !m_vFrames.empty()) {
            m_vFrames.pop_back();
        } else if (c == ',' && !m_vFrames.empty()) {
            T_FRAME& frame = m_vFrames.back();
            frame.bExpectKey = frame.bObject;
            ++frame.uiIndex;
        }
        Advance();
    }

    void Open(bool bObject)
    {
        T_FRAME frame;
        frame.bObject = bObject;
        frame.bExpectKey = bObject;
        // The path must be built before the push, while back() is still the parent.
        if (!m_vFrames.empty()) {
            frame.strPath = ChildPath(m_vFrames.back());
        }
        m_vFrames.push_back(frame);
    }

    // The parser has accepted the text, so every string ends, and decoding it cannot fail.
    void ReadString()
    {
        const T_PLACE start = m_place;
        const std::size_t uiStart = m_uiAt;
        Advance();
        while (m_strText[m_uiAt] != '"') {
            // Steps over the backslash so that the next Advance takes the escaped character, and
            // an escaped quote does not end the string.
            if (m_strText[m_uiAt] == '\\') {
                Advance();
            }
            Advance();
        }
        Advance();
        if (m_vFrames.empty() || !m_vFrames.back().bExpectKey) {
            return;
        }
        const std::string strKey =
            nlohmann::json::parse(m_strText.substr(uiStart, m_uiAt - uiStart)).get<std::string>();
        NoteKey(strKey, start);
    }

    void NoteKey(const std::string& strKey, const T_PLACE& place)
    {
        T_FRAME& frame = m_vFrames.back();
        frame.bExpectKey = false;
        frame.strLastKey = strKey;
        const auto inserted = frame.mapKeys.insert({strKey, place});
        if (!inserted.second) {
            m_vFaults.push_back("key \"" + strKey + "\" given twice " + WhereText(frame.strPath) + " (" +
                                PlaceText(inserted.first->second) + " and " + PlaceText(place) + ")");
        }
    }

    // Refers to the caller's text, which must outlive the scanner.
    const std::string& m_strText;
    std::size_t m_uiAt = 0;
    T_PLACE m_place;
    std::vector<T_FRAME> m_vFrames;
    std::vector<std::string> m_vFaults;
};

}  // namespace

std::vector<std::string> CDuplicateKeys::Find(const std::string& strText)
{
    return CScanner(strText).Run();
}
