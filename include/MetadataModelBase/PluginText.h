// Public: the texts of the interface's records as strings, for hosts and the plug-in alike.
// Every text of IPluginModel.h travels in a fixed character array; these two helpers are the one
// way to read and write such an array. Header-only, standard headers only, C++98 or later.
#ifndef METADATA_MODEL_BASE_PLUGIN_TEXT_H
#define METADATA_MODEL_BASE_PLUGIN_TEXT_H

#include <cstddef>
#include <cstring>
#include <string>

// Writes strText into sDest cut to N-1 bytes and zero-fills the rest, so the last byte is always
// zero, as the model writes every text it hands out.
template <std::size_t N>
inline void CopyText(char (&sDest)[N], const std::string& strText)
{
    const std::size_t uiLen = strText.size() < N - 1 ? strText.size() : N - 1;
    std::memcpy(sDest, strText.data(), uiLen);
    std::memset(sDest + uiLen, 0, N - uiLen);
}

// Reads a text up to its first zero byte, or the whole array when it holds none, so an array
// that is not zero-terminated is never read past its end.
template <std::size_t N>
inline std::string ReadText(const char (&sSource)[N])
{
    const void* pZero = std::memchr(sSource, 0, N);
    const std::size_t uiLen = pZero ? static_cast<std::size_t>(static_cast<const char*>(pZero) - sSource) : N;
    return std::string(sSource, uiLen);
}

#endif
