// Internal: the setting identifiers of the Lenel OnGuard plug-in that aclhost's options address.
#ifndef TOOLS_ACLHOST_LENEL_SETTING_IDS_H
#define TOOLS_ACLHOST_LENEL_SETTING_IDS_H

// --port, and the PANEL:DEVICE of --channel, are short forms of these settings; everything else
// aclhost learns from the plug-in's property pages at run time.
namespace LenelSettingIDs {
inline constexpr const char* LISTENING_PORT = "UID_AC_LENEL_LISTENING_PORT";
inline constexpr const char* CHANNEL_PANEL = "UID_AC_LENEL_CH_PANEL";
inline constexpr const char* CHANNEL_DEVICE = "UID_AC_LENEL_CH_DEVICE";
}  // namespace LenelSettingIDs

#endif
