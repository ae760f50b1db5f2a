// Internal: the plug-in aclhost loads when no LIB is given.
#ifndef TOOLS_ACLHOST_DEFAULT_PLUGIN_H
#define TOOLS_ACLHOST_DEFAULT_PLUGIN_H

#include <string>

// Run from the build tree, aclhost tries the plug-in it was built with, where the build puts it
// beside aclhost; then the installed one. An installed aclhost has no such neighbour, so it
// always takes the installed one.
class CDefaultPlugin {
public:
    // The first of the two that exists, or empty when neither does.
    static std::string Find();
    // What --help says of LIB: which plug-in it will load, or where it looked.
    static std::string Help();
};

#endif
