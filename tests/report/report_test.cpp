// The report's text escaping (no name can end the script or open markup),
// base64, the fraction levels and residual units, and the events the
// collector finds in a fragment's records.
#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "output/output.h"
#include "report/report.h"

namespace {
std::string html(std::string_view text) {
  std::string out;
  appendHtml(out, text);
  return out;
}

std::string json(std::string_view text) {
  std::string out;
  appendJsonString(out, text);
  return out;
}

std::string base64(std::string_view bytes) {
  std::string out;
  appendBase64(out, bytes);
  return out;
}

// The input is a std::string because one case holds a zero byte, at which a plain C string would
// end.
struct TextCase {
  std::string text;
  const char* html;
  const char* json;
};

TEST(ReportText, EscapesForHtmlAndForAScriptElement) {
  const TextCase cases[] = {
      {"plain S1", "plain S1", "\"plain S1\""},
      {"</script><img src=x>", "&lt;/script&gt;&lt;img src=x&gt;", "\"\\u003c/script\\u003e\\u003cimg src=x\\u003e\""},
      {"<!--", "&lt;!--", "\"\\u003c!--\""},
      {"a&b \"q\" 'p'", "a&amp;b &quot;q&quot; &#39;p&#39;", "\"a\\u0026b \\\"q\\\" 'p'\""},
      {"back\\slash", "back\\slash", "\"back\\\\slash\""},
      {"line\xe2\x80\xa8sep\xe2\x80\xa9", "line\xe2\x80\xa8sep\xe2\x80\xa9", "\"line\\u2028sep\\u2029\""},
      {std::string("nul\0tab\tcr\r", 11), "nul&#xFFFD;tab\tcr&#xFFFD;", "\"nul\\u0000tab\\u0009cr\\u000d\""},
      {"\x7f", "&#xFFFD;", "\"\\u007f\""},
      // Valid UTF-8 stays, every byte that is not part of it becomes U+FFFD.
      {"\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80", "\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80", "\"\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80\""},
      {"\xff\"", "&#xFFFD;&quot;", "\"\\ufffd\\\"\""},
      {"\xe2\x80\"", "&#xFFFD;&#xFFFD;&quot;", "\"\\ufffd\\ufffd\\\"\""},  // a cut sequence gives up its quote
      {"\xc0\xbc", "&#xFFFD;&#xFFFD;", "\"\\ufffd\\ufffd\""},              // an overlong '<'
      {"\xed\xa0\x80", "&#xFFFD;&#xFFFD;&#xFFFD;", "\"\\ufffd\\ufffd\\ufffd\""},  // a surrogate
      {"\xf4\x90\x80\x80", "&#xFFFD;&#xFFFD;&#xFFFD;&#xFFFD;", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},  // above U+10FFFF
      {"\xe2\x82", "&#xFFFD;&#xFFFD;", "\"\\ufffd\\ufffd\""},  // cut at the end
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(c.html, html(c.text)) << c.text;
    EXPECT_EQ(c.json, json(c.text)) << c.text;
  }
}

TEST(ReportText, WritesBase64WithPadding) {
  EXPECT_EQ("", base64(""));
  EXPECT_EQ("Zg==", base64("f"));
  EXPECT_EQ("Zm8=", base64("fo"));
  EXPECT_EQ("Zm9v", base64("foo"));
  EXPECT_EQ("Zm9vYmFy", base64("foobar"));
  // These three bytes split into the six-bit values 0, 15, 63 and 62, so the last two characters
  // of the alphabet, / and +, are covered. The length is given because the first byte is zero.
  EXPECT_EQ("AP/+", base64(std::string("\x00\xff\xfe", 3)));
}

// A fraction is multiplied by 250 and rounded, so 0.5 gives 125, and 0.00199 gives 0.4975 of a
// level and falls to 0. Values outside 0 to 1 have codes of their own and are tested before
// rounding; otherwise -1e-300 would look like a true zero.
TEST(ReportLevels, QuantiseFractionsAndResiduals) {
  EXPECT_EQ(0, fractionLevel(0.0, true));
  EXPECT_EQ(fractionLevels, fractionLevel(1.0, true));
  EXPECT_EQ(125, fractionLevel(0.5, true));
  EXPECT_EQ(1, fractionLevel(0.002, true));  // 0.5 of a level rounds up
  EXPECT_EQ(0, fractionLevel(0.00199, true));
  EXPECT_EQ(fractionBelowZero, fractionLevel(-1e-300, true));
  EXPECT_EQ(fractionAboveOne, fractionLevel(1.0000001, true));
  // A false second argument makes the fraction missing whatever its value, and a NaN is missing
  // even with true.
  EXPECT_EQ(fractionMissing, fractionLevel(0.5, false));
  EXPECT_EQ(fractionMissing, fractionLevel(std::nan(""), true));

  // One unit is 0.0001, so 0.0101 gives 101. Larger residuals, infinity included, stop at the
  // limit with their sign kept.
  EXPECT_EQ(101, residualUnits(0.0101));
  EXPECT_EQ(-183, residualUnits(-0.018330730459852177));
  EXPECT_EQ(residualUnitsLimit, residualUnits(5.0));
  EXPECT_EQ(-residualUnitsLimit, residualUnits(-1e300));
  EXPECT_EQ(residualUnitsLimit, residualUnits(std::numeric_limits<double>::infinity()));
}

// A fragment of one sample whose corrected series and records are given.
struct FragmentRecord {
  std::unique_ptr<MassSeries> series = std::make_unique<MassSeries>();
  std::unique_ptr<FragmentTrace> trace = std::make_unique<FragmentTrace>();
  std::unique_ptr<EnrichmentRow> enrichments = std::make_unique<EnrichmentRow>();
  std::string identifier = "Ala";
  std::string mass = "260";
  std::vector<std::string_view> names = {"Name", "Mass", "S1"};

