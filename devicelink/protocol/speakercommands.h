#pragma once

// The speaker's commands that more than one tool sends, as written to the
// port. Line endings are part of the command.
namespace SpeakerCommands {

inline constexpr char Reset[] = "AT+RELD\r\n";      // back to the factory profile
inline constexpr char PlayAll[] = "AT+PLAYALL\r\n"; // play every voice prompt once
inline constexpr char ModuleInfo[] = "AT+INFO\r\n"; // device number, IMEI, ICCID, IMSI
// The 4G burner's form of the same query: a single line feed.
inline constexpr char ModuleInfoLf[] = "AT+INFO\n";
inline constexpr char WifiMac[] = "AT+WSMAC\r\n";
inline constexpr char ReadDeviceNumber[] = "AT+DEVSN\r\n";
inline constexpr char WriteDeviceNumber[] = "AT+DEVSN=%1\r\n";

} // namespace SpeakerCommands
