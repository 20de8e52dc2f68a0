/*
 * Keeps one instance of each service record, built on first use. The getters return references, so
 * a change made through one is seen by later callers.
 */
#include "orvex/core/subsystem_services.hpp"

#include <utility>

namespace orvex {

void set_model_startup(ModelStartup services) { model_startup() = std::move(services); }

ModelStartup& model_startup() {
  static ModelStartup services;
  return services;
}

ProjectServices& project_services() {
  static ProjectServices services;
  return services;
}

MainWindowServices& main_window_services() {
  static MainWindowServices services;
  return services;
}

}  // namespace orvex
