// Internal: CSenderNamePolicy, the parsed "Allowed Sender Names" setting: which names a sender's
// certificate must carry in "mutual" mode.
#ifndef METADATA_MODEL_ACLENEL_SENDER_NAME_POLICY_H
#define METADATA_MODEL_ACLENEL_SENDER_NAME_POLICY_H

#include <string>
#include <vector>

// The text is a comma-separated list of DNS names, blanks (spaces and tabs) allowed around an
// entry, compared without regard to ASCII case. "*.site.example" matches exactly one further
// label in front of "site.example" ("a.site.example", not "site.example" or "a.b.site.example");
// '*' stands nowhere else. An empty or blank-only text allows every name. A text that does not
// parse leaves a policy that allows no name.
class CSenderNamePolicy {
public:
    CSenderNamePolicy();

    // Replaces the policy with the one in strText; false, with a reason in strError, when an entry
    // is not a name or pattern.
    bool Parse(const std::string& strText, std::string& strError);
    bool AllowsAny() const;
    // Whether one of the certificate's names is allowed. A name holding '*' never is: a sender's
    // certificate names one sender.
    bool Allows(const std::vector<std::string>& vNames) const;

private:
    static bool IsValidEntry(const std::string& strEntry);
    bool AllowsName(const std::string& strName) const;

    std::vector<std::string> m_vPatterns;  // lower case
    bool m_bValid;
};

#endif
