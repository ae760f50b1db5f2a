// Internal: aclpeer's source of event lines (a file or the generator).
#ifndef TOOLS_ACLPEER_ILINE_SOURCE_H
#define TOOLS_ACLPEER_ILINE_SOURCE_H

#include <string>

class ILineSource {
public:
    virtual ~ILineSource() {}
    // The next line without its line end; false when there is none.
    virtual bool Next(std::string& strLine) = 0;
};

#endif
