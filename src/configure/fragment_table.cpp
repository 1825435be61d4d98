// The table of fragments: its rows and fields (separator told from the
// header line, quoted fields), its columns by name, each row turned into a
// fragment record, and the checks across rows.
#include "configure/configure.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <sstream>

#include "base/token_reader.h"

namespace {
// Turns the text of a table into fragment records and a list of problems with line numbers.
// readFragmentTable picks the separator, has splitRows cut the text into rows, and takes the first
// row that is not blank as the header. readHeader maps the column names to positions, readRow
// turns each later row into one record with their help, and groupRecords compares the records with
// each other and puts those of one identifier together. A bad row is reported and left out while
// reading goes on, so one call can report several rows; a bad header ends the reading.
struct Row {
  int line = 0;  // where the row starts
  std::vector<std::string> fields;
};

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Only blanks and tabs at the two ends go; line ends stay. Text of blanks alone gives an empty
// string, because first stops at last.
std::string trimmed(std::string_view text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && (text[first] == ' ' || text[first] == '\t')) ++first;
  while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t')) --last;
  return std::string(text.substr(first, last - first));
}

// Tab when the header line holds one outside quotes, else semicolon, else comma.
char separatorOf(std::string_view text) {
  // A doubled quote flips this twice and so leaves it as it was, which is why no look-ahead is
  // needed here.
  bool quote = false;
  bool semicolon = false;
  for (char c : text) {
    if (c == '"') quote = !quote;
    if (quote) continue;
    if (c == '\n' || c == '\r') break;
    if (c == '\t') return '\t';
    // A semicolon is only remembered, since a tab may still follow: a;b, then a tab, then c gives
    // the tab.
    if (c == ';') semicolon = true;
  }
  return semicolon ? ';' : ',';
}

