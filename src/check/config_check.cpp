// The checks of corrconfig.cfg (what the input's check needs: identifiers and
// corrected atom types) and of isoconfig.cfg (sums, counts, doubles, zeros).
#include "check/check.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

#include "base/tables.h"

namespace {
void addFinding(std::vector<Finding>& findings, const char* file, long long line, const std::string& text) {
  findings.push_back(Finding{file, line, text});
}

// A whole number's value (its digits without leading zeros), clamped to
// ceiling, so that sums of many stay far from overflow.
long long clampedNumber(const std::string& word, long long ceiling = 1000000000000LL) {
  // A word of zeros alone finds no other character, and the minimum turns that into an empty rest,
  // read as 0 below: "000" gives 0, "0012" gives 12.
  const std::size_t start = std::min(word.find_first_not_of('0'), word.size());
  const std::string digits = word.substr(start);
  // Eighteen digits still fit a long long, so atoll only sees values it can hold; a longer word is
  // above both ceilings in use here and needs no conversion.
  if (digits.size() > 18) return ceiling;
  return std::min(ceiling, digits.empty() ? 0LL : std::atoll(digits.c_str()));
}

// Reads one fragment record into record and its atom types into summary;
// false (with a finding) when the record cannot be read.
bool readFragmentRecord(const std::vector<std::string>& words, long long line, FragmentRecord& record,
                        FragmentConfigSummary& summary, std::vector<Finding>& findings) {
  static const char* const fieldNames[] = {"mass", "first mass of the series", "count of the series",
                                           "total number of atoms"};
  for (int field = 1; field <= 4; ++field) {
    // The size is tested first, so a short record is reported for the first field it lacks instead
    // of being indexed past its end. The caller passes no empty line, so words[0] is there for the
    // message.
    if (field >= static_cast<int>(words.size()) || !isWholeNumber(words[field])) {
      std::ostringstream text;
      text << "the record of " << words[0] << " has no whole number as its " << fieldNames[field - 1]
           << "; write identifier, mass, first mass, count, number of atoms, then the atom types with their "
              "counts";
      addFinding(findings, fragmentConfigName, line, text.str());
      return false;
    }
  }
  // Counts are exact up to 10^18, far beyond any a run reads (it refuses
  // larger ones); the sum stops at a ceiling, so no count overflows it.
  constexpr long long countCeiling = 1000000000000000000LL;
  const long long total = clampedNumber(words[4], countCeiling);
  long long counted = 0;
  bool countClamped = false;
  std::vector<std::pair<std::string, long long>> types;
  std::size_t i = 5;
  // Pairs of atom type and count are taken until the total is reached, and words after that are
  // not looked at. With a total of 18, "C 6 H 12" stops after H. A total of 0 takes no pair and
  // leaves the record without atom types, which is accepted.
  while (counted < total && i + 1 < words.size() && isWholeNumber(words[i + 1])) {
    const long long count = clampedNumber(words[i + 1], countCeiling);
    types.emplace_back(words[i], count);
    // Both summands are at most 10^18, so the sum before clamping is at most 2 * 10^18 and fits a
    // long long.
    counted = std::min(countCeiling, counted + count);
    countClamped = countClamped || count >= countCeiling || counted >= countCeiling;
    i += 2;
  }
  // Both ways of missing the total end here: the pairs ran out too early, or the last count went
  // past it. For a total of 18, counts of 6 and 13 give 19 and are reported.
  if (counted != total) {
    std::ostringstream text;
    text << "the atom counts of " << words[0] << " at mass " << words[1] << " add up to ";
    if (countClamped) {
      text << "more than 999999999999999999";
    } else {
      text << counted;
    }
    text << " where the record says " << words[4]
         << " atoms; write each atom type with a whole count, counts adding up to the total";
    addFinding(findings, fragmentConfigName, line, text.str());
    return false;
  }
  // The last atom type carries the label and is not corrected.
  for (std::size_t t = 0; t + 1 < types.size(); ++t) {
    if (types[t].second > 0) summary.correctedTypes.insert(types[t].first);
  }
  // These three use the lower default ceiling of 10^12, so the sums of first mass and count formed
  // later stay far from overflow.
  record.mass = clampedNumber(words[1]);
  record.first = clampedNumber(words[2]);
  record.count = clampedNumber(words[3]);
  record.atomTypes = std::move(types);
  return true;
}

// Called for a used record whose first mass differs from its mass. It tells which masses result:
// mass 200, first 198, count 4 runs from 200 to 202, while mass 200, first 0, count 5 ends at 5
// and so holds no mass.
void reportSeriesStart(const FragmentRecord& record, std::vector<Finding>& findings) {
  const long long last = record.first + record.count;
  std::ostringstream message;
  message << "the series of " << record.identifier << " at mass " << record.mass << " is given from mass "
          << record.first << ", but it starts at the fragment's mass and ends at first mass + count, so ";
  if (last < record.mass) {
    message << "it holds no mass";
  } else {
    message << "it runs from " << record.mass << " to " << last;
    if (last == record.mass) message << " only";
  }
  message << "; write the fragment's mass " << record.mass << " as the first mass";
  addFinding(findings, fragmentConfigName, record.line, message.str());
}

// The run looks each record up again from the identifier's first word in the
// whole file and reads on line by line from there: a word before the first
// record sends that lookup to the wrong line.
void reportIdentifiersBeforeRecords(const TextLines& file, const std::map<std::string, long long>& firstRecordLine,
                                    std::vector<Finding>& findings) {
  // Identifiers already reported: each gets one finding, at the earliest place it stands, however
  // often the word occurs before its first record.
  std::set<std::string> reported;
  // The line of the commentary marker: before it a word is only doubtful (an
  // old record left there), after it the line-wise lookup starts at it.
  long long markerLine = 0;
  for (std::size_t i = 0; i < file.words.size() && markerLine == 0; ++i) {
    for (const std::string& word : file.words[i]) {
      if (word == commentaryMarker) markerLine = static_cast<long long>(i) + 1;
    }
  }
  for (std::size_t i = 0; i < file.words.size(); ++i) {
    const long long line = static_cast<long long>(i) + 1;
    for (const std::string& word : file.words[i]) {
      const auto entry = firstRecordLine.find(word);
      // The insert stands last so that a word is noted only when it is about to be reported. Words
      // on the first record's line or below it are passed over, since a lookup from the top has
      // found the record by then.
      if (entry == firstRecordLine.end() || line >= entry->second || !reported.insert(word).second) continue;
      std::ostringstream message;
      message << "the identifier " << word << " stands here as a word, before its first record at line "
              << entry->second;
      // A word on the marker's own line is not before it and gets the second wording.
      if (line < markerLine) {
        message << ", in the commentary, where an old record may have been left; the run reads the records after "
                   "the commentary and warns of it: remove the old record, or reword the text so that "
                << word << " does not stand as a word of its own";
      } else {
        message << ", and the run looks its records up a second time, line by line from where it first stands as "
                   "a word after the commentary, so it would read this line as its record; reword the text here so "
                   "that "
                << word << " does not stand as a word of its own";
      }
      addFinding(findings, fragmentConfigName, line, message.str());
    }
  }
}

std::string formatSum(double sum) {
  std::ostringstream text;
  // The default six digits could round a sum just outside the tolerance to one that looks
  // acceptable: 0.9998999 would print as 0.9999. Ten digits show the difference and still hide the
  // noise of binary addition.
  text.precision(10);
  text << sum;
  return text.str();
}
}  // namespace

