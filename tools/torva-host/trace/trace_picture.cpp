/*
 * Builds an SVG document in memory from the records of one session, then writes it to the file in
 * one go. Construction scans the records for the time span and gives the threads their roles and
 * lanes; only then can drawing map a time to x and a thread to y. Backgrounds, axis, marks and
 * legend are appended to one stream in painting order. Labels share a table of the space already
 * taken, so the order of the records decides which of them find room.
 */
#include "trace/trace_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>

namespace torva::host {
namespace {

constexpr double kLeft = 170;  // room for the lane names
constexpr double kPlotWidth = 1100;
constexpr double kTop = 60;
// The lowest mark has to fit: a callback in its second row is centred 58 below the lane's top with
// a radius of 5.5, so it ends at 63.5.
constexpr double kLaneHeight = 64;
constexpr double kBarHeight = 18;

// Scans the input and not its own output, so the ampersand of an inserted entity is not escaped
// again.
std::string Escaped(const std::string &text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// A step for the time axis of about ten ticks: 1, 2 or 5 times a power of ten.
double TickStep(double spanMs) {
  // For a span of 301 ms, rough is 30.1 and power 10; steps of 10 and 20 are too small, so 50 is
  // taken and the ticks run from 0 to 300. The lower bound of 1e-3 keeps the logarithm away from
  // zero.
  const double rough = spanMs / 10;
  const double power = std::pow(10.0, std::floor(std::log10(std::max(rough, 1e-3))));
  for (const double step : {1.0, 2.0, 5.0, 10.0}) {
    if (step * power >= rough) return step * power;
  }
  return 10 * power;
}

// Good for one drawing: nothing resets the stream or the label table, so a second Draw would
// append a second document to the first.
class Picture {
 public:
  Picture(const std::vector<TraceRecord> &records, const std::set<size_t> &divergent)
      : records_(records), divergent_(divergent), threads_(NumberThreads(records)) {
    // The span must reach the end of the call that finishes last, not just the last start, or its
    // bar would pass the right edge of the plot.
    for (const TraceRecord &record : records) end_ = std::max(end_, record.t + record.Number("dur"));
    end_ = std::max<int64_t>(end_, 1);
    LaneRoles();
  }

  static constexpr int64_t kReaderLane = -1;  // every thread that only moved reports

  std::string Draw() {
    // The 108 below the lanes hold the axis and the legend: three lanes give a height of 360, with
    // the lanes ending at 252, the axis at 272 and the legend at 314.
    const double height = kTop + kLaneHeight * static_cast<double>(lanes_.size()) + 108;
    out_ << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << Number(kLeft + kPlotWidth + 40) << "\" height=\""
         << Number(height) << "\" font-family=\"sans-serif\" font-size=\"11\">\n";
    out_ << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    out_ << "<text x=\"10\" y=\"22\" font-size=\"15\" font-weight=\"bold\">" << Escaped(Title()) << "</text>\n";
    // SVG paints later elements over earlier ones, so the lane backgrounds go first, then the grid
    // lines, then the marks.
    Lanes();
    Axis(height - 88);
    for (const TraceRecord &record : records_) Mark(record);
    Legend(height - 46);
    out_ << "</svg>\n";
    return out_.str();
  }

 private:
  double X(int64_t t) const { return kLeft + kPlotWidth * static_cast<double>(t) / static_cast<double>(end_); }
  // Gives all reader threads one key and leaves other threads their own ID. It depends on the
  // final roles, so it must not be asked before the first loop of LaneRoles is done.
  int64_t LaneKey(int64_t thread) const {
    const auto role = roles_.find(thread);
    return role != roles_.end() && role->second == "reader / writer" ? kReaderLane : thread;
  }
  // A thread without a lane, such as one that only made searches, is drawn in the first lane.
  // Lanes count from 1, so lane 2 starts at 60 + 64 = 124.
  double LaneY(int64_t thread) const {
    const auto found = lanes_.find(LaneKey(thread));
    const int lane = found != lanes_.end() ? found->second : 1;
    return kTop + kLaneHeight * (lane - 1);
  }

  // Places a label of `text` at `x` in the first of the lane's label rows
  // where it overlaps no earlier label and returns its baseline, or a
  // negative number when every row is taken there: in a storm of events the
  // marks tell the story and each mark's tooltip keeps its text.
  double LabelY(int64_t thread, double x, const std::string &text, double firstBaseline, int rows) {
    // The baseline is part of the key so that call, supervisor and callback labels in one lane
    // keep separate rows.
    std::vector<double> &ends = labelEnds_[{LaneKey(thread), firstBaseline}];
    ends.resize(static_cast<size_t>(rows), 0);
    // An estimated 6.2 per character plus a gap of 6: "Read 17" at x = 200 takes its row up to
    // 249.4, so a label at 220 goes to the next row, 11 lower.
    const double width = 6.2 * static_cast<double>(text.size()) + 6;
    for (size_t row = 0; row < ends.size(); ++row) {
      if (x >= ends[row]) {
        ends[row] = x + width;
        return firstBaseline + 11 * static_cast<double>(row);
      }
    }
    return -1;
  }

  void Label(double x, double y, const std::string &text, const char *style) {
    if (y < 0) return;
    out_ << "<text x=\"" << Number(x) << "\" y=\"" << Number(y) << "\"" << style << ">" << Escaped(text) << "</text>\n";
  }

  std::string Title() const {
    // Needs at least one record, with the session's header first; DrawTrace turns an empty list
    // away.
    const TraceRecord &header = records_.front();
    return "session trace: " + header.Text("platform") + " " + std::to_string(header.Number("bits")) + "-bit, " +
           Number(static_cast<double>(end_) / 1000) + " ms, " + std::to_string(records_.size()) + " records" +
           (divergent_.empty() ? "" : ", " + std::to_string(divergent_.size()) + " divergent call(s) in red");
  }

  // A lane is named by what its thread did: host calls, the monitor's
  // events, or reports alone (the reader threads, one per Read, share one
  // lane). Host lanes come first, then the monitor's, then the readers'.
  void LaneRoles() {
    // A host or monitor role stays once given, while "reader / writer" gives way to either. A
    // thread that sends a report and later makes a call ends as a host thread; a host thread that
    // later runs a callback remains one.
    for (const TraceRecord &record : records_) {
      std::string role;
      if (record.event == "call") role = "host thread";
      if (record.event == "heard" || record.event == "supervisor" || record.event == "callback") role = "monitor";
      if (record.event == "report" && roles_[record.thread].empty()) role = "reader / writer";
      if (!role.empty() && (roles_[record.thread].empty() || roles_[record.thread] == "reader / writer")) {
        roles_[record.thread] = role;
      }
    }
    for (const char *role : {"host thread", "monitor", "reader / writer"}) {
      // threads_ is sorted by thread ID, so lanes of one role follow the IDs, while their names
      // carry the numbers of first appearance.
      for (const auto &[thread, number] : threads_) {
        const auto found = roles_.find(thread);
        if (found == roles_.end() || found->second != role) continue;
        const int64_t key = LaneKey(thread);
        if (lanes_.count(key) == 0) {
          // An assignment evaluates its right side first, so the size does not count the new key
          // yet and the first lane gets 1.
          lanes_[key] = static_cast<int>(lanes_.size()) + 1;
          laneNames_[key] = key == kReaderLane ? "reader threads" : role + std::string(" t") + std::to_string(number);
        }
      }
    }
  }

  void Lanes() {
    for (const auto &[key, lane] : lanes_) {
      const double y = kTop + kLaneHeight * (lane - 1);
      out_ << "<rect x=\"0\" y=\"" << Number(y) << "\" width=\"" << Number(kLeft + kPlotWidth + 40) << "\" height=\""
           << Number(kLaneHeight) << "\" fill=\"" << (lane % 2 ? "#f4f6f8" : "#ffffff") << "\"/>\n";
      out_ << "<text x=\"8\" y=\"" << Number(y + 24) << "\" font-weight=\"bold\">" << Escaped(laneNames_[key])
           << "</text>\n";
    }
  }

  void Axis(double y) {
    const double spanMs = static_cast<double>(end_) / 1000;
    const double step = TickStep(spanMs);
    out_ << "<line x1=\"" << Number(kLeft) << "\" y1=\"" << Number(y) << "\" x2=\"" << Number(kLeft + kPlotWidth)
         << "\" y2=\"" << Number(y) << "\" stroke=\"#333\"/>\n";
    // Repeated adding gathers rounding errors; the small tolerance keeps a tick that falls right
    // on the end of the span.
    for (double ms = 0; ms <= spanMs + 1e-9; ms += step) {
      const double x = X(static_cast<int64_t>(ms * 1000));
      out_ << "<line x1=\"" << Number(x) << "\" y1=\"" << Number(kTop) << "\" x2=\"" << Number(x) << "\" y2=\""
           << Number(y + 4) << "\" stroke=\"#ddd\"/>";
      out_ << "<text x=\"" << Number(x) << "\" y=\"" << Number(y + 16) << "\" text-anchor=\"middle\">" << Number(ms)
           << "</text>\n";
    }
    out_ << "<text x=\"" << Number(kLeft + kPlotWidth) << "\" y=\"" << Number(y + 30)
         << "\" text-anchor=\"end\">ms since the trace began</text>\n";
  }

  void Bar(const TraceRecord &record, double y) {
    const double x = X(record.t);
    const double width = std::max(2.0, X(record.t + record.Number("dur")) - x);
    // Divergent calls are known by their line in the trace file, not by their index in records_.
    // In the colour, divergence wins over a last error.
    const bool diverged = divergent_.count(record.line) != 0;
    const bool failed = record.Number("error") != 0;
    const char *fill = diverged ? "#d62728" : (failed ? "#9ab7d6" : "#1f77b4");
    out_ << "<rect x=\"" << Number(x) << "\" y=\"" << Number(y + 4) << "\" width=\"" << Number(width) << "\" height=\""
         << Number(kBarHeight) << "\" rx=\"2\" fill=\"" << fill << "\"><title>"
         << Escaped(DescribeRecord(record, threads_)) << "</title></rect>";
    // The call's name and result beside the bar's start, below it so that
    // short bars next to each other keep their labels apart.
    const std::string label = record.Text("fn") + " " + std::to_string(record.Number("result"));
    // The three rows lie 33, 44 and 55 below the lane's top; when all are taken the label is
    // dropped and the tooltip still has the text.
    Label(x, LabelY(record.thread, x, label, y + kBarHeight + 15, 3), label,
          diverged ? " fill=\"#d62728\" font-weight=\"bold\"" : "");
  }

  void Mark(const TraceRecord &record) {
    const double y = LaneY(record.thread);
    const double x = X(record.t);
    const std::string tip = "<title>" + Escaped(DescribeRecord(record, threads_)) + "</title>";
    if (record.event == "call") {
      Bar(record, y);
      if (record.Has("card")) {  // the swipe, where the Read took it
        const double at = X(record.t + record.Number("dur"));
        out_ << "<path d=\"M" << Number(at) << " " << Number(y + 2) << " l6 11 l-6 11 l-6 -11 z\" fill=\"#9467bd\">"
             << tip << "</path>\n";
      }
    } else if (record.event == "report") {
      const bool set = record.Text("dir") == "set";
      // Sent reports take the upper half, 4 to 14, and the others the lower, 14 to 24, so two at
      // the same moment both stay visible.
      out_ << "<line x1=\"" << Number(x) << "\" y1=\"" << Number(y + (set ? 4 : 14)) << "\" x2=\"" << Number(x)
           << "\" y2=\"" << Number(y + (set ? 14 : 24)) << "\" stroke=\"" << (set ? "#2ca02c" : "#17becf")
           << "\" stroke-width=\"1.5\">" << tip << "</line>\n";
    } else if (record.event == "heard") {
      // An arrival points up, a removal down, a power event is a diamond;
      // the tree changes that come with every plug and unplug are small and
      // grey.
      const std::string event = record.Text("event");
      // Each shape continues the path begun at x and y + 4 and also closes the start tag, so the
      // tooltip can follow directly. This one is the default: an event that no test below names is
      // drawn as an arrival.
      const char *shape = " l6 11 l-12 0 z\" fill=\"#ff7f0e\">";
      if (event == "removal") shape = " m-6 0 l12 0 l-6 11 z\" fill=\"#ff7f0e\">";
      if (event == "devnodes-changed") shape = " l3 6 l-6 0 z\" fill=\"#bbb\">";
      if (event == "suspend" || event.compare(0, 6, "resume") == 0 || event == "power-event") {
        shape = " m0 -1 l6 6 l-6 6 l-6 -6 z\" fill=\"#8c6d31\">";
      }
      out_ << "<path d=\"M" << Number(x) << " " << Number(y + 4) << shape << tip << "</path>\n";
    } else if (record.event == "supervisor") {
      // What the supervisor made of the event, beside the event's mark.
      const std::string label = record.Text("on") + ": " + record.Text("action");
      Label(x - 2, LabelY(record.thread, x - 2, label, y + 27, 2), label, " fill=\"#b35900\"");
    } else if (record.event == "callback") {
      // The state the host was told, inside the mark; a callback that
      // follows another closely goes into the row below it.
      double row = LabelY(record.thread, x - 6, "00", y + 47, 2);
      // Unlike a label, a callback is not dropped for lack of room: it is drawn over the first
      // row.
      if (row < 0) row = y + 47;
      out_ << "<circle cx=\"" << Number(x) << "\" cy=\"" << Number(row) << "\" r=\"5.5\" fill=\"#2ca02c\">" << tip
           << "</circle><text x=\"" << Number(x) << "\" y=\"" << Number(row + 3.5)
           << "\" text-anchor=\"middle\" font-size=\"9\" fill=\"white\">" << record.Number("state") << "</text>\n";
    } else if (record.event == "search") {
      out_ << "<rect x=\"" << Number(x - 3) << "\" y=\"" << Number(y + 17) << "\" width=\"6\" height=\"6\" fill=\""
           << (record.Number("found") ? "#8c564b" : "#d62728") << "\">" << tip << "</rect>\n";
    } else if (record.event == "lost") {
      // Stands above the lanes, as lost records get no thread number. Events without a branch
      // here, such as the header, draw nothing.
      out_ << "<text x=\"" << Number(x) << "\" y=\"" << Number(kTop - 6) << "\" fill=\"#d62728\">"
           << record.Number("count") << " lost</text>\n";
    }
  }

  void Legend(double y) {
    struct Entry {
      const char *shape;
      const char *text;
    };
    // These shapes and colours repeat those in Bar and Mark, so a change there has to be made here
    // too.
    const Entry entries[] = {
        {"<rect x=\"0\" y=\"-9\" width=\"18\" height=\"10\" fill=\"#1f77b4\"/>", "call (pale: with a last error)"},
        {"<rect x=\"0\" y=\"-9\" width=\"18\" height=\"10\" fill=\"#d62728\"/>", "call whose replay diverged"},
        {"<line x1=\"9\" y1=\"-10\" x2=\"9\" y2=\"2\" stroke=\"#2ca02c\" stroke-width=\"2\"/>", "report sent"},
        {"<line x1=\"9\" y1=\"-10\" x2=\"9\" y2=\"2\" stroke=\"#17becf\" stroke-width=\"2\"/>", "report fetched"},
        {"<path d=\"M9 -10 l6 11 l-12 0 z\" fill=\"#ff7f0e\"/>", "arrival"},
        {"<path d=\"M3 -10 l12 0 l-6 11 z\" fill=\"#ff7f0e\"/>", "removal"},
        {"<path d=\"M9 -11 l6 6 l-6 6 l-6 -6 z\" fill=\"#8c6d31\"/>", "suspend / resume"},
        {"<circle cx=\"9\" cy=\"-4\" r=\"6\" fill=\"#2ca02c\"/>", "callback (its state)"},
        {"<path d=\"M9 -12 l6 9 l-6 9 l-6 -9 z\" fill=\"#9467bd\"/>", "swipe taken"},
        {"<rect x=\"6\" y=\"-7\" width=\"6\" height=\"6\" fill=\"#8c564b\"/>", "keyboard search"},
    };
    double x = 10;
    for (const Entry &entry : entries) {
      const double width = 24 + 6.2 * static_cast<double>(std::string(entry.text).size()) + 18;
      // With these texts only the last entry wraps: it would run from 1268.4 to 1403.4, past the
      // limit of 1300.
      if (x + width > kLeft + kPlotWidth + 30) {  // on to a second row
        x = 10;
        y += 18;
      }
      out_ << "<g transform=\"translate(" << Number(x) << "," << Number(y) << ")\">" << entry.shape << "<text x=\"24\">"
           << entry.text << "</text></g>\n";
      x += width;
    }
  }

  // Held by reference, so the caller's records and line set must outlive the picture.
  const std::vector<TraceRecord> &records_;
  const std::set<size_t> &divergent_;
  std::map<int64_t, int> threads_;  // the numbers the timeline gives the threads
  std::map<int64_t, int> lanes_;    // lane key -> lane number from 1
  std::map<int64_t, std::string> laneNames_;
  std::map<int64_t, std::string> roles_;
  // Lane key and first baseline -> the x where the last label of each row ends.
  std::map<std::pair<int64_t, double>, std::vector<double>> labelEnds_;
  // In microseconds and at least 1, because X divides by it.
  int64_t end_ = 1;
  std::ostringstream out_;
};

}  // namespace

bool DrawTrace(const std::vector<TraceRecord> &records, const std::set<size_t> &divergentLines,
               const std::string &path) {
  // Checked before the file is opened, so an empty list leaves an existing picture untouched.
  if (records.empty()) return false;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return false;
  file << Picture(records, divergentLines).Draw();
  return static_cast<bool>(file);
}

}  // namespace torva::host
