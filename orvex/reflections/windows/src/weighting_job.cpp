// Analyse > "WTANAL": the job, its options dialog and the graphs of the weighting-scheme analysis.
#include "orvex/reflections/weighting_job.hpp"

#include <algorithm>
#include <exception>
#include <memory>
#include <string>

#include "dlgkit/buttons.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/graphs.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/model/crystal_getters.hpp"
#include "orvex/reflections/fcf.hpp"
#include "plotkit/pgplot.hpp"
#include "syskit/atomic_file.hpp"
#include "winkit/state.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

// The single set of results, made on the first call. wtanal_main fills it and F_WTPLOT draws from
// it; being static, it outlasts RUN_WTANAL, so the graph callbacks can still read it later.
WtanalResults& WTANAL_RESULTS() {
  static WtanalResults results;
  return results;
}

// Shows the values passed in and edits them directly, so they may have changed even when 2 is
// returned. Only OK gives 1.
int DISPLAYWTANALBOX(double& limit, int& listing, int& graphics) {
  using namespace dlgkit;
  OVXOPENDIALOGBOXW("Wtanal Options");
  OVXMODIFYEDITBOXW("check_on_focus_loss");
  OVXTEXTW("Delta/sig*S limit for listing");
  OVXSPACEW();
  OVXEDITREALEXW(limit, 4, 0.1, 0.1, 100.0);
  OVXFORMFEEDW();
  OVXNEWLINEW();
  OVXCHECKBOXW("Write output file wtanal.lst", listing);
  OVXFORMFEEDW();
  OVXCHECKBOXW("Graphical display enabled", graphics);
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(1, result, control);
  return result == 1 ? 1 : 2;
}

namespace {

// The analysis with its listing; false when it stopped (the reason has been shown).
bool wtanal_main(float limit, bool write_listing) {
  OVXZEROCOMMON();
  WtanalResults& results = WTANAL_RESULTS();
  // Cleared before anything can fail, so a run that stops early does not leave the graphs of the
  // previous one behind, and graph_shown is back at its starting value.
  results = WtanalResults{};
  WtanalSettings settings;
  settings.limit = limit;
  settings.lambda = static_cast<float>(F_GETLAMBDA());
  settings.cell_volume = F_GETCELLVOL();
  settings.sintl = F_GETSINTL;
  // Code 1 only warns and goes on with the default weights. Codes 2 and 3 stop here, before the
  // listing is opened.
  switch (read_weighting_scheme(FULLPATH("shelxl.lst"), settings.scheme)) {
  case 1: OVXINFOMESSAGE("No WGHT instruction found. Assuming defaults"); break;
  case 2: OVXINFOMESSAGE("Unsuitable shelxl.lst file. No refined parameters?"); return false;
  case 3: OVXINFOMESSAGE("Unsuitable shelxl.lst file."); return false;
  default: break;
  }
  try {
    // wtanal.lst is put in place only once the analysis has run through: a run that read nothing usable
    // leaves an earlier listing as it was.
    std::unique_ptr<syskit::AtomicWriter> listing;
    // Without a listing the pointer stays null, and that null is what wtanal_analyse receives.
    if (write_listing) listing = std::make_unique<syskit::AtomicWriter>(FULLPATH("wtanal.lst"));
    std::string message;
    if (!wtanal_analyse(FILE_NAME_TABLE[file_slot::fcf], settings, write_to_job_window, listing.get(), results,
                        message)) {
      OVXINFOMESSAGE(message);
      return false;
    }
    if (listing) listing->commit();
  } catch (const std::exception& e) {
    OVXINFOMESSAGE(std::string("Cannot write wtanal.lst: ") + e.what());
  }
  return true;
}

}  // namespace

