#include "viewer/print_setup.h"

#include <memory>
#include <string>
#include <vector>

#include "platform/print/printer.h"
#include "printer/printer_settings.h"
#include "viewer/print_dialog.h"

void ShowPrintSetupDialog(TCustomReport& report, void* sender) {
  // The dialog lives for this command only, also when a step below throws.
  auto dialog = std::make_unique<TReportPrintDialog>();
  TPrinter& printer = Printer();
  dialog->FTargetPrinter = &printer;

  // Every run starts from the driver's defaults, so that nothing an earlier dialog set
  // survives beyond the printer, orientation and copies the report keeps.
  RestoreDriverDefaults(printer);
  printer.SetPrinterIndex(report.PrinterSettings.DeviceIndex);

  dialog->MinPage = 0;
  dialog->MaxPage = 9999;
  TReportPrinter* current = report.FCurrentPrinter.get();
  if (current != nullptr && current->State == jsComplete) {
    dialog->MinPage = 1;
    dialog->MaxPage = current->PageTotal;
    dialog->FromPage = 1;
    dialog->ToPage = current->PageTotal;
  }
  // The dialog opens on the range in force, so that what it shows is what prints.
  const TReportPrinterSettings& settings = report.PrinterSettings;
  if (settings.FirstPage != 0 || settings.LastPage != 0) {
    dialog->PrintRange = prPageNums;
    dialog->FromPage = settings.FirstPage;
    dialog->ToPage = settings.LastPage;
  }
  dialog->JobOptions = settings.JobOptions;
  dialog->Options = poPageNums | poWarning;
  printer.SetOrientation(report.Page.Orientation);
  dialog->SetCopies(report.PrinterSettings.Copies);

  if (!dialog->Execute()) return;

  // Everything is read before anything is stored, so that an error leaves the report
  // as it was.
  const int32_t copies = dialog->Copies;
  const int32_t deviceIndex = printer.PrinterIndex();
  const std::vector<std::string>& names = printer.Printers();
  const std::string deviceName =
      deviceIndex >= 0 && deviceIndex < static_cast<int32_t>(names.size()) ? names[deviceIndex] : std::string();
  const TPrinterOrientation orientation = printer.Orientation();
  const bool pageNums = dialog->PrintRange == prPageNums;
  const int32_t firstPage = pageNums ? dialog->FromPage : 0;
  const int32_t lastPage = pageNums ? dialog->ToPage : 0;
  const TJobOptions jobOptions = dialog->JobOptions;

  report.PrinterSettings.Copies = copies;
  report.PrinterSettings.DeviceIndex = deviceIndex;
  report.PrinterSettings.DeviceName = deviceName;
  report.Page.SetOrientation(orientation);
  report.PrinterSettings.FirstPage = firstPage;
  report.PrinterSettings.LastPage = lastPage;
  report.PrinterSettings.JobOptions = jobOptions;
}
