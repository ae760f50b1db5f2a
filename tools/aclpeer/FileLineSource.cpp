#include "aclpeer/FileLineSource.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

CFileLineSource::CFileLineSource(const std::string& strPath, bool bRepeat) : m_bRepeat(bRepeat)
{
    std::ifstream file(strPath, std::ios::binary);
    if (!file) {
        throw std::runtime_error("cannot read " + strPath);
    }
    std::string strAll((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::size_t uiStart = 0;
    while (uiStart < strAll.size()) {
        std::size_t uiEnd = strAll.find('\n', uiStart);
        if (uiEnd == std::string::npos) {
            m_vLines.push_back(strAll.substr(uiStart));
            break;
        }
        m_vLines.push_back(strAll.substr(uiStart, uiEnd - uiStart));
        uiStart = uiEnd + 1;
    }
}

bool CFileLineSource::Next(std::string& strLine)
{
    if (m_uiNext >= m_vLines.size()) {
        if (!m_bRepeat || m_vLines.empty()) {
            return false;
        }
        m_uiNext = 0;
    }
    strLine = m_vLines[m_uiNext++];
    return true;
}
