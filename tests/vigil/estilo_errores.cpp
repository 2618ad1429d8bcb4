// The alarm controller writes its database errors to syslog; its tests run
// with that style.
#include "db/errores.h"

namespace {
const bool kEstilo = [] {
  norvadb::setErrorStyle(norvadb::ErrorStyle::Syslog);
  return true;
}();
}  // namespace
