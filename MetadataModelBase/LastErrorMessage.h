// Internal: CLastErrorMessage, what GetLastErrorMessage answers. Two kinds of call can be
// refused: storing source settings and connecting. Each kind's reason stays in force until a call
// of the same kind succeeds, so a success of one kind never wipes the other's; the text answered
// is the one the host met last, and the reconnection's attempts, which the host did not make,
// update a connect reason but never take the place of a settings one.
#ifndef METADATA_MODEL_BASE_LAST_ERROR_MESSAGE_H
#define METADATA_MODEL_BASE_LAST_ERROR_MESSAGE_H

#include <cstddef>
#include <string>

class CLastErrorMessage {
public:
    // A SetSourceConfigList of at least one element: the reasons it gives for its refusals
    // (empty when they are plain range or length faults), or that it refused nothing.
    void NoteSettings(bool bRefused, const std::string& strReasons);
    // A connect attempt: why it failed, or that it succeeded; bByHost for the host's Connect,
    // false for a reconnection.
    void NoteConnect(bool bConnected, const std::string& strReasons, bool bByHost);
    // The reasons in force, whole.
    std::string Text() const;

    // strText, entries joined by "; ", fitted into uiBytes: the entries that fit whole and
    // " (+N more)" for the rest; an entry too long even alone is cut after a word, with "...".
    static std::string Fit(const std::string& strText, std::size_t uiBytes);

private:
    std::string m_strSettings;
    std::string m_strConnect;
    bool m_bSettings = false;      // a settings refusal is in force
    bool m_bConnect = false;       // a connect refusal is in force
    bool m_bConnectLast = false;   // and the host met it after the settings one
};

#endif
