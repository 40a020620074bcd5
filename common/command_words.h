#pragma once
// The command words of a console's `TCmdRecord`, named once: the console sends them, the
// service dispatches on them. Their numeric codes for the command-line tool are
// `TCmdLineRecord`'s constants (records.h).
#include <string_view>

namespace zv::command {

inline constexpr std::string_view kSendConf = "sendconf";    // status poll of one round
inline constexpr std::string_view kStopTimer = "stoptimer";  // answer only
inline constexpr std::string_view kRestart = "00";           // answer, then restart
inline constexpr std::string_view kShutDown = "01";          // answer, then power off
inline constexpr std::string_view kProtectionOn = "02";      // the selected drives, restart
inline constexpr std::string_view kProtectionOff = "03";     // every fixed drive, restart
inline constexpr std::string_view kSetPassword = "05";       // parameter: new password
inline constexpr std::string_view kSelectDrive = "06";       // parameter: "C:"
inline constexpr std::string_view kDeselectDrive = "07";     // parameter: "C:"
inline constexpr std::string_view kUsbLevel = "08";          // parameter: "0".."3"
inline constexpr std::string_view kCommit = "09";            // commit, then protection off
inline constexpr std::string_view kWindowsUpdate = "20";     // update run, several answers
inline constexpr std::string_view kImportJobs = "96";        // the uploaded job list
inline constexpr std::string_view kExportJobs = "97";        // the job list for download
inline constexpr std::string_view kOpen = "98";              // parameter: program or document
inline constexpr std::string_view kRefresh = "99";           // answer only
inline constexpr std::string_view kRunSetup = "100";         // parameter: setup file name

// Secure mode's words. "securemode" (parameter "secure" or "mixed") is taken only sealed;
// "enrol" asks an unenrolled station in mixed mode to send its enrolment request to the
// reply address.
inline constexpr std::string_view kSecureMode = "securemode";
inline constexpr std::string_view kEnrol = "enrol";

// The parameter the console sends with a poll, where none is read.
inline constexpr std::string_view kNoParameter = "nix";

}  // namespace zv::command
