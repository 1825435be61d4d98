// The report page: the head as HTML, the records as one JSON block the
// page's script draws from, the style sheet and the script inline.
#include "report/report.h"

#include <charconv>
#include <cstdio>

namespace {
// Each kind of event for a count of one and for any other count.
constexpr const char* eventKindNames[eventKindCount][2] = {
    {"value set to 0 from below 0", "values set to 0 from below 0"},
    {"residual above 1 % of the measured sum", "residuals above 1 % of the measured sum"},
    {"inf or nan value", "inf or nan values"},
    {"value ignored under -igz", "values ignored under -igz"},
    {"enrichment that stops early", "enrichments that stop early"},
    {"input line of an identifier not in corrconfig.cfg (skipped)",
     "input lines of identifiers not in corrconfig.cfg (skipped)"},
    {"warning", "warnings"}};

// The messages of the run that are warnings, in their order.
std::vector<std::string> warningsOf(const std::vector<std::string>& messages) {
  std::vector<std::string> warnings;
  for (const std::string& message : messages) {
    // The match is on the exact, case-sensitive start of the message. The result feeds both the
    // warning count in the head and the list in the JSON block, so the two agree.
    if (message.starts_with("Warning")) warnings.push_back(message);
  }
  return warnings;
}

// "1 fragment", "2 fragments".
void appendCount(std::string& out, long long count, const char* one, const char* other) {
  appendInteger(out, count);
  out += ' ';
  // Zero takes the plural, as in "0 fragments". Both wordings are appended without escaping, so
  // they must be fixed text free of markup characters.
  out += count == 1 ? one : other;
}

// A word as a POSIX shell would need it typed: plain when it holds only
// characters without a meaning to the shell, else in single quotes.
std::string shellWord(const std::string& word) {
  // An empty word has to be quoted as well: typed plain it would vanish from the command line, so
  // it comes out as two single quotes.
  bool plain = !word.empty();
  for (const char c : word) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.' || c == '/' || c == '+' || c == '=' || c == ':' ||
                      c == ',' || c == '@' || c == '%';
    if (!safe) plain = false;
  }
  if (plain) return word;
  std::string quoted = "'";
  // A POSIX shell allows no single quote within single quotes, so each one closes the quoted part,
  // adds an escaped quote and opens a new part: it's becomes 'it'\''s'.
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Leaves the head's definition list and the header element open. writeReport adds its counts and
// events to the list before closing both; writeFatalReport closes them at once.
void appendPageStart(std::string& out, const ReportHead& head) {
  out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         // Nothing the page could name is loaded from anywhere.
         "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
         "style-src 'unsafe-inline'; script-src 'unsafe-inline'; img-src data:\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>mervanto report";
  // The first file names the page; with no files the title stays without a suffix, and files[0] is
  // not read.
  if (!head.files.empty()) {
    out += ": ";
    appendHtml(out, head.files[0].name);
  }
  out += "</title>\n<style>\n";
  // The style sheet goes in raw, since HTML escapes are not decoded inside a style element; it
  // must therefore not contain a closing style tag.
  out += reportStyle;
  out += "</style>\n</head>\n<body>\n<header>\n<h1>mervanto quality report</h1>\n<dl class=\"head\">\n<dt>Version</dt><dd>";
  appendHtml(out, head.version);
  out += "</dd>\n<dt>Started</dt><dd><span id=\"start-time\">";
  appendHtml(out, head.startTime.empty() ? "(the run ended before its start time was taken)" : head.startTime);
  out += "</span></dd>\n<dt>Command line</dt><dd><code id=\"command-line\">mervanto";
  for (const std::string& word : head.arguments) {
    out += ' ';
    // The shell quoting comes first and the HTML escaping second, so the browser shows exactly the
    // word to type. The argument a&b is quoted to 'a&b', and then its quotes and ampersand become
    // entities.
    appendHtml(out, shellWord(word));
  }
  out += "</code></dd>\n";
  if (!head.correction.empty()) {
    out += "<dt>Correction</dt><dd id=\"correction\">";
    appendHtml(out, head.correction);
    out += "</dd>\n";
  }
  out += "<dt>Files</dt><dd><table class=\"files\">\n<tr><th>file</th><th>bytes</th></tr>\n";
  for (const ReportFile& file : head.files) {
    out += "<tr><td>";
    appendHtml(out, file.name);
    out += "</td><td class=\"number\">";
    // A negative size marks a file whose size could not be had; 0 is a real size and is printed as
    // a number.
    if (file.size >= 0) {
      appendInteger(out, file.size);
    } else {
      out += "not readable";
    }
    out += "</td></tr>\n";
  }
  out += "</table></dd>\n";
}

// The messages passed in are the listed part and unlisted is the number left out, so the heading
// gives their sum: 100 listed and 20 left out show as 120.
void appendMessages(std::string& out, const std::vector<std::string>& messages, long long unlisted) {
  out += "<section id=\"messages\">\n<h2>Messages of error.log (";
  appendInteger(out, static_cast<long long>(messages.size()) + unlisted);
  out += ")</h2>\n";
  if (unlisted > 0) {
    out += "<p class=\"explain\">The first ";
    appendInteger(out, static_cast<long long>(messages.size()));
    out += " messages are listed; error.log holds all of them.</p>\n";
  }
  if (messages.empty()) {
    out += "<p class=\"none\">No messages: error.log is empty.</p>\n";
  } else {
    out += "<ol class=\"messages\">\n";
    for (const std::string& message : messages) {
      out += "<li>";
      appendHtml(out, message);
      out += "</li>\n";
    }
    out += "</ol>\n";
  }
  out += "</section>\n";
}

// The counts of what a list leaves out, as a table.
void appendUnlisted(std::string& out, const std::vector<ReportUnlisted>& unlisted, const char* id, const char* what) {
  // The id and the column head go in unescaped, so callers must pass plain literals; kind and
  // subject come from the data and are escaped.
  out += "<table class=\"unlisted\" id=\"";
  out += id;
  out += "\">\n<tr><th>";
  out += what;
  out += "</th><th>about</th><th>count</th></tr>\n";
  for (const ReportUnlisted& u : unlisted) {
    out += "<tr><td>";
    appendHtml(out, u.kind);
    out += "</td><td>";
    appendHtml(out, u.subject);
    out += "</td><td class=\"number\">";
    appendInteger(out, u.count);
    out += "</td></tr>\n";
  }
  out += "</table>\n";
}

// Adds up the counts of the rows, not the number of rows: two rows with counts 3 and 4 give 7.
// appendFindings needs this for its heading and its explanation.
long long countOf(const std::vector<ReportUnlisted>& unlisted) {
  long long count = 0;
  for (const ReportUnlisted& u : unlisted) count += u.count;
  return count;
}

void appendFindings(std::string& out, const std::vector<ReportFinding>& findings, const std::string& note,
                    const std::vector<ReportUnlisted>& unlisted) {
  const long long more = countOf(unlisted);
  out += "<section id=\"findings\">\n<h2>Findings of the input check (";
  appendInteger(out, static_cast<long long>(findings.size()) + more);
  out += ")</h2>\n";
  if (more > 0) {
    out += "<p class=\"explain\">The first ";
    appendInteger(out, static_cast<long long>(findings.size()));
    out += " findings are listed; the other ";
    appendInteger(out, more);
    out += " are counted by kind and by what they are about below the list (run mervanto --check for all).</p>\n";
  }
  // A note takes the place of the list, and it is tested before the empty case so that the page
  // doesn't claim the check found nothing when the note has something else to say.
  if (!note.empty()) {
    out += "<p class=\"none\">";
    appendHtml(out, note);
    out += "</p>\n";
  } else if (findings.empty()) {
    out += "<p class=\"none\">The check of the input and both configuration files found nothing.</p>\n";
  } else {
    out += "<ol class=\"findings\">\n";
    for (const ReportFinding& finding : findings) {
      out += "<li><span class=\"where\">";
      appendHtml(out, finding.file);
      // A line number of 0 or less means the finding has no line of its own; the file name then
      // stands without a colon.
      if (finding.line > 0) {
        out += ':';
        appendInteger(out, finding.line);
      }
      out += "</span> ";
      appendHtml(out, finding.text);
      out += "</li>\n";
    }
    out += "</ol>\n";
  }
  if (more > 0) appendUnlisted(out, unlisted, "findings-unlisted", "findings not listed");
  out += "</section>\n";
}

// Writes one member of the JSON object without a comma before or after it, so the caller sets the
// commas between members. The name is written raw and must need no escaping; an empty list gives a
// valid empty array.
void appendJsonArray(std::string& out, const char* name, const std::vector<std::string>& texts) {
  out += '"';
  out += name;
  out += "\":[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ',';
    appendJsonString(out, texts[i]);
  }
  out += "]";
}