// The checks run before the options are asked for: first shelxl.lst, then the format of the
// structure-factor file. Each early way out ends the job with 1, and the graph window opens only
// after an analysis that returned true.
void RUN_WTANAL() {
  OVXSTARTJOB("WTANAL - Analysis of Weighting Scheme", 0);
  int ierr = 0;
  OVXFILECHECK(FULLPATH("shelxl.lst"), ierr, "SHELXL");
  if (ierr != 0) {
    OVXENDJOB(1);
    return;
  }
  if (FCF_FORMAT() != 4) {
    OVXINFOMESSAGE("This program requires a .FCF file written%nlusing a LIST 4 instruction in SHELXL.");
    OVXENDJOB(1);
    return;
  }
  double limit = 3.0;
  int listing = 1, graphics = 1;
  if (DISPLAYWTANALBOX(limit, listing, graphics) == 2) {
    OVXENDJOB(1);
    return;
  }
  OVXCREATEIOWINDOW("WTANAL - Output Window");
  const bool done = wtanal_main(static_cast<float>(limit), listing != 0);
  OVXREFRESHWINDOW();
  if (done && graphics != 0) {
    GraphWindowRequest& r = GRAPH_WINDOW_REQUEST;
    // An empty file name and printing 0 mean a screen plot, the state in which F_WTPLOT moves on
    // to the next graph. Set before the window opens, so the request carries nothing over from
    // earlier plotting.
    r.postscript_file.clear();
    r.colour_flag = "n";
    r.printing = 0;
    SETGRAPHICSWINDOW();
    OPENGRAPHICSWINDOW("WTANAL Graphics Window", F_WTPLOT, F_WTPLOTP);
  }
  OVXENDJOB(done ? 0 : 1);
}

// Drawing on the screen steps to the next graph, while printing or plotting to a file repeats the
// one on show. This test has to come before WTANLPLOT, which clears the file name it depends on.
int F_WTPLOT() {
  WtanalResults& results = WTANAL_RESULTS();
  const GraphWindowRequest& r = GRAPH_WINDOW_REQUEST;
  if (r.printing == 0 && xtalmath::is_blank(r.postscript_file))
    results.graph_shown = results.graph_shown % wtanal_graph_count + 1;
  // Graphs count from 1. If printing comes before any screen plot, graph_shown may still be below
  // that, and the first graph is used.
  WTANLPLOT(wtanal_graph(results, std::max(results.graph_shown, 1)));
  return 2;
}

int F_WTPLOTP() { return print_graph(F_WTPLOT); }

// Draws one graph to whichever target the shared request names. The request is reset at the end
// even when there are no points or the plot could not be opened, so the next call is a screen plot
// unless a file is named again.
void WTANLPLOT(const WtanalGraph& graph) {
  GraphWindowRequest& r = GRAPH_WINDOW_REQUEST;
  r.title = graph.title;
  r.x_label = graph.x_label;
  r.y_label = graph.y_label;
  // The shorter of the two lengths, so that neither array is read past its end.
  const int n = static_cast<int>(std::min(graph.x.size(), graph.y.size()));
  if (n > 0) {
    const auto [xmin, xmax] = std::minmax_element(graph.x.begin(), graph.x.begin() + n);
    const auto [ymin, ymax] = std::minmax_element(graph.y.begin(), graph.y.begin() + n);
    // Leaves a tenth of the data's height free above the tallest bar: values from 2 to 12 give a
    // top of 13. The axis itself starts at 0, not at the smallest value.
    float ytop = *ymax + 0.1f * std::abs(*ymax - *ymin);
    // All values at zero would give a window without height: the plot keeps a unit one.
    if (!(ytop > 0)) ytop = 1.0f;
    // Equal x values would give a window without width, so it is then made one unit wide: all at 5
    // gives 5 to 6.
    const float xlow = *xmin, xhigh = *xmax > *xmin ? *xmax : *xmin + 1.0f;
    const bool to_file = !xtalmath::is_blank(r.postscript_file);
    int monochrome = 0;
    if (open_graph_plot(monochrome) > 0) {
      using namespace plotkit;
      PGSWIN(xlow, xhigh, 0.0, ytop);
      PGSVP(0.1, 0.95, 0.12, 0.9);
      // Line width 2 for the printer, 4 for a file and 1 for the screen; printing is tested first
      // and wins when a file is named too.
      PGSLW(r.printing ? 2 : to_file ? 4 : 1);
      PGSCI(4);
      PGBOX("BCNST", 0.0, 0, "BCNST", 0.0, 0);
      PGSCI(5);
      PGSCH(1.2);
      PGLAB(r.x_label, r.y_label, r.title);
      PGSCI(2);
      PGBIN(n, graph.x, graph.y, true);
      PGUPDT();
      close_graph_plot();
    }
  }
  r.postscript_file.clear();
  r.colour_flag = "n";
  r.status = graph_start_text;
  winkit::WINDOWUPDATECHAR(r.status);
}

}  // namespace orvex
