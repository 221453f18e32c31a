#include "trace/trace_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace torva::host {
namespace {

constexpr double kLeft = 170;  // room for the lane names
constexpr double kPlotWidth = 1100;
constexpr double kTop = 60;
constexpr double kLaneHeight = 56;
constexpr double kBarHeight = 18;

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
  const double rough = spanMs / 10;
  const double power = std::pow(10.0, std::floor(std::log10(std::max(rough, 1e-3))));
  for (const double step : {1.0, 2.0, 5.0, 10.0}) {
    if (step * power >= rough) return step * power;
  }
  return 10 * power;
}

class Picture {
 public:
  Picture(const std::vector<TraceRecord> &records, const std::set<size_t> &divergent)
      : records_(records), divergent_(divergent), lanes_(NumberThreads(records)) {
    for (const TraceRecord &record : records) end_ = std::max(end_, record.t + record.Number("dur"));
    end_ = std::max<int64_t>(end_, 1);
    LaneRoles();
  }

  std::string Draw() {
    const double height = kTop + kLaneHeight * static_cast<double>(lanes_.size()) + 90;
    out_ << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << Number(kLeft + kPlotWidth + 40) << "\" height=\""
         << Number(height) << "\" font-family=\"sans-serif\" font-size=\"11\">\n";
    out_ << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    out_ << "<text x=\"10\" y=\"22\" font-size=\"15\" font-weight=\"bold\">" << Escaped(Title()) << "</text>\n";
    Lanes();
    Axis(height - 70);
    for (const TraceRecord &record : records_) Mark(record);
    Legend(height - 28);
    out_ << "</svg>\n";
    return out_.str();
  }

 private:
  double X(int64_t t) const { return kLeft + kPlotWidth * static_cast<double>(t) / static_cast<double>(end_); }
  double LaneY(int64_t thread) const {
    const auto found = lanes_.find(thread);
    const int lane = found != lanes_.end() ? found->second : 1;
    return kTop + kLaneHeight * (lane - 1);
  }

  std::string Title() const {
    const TraceRecord &header = records_.front();
    return "session trace: " + header.Text("platform") + " " + std::to_string(header.Number("bits")) + "-bit, " +
           Number(static_cast<double>(end_) / 1000) + " ms, " + std::to_string(records_.size()) + " records" +
           (divergent_.empty() ? "" : ", " + std::to_string(divergent_.size()) + " divergent call(s) in red");
  }

  // A lane is named by what its thread did: host calls, the monitor's
  // events, or a reader thread's reports.
  void LaneRoles() {
    for (const TraceRecord &record : records_) {
      std::string role;
      if (record.event == "call") role = "host thread";
      if (record.event == "heard" || record.event == "supervisor" || record.event == "callback") role = "monitor";
      if (record.event == "report" && roles_[record.thread].empty()) role = "reader / writer";
      if (!role.empty() && (roles_[record.thread].empty() || roles_[record.thread] == "reader / writer")) {
        roles_[record.thread] = role;
      }
    }
  }

  void Lanes() {
    for (const auto &[thread, lane] : lanes_) {
      const double y = LaneY(thread);
      out_ << "<rect x=\"0\" y=\"" << Number(y) << "\" width=\"" << Number(kLeft + kPlotWidth + 40) << "\" height=\""
           << Number(kLaneHeight) << "\" fill=\"" << (lane % 2 ? "#f4f6f8" : "#ffffff") << "\"/>\n";
      out_ << "<text x=\"8\" y=\"" << Number(y + 24) << "\" font-weight=\"bold\">t" << lane << "</text>";
      out_ << "<text x=\"32\" y=\"" << Number(y + 24) << "\">" << Escaped(roles_[thread]) << "</text>";
      out_ << "<text x=\"32\" y=\"" << Number(y + 38) << "\" fill=\"#777\">thread " << thread << "</text>\n";
    }
  }

  void Axis(double y) {
    const double spanMs = static_cast<double>(end_) / 1000;
    const double step = TickStep(spanMs);
    out_ << "<line x1=\"" << Number(kLeft) << "\" y1=\"" << Number(y) << "\" x2=\"" << Number(kLeft + kPlotWidth)
         << "\" y2=\"" << Number(y) << "\" stroke=\"#333\"/>\n";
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
    const bool diverged = divergent_.count(record.line) != 0;
    const bool failed = record.Number("error") != 0;
    const char *fill = diverged ? "#d62728" : (failed ? "#9ab7d6" : "#1f77b4");
    out_ << "<rect x=\"" << Number(x) << "\" y=\"" << Number(y + 4) << "\" width=\"" << Number(width)
         << "\" height=\"" << Number(kBarHeight) << "\" rx=\"2\" fill=\"" << fill << "\"><title>"
         << Escaped(DescribeRecord(record, lanes_)) << "</title></rect>";
    // The call's name and result beside the bar's start, below it so that
    // short bars next to each other keep their labels apart.
    out_ << "<text x=\"" << Number(x) << "\" y=\"" << Number(y + kBarHeight + 16) << "\""
         << (diverged ? " fill=\"#d62728\" font-weight=\"bold\"" : "") << ">" << Escaped(record.Text("fn")) << " "
         << record.Number("result") << "</text>\n";
  }

