/*
 * Holds the German sentences for the operator as compile-time constants, and one function that
 * builds a sentence around a queue entry.
 */
#pragma once
// The window's own words for the operator. The technical detail goes behind them (see Reporter.h).

#include <string>
#include <string_view>

#include "signal/CallNumber.h"

namespace tonkarel::window {

inline constexpr std::string_view DeviceNotOpenedText =
    "Die Soundkarte lässt sich nicht zum Senden öffnen. Es wird nichts gesendet.";
// For a run that ended without Stop; the list of calls put back is added below it.
inline constexpr std::string_view DeviceFailedText =
    "Die Soundkarte ist beim Senden ausgefallen. Das Senden ist beendet.";
inline constexpr std::string_view NoMailProgramText = "Es lässt sich kein E-Mail-Programm öffnen.";
inline constexpr std::string_view HandlerErrorText =
    "Bei dieser Aktion ist ein Fehler aufgetreten. Das Programm läuft weiter.";

// The settings are read again at the next Start, so a corrected file needs no restart of the
// program.
inline constexpr std::string_view SettingsFileBadText =
    "Die Einstellungsdatei ist fehlerhaft. Es wird nichts gesendet, bis sie berichtigt ist.";
inline constexpr std::string_view KeyNotOpenedText = "Der Sender lässt sich nicht tasten. Es wird nichts gesendet.";
inline constexpr std::string_view KeyFailedText =
    "Die Sendertastung ist ausgefallen oder die Sendezeit überschritten. Das Senden ist beendet.";

// Takes the entry alone; the reason for the rejection travels separately, as the message's detail.
inline std::string EntryNotSentText(std::string_view entry) {
    return "Der Eintrag " + signal::QuotedEntry(entry) +
           " im Sendepuffer ist keine Rufnummer und wurde nicht gesendet.";
}

}  // namespace tonkarel::window