// Splits text into rows of fields. A field that starts with a quote runs to
// the closing quote (a doubled quote stands for one) and may hold separators
// and line ends. Line ends: LF, CR LF or CR alone.
std::vector<Row> splitRows(std::string_view text, char separator, std::vector<TableProblem>& problems) {
  std::vector<Row> rows;
  int line = 1;
  std::size_t at = 0;
  // A line end that closes the text starts no further row, because at has then reached the size.
  while (at < text.size()) {
    Row row;
    row.line = line;
    bool rowEnded = false;
    bool broken = false;
    while (!rowEnded) {
      // Each pass of this loop reads one field, and an empty one counts too: "a," gives the two
      // fields "a" and "".
      std::string field;
      while (at < text.size() && (text[at] == ' ' || (text[at] == '\t' && separator != '\t'))) ++at;
      // A quote opens a quoted field only here, as the first character after the skipped blanks;
      // further on in an unquoted field it is an ordinary character.
      if (at < text.size() && text[at] == '"') {
        // The field may run over several lines and move line on, so the line of the opening quote
        // is kept for the message.
        const int opened = line;
        ++at;
        bool closed = false;
        while (at < text.size()) {
          const char c = text[at++];
          if (c == '"') {
            // at already stands behind c, so text[at] is the next character: "a""b" gives a"b,
            // while a single quote closes the field.
            if (at < text.size() && text[at] == '"') {
              field += '"';
              ++at;
              continue;
            }
            closed = true;
            break;
          }
          // CR LF counts as one line, because the CR is passed over when an LF follows and the LF
          // then counts. The line end itself stays in the field.
          if (c == '\n' || (c == '\r' && (at >= text.size() || text[at] != '\n'))) ++line;
          field += c;
        }
        if (!closed) {
          // The open field has swallowed the text to its end, so nothing is left to split. The
          // rows finished before it are still returned; the one being read is dropped.
          problems.push_back({opened, "a quoted field opened here is not closed; end it with a quote"});
          return rows;
        }
        while (at < text.size() && (text[at] == ' ' || (text[at] == '\t' && separator != '\t'))) ++at;
        // The row is only marked here and read on to its end, so that the next row starts at the
        // right place and with the right line number.
        if (at < text.size() && text[at] != separator && text[at] != '\n' && text[at] != '\r') broken = true;
      }
      // The unquoted rest of the field (after a closing quote it makes the row broken).
      while (at < text.size() && text[at] != separator && text[at] != '\n' && text[at] != '\r') field += text[at++];
      // Quoted fields are trimmed as well, so quotes do not keep blanks at the ends of a value.
      row.fields.push_back(trimmed(field));
      if (at >= text.size()) {
        rowEnded = true;
      } else if (text[at] == separator) {
        // rowEnded stays false, so a field is pushed after every separator, even when the text
        // ends right there.
        ++at;
      } else {
        // With CR LF the CR is stepped over here and the LF by the next statement, so the pair
        // ends one row, not two.
        if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
        ++at;
        ++line;
        rowEnded = true;
      }
    }
    if (broken) {
      problems.push_back({row.line, "a quoted field goes on after its closing quote; quote the whole field, "
                                    "with a doubled quote for a quote inside it"});
      continue;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// splitRows gives an empty line one empty field, so it counts as blank, and so does a line of
// separators alone, such as ",,".
bool isBlankRow(const Row& row) {
  return std::all_of(row.fields.begin(), row.fields.end(), [](const std::string& f) { return f.empty(); });
}

std::string lowerCase(std::string_view text) {
  std::string result(text);
  // std::tolower is defined only for EOF and the values of unsigned char; a negative char, as in
  // UTF-8 text where char is signed, must be cast first.
  for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

// These are in lower case because readHeader lowers a header field before it looks here. The names
// source and comment are accepted but readRow does not read them. A name added here also belongs
// in the message of readHeader that lists the columns.
const char* const columnNames[] = {"identifier", "formula", "label",  "metabolite", "derivative", "fragment",
                                   "mass",       "mz",      "length", "source",     "comment"};

// The columns' positions by name (-1: absent); unnamed columns are at "".
struct Columns {
  std::map<std::string, int> byName;
  // Positions of the columns whose header field is empty. They are kept apart so that readRow can
  // refuse a value that stands in one of them.
  std::vector<int> unnamed;
  int at(const char* name) const {
    const auto found = byName.find(name);
    return found == byName.end() ? -1 : found->second;
  }
};

bool readHeader(const Row& header, Columns& columns, std::vector<TableProblem>& problems) {
  // A bad name clears this but the loop goes on, so one call reports all bad names of the header.
  bool ok = true;
  for (int i = 0; i < static_cast<int>(header.fields.size()); ++i) {
    const std::string name = lowerCase(header.fields[i]);
    if (name.empty()) {
      // An empty name is no problem by itself, for instance after a separator at the end of the
      // header line; only a value below it is refused, in readRow.
      columns.unnamed.push_back(i);
      continue;
    }
    if (std::find(std::begin(columnNames), std::end(columnNames), name) == std::end(columnNames)) {
      problems.push_back({header.line, "unknown column " + quoted(header.fields[i]) +
                                           "; name the columns identifier, formula, label, metabolite, derivative, "
                                           "fragment, mass, mz, length, source and comment"});
      ok = false;
      continue;
    }
    // emplace does not replace an entry, so the first position stays and second is false for a
    // repeated name. Because names are lowered first, "Mass" and "mass" are the same column.
    if (!columns.byName.emplace(name, i).second) {
      problems.push_back({header.line, "the column " + quoted(name) + " stands twice; keep one of them"});
      ok = false;
    }
  }
  if (columns.at("identifier") < 0) {
    problems.push_back({header.line, "the header names no column identifier; name the columns identifier, formula "
                                     "and label, or identifier, metabolite, derivative and fragment"});
    return false;
  }
  // The header may offer both ways; readRow then decides for each row which one it uses. The
  // second way needs its three columns together.
  const bool byFormula = columns.at("formula") >= 0;
  const bool byRule = columns.at("metabolite") >= 0 && columns.at("derivative") >= 0 && columns.at("fragment") >= 0;
  if (!byFormula && !byRule) {
    problems.push_back({header.line, "the header names neither a column formula nor the columns metabolite, "
                                     "derivative and fragment; name one of them"});
    return false;
  }
  return ok;
}

// A whole number of at most nine digits into value.
bool readWholeNumber(const std::string& text, int& value) {
  // Nine digits give at most 999999999, which fits a 32-bit int, so std::stoi below cannot throw.
  // Signs and decimal points fail the digit check, and value is left alone on failure.
  if (text.empty() || text.size() > 9) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  value = std::stoi(text);
  return true;
}

// The characters at which operator>> splits words in the classic locale. groupRecords splits the
// formatted records that way, so an identifier holding one of them would come apart into several
// words.
bool isTokenSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The identifier of a row, or false with problem.
bool checkIdentifier(const std::string& identifier, std::string& problem) {
  if (identifier.empty()) {
    problem = "the row has no identifier; write the identifier as in the input table";
    return false;
  }
  // A quoted field can bring in blanks and line ends, which trimmed takes off only in part and
  // only at the ends.
  if (std::any_of(identifier.begin(), identifier.end(), isTokenSpace)) {
    problem = "the identifier " + quoted(identifier) +
              " holds a blank or a line end, and the input's identifiers are single words; write it as one word";
    return false;
  }
  // An identifier of exactly maxTokenLength still passes.
  if (identifier.size() > maxTokenLength) {
    problem = "the identifier is longer than " + std::to_string(maxTokenLength) + " characters; shorten it";
    return false;
  }
  if (identifier == commentaryMarker) {
    problem = "the identifier " + quoted(identifier) + " is the commentary marker of corrconfig.cfg; rename it";
    return false;
  }
  return true;
}

// One row into record; false with problem.
bool readRow(const Row& row, const Columns& columns, ConfiguredFragment& record, std::string& problem) {
  // Gives an empty string both for a column the header lacks and for a row that ends early, so the
  // checks below treat "absent" and "left empty" alike.
  auto field = [&](const char* name) -> std::string {
    const int at = columns.at(name);
    return at >= 0 && at < static_cast<int>(row.fields.size()) ? row.fields[at] : std::string();
  };
  // The value is refused and not passed over, since it may belong to a column whose name was
  // forgotten.
  for (int at : columns.unnamed) {
    if (at < static_cast<int>(row.fields.size()) && !row.fields[at].empty()) {
      problem = "the value " + quoted(row.fields[at]) + " stands in a column without a name; name the column or "
                "remove the value";
      return false;
    }
  }
  record.identifier = field("identifier");
  // groupRecords names this line when two rows clash.
  record.line = row.line;
  if (!checkIdentifier(record.identifier, problem)) return false;

  const std::string formulaText = field("formula");
  const std::string labelText = field("label");
  // One filled field of the three is enough, so a row with a gap gets the message that names the
  // missing field and not the one for an empty row.
  const bool byRule = !field("metabolite").empty() || !field("derivative").empty() || !field("fragment").empty();
  Formula ion;
  Label label;
  int keptCarbons = 0;
  if (!formulaText.empty() && byRule) {
    problem = "the row gives a formula and a metabolite, derivative or fragment; give either the ion's formula or "
              "the metabolite with its derivative and fragment";
    return false;
  }
  if (!formulaText.empty()) {
    if (!parseFormula(formulaText, ion, label, problem)) return false;
    // A non-null element is the sign that parseFormula found a label inside the formula. Exactly
    // one of the two places must give it: both are refused here, neither is refused next.
    if (label.element != nullptr && !labelText.empty()) {
      problem = "the row gives its label twice, in the formula and in the column label; give it in one place";
      return false;
    }
    if (label.element == nullptr && labelText.empty()) {
      problem = "the formula " + quoted(formulaText) + " has no label; give the label, such as C3, or write the " +
                "formula as C11H26N1O2Si2LabC3";
      return false;
    }
  } else if (byRule) {
    const std::string metaboliteText = field("metabolite");
    const std::string derivativeText = field("derivative");
    const std::string fragmentText = field("fragment");
    if (metaboliteText.empty() || derivativeText.empty() || fragmentText.empty()) {
      problem = std::string("the row gives no ") +
                (metaboliteText.empty() ? "metabolite" : derivativeText.empty() ? "derivative" : "fragment") +
                "; give the metabolite's formula, its derivative and the fragment, such as C3H7NO2, 2TBDMS, M-57";
      return false;
    }
    Formula metabolite;
    Label inMetabolite;
    if (!parseFormula(metaboliteText, metabolite, inMetabolite, problem)) return false;
    // The label of this way of writing comes from the column label or from the kept carbons, so
    // one inside the metabolite's formula would have no use.
    if (inMetabolite.element != nullptr) {
      problem = "the metabolite " + quoted(metaboliteText) + " carries a label; give the label in the column label";
      return false;
    }
    Derivative derivative;
    if (!parseDerivative(derivativeText, derivative, problem)) return false;
    // Fills ion, which buildFragmentRecord needs below, and keptCarbons, which the default label
    // needs.
    if (!applyFragmentRule(fragmentText, metabolite, derivative, ion, keptCarbons, problem)) return false;
    if (labelText.empty()) {
      // A default label of zero carbons would mean nothing, so the row must then name its label
      // itself.
      if (keptCarbons == 0) {
        problem = "the fragment keeps no carbon of the metabolite, so it has no default label; give the label";
        return false;
      }
      // The default label is carbon at all the kept positions: with keptCarbons 3 it is three
      // carbons, as the label C3 gives.
      label = Label{findElement("C"), keptCarbons};
    }
  } else {
    problem = "the row gives neither a formula nor a metabolite; give the ion's formula with its label, or the "
              "metabolite with its derivative and fragment";
    return false;
  }
  // Serves both ways. A filled column label gets here only when label is still unset, because a
  // second label in the formula was refused and the default is set only for an empty column.
  if (!labelText.empty() && !parseLabel(labelText, label, problem)) return false;

  // Zero stands for "not given" and goes to buildFragmentRecord as such; that is why a written 0
  // is refused and not taken as the default.
  int length = 0;
  const std::string lengthText = field("length");
  if (!lengthText.empty() && (!readWholeNumber(lengthText, length) || length < 1)) {
    problem = "the length " + quoted(lengthText) + " is not a whole number of at least 1; give the number of "
              "masses of the series, or leave it empty for the default";
    return false;
  }
  // This must come before the loop below, which compares the given masses with record.mass.
  if (!buildFragmentRecord(ion, label, length, record, problem)) return false;
  // The columns mass and mz only check the result and never set it. Each filled one is compared by
  // itself: with a computed mass of 260, a row giving 261 in either column is refused.
  for (const char* name : {"mass", "mz"}) {
    const std::string given = field(name);
    if (given.empty()) continue;
    int mass = 0;
    if (!readWholeNumber(given, mass)) {
      problem = "the " + std::string(name) + " " + quoted(given) + " is not a whole number; give the nominal mass, " +
                "such as 260";
      return false;
    }
    if (mass != record.mass) {
      problem = "the " + std::string(name) + " " + given + " differs from the formula's nominal mass " +
                std::to_string(record.mass) + "; check the formula, the derivative and the fragment";
      return false;
    }
  }
  return true;
}

// The words of corrconfig.cfg before its records.
std::set<std::string> commentaryWords() {
  std::set<std::string> words;
  std::istringstream in(formatFragmentConfigHead());
  std::string word;
  while (in >> word) words.insert(word);
  return words;
}

// The checks across rows: one record per identifier and mass, at most
// maxFragments per identifier, and no identifier written as a word before
// its first record (a run would find that word instead). Returns the
// records grouped by identifier.
std::vector<ConfiguredFragment> groupRecords(std::vector<ConfiguredFragment> records,
                                             std::vector<TableProblem>& problems) {
  // The map sorts its keys, so this list keeps the order in which the identifiers first appear.
  std::vector<std::string> order;
  std::map<std::string, std::vector<ConfiguredFragment>> groups;
  for (ConfiguredFragment& record : records) {
    std::vector<ConfiguredFragment>& group = groups[record.identifier];
    // This must be asked before the record is pushed: an empty group means the identifier is new,
    // and asking later would leave it out of order and so out of the result.
    if (group.empty()) order.push_back(record.identifier);
    const auto same = std::find_if(group.begin(), group.end(),
                                   [&](const ConfiguredFragment& other) { return other.mass == record.mass; });
    // This check precedes the one for the limit, so a repeated mass is reported as a repeat even
    // when the group is full.
    if (same != group.end()) {
      problems.push_back({record.line, record.identifier + " with mass " + std::to_string(record.mass) +
                                           " stands in line " + std::to_string(same->line) +
                                           " already, and a run uses only the first; remove one of the rows"});
      continue;
    }
    if (static_cast<int>(group.size()) == maxFragments) {
      problems.push_back({record.line, record.identifier + " has more than " + std::to_string(maxFragments) +
                                           " fragments, and a run reads at most " + std::to_string(maxFragments) +
                                           " of an identifier; remove the others"});
      continue;
    }
    group.push_back(std::move(record));
  }
  // Holds the words that come before the group at hand: first those of the head, then also those
  // of each group already passed. The outcome therefore depends on the order of the identifiers.
  std::set<std::string> written = commentaryWords();
  std::vector<ConfiguredFragment> grouped;
  for (const std::string& identifier : order) {
    const std::vector<ConfiguredFragment>& group = groups[identifier];
    // Asked before the group's own words go in below, so an identifier is not held against its own
    // records. The group stays in the result; only the problem is added.
    if (written.count(identifier) != 0) {
      problems.push_back({group.front().line,
                          "the identifier " + quoted(identifier) +
                              " is also a word of corrconfig.cfg before its first record (of the commentary, a number "
                              "or an atom type), where a run would look for it; rename it here and in the input"});
    }
    for (const ConfiguredFragment& record : group) {
      std::istringstream in(formatFragmentRecord(record));
      std::string word;
      while (in >> word) written.insert(word);
    }
    grouped.insert(grouped.end(), group.begin(), group.end());
  }
  return grouped;
}
}  // namespace

// The good records are returned even when other rows had problems, so a caller must look at
// problems as well as at the result. The list should arrive empty, since its being empty decides
// below whether the messages for a table without header or fragments are added.
std::vector<ConfiguredFragment> readFragmentTable(std::string_view text, std::vector<TableProblem>& problems) {
  // A UTF-8 byte order mark would otherwise stick to the first column name and make it unknown.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  const char separator = separatorOf(text);
  std::vector<Row> rows = splitRows(text, separator, problems);
  const auto header = std::find_if(rows.begin(), rows.end(), [](const Row& row) { return !isBlankRow(row); });
  if (header == rows.end()) {
    // When splitRows has already reported why no row came out, a message about a missing header
    // would only mislead.
    if (problems.empty()) {
      problems.push_back({1, "the table holds no header line; name the columns identifier, formula and label, or "
                             "identifier, metabolite, derivative and fragment"});
    }
    return {};
  }
  Columns columns;
  // Without sound column positions no row can be read, so the rows go unchecked until the header
  // is right.
  if (!readHeader(*header, columns, problems)) return {};
  std::vector<ConfiguredFragment> records;
  for (auto row = header + 1; row != rows.end(); ++row) {
    if (isBlankRow(*row)) continue;
    // Too many fields mostly come from a separator inside an unquoted value, which shifts the
    // later values into wrong columns. Fewer fields are accepted, and the missing ones read as
    // empty.
    if (row->fields.size() > header->fields.size()) {
      problems.push_back({row->line, "the row holds " + std::to_string(row->fields.size()) + " fields, the header " +
                                         std::to_string(header->fields.size()) +
                                         "; quote a field that holds the separator " +
                                         (separator == '\t' ? std::string("(a tab)") : quoted(std::string(1, separator)))});
      continue;
    }
    ConfiguredFragment record;
    std::string problem;
    if (!readRow(*row, columns, record, problem)) {
      problems.push_back({row->line, problem});
      continue;
    }
    records.push_back(std::move(record));
  }
  std::vector<ConfiguredFragment> grouped = groupRecords(std::move(records), problems);
  // Reached with a header and nothing but blank rows under it; if rows were refused, their own
  // problems say enough.
  if (grouped.empty() && problems.empty()) {
    problems.push_back({header->line, "the table holds no fragment; write one row per fragment under the header"});
  }
  // The problems arrive stage by stage, from splitting, from single rows and from the comparison
  // of rows, so they are put in line order here. The stable sort keeps that stage order within one
  // line.
  std::stable_sort(problems.begin(), problems.end(),
                   [](const TableProblem& a, const TableProblem& b) { return a.line < b.line; });
  return grouped;
}
