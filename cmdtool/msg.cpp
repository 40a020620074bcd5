#include "cmdtool/msg.h"

#include "platform/messages.h"

namespace zv::cmdtool {

using platform::msg;

std::vector<std::string> general_help(std::string_view version) {
    return {
        msg("zorvik Kommandozeilensteuerung, Version 1.1 ") + std::string(version),
        msg("  Steuert zorvik PCs im Netz oder lokal."),
        msg("Syntax:"),
        msg("  ZVCMD PWENC <Kennwort>"),
        msg("    Macht das zorvik Kennwort zur Benutzung in Scripten unkenntlich."),
        msg("    Fuer den PW: Parameter muss das verschluesselte Kennwort benutzt werden."),
        msg("  ZVCMD [ REBOOT|SHUTDOWN ] [ \\\\IP-ADRESSE | @HOSTLIST.TXT ] PW:PASSWORT"),
        msg("    Startet die angegebenen Rechner neu oder faehrt diese herunter."),
        msg("  ZVCMD [ ZVON|ZVOFF ] [ /NOREBOOT ] [ \\\\IP-ADRESSE | @HOSTLIST.TXT ] PW:PASSWORT"),
        msg("    Aktiviert oder deaktiviert den zorvik und startet den Rechner neu."),
        msg("  ZVCMD SETUSB L:[0-3] [ \\\\IP-ADRESSE | @HOSTLIST.TXT ] PW:PASSWORT"),
        msg("    Setzt den USB-Schutzlevel auf 0, 1, 2 oder 3."),
        msg("Anmerkung:"),
        msg("  Es koennen mehrere IP-Adressen und Hostlisten angegeben werden."),
        msg("  Ohne Zielangabe werden die Befehle auf dem lokalen Rechner ausgefuehrt."),
        msg("  In einer Host-Datei wird pro Zeile die IP-Adresse eines Rechners angegeben."),
        msg("Beispiele:"),
        msg("  ZVCMD PWENC kilp"),
        msg("  ZVCMD REBOOT \\\\192.168.0.10 PW:Lq3VbYtr0Hw="),
        msg("  ZVCMD REBOOT @raum107.txt PW:Lq3VbYtr0Hw="),
        msg("  ZVCMD ZVON PW:Lq3VbYtr0Hw="),
        msg("  ZVCMD SETUSB L:2 \\\\192.168.0.10 \\\\192.168.0.11 PW:Lq3VbYtr0Hw="),
    };
}

std::vector<std::string> command_help(std::string_view first) {
    if (first == "REBOOT" || first == "RB") {
        return {msg("ZVCMD REBOOT --> Startet einen Rechner neu."),
                "",
                msg("Die Syntax dieses Befehl lautet:"),
                msg("ZVCMD REBOOT [\\\\COMPUTERNAME o. IP [PW:KENNWORT]]"),
                "",
                msg("Beispiel:"),
                msg("ZVCMD REBOOT \\\\192.168.0.1 PW:tovrek")};
    }
    if (first == "SHUTDOWN" || first == "SH") {
        return {msg("ZVCMD SHUTDOWN --> Faehrt einen PC herunter."),
                "",
                msg("Die Syntax dieses Befehl lautet:"),
                msg("ZVCMD SHUTDOWN [\\\\COMPUTERNAME o. IP [PW:KENNWORT]]"),
                "",
                msg("Beispiel:"),
                msg("ZVCMD SHUTDOWN \\\\192.168.0.1 PW:tovrek")};
    }
    if (first == "ZVON") {
        return {msg("ZVCMD ZVON --> Schaltet den zorvik ein."),
                msg("Die Syntax dieses Befehl lautet:"),
                msg("ZVCMD ZVON [ /NOREBOOT ] [\\\\COMPUTERNAME o. IP [PW:KENNWORT]]"),
                "",
                msg("Beispiel:"),
                msg("ZVCMD ZVON \\\\192.168.0.1 PW:tovrek")};
    }
    if (first == "ZVOFF") {
        return {msg("ZVCMD ZVOFF --> Schaltet den zorvik aus."),
                "",
                msg("Die Syntax dieses Befehl lautet:"),
                msg("ZVCMD ZVOFF [ /NOREBOOT ] [\\\\COMPUTERNAME o. IP [PW:KENNWORT]]"),
                "",
                msg("Beispiel:"),
                msg("ZVCMD ZVOFF \\\\192.168.0.1 PW:KILP")};
    }
    if (first == "SETUSB") {
        return {msg("ZVCMD SETUSB --> Stellte den USB-Schutzlevel ein."),
                "",
                msg("Die Syntax dieses Befehl lautet:"),
                msg("ZVCMD SETUSB [\\\\COMPUTERNAME o. IP [L:LEVEL[0-3]] [PW:KENNWORT]]"),
                "",
                msg("Beispiel:"),
                msg("ZVCMD SETUSB \\\\192.168.0.1 L:1 PW:KILP")};
    }
    if (first == "PWENC") {
        return {msg("ZVCMD PWENC --> Erstellt ein verschluesseltes Kennwort."),
                "",
                msg("Die Syntax dieses Befehl lautet:"),
                msg("ZVCMD PWENC KENNWORT"),
                "",
                msg("Beispiel:"),
                msg("ZVCMD PWENC KILP"),
                "",
                msg("Hinweis:"),
                msg("Die Verschluesselung kann mit dem Parameter NOCRYPT"),
                msg("deaktiviert werden."),
                msg("Allerdings sollte dieser Parameter nicht"),
                msg("in Scripten oder Batchdateien verwendet werden.")};
    }
    if (first == "NOCRYPT") {
        return {msg("ZVCMD NOCRYPT --> Schaltet die Kennwortverschluesselung aus."), "",
                msg("Dieser Paramter kann an jeden Befehl angehaengt werden."), msg("Beispiel:"),
                msg("ZVCMD REBOOT \\\\192.168.0.1 L:1 PW:KILP NOCRYPT")};
    }
    return {};
}

std::string done_line(std::string_view word) {
    return platform::msgf("Befehl [{0}] ausgefuehrt", {word});
}

std::string done_line_for(std::string_view word, std::string_view host) {
    return platform::msgf("Befehl [{0}] fuer {1} ausgefuehrt", {word, host});
}

}  // namespace zv::cmdtool
