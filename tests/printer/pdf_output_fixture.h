#pragma once
// The end-to-end printing tests' helpers live in the test support library; this name
// stays for the tests that include it.
#include "support/cups_queue_test.h"
#include "support/pdf_output.h"
