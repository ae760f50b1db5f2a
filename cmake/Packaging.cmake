# Debian packages for this build's architecture (i386 or amd64), one per install component
# (cmake/Install.cmake), all of the project's version. scripts/package configures each
# architecture's build with the prefix /usr and runs cpack. The plug-in and the kit of both
# architectures may be installed side by side (Multi-Arch: same, their shared files the same);
# the tools of either, one at a time, as both put aclhost and aclpeer in /usr/bin.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME "${ACL_PACKAGE_BASENAME}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "The MetadataModelACLenel developers")
set(CPACK_PACKAGE_CONTACT "${ACL_PACKAGE_CONTACT}")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL plugin dev tools)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${ACL_DEB_ARCHITECTURE})
# Dependencies come from the libraries each binary is linked against: the tools get libapr1, the
# plug-in, which takes APR from its host, does not.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The plug-in and the kit of both architectures may be installed side by side.
set(CPACK_ACL_MULTIARCH_SAME "${ACL_PACKAGE_BASENAME}-plugin" "${ACL_PACKAGE_BASENAME}-dev")
set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/DebianMultiArch.cmake")

set(CPACK_DEBIAN_PLUGIN_PACKAGE_NAME "${ACL_PACKAGE_BASENAME}-plugin")
set(CPACK_DEBIAN_PLUGIN_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_PLUGIN_DESCRIPTION
"Lenel OnGuard access-control metadata plug-in for video-management hosts
A video-management host loads the module libMetadataModelACLenel.so
from the plug-in folder of its architecture,
/usr/lib/x86_64-linux-gnu/metadata-plugins/ (amd64) or
/usr/lib/i386-linux-gnu/metadata-plugins/ (i386), and drives it
through the IPluginModel2 interface. The plug-in listens on
a TCP port for a Lenel OnGuard installation's sender, which pushes one
access-control event per line, and hands every event to the channels
configured for its panel and device.

The plug-in does not depend on APR: it uses the Apache Portable Runtime
that the host process has loaded, so the host must provide APR itself.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME "${ACL_PACKAGE_BASENAME}-dev")
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${ACL_PACKAGE_BASENAME}-plugin (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_DEV_DESCRIPTION
"Host developers' kit for the Lenel OnGuard metadata plug-in
The header MetadataModelBase/IPluginModel.h is the whole binary interface
between a video-management host and the plug-in; a host compiles against
it alone. find_package(MetadataModelACLenel) gives the CMake target
MetadataModelACLenel::PluginInterface with its include path, and the
pkg-config module metadatamodelaclenel gives the same flags and the
plug-in's path. An example host that loads the plug-in is included.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME "${ACL_PACKAGE_BASENAME}-tools")
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION net)
set(CPACK_DEBIAN_TOOLS_PACKAGE_RECOMMENDS "${ACL_PACKAGE_BASENAME}-plugin (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_TOOLS_DESCRIPTION
"Reference host and event sender for the Lenel OnGuard metadata plug-in
aclhost loads the plug-in as a video-management host does: it describes
everything the plug-in reports, checks a settings file against it, and
runs it, printing every delivery and connection event. aclpeer plays the
OnGuard side: it connects to the plug-in's port and sends event lines
from a file or generated ones, with keep-alives and reconnects.")

include(CPack)
