/*
 * Fixed strings for the console: line ends, colour sequences, the start screen's labels and the
 * messages about a connection's end. Most are fragments that a caller writes one after another, so
 * spaces at their edges and open brackets belong to the layout.
 */
#pragma once

#include <string_view>

// The program's console texts, byte for byte.
namespace dorvik::text {

inline constexpr std::string_view kLineEnd = "\r\n";
// One carriage return is enough for both line feeds: the cursor is already in the first column
// when the second moves it down.
inline constexpr std::string_view kParagraphEnd = "\r\n\n";
inline constexpr std::string_view kRule = " -------------------------------------------- ";
inline constexpr std::string_view kYellow = "\x1b[1;33m";
inline constexpr std::string_view kGreen = "\x1b[1;32m";
inline constexpr std::string_view kCyan = "\x1b[1;36m";
inline constexpr std::string_view kReverse = "\x1b[7m";
// Clears every attribute at once, so it ends colour and reverse video alike.
inline constexpr std::string_view kReset = "\x1b[0m";
inline constexpr std::string_view kName = " dorvik";
inline constexpr std::string_view kTagline = " - a network communicator using ";
inline constexpr std::string_view kChildName = "netcat ";
inline constexpr std::string_view kUsageLabel = " usage: ";
inline constexpr std::string_view kUsageForm = "dorvik <host> <port>";
inline constexpr std::string_view kMissingLabel = " could not locate: ";
inline constexpr std::string_view kChildPath = "/bin/netcat";
inline constexpr std::string_view kHostLabel = "   host = ";
inline constexpr std::string_view kPortLabel = "   port = ";
inline constexpr std::string_view kHint = "press shift-f1 to exit, or shift-f2 to sleep";

inline constexpr std::string_view kException1 = "!! exception 1";
inline constexpr std::string_view kException2 = "!! exception 2";
// Left open at the bracket; kEndLineClose holds the matching one.
inline constexpr std::string_view kConnectionClosed = ">>> connection closed (";
inline constexpr std::string_view kConnectionFailed = ">>> connection failed (";
inline constexpr std::string_view kEndLineClose = ") <<<";

} // namespace dorvik::text