// Finds the marker, then goes through the records once, keeping per identifier the state of its
// first group. Each readable record goes into the summary, also an ignored one, with used telling
// them apart. Without a marker the summary comes back empty.
FragmentConfigSummary checkFragmentConfigText(const std::string& text, std::vector<Finding>& findings) {
  FragmentConfigSummary summary;
  const TextLines file = splitLines(text);
  // The records start on the line after the commentary marker.
  std::size_t first = 0;
  bool marked = false;
  // The loop ends after the marker's line, which leaves first at the line below it; other words on
  // the marker's line are not read as a record.
  for (std::size_t i = 0; i < file.words.size() && !marked; ++i) {
    for (const std::string& word : file.words[i]) marked = marked || word == commentaryMarker;
    first = i + 1;
  }
  if (!marked) {
    addFinding(findings, fragmentConfigName, 0,
               std::string("the file holds no ") + commentaryMarker +
                   ", so no fragment is read; write it on a line of its own after the commentary, the "
                   "fragment records after it");
    return summary;
  }
  // Per identifier: the line of its first record and how many records its
  // first group holds so far; -1 once that group has ended.
  std::map<std::string, long long> firstRecordLine;
  std::map<std::string, int> groupRecords;
  std::map<std::pair<std::string, long long>, long long> massLine;
  std::string previous;
  for (std::size_t i = first; i < file.words.size(); ++i) {
    const std::vector<std::string>& words = file.words[i];
    if (words.empty()) continue;
    const long long line = static_cast<long long>(i) + 1;
    const std::string& identifier = words[0];
    // The group that just ended is closed before the current identifier is looked up. At the first
    // record previous names no group yet, and the count test keeps operator[] from creating an
    // entry for it.
    if (identifier != previous && groupRecords.count(previous) > 0) groupRecords[previous] = -1;
    const bool groupStart = identifier != previous;
    previous = identifier;
    // emplace succeeds only at an identifier's first record, so the list of identifiers has no
    // doubles and keeps the order of the file.
    if (firstRecordLine.emplace(identifier, line).second) {
      summary.identifiers.push_back(identifier);
      groupRecords[identifier] = 0;
    }
    int& inGroup = groupRecords[identifier];
    // Only the line on which a closed group starts again is reported. For the identifiers A, A, B,
    // A, A the fourth line gets the finding and the fifth none, though both are ignored.
    if (inGroup < 0 && groupStart) {
      std::ostringstream message;
      message << "the records of " << identifier << " start again here (first group at line "
              << firstRecordLine[identifier]
              << "), and only the first group is read, so these records are ignored; put all records of "
              << identifier << " together";
      addFinding(findings, fragmentConfigName, line, message.str());
    }
    // The test for equality reports the first record over the limit and stays silent for those
    // after it. The count goes up before the record is parsed, so an unreadable record takes a
    // place too; a closed group keeps its -1.
    if (inGroup >= 0 && ++inGroup == maxFragments + 1) {
      std::ostringstream message;
      message << "this is record " << maxFragments + 1 << " of " << identifier << ", and only the first "
              << maxFragments << " records of an identifier are read, so this one and those after it are "
                 "ignored; keep at most "
              << maxFragments << " fragments per identifier";
      addFinding(findings, fragmentConfigName, line, message.str());
    }
    FragmentRecord record;
    record.identifier = identifier;
    record.line = line;
    if (!readFragmentRecord(words, line, record, summary, findings)) continue;
    record.used = inGroup > 0 && inGroup <= maxFragments;
    if (record.used) {
      // Only used records enter the map, so a record ignored for its group or the limit never
      // makes a later one look like a second. emplace keeps the first line, which the message
      // names.
      const auto [entry, isNew] = massLine.emplace(std::make_pair(identifier, record.mass), line);
      if (!isNew) {
        std::ostringstream message;
        message << "a second record of " << identifier << " with mass " << record.mass << " (first at line "
                << entry->second << "), and only the first is used; remove one of the two or correct its mass";
        addFinding(findings, fragmentConfigName, line, message.str());
        record.used = false;
      }
    }
    if (record.used && record.first != record.mass) reportSeriesStart(record, findings);
    summary.records.push_back(std::move(record));
  }
  // This has to wait until the loop is done: a word high up in the file may be an identifier whose
  // first record comes near the end.
  reportIdentifiersBeforeRecords(file, firstRecordLine, findings);
  return summary;
}

