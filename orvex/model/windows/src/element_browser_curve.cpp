// The browser's X-ray form-factor curve, plotted in the standard graph window.
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "orvex/model/element_browser.hpp"
#include "orvex/model/scattering_factors.hpp"
#include "orvex/core/graphs.hpp"
#include "plotkit/pgplot.hpp"
#include "winkit/state.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

int ELPROP3() {
  if (!(ELEMENT_BROWSER.wavelength > 0)) return 2;
  GraphWindowRequest& r = GRAPH_WINDOW_REQUEST;
  r.printing = 0;
  r.postscript_file.clear();
  r.colour_flag = "n";
  SETGRAPHICSWINDOW();
  OPENGRAPHICSWINDOW("DataBase Graphics Window", ELPROP4, ELPROP6);
  return 2;
}

int ELPROP4() {
  const ElementBrowserState& b = ELEMENT_BROWSER;
  GraphWindowRequest& r = GRAPH_WINDOW_REQUEST;
  const FormFactorCurve c = form_factor_curve(b.values, b.wavelength);
  int monochrome = 0;
  if (!c.s.empty() && open_graph_plot(monochrome) > 0) {
    using namespace plotkit;
    const bool to_file = !xtalmath::is_blank(r.postscript_file);
    PGSWIN(c.x_min, c.x_max, 0, c.y_max);
    PGSVP(0.1, 0.9, 0.12, 0.95);
    PGSLW(r.printing ? 2 : to_file ? 4 : 1);
    PGSCI(4);
    PGBOX("BCNST", 0, 0, "BCNST", 0, 0);
    PGSCI(5);
    PGSCH(1.2);
    const std::string name(xtalmath::trim_right(b.name));
    PGLAB("Sin(theta)/lambda", "Fa (electrons)", "X-ray form factor curve for " + name);
    // The rigid atom, then isotropic displacements U = 0.03 and 0.05 A^2 (B = 8 pi^2 U).
    PGSCI(2);
    const int n = static_cast<int>(c.s.size());
    std::vector<double> f(c.f0);
    PGLINE(n, c.s, f);
    for (const double u : {0.03, 0.05}) {
      for (std::size_t i = 0; i < f.size(); ++i)
        f[i] = c.f0[i] * std::exp(-8 * u * std::numbers::pi * std::numbers::pi * c.s[i] * c.s[i]);
      PGLINE(n, c.s, f);
    }
    PGSCI(6);
    PGSCH(1.0);
    PGPTXT((c.x_max - c.x_min) / 2, 0.925 * c.y_max, 0, 0.5, "Values of Uiso are 0.0, 0.03 and 0.05 A2");
    PGUPDT();
    close_graph_plot();
  }
  r.status = graph_start_text;
  winkit::WINDOWUPDATECHAR(r.status);
  r.postscript_file.clear();
  r.colour_flag = "n";
  return 2;
}

int ELPROP6() { return print_graph(ELPROP4); }

}  // namespace orvex