  // The corrected list needs at least as many values as the measured one, because the loop runs
  // over the measured values and indexes both. The flags summed, clamped and skipped are not set
  // here; a test sets those it needs before it calls collect.
  FragmentRecord(const std::vector<double>& measured, const std::vector<double>& corrected) {
    trace->seriesLength = static_cast<int>(measured.size());
    trace->model[0] = 1.0;  // the forward model is the identity: residual = (area - corrected) / area sum
    for (std::size_t u = 0; u < measured.size(); ++u) {
      trace->area[u][1] = measured[u];
      series->rows[u][0] = 260.0 + static_cast<double>(u);
      series->rows[u][1] = corrected[u];
    }
    // Index 1 is the only sample, as in the tables, where column 0 is not a sample.
    enrichments->computed[1] = true;
    enrichments->percent[1] = 12.5;
  }
  RunFragment table() const { return viewOfFragment(identifier, mass, names, *series, 0, 1, *trace, *enrichments); }
};

// startReport has to come first, as it gives the collector the sample names, the number writer and
// the -igz value that the fragment is then judged by.
ReportCollector collect(const FragmentRecord& record, int igz = 0) {
  ReportCollector report;
  startReport(report, record.names, writeNumber, igz);
  addReportFragment(report, record.table());
  return report;
}

TEST(ReportCollector, MarksClampedValuesLargeResidualsAndIgzSkips) {
  FragmentRecord record({100, 50, 10, 0}, {100, 49.5, 0, 0});
  record.trace->clamped[2][1] = true;
  record.trace->skipped[3][1] = true;
  for (int u = 0; u < 2; ++u) record.trace->summed[u][1] = true;
  // Each mass shift takes four bits, the lower half of a byte first. In the second byte, 0x43, the
  // 3 is M+2 with two marks set, and the 4 is the skipped M+3.
  const ReportCollector report = collect(record);
  // Residuals (area - corrected) / 160: 0, 0.5/160 (below 1 %), 10/160, 0.
  // Marks two to a byte: M+0 and M+1 none, M+2 clamped with a residual of 10 / 160, M+3 skipped.
  EXPECT_EQ(std::string("\x00\x43", 2), report.marks);
  EXPECT_EQ(1, report.eventCounts[static_cast<int>(EventKind::clamped)]);
  EXPECT_EQ(1, report.eventCounts[static_cast<int>(EventKind::residual)]);
  EXPECT_EQ(1, report.eventCounts[static_cast<int>(EventKind::igzSkip)]);
  // 10 / 160 is 0.0625, or 625 units, which is 0x0271. The 0.5 / 160 of M+1 is below the limit for
  // a mark, so nothing is stored for it and the list has one entry, not four.
  EXPECT_EQ(std::string("\x71\x02", 2), report.residuals);  // 625 units, low byte first
  // The clamped value's share: its residual over the model's unshifted share (1 here).
  EXPECT_EQ(std::string("\x71\x02", 2), report.clampedShares);
  // Clamped values, large residuals and skips are found through the marks and the counts; they add
  // no text to the event list.
  EXPECT_EQ("", report.events);
  EXPECT_EQ("\"12.5\"", report.enrichments);
  // An entry holds the index of the identifier, the mass as text and the number of mass shifts.
  EXPECT_EQ("[0,\"260\",4]", report.fragments);
  // Levels: measured 100/160, 50/160, 10/160, 0; corrected 100/149.5, 49.5/149.5, 0, 0.
  EXPECT_EQ(std::string({static_cast<char>(156), static_cast<char>(78), static_cast<char>(16), 0}), report.measured);
  // 49.5 / 149.5 * 250 is 82.8 and rounds to 83. The corrected values are divided by their own
  // sum, not by the 160 of the measured ones.
  EXPECT_EQ(std::string({static_cast<char>(167), static_cast<char>(83), 0, 0}), report.corrected);
}

TEST(ReportCollector, FindsAnEnrichmentThatStopsAfterItsFirstValue) {
  // summed marks the rows that went into the enrichment and skipped the zeros passed over under
  // -igz. The collector gets them from the trace, so each case has to state them in agreement with
  // its corrected values.
  struct StopCase {
    std::vector<double> corrected;
    std::vector<bool> summed;
    std::vector<bool> skipped;
    int igz;
    bool stops;
  };
  // The rule of the check and the run: later positive values of at least
  // 1e-3 of all positive ones after the row the sums stop at.
  const StopCase cases[] = {
      {{10, 0, 30, 5}, {true, false, false, false}, {false, false, false, false}, 0, true},
      {{10, 0, 5, 5}, {true, false, false, false}, {false, false, false, false}, 0, true},      // later hold 10 of 20
      {{10, 0, 0.009, 0}, {true, false, false, false}, {false, false, false, false}, 0, false},  // below 1e-3
      {{10, 0, 0.011, 0}, {true, false, false, false}, {false, false, false, false}, 0, true},   // above it
      {{0, 10, 0, 30}, {false, true, false, false}, {false, false, false, false}, 0, true},      // first positive at M+1
      {{10, 0, 30, 5}, {true, false, true, true}, {false, true, false, false}, 1, false},        // the zero was skipped
      {{10, 5, 30, 0}, {true, true, true, false}, {false, false, false, false}, 0, false},       // no stop after M+0
      {{10, 0}, {true, false}, {false, false}, 0, false},                                        // nothing after the stop
  };
  // At the threshold, 0.009 of 10.009 is 0.0009 and is let pass, while 0.011 of 10.011 is 0.0011
  // and counts as a stop.
  for (const StopCase& c : cases) {
    // Equal measured and corrected values make every residual zero under the identity model, so no
    // residual event can mix with the one under test.
    FragmentRecord record(c.corrected, c.corrected);
    for (std::size_t u = 0; u < c.corrected.size(); ++u) {
      record.trace->summed[u][1] = c.summed[u];
      record.trace->skipped[u][1] = c.skipped[u];
    }
    const ReportCollector report = collect(record, c.igz);
    EXPECT_EQ(c.stops ? 1 : 0, report.eventCounts[static_cast<int>(EventKind::earlyStop)]) << c.corrected[2];
    // With start position 0, rfind matches only at the very beginning, so this asks whether the
    // list starts with an event of kind 4.
    EXPECT_EQ(c.stops, report.events.rfind("[4,0,1,", 0) == 0) << report.events;
  }
  // An enrichment that is NA has no stop.
  FragmentRecord record({10, 0, 30}, {10, 0, 30});
  // 30 of 40 lie after the stop at M+0, which would count as an early stop; only computed being
  // false prevents it. The percent of 12.5 is still set, yet "NA" is written.
  record.trace->summed[0][1] = true;
  record.enrichments->computed[1] = false;
  const ReportCollector report = collect(record);
  EXPECT_EQ(0, report.eventCounts[static_cast<int>(EventKind::earlyStop)]);
  EXPECT_EQ("\"NA\"", report.enrichments);
}

TEST(ReportCollector, ListsInfAndNanWithTheirValues) {
  const double inf = std::numeric_limits<double>::infinity();
  // The three values that are not finite come from three places: a measured area, a corrected
  // value and the enrichment. The enrichment belongs to no mass shift, so its event has -1 there.
  FragmentRecord record({inf, 1}, {std::nan(""), 1});
  record.enrichments->percent[1] = -inf;
  const ReportCollector report = collect(record);
  EXPECT_EQ(3, report.eventCounts[static_cast<int>(EventKind::notFinite)]);
  EXPECT_EQ(
      "[2,0,1,0,\"measured area inf\"],[2,0,1,0,\"corrected value nan\"],[2,0,1,-1,\"enrichment -inf\"]",
      report.events);
  EXPECT_EQ("\"-inf\"", report.enrichments);
  // The infinite area makes the sum infinite, so the whole sample has no fractions. The ordinary
  // area of 1 is missing too, and does not appear as the level 0 that 1 / inf would give.
  EXPECT_EQ(std::string(2, static_cast<char>(fractionMissing)), report.measured);
}

TEST(ReportCollector, KeepsIdentifiersOnceAndTheUnconfiguredInOrder) {
  FragmentRecord first({1}, {1});
  FragmentRecord second({1}, {1});
  second.identifier = "Gly";
  ReportCollector report;
  startReport(report, first.names, writeNumber, 0);
  addReportFragment(report, first.table());
  addUnconfiguredIdentifier(report, "Un</script>", 7);
  addReportFragment(report, second.table());
  addReportFragment(report, first.table());
  // Fragments name their identifier by its index in this list. Ala comes back after Gly and gets
  // index 0 again, so the lookup covers the whole list and not just the last entry.
  EXPECT_EQ((std::vector<std::string>{"Ala", "Gly"}), report.identifiers);
  EXPECT_EQ("[0,\"260\",1],[1,\"260\",1],[0,\"260\",1]", report.fragments);
  EXPECT_EQ("[\"Un\\u003c/script\\u003e\",7]", report.unconfigured);
  // The first two header names are the identifier and mass columns and are not samples.
  EXPECT_EQ((std::vector<std::string>{"S1"}), report.samples);
}

TEST(ReportPage, NamesTheRunAndEscapesEveryName) {
  FragmentRecord record({1, 0}, {1, 0});
  record.identifier = "<b>Ala";
  ReportCollector report = collect(record);
  // The file names force the quoting of the command line: a blank needs quotes, and the apostrophe
  // closes the quotes, is written as \' and opens them again. The HTML escaping is applied to the
  // result, which turns each quote into &#39;.
  ReportHead head{"mervanto 1.6", "Tue Dec 22 11:46:24 2026", {"--report", "r 1.html", "it's.txt"},
                  {{"in<put>.txt", 12}, {"corrconfig.cfg", -1}}, "", "a <fit> (--least-squares)"};
  std::ostringstream page;
  writeReport(page, head, report, {"a <message>\n"}, {{"in<put>.txt", 3, "a finding & more"}});
  const std::string text = page.str();
  EXPECT_NE(std::string::npos, text.find("<span id=\"start-time\">Tue Dec 22 11:46:24 2026</span>"));
  EXPECT_NE(std::string::npos, text.find("mervanto --report &#39;r 1.html&#39; &#39;it&#39;\\&#39;&#39;s.txt&#39;"));
  EXPECT_NE(std::string::npos, text.find("<td>in&lt;put&gt;.txt</td><td class=\"number\">12</td>"));
  EXPECT_NE(std::string::npos, text.find("<dt>Correction</dt><dd id=\"correction\">a &lt;fit&gt; (--least-squares)</dd>"));
  // A size of -1 stands for a file that could not be read.
  EXPECT_NE(std::string::npos, text.find("<td class=\"number\">not readable</td>"));
  EXPECT_NE(std::string::npos, text.find("<li>a &lt;message&gt;\n</li>"));
  EXPECT_NE(std::string::npos, text.find("in&lt;put&gt;.txt:3</span> a finding &amp; more"));
  EXPECT_NE(std::string::npos, text.find("\"identifiers\":[\"\\u003cb\\u003eAla\"]"));
  // This also forbids the page's own markup to use a plain <b> element, since the test could not
  // tell it from the identifier's.
  EXPECT_EQ(std::string::npos, text.find("<b>"));
  // The page ends once, after its one data block and its script.
  EXPECT_EQ(text.size() - 8, text.find("</html>\n"));
  // One end tag belongs to the data block and one to the script. A third would mean that text from
  // the run had closed an element early.
  std::size_t scriptEnds = 0;
  for (std::size_t at = text.find("</script>"); at != std::string::npos; at = text.find("</script>", at + 1)) ++scriptEnds;
  EXPECT_EQ(2u, scriptEnds);
}

TEST(ReportPage, ListsTheRunsWarningsAsEvents) {
  FragmentRecord record({1, 0}, {1, 0});
  ReportCollector report = collect(record);
  const ReportHead head{"mervanto 1.6", "", {"in"}, {{"in", 3}}, "", ""};
  std::ostringstream page;
  writeReport(page, head, report,
              {"Identifier in input line 4 was not found in the corrconfig.cfg! The line has been ignored.\n",
               "Warning in input line 5: <a> below 0\n", "Warning: corrconfig.cfg changed\n"},
              {});
  const std::string text = page.str();
  // Of the three messages only the two that begin with "Warning" count. The notice about the
  // ignored identifier is not listed among the warnings, and the last of the seven counts is 2.
  EXPECT_NE(std::string::npos, text.find("<li>2 warnings</li>"));
  EXPECT_NE(std::string::npos,
            text.find("\"warnings\":[\"Warning in input line 5: \\u003ca\\u003e below 0\\u000a\",\"Warning: corrconfig.cfg "
                      "changed\\u000a\"],\"counts\":[0,0,0,0,0,0,2]"));
}

// The unlabelled controls: flagged fragments first (open), every name
// escaped, the fractions side by side with their difference.
TEST(ReportPage, ShowsTheUnlabelledControlsFlaggedFirst) {
  FragmentRecord record({1, 0}, {1, 0});
  const ReportCollector report = collect(record);
  const ReportHead head{"mervanto 1.6", "", {"in"}, {{"in", -1}}, "", ""};
  // The flagged control is given second, so the page has to move it to the front. Its difference
  // is 79.23 - 72.99 = 6.24 at M+0, and the table shows the same 6.24 without a sign at M+1, where
  // the corrected fraction is the lower one.
  const std::vector<ReportControl> controls = {
      {"Ala", 260, "unlab_1", {75.0, 25.0}, {74.9, 25.1}, 0, 0.1, false, 0, 2},
      {"Val", 288, "u<1>", {72.99, 27.01}, {79.23, 20.77}, 0, 6.24, true, 2, 2},
  };
  std::ostringstream page;
  writeReport(page, head, report, {}, {}, {}, controls);
  const std::string text = page.str();
  const std::size_t flagged = text.find("<details class=\"control flagged\" open><summary>Val 288: 6.24 points at "
                                        "M+0 in u&lt;1&gt; (2 of 2 samples above the tolerance)</summary>");
  const std::size_t right = text.find("<details class=\"control\"><summary>Ala 260: 0.10 points at M+0 in unlab_1");
  ASSERT_NE(std::string::npos, flagged);
  ASSERT_NE(std::string::npos, right);
  EXPECT_LT(flagged, right);
  EXPECT_NE(std::string::npos, text.find("<h2>Unlabelled controls (1 fragment flagged)</h2>"));
  EXPECT_NE(std::string::npos, text.find("<tr><td>M+1</td><td>27.01</td><td>20.77</td><td>6.24</td></tr>"));
  EXPECT_NE(std::string::npos, text.find("<tr><td>M+0</td><td>75.00</td><td>74.90</td><td>0.10</td></tr>"));
  // With the controls argument left out the section disappears altogether, heading included.
  std::ostringstream without;
  writeReport(without, head, report, {}, {});
  EXPECT_EQ(std::string::npos, without.str().find("Unlabelled controls"));
}

TEST(ReportPage, TheFatalPageNamesTheErrorAndTheMessagesBefore) {
  const ReportHead head{"mervanto 1.6", "", {"in"}, {{"in", -1}}, "", ""};
  std::ostringstream page;
  // The error is passed twice, as the last message of the list and by itself for the paragraph at
  // the top, so the message count of 2 includes it.
  writeFatalReport(page, head, {"first\n", "The input file <in> could not be opened!\n"},
                   "The input file <in> could not be opened!\n", {});
  const std::string text = page.str();
  // An empty start time is replaced by this remark.
  EXPECT_NE(std::string::npos, text.find("(the run ended before its start time was taken)"));
  EXPECT_EQ(std::string::npos, text.find("<dt>Correction</dt>"));  // the design's correction only
  EXPECT_NE(std::string::npos, text.find("<p class=\"fatal\">The input file &lt;in&gt; could not be opened!\n</p>"));
  EXPECT_NE(std::string::npos, text.find("Messages of error.log (2)"));
  // The fatal page gets no collector, so it has neither a data block nor a script to draw it.
  EXPECT_EQ(std::string::npos, text.find("<script"));
  EXPECT_EQ(text.size() - 8, text.find("</html>\n"));
}
}  // namespace
