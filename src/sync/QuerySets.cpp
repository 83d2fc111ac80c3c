#include "sync/QuerySets.h"

namespace sync {

std::optional<Backend> SelectBackend(TextView upperCasedSistema) {
  if (upperCasedSistema == u"VORTELA") {
    return Backend::Vortela;
  }
  if (upperCasedSistema == u"KIMBRAQ") {
    return Backend::Kimbraq;
  }
  if (upperCasedSistema == u"PLENDOR") {
    return Backend::Plendor;
  }
  return std::nullopt;
}

Text TicketListQuery(Backend, int16_t) { return Text(); }
Text ItemQuery(Backend) { return Text(); }
int ItemQueryMarkerCount(Backend backend) { return backend == Backend::Plendor ? 2 : 1; }
Text MarkStatement(Backend) { return Text(); }

} // namespace sync