  void Mark(const TraceRecord &record) {
    const double y = LaneY(record.thread);
    const double x = X(record.t);
    const std::string tip = "<title>" + Escaped(DescribeRecord(record, lanes_)) + "</title>";
    if (record.event == "call") {
      Bar(record, y);
      if (record.Has("card")) {  // the swipe, where the Read took it
        const double at = X(record.t + record.Number("dur"));
        out_ << "<path d=\"M" << Number(at) << " " << Number(y + 2) << " l6 11 l-6 11 l-6 -11 z\" fill=\"#9467bd\">"
             << tip << "</path>\n";
      }
    } else if (record.event == "report") {
      const bool set = record.Text("dir") == "set";
      out_ << "<line x1=\"" << Number(x) << "\" y1=\"" << Number(y + (set ? 4 : 14)) << "\" x2=\"" << Number(x)
           << "\" y2=\"" << Number(y + (set ? 14 : 24)) << "\" stroke=\"" << (set ? "#2ca02c" : "#17becf")
           << "\" stroke-width=\"1.5\">" << tip << "</line>\n";
    } else if (record.event == "heard") {
      out_ << "<path d=\"M" << Number(x) << " " << Number(y + 4) << " l7 12 l-14 0 z\" fill=\"#ff7f0e\">" << tip
           << "</path><text x=\"" << Number(x + 8) << "\" y=\"" << Number(y + 14) << "\" fill=\"#b35900\">"
           << Escaped(record.Text("event")) << "</text>\n";
    } else if (record.event == "supervisor") {
      out_ << "<text x=\"" << Number(x + 8) << "\" y=\"" << Number(y + 28) << "\" fill=\"#555\">"
           << Escaped(record.Text("action")) << tip << "</text>\n";
    } else if (record.event == "callback") {
      out_ << "<circle cx=\"" << Number(x) << "\" cy=\"" << Number(y + 40) << "\" r=\"5\" fill=\"#2ca02c\">" << tip
           << "</circle><text x=\"" << Number(x + 8) << "\" y=\"" << Number(y + 44) << "\">callback "
           << record.Number("state") << "</text>\n";
    } else if (record.event == "search") {
      out_ << "<rect x=\"" << Number(x - 3) << "\" y=\"" << Number(y + 30) << "\" width=\"6\" height=\"6\" fill=\""
           << (record.Number("found") ? "#8c564b" : "#d62728") << "\">" << tip << "</rect>\n";
    } else if (record.event == "lost") {
      out_ << "<text x=\"" << Number(x) << "\" y=\"" << Number(kTop - 6) << "\" fill=\"#d62728\">"
           << record.Number("count") << " lost</text>\n";
    }
  }

  void Legend(double y) {
    struct Entry {
      const char *shape;
      const char *text;
    };
    const Entry entries[] = {
        {"<rect x=\"0\" y=\"-9\" width=\"18\" height=\"10\" fill=\"#1f77b4\"/>", "call (pale: with a last error)"},
        {"<rect x=\"0\" y=\"-9\" width=\"18\" height=\"10\" fill=\"#d62728\"/>", "call whose replay diverged"},
        {"<line x1=\"9\" y1=\"-10\" x2=\"9\" y2=\"2\" stroke=\"#2ca02c\" stroke-width=\"2\"/>", "report sent"},
        {"<line x1=\"9\" y1=\"-10\" x2=\"9\" y2=\"2\" stroke=\"#17becf\" stroke-width=\"2\"/>", "report fetched"},
        {"<path d=\"M9 -10 l7 12 l-14 0 z\" fill=\"#ff7f0e\"/>", "device or power event"},
        {"<circle cx=\"9\" cy=\"-4\" r=\"5\" fill=\"#2ca02c\"/>", "callback"},
        {"<path d=\"M9 -12 l6 9 l-6 9 l-6 -9 z\" fill=\"#9467bd\"/>", "swipe taken"},
        {"<rect x=\"6\" y=\"-7\" width=\"6\" height=\"6\" fill=\"#8c564b\"/>", "keyboard search"},
    };
    double x = 10;
    for (const Entry &entry : entries) {
      out_ << "<g transform=\"translate(" << Number(x) << "," << Number(y) << ")\">" << entry.shape << "<text x=\"24\">"
           << entry.text << "</text></g>\n";
      x += 24 + 7.0 * static_cast<double>(std::string(entry.text).size()) + 16;
    }
  }

  const std::vector<TraceRecord> &records_;
  const std::set<size_t> &divergent_;
  std::map<int64_t, int> lanes_;
  std::map<int64_t, std::string> roles_;
  int64_t end_ = 1;
  std::ostringstream out_;
};

}  // namespace

bool DrawTrace(const std::vector<TraceRecord> &records, const std::set<size_t> &divergentLines,
               const std::string &path) {
  if (records.empty()) return false;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return false;
  file << Picture(records, divergentLines).Draw();
  return static_cast<bool>(file);
}

}  // namespace torva::host
