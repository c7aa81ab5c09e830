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
// A report template that cannot be read: what is wrong goes in place of the last "%s",
// the line it is on, when known, in place of the first.
inline constexpr const char* STemplateError = "Report template: %s";
inline constexpr const char* STemplateLineError = "Report template, line %s: %s";
inline constexpr const char* SIntroTemplateMissing = "The intro report's template is missing";
inline constexpr const char* SIntroTemplateIncomplete = "The intro report's template lacks its band or its text";
}  // namespace reportstrings
