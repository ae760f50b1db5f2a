// Internal: CSenderAllowList, the parsed "Allowed Senders" setting: the IPv4 addresses and CIDR
// blocks from which the receiver accepts a peer connection.
#ifndef METADATA_MODEL_ACLENEL_SENDER_ALLOW_LIST_H
#define METADATA_MODEL_ACLENEL_SENDER_ALLOW_LIST_H

#include <cstdint>
#include <string>
#include <vector>

// The text is a comma-separated list of entries, each "a.b.c.d" or "a.b.c.d/n" (n from 0 to 32),
// with blanks (spaces and tabs) allowed around an entry. Each of the four numbers is decimal,
// 0 to 255, without leading zeros (some readers take "010" as octal; here it is refused rather
// than guessed). Host bits behind a block's prefix are ignored: "10.1.2.3/8" is 10.0.0.0/8.
// An empty or blank-only text is the empty list, which allows every sender. A text that does not
// parse leaves a list that allows no sender, so a bad list never opens the port to everyone.
// Addresses are numbers in host byte order ("10.0.0.1" is 0x0A000001).
class CSenderAllowList {
public:
    CSenderAllowList();

    // Replaces the list with the one in strText; false when an entry is not an address or block,
    // with strError naming each such entry and what is wrong with it.
    bool Parse(const std::string& strText, std::string& strError);
    bool Allows(uint32_t uiAddress) const;
    // Whether every sender is allowed (the list is empty and parsed).
    bool AllowsAny() const;

    // Reads a whole text "a.b.c.d" by the rule above, no blanks; false when it is not one.
    static bool ParseAddress(const std::string& strText, uint32_t& uiAddress);

private:
    struct T_BLOCK {
        uint32_t uiNetwork;
        uint32_t uiMask;
    };

    // What is wrong with the entry, empty when it is an address or block.
    static std::string ParseEntry(const std::string& strEntry, T_BLOCK& block);

    std::vector<T_BLOCK> m_vBlocks;
    bool m_bValid;  // the last Parse succeeded
};

#endif