// Checks each record and returns the isotope count per atom type for checkSeriesLengths. A type
// whose first record cannot be read is missing from the result, even if it is listed again.
// Without configured, the check for a leading abundance of 0 is left out.
std::map<std::string, long long> checkIsotopeConfigText(const std::string& text, const FragmentConfigSummary* configured,
                                                        std::vector<Finding>& findings) {
  const TextLines file = splitLines(text);
  std::map<std::string, long long> firstLine;
  std::map<std::string, long long> isotopeCounts;
  for (std::size_t i = 0; i < file.words.size(); ++i) {
    const std::vector<std::string>& words = file.words[i];
    if (words.empty()) continue;
    const long long line = static_cast<long long>(i) + 1;
    const std::string& name = words[0];
    const auto [entry, isNew] = firstLine.emplace(name, line);
    if (!isNew) {
      std::ostringstream message;
      message << "the atom type " << name << " is listed again (first at line " << entry->second
              << "), and only the first record is used; remove one of the two records";
      addFinding(findings, isotopeConfigName, line, message.str());
    }
    if (words.size() < 3 || !isWholeNumber(words[1]) || !isWholeNumber(words[2])) {
      addFinding(findings, isotopeConfigName, line,
                 "the record of " + name +
                     " does not start with two whole numbers (a number that is not used, then the number of "
                     "isotopes); write name, nominal mass, number of isotopes, then the abundances");
      continue;
    }
    const long long count = clampedNumber(words[2]);
    // Stored before the abundances are compared with it, so the count is returned as written even
    // when the two disagree. A repeated record does not replace the first one's count.
    if (isNew) isotopeCounts[name] = count;
    const long long given = static_cast<long long>(words.size()) - 3;
    // A wrong number of abundances ends the checks of this record, since a sum over too few or too
    // many values would only repeat the same mistake as a second finding.
    if (given != count) {
      std::ostringstream message;
      message << "the record of " << name << " holds " << given << (given == 1 ? " abundance" : " abundances")
              << " but its isotope count is " << count
              << (given > count ? " (the extra number is read as the next atom type's name)" : "")
              << "; make the count match the abundances, writing 0 for a mass without an isotope";
      addFinding(findings, isotopeConfigName, line, message.str());
      continue;
    }
    double sum = 0;
    bool numbers = true;
    for (std::size_t w = 3; w < words.size(); ++w) {
      if (!isPlainNumber(words[w])) {
        addFinding(findings, isotopeConfigName, line,
                   "the abundance \"" + words[w] + "\" of " + name +
                       " is not a plain number; write it with a decimal point, as a fraction of 1 (0.0107)");
        numbers = false;
        continue;
      }
      sum += std::strtod(words[w].c_str(), nullptr);
    }
    // Each unreadable abundance has its own finding by now, and a sum without those values would
    // be misleading.
    if (!numbers) continue;
    // The tolerance allows for rounded abundances: 0.9893 and 0.0107 pass, while 0.9893 and 0.107
    // add up to 1.0963 and are reported. A record with a count of 0 and no abundances arrives here
    // with the sum 0 and is reported too.
    if (std::fabs(sum - 1) > 1e-4) {
      addFinding(findings, isotopeConfigName, line,
                 "the abundances of " + name + " add up to " + formatSum(sum) +
                     ", not 1; correct the mistyped abundance (fractions of 1, lightest isotope first)");
    }
    const bool corrected = configured != nullptr && configured->correctedTypes.count(name) > 0;
    // words[3] exists because the count is above 1 and equals the number of abundances given. Only
    // the first record of a type is tested, as a repeated one is not used.
    if (corrected && isNew && count > 1 && std::strtod(words[3].c_str(), nullptr) == 0) {
      addFinding(findings, isotopeConfigName, line,
                 "the first abundance of " + name +
                     " is 0, and corrconfig.cfg corrects this atom type, which divides by it; write the "
                     "abundances lightest isotope first, starting with the lightest isotope that exists");
    }
  }
  return isotopeCounts;
}

