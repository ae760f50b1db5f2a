// Internal: the one way a log line lists several texts.
#ifndef METADATA_MODEL_ACLENEL_JOINED_TEXT_H
#define METADATA_MODEL_ACLENEL_JOINED_TEXT_H

#include <string>
#include <vector>

// Each text in quotes, the quoted texts separated by ", ": a certificate's subject holds commas
// itself.
std::string JoinedText(const std::vector<std::string>& vTexts);

#endif
