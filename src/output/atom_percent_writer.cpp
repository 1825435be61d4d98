// The atom-percent line of every processed fragment: identifier, the mass as
// corrconfig.cfg writes it, and per run the enrichment in percent or NA.
#include "output/output.h"

void startAtomPercentLine(ResultStreams& out, std::string_view identifier) { out.atomPercent << identifier; }

void writeAtomPercentLine(ResultStreams& out, std::string_view massToken, const EnrichmentRow& row,
                          int runCount) {
  // The line is built in the streams' buffer, which grows only for a longer
  // mass field than any before.
  std::vector<char>& text = out.line;
  const std::size_t longest = massToken.size() + static_cast<std::size_t>(runCount) * (maxNumberLength + 2) + 2;
  if (text.size() < longest) text.resize(longest);
  char* p = text.data();
  *p++ = ' ';
  massToken.copy(p, massToken.size());
  p += massToken.size();
  for (int j = 1; j <= runCount; ++j) {
    *p++ = ' ';
    if (!row.computed[j]) {
      *p++ = 'N';
      *p++ = 'A';
    } else {
      p = writeNumber(p, row.percent[j]);
      *p++ = '%';
    }
  }
  *p++ = '\n';
  out.atomPercent.write(text.data(), p - text.data());
}