// Compares the masses a series spans with those its atoms can produce. It needs the results of
// both configuration checks, so it runs after them.
void checkSeriesLengths(const FragmentConfigSummary& configured, const std::map<std::string, long long>& isotopeCounts,
                        std::vector<Finding>& findings) {
  for (const FragmentRecord& record : configured.records) {
    if (!record.used) continue;
    // The largest mass shift of the fragment: each atom adds at most its number of isotopes less
    // one. Six C and twelve H with two isotopes each give 18 shifts, so 19 masses with the
    // unshifted one. The last, labelled atom type counts here as well.
    long long shifts = 0;
    bool known = true;
    for (const auto& [type, count] : record.atomTypes) {
      const auto entry = isotopeCounts.find(type);
      // One type without a usable isotope count leaves the reach unknown, and the record then gets
      // no finding.
      if (entry == isotopeCounts.end() || entry->second < 1) {
        known = false;
        break;
      }
      shifts += count * (entry->second - 1);
    }
    // The series goes from the fragment's mass to first mass + count, both included: mass 200,
    // first 200, count 5 spans 6 masses. The length is zero or negative when the series ends below
    // the fragment's mass; the test below passes over that, as reportSeriesStart has named it.
    const long long length = record.count + record.first - record.mass + 1;
    if (!known || length <= shifts + 1) continue;
    std::ostringstream message;
    message << "the series of " << record.identifier << " at mass " << record.mass << " spans " << length
            << " masses (first mass " << record.first << ", count " << record.count << "), more than the "
            << shifts + 1 << " its atoms can reach; the count is the number of masses after the first";
    // A count above the mass suggests that the last mass was written in its place: with first mass
    // 200 and count 205 the advice is 5, which ends the series at 205.
    if (record.count > record.mass) {
      message << ": write " << record.count - record.first << " if the series ends at mass " << record.count;
    } else {
      // The largest count that still fits, from setting the length equal to shifts + 1: with 18
      // shifts, mass 200 and first mass 198 it is 20, and the series ends at 218.
      message << ": write at most " << shifts + record.mass - record.first;
    }
    addFinding(findings, fragmentConfigName, record.line, message.str());
  }
}
