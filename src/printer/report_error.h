#pragma once
// The report printer's exception. Its message is one of the texts of
// report_printer_strings.h and reaches the user through the application's exception box.
#include "platform/errors.h"

class EReportError : public Exception {
  using Exception::Exception;
};