// A percentage with two decimals.
void appendPercent(std::string& out, double value) {
  // A value that rounds to zero is shown without a sign.
  if (value > -0.005 && value < 0.005) value = 0.0;
  // snprintf never writes past the buffer: a number longer than 31 characters is cut short rather
  // than overflowing.
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  out += text;
}

// Per fragment the worst named sample's fractions beside the natural
// pattern's, flagged fragments first, each group in the run's order.
void appendControls(std::string& out, const std::vector<ReportControl>& controls) {
  // Two passes over the controls keep the run's order within each group, which an unstable sort
  // would not promise. The pointers refer to elements of the caller's vector, which must stay
  // unchanged while they are in use.
  std::vector<const ReportControl*> order;
  for (const ReportControl& control : controls) {
    if (control.flagged) order.push_back(&control);
  }
  // Taken between the passes, while the list holds just the flagged controls; after the second
  // pass the size would be the count of both groups.
  const std::size_t flagged = order.size();
  for (const ReportControl& control : controls) {
    if (!control.flagged) order.push_back(&control);
  }
  out += "<section id=\"controls\">\n<h2>Unlabelled controls (";
  appendCount(out, static_cast<long long>(flagged), "fragment flagged", "fragments flagged");
  out += ")</h2>\n<p class=\"explain\">Per fragment the named unlabelled sample that lies farthest off the "
         "natural isotope pattern of the fragment's composition: its measured fractions beside the pattern's, "
         "in percent, and the largest deviation in percentage points.</p>\n";
  for (const ReportControl* control : order) {
    // Flagged fragments start unfolded, the others show their summary line until clicked. This is
    // plain HTML and needs no script.
    out += control->flagged ? "<details class=\"control flagged\" open>" : "<details class=\"control\">";
    out += "<summary>";
    appendHtml(out, control->identifier);
    out += ' ';
    appendInteger(out, control->mass);
    out += ": ";
    appendPercent(out, control->points);
    out += " points at M+";
    appendInteger(out, control->isotopologue);
    out += " in ";
    appendHtml(out, control->sample);
    out += " (";
    appendInteger(out, control->samplesAbove);
    out += " of ";
    appendInteger(out, control->samplesCompared);
    out += " samples above the tolerance)</summary>\n<table class=\"control-table\"><thead><tr><th>isotopologue</th>"
           "<th>measured %</th><th>expected %</th><th>deviation</th></tr></thead><tbody>\n";
    // The index is the isotopologue, starting at M+0. The measured list sets the number of rows,
    // so the expected list must be at least as long.
    for (std::size_t u = 0; u < control->measuredPercent.size(); ++u) {
      out += "<tr><td>M+";
      appendInteger(out, static_cast<long long>(u));
      out += "</td><td>";
      appendPercent(out, control->measuredPercent[u]);
      out += "</td><td>";
      appendPercent(out, control->expectedPercent[u]);
      out += "</td><td>";
      // The difference is taken before rounding, so it can be off by 0.01 from the two numbers
      // shown: 10.004 and 5.006 print as 10.00 and 5.01, their deviation as 5.00.
      appendPercent(out, control->measuredPercent[u] - control->expectedPercent[u]);
      out += "</td></tr>\n";
    }
    out += "</tbody></table></details>\n";
  }
  out += "</section>\n";
}
}  // namespace

