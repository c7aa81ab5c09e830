#pragma once
// The report component's user-visible texts, verbatim. The viewer builds its page
// counter, dialog titles and filters from them; the printer raises the two errors.
namespace reportstrings {
inline constexpr const char* SNotReady = "Report printer not ready";
inline constexpr const char* SIllegalNewPage = "Illegal call to NewPage";
inline constexpr const char* SPage = "Page";
inline constexpr const char* SOf = "of";
inline constexpr const char* SSaveReport = "Save report";
inline constexpr const char* SLoadReport = "Load report";
inline constexpr const char* SReportFile = "Report file";
inline constexpr const char* SFileNotExist = "File does not exist";
inline constexpr const char* SCompleted = " Completed";
// The report file's extension, without the dot, as the file dialogs use it.
inline constexpr const char* SReportExt = "QRP";
}  // namespace reportstrings
