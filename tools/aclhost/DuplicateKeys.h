// Internal: keys given twice in one object of a JSON text, with the place of each.
#ifndef TOOLS_ACLHOST_DUPLICATE_KEYS_H
#define TOOLS_ACLHOST_DUPLICATE_KEYS_H

#include <string>
#include <vector>

// The JSON parser keeps the last of two equal keys and says nothing, so a second "source" would
// silently replace the first. The text is read once more for them, where line and column are
// still known.
class CDuplicateKeys {
public:
    // strText: a text the JSON parser accepted. One fault per repeat, for example
    //   key "source" given twice at the top level (line 2, column 3 and line 9, column 3)
    static std::vector<std::string> Find(const std::string& strText);
};

#endif