// Builds the page in one string, which is first sent to the stream when the byte strings begin and
// then reused for each piece. The order of the appends is the order of the page, and each step
// relies on elements the step before left open.
void writeReport(std::ostream& out, const ReportHead& head, const ReportCollector& report,
                 const std::vector<std::string>& messages, const std::vector<ReportFinding>& findings,
                 const std::vector<ReportUnlisted>& unlistedFindings, const std::vector<ReportControl>& controls) {
  std::string page;
  appendPageStart(page, head);
  page += "<dt>Counts</dt><dd id=\"counts\">";
  appendCount(page, static_cast<long long>(report.identifiers.size()), "identifier", "identifiers");
  page += ", ";
  appendCount(page, report.fragmentCount, "fragment", "fragments");
  page += ", ";
  appendCount(page, static_cast<long long>(report.samples.size()), "sample", "samples");
  page += "</dd>\n<dt>Events</dt><dd><ul class=\"event-counts\">\n";
  const std::vector<std::string> warnings = warningsOf(messages);
  long long counts[eventKindCount];
  // The counts are copied because the collector is const and its entry for warnings is replaced
  // below by the number found in the messages. The head's list and the JSON block both use this
  // copy.
  for (int k = 0; k < eventKindCount; ++k) counts[k] = report.eventCounts[k];
  counts[static_cast<int>(EventKind::warning)] = static_cast<long long>(warnings.size());
  for (int k = 0; k < eventKindCount; ++k) {
    page += "<li>";
    // The kind's number picks the row of eventKindNames, so a new or moved EventKind needs its
    // names at the same position in that table.
    appendCount(page, counts[k], eventKindNames[k][0], eventKindNames[k][1]);
    page += "</li>\n";
  }
  page += "</ul>";
  if (!report.unlistedEvents.empty()) {
    page += "<p class=\"explain\">The events table lists the first ";
    appendInteger(page, maxListedEvents);
    page += " inf or nan values, early stops and unconfigured identifiers; the others are counted here by kind "
            "and fragment.</p>\n";
    appendUnlisted(page, report.unlistedEvents, "events-unlisted", "events not listed");
  }
  page += "</dd>\n</dl>\n</header>\n";
  appendMessages(page, messages, head.unlistedMessages);
  appendFindings(page, findings, head.checkNote, unlistedFindings);
  // Without controls the whole section is left out, so its absence says nothing was compared,
  // unlike a heading with 0 fragments flagged.
  if (!controls.empty()) appendControls(page, controls);
  // The heatmap, the fragment view and the events table go out as empty elements, to be drawn from
  // the JSON block. The literal's last line opens that block and its object, which stay open until
  // after the byte strings.
  page +=
      "<section id=\"heatmap-section\">\n<h2>Enrichment heatmap</h2>\n"
      "<p class=\"explain\">One cell per fragment (rows, by identifier and mass, in the run's order) and "
      "sample (columns, named above them), coloured by its enrichment in atom percent over the run's range or "
      "over 0 to 100 % (chosen beside the scale); up to 60 samples each cell shows its value to one decimal. "
      "Point at a cell for its exact value, click it to open the fragment.</p>\n<div id=\"legend\"></div>\n<div id=\"heatmap-scroll\"></div>\n"
      "<div id=\"tooltip\" role=\"tooltip\" hidden></div>\n</section>\n"
      "<section id=\"fragment-section\">\n<h2>Fragment view</h2>\n"
      "<p class=\"explain\">Per sample the measured (before the correction) and the corrected isotopologue "
      "fractions of one fragment, side by side, and its enrichment.</p>\n<div id=\"fragment-picker\">"
      "<input id=\"fragment-search\" type=\"search\" placeholder=\"search identifier or mass\" "
      "aria-label=\"search fragments\"><select id=\"fragment-list\" size=\"8\" aria-label=\"fragments\"></select>"
      "</div>\n<div id=\"fragment-view\"></div>\n</section>\n"
      "<section id=\"events-section\">\n<h2>Events</h2>\n<p class=\"explain\">Every value set to 0 from below 0 "
      "(with its size as a share of the measured series), every residuum above 1 % of the measured sum, every "
      "inf or nan, every value ignored under -igz, every enrichment that stops early, every "
      "identifier not in corrconfig.cfg, every warning of the run. Click a column head to sort, a row to open "
      "its fragment.</p>\n<div id=\"events-pager\"></div>\n"
      "<table id=\"events\"><thead><tr><th data-key=\"0\">event</th><th data-key=\"1\">identifier</th>"
      "<th data-key=\"2\">fragment</th><th data-key=\"3\">sample</th><th data-key=\"4\">isotopologue</th>"
      "<th data-key=\"5\">detail</th></tr></thead><tbody></tbody></table>\n</section>\n"
      "<script type=\"application/json\" id=\"report-data\">{";
  appendJsonArray(page, "samples", report.samples);
  page += ',';
  appendJsonArray(page, "identifiers", report.identifiers);
  page += ",\"fragments\":[";
  // The collector's text goes in verbatim between the brackets, here and for the next three
  // arrays. It must already be comma-separated JSON without a trailing comma and escaped for a
  // script element; empty text gives an empty array.
  page += report.fragments;
  page += "],\"enrichments\":[";
  page += report.enrichments;
  page += "],\"events\":[";
  page += report.events;
  page += "],\"unconfigured\":[";
  page += report.unconfigured;
  page += "],";
  appendJsonArray(page, "warnings", warnings);
  page += ",\"counts\":[";
  // The counts follow the numbers of EventKind, so a reader of the block must use the same order.
  for (int k = 0; k < eventKindCount; ++k) {
    if (k > 0) page += ',';
    appendInteger(page, counts[k]);
  }
  page += "]";
  // The large byte strings go out one at a time.
  const std::pair<const char*, const std::string*> bytes[] = {{"measured", &report.measured},
                                                              {"corrected", &report.corrected},
                                                              {"marks", &report.marks},
                                                              {"residuals", &report.residuals},
                                                              {"clampedShares", &report.clampedShares}};
  for (const auto& [name, content] : bytes) {
    // The comma in front belongs to the member before, so the last byte string leaves no trailing
    // comma before the closing brace.
    page += ",\"";
    page += name;
    page += "\":\"";
    // What has been gathered so far must go out before the first piece, or the base64 text would
    // land ahead of its own name.
    out << page;
    page.clear();
    // In pieces of whole base64 groups, so the page never holds a whole copy.
    constexpr std::size_t piece = 3 << 16;
    // A piece is 196608 bytes, a multiple of 3, so padding can occur just at the end and the
    // joined pieces decode as one string. 200000 bytes go out as 262144 characters and then, for
    // the remaining 3392 bytes, 4524 with one equals sign. Empty content skips the loop and leaves
    // an empty string.
    for (std::size_t at = 0; at < content->size(); at += piece) {
      // The view avoids copying the content, and substr shortens the last piece to what is left.
      appendBase64(page, std::string_view(*content).substr(at, piece));
      out << page;
      page.clear();
    }
    // This quote stays in the page and goes out with the next member's name, or with the end of
    // the page after the last one.
    page += '"';
  }
  page += "}</script>\n<script>\n";
  // The script goes in raw like the style sheet and must not contain a closing script tag. It
  // stands after the JSON block, so the data is already in the document when it runs.
  page += reportScript;
  page += "</script>\n</body>\n</html>\n";
  out << page;
}

// Shares the head, messages and findings with writeReport but writes neither the JSON block nor
// the script, so the page needs no results from the collector.
void writeFatalReport(std::ostream& out, const ReportHead& head, const std::vector<std::string>& messages,
                      const std::string& fatalMessage, const std::vector<ReportFinding>& findings,
                      const std::vector<ReportUnlisted>& unlistedFindings) {
  std::string page;
  appendPageStart(page, head);
  page += "</dl>\n</header>\n<section id=\"fatal\">\n<h2>The run ended with a fatal error</h2>\n<p class=\"fatal\">";
  appendHtml(page, fatalMessage);
  page += "</p>\n<p>Its result files hold what was written before the error; this page holds no results.</p>\n"
          "</section>\n";
  appendMessages(page, messages, head.unlistedMessages);
  // Findings appear just when some are listed, with an empty note so that the list is shown;
  // head.checkNote is not used here.
  if (!findings.empty()) appendFindings(page, findings, "", unlistedFindings);
  page += "</body>\n</html>\n";
  out << page;
}
